// The UI root: frame bookkeeping, drawing, relayout, input dispatch, drag and drop, popups and the
// GUI test runner.
#include "zelvtk/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/float_text.h"

namespace zelvtk {
namespace {

// What a "drag" holder contains until a callback supplies data; nothing outside can make one.
struct NoDragData {};

// Drops a trailing ".0", so "800.0" prints as "800"; the length check keeps a bare ".0" from
// becoming empty.
std::string size_text(float v) {
    std::string s = zv::float32_shortest(v);
    if (s.size() > 2 && s.ends_with(".0")) s.resize(s.size() - 2);
    return s;
}

}  // namespace

UI::UI(ContextRef context)
    : store_(WidgetStoreRef::make()),
      layout_cache_(store_),
      drop_cell_(DropAcceptCell::make(DropAnswer{DragData::make(NoDragData{}), false})),
      placeholder_(DragData::make(NoDragData{})),
      hover_event_{"hover", ev::None{}},
      context_(std::move(context)) {
    // The event shares drop_cell_ with this object, so one event serves all drop queries:
    // drag_step fills the cell, sends the event and reads the answer from the cell.
    drop_query_ = Event{"drop_query", ev::DropAccept{drop_cell_}};
}

UI::~UI() = default;

// The index equals the layer's place in layers_, which tree_labels_ and the overlay order in draw
// rely on. The tree is registered and laid out before this returns.
void UI::add_layer_root(Widget root) {
    root.enable_cache();
    layers_.push_back(Layer{layers_.size(), std::move(root), std::nullopt, {}});
    on_tree_changed();
}

void UI::install_test_script(TestScript script) {
    // The driver's presence is what turns on label collection in draw and the widget table in
    // relayout.
    if (!driver_) driver_ = std::make_unique<TestDriver>();
    if (!waiting_) waiting_.emplace();
    waiting_->push_back(std::move(script));
}

// Prepares a frame in a fixed order: the frame callback, popup requests, a rebuild if the tree
// changed, a check for changed models, and last the spreading of redraw requests to parents, so
// that requests raised by the earlier steps are included.
void UI::pre_frame() {
    if (frame_cb_) {
        auto ctx = context_.borrow_mut();
        (*frame_cb_)(**ctx);
    }

    for (;;) {
        std::optional<std::pair<uint64_t, PopupPos>> req;
        {
            auto n = notifier_.borrow_mut();
            if (n->popups.empty()) break;
            req = n->popups.back();
            n->popups.pop_back();
        }
        auto w = store_.borrow()->get(req->first);
        if (!w) continue;
        // The topmost ancestor tells which layer's popup list the widget joins; place_popups moves
        // it there during a relayout.
        Widget top = *w;
        while (auto p = top.parent()) top = *p;
        w->change_layout([](Layout& l) { l.visible = true; });
        Rect r = w->pos();
        w->set_pos(Rect{0.0f, 0.0f, r.w, r.h});
        for (Layer& l : layers_) {
            if (l.root.same(top)) {
                l.popups.emplace_back(*w, req->second);
                break;
            }
        }
    }

    // Must come before the walk below, which visits what the store holds: the rebuild puts new
    // widgets into it.
    if (notifier_.borrow()->tree_changed) on_tree_changed();

    // Models answer from their own data and redraw requests go to the notifier: the store is
    // not changed meanwhile.
    store_.borrow()->visit_live([](const Widget& w) {
        // The control is out of its widget while it is asked and goes back before the redraw
        // request. Remembering the number makes one model change cause one request.
        auto ctrl = w.take_ctrl();
        if (!ctrl) return;
        uint64_t g = ctrl->get_generation();
        w.give_ctrl_back(std::move(*ctrl));
        if (g != w.ctrl_generation()) {
            w.set_ctrl_generation(g);
            w.emit_redraw_required();
        }
    });

    // requested_ takes the ids before parents are added, because draw damages just those
    // rectangles. If widget 7 sits in 3 and 3 in root 1, the set grows to 7, 3, 1, but only the
    // area of 7 is damaged.
    std::swap(notifier_.borrow_mut()->redraw, redraw_);
    requested_.insert(requested_.end(), redraw_.begin(), redraw_.end());
    work_.assign(redraw_.begin(), redraw_.end());
    while (!work_.empty()) {
        uint64_t id = work_.back();
        work_.pop_back();
        auto w = store_.borrow()->get(id);
        // A hidden or vanished widget stays in the set but does not pass the request on to its
        // parent.
        if (!w || !w->is_visible()) continue;
        auto p = w->parent();
        if (!p) continue;
        // Only a newly inserted parent is queued, so shared ancestors are climbed once and the
        // loop ends.
        if (redraw_.insert(p->unique_id()).second) work_.push_back(p->unique_id());
    }
    std::swap(notifier_.borrow_mut()->redraw, redraw_);
}

// The position comes from the mouse and is already in physical pixels, so just the size is scaled:
// 100 by 20 at a factor of 2 covers 200 by 40.
std::optional<Rect> UI::drag_rect(float dpi) const {
    if (!drag_.drag_widget || !drag_.dragging) return std::nullopt;
    Rect r = drag_.drag_widget->pos();
    return Rect{r.x, r.y, r.w * dpi, r.h * dpi};
}

void UI::draw_drag(Rect window, Painter& p) {
    auto r = drag_rect(p.dpi_factor);
    if (!r) return;
    const Widget& dw = *drag_.drag_widget;
    Rect was = dw.pos();
    // The scaled rectangle is lent for the drawing and taken back after it; left in place, a width
    // of 100 at a factor of 2 would become 200, then 400.
    dw.set_pos(*r);
    RedrawSet all{dw.unique_id()};
    widget_draw(dw, &all, window, p);
    dw.set_pos(was);
}

// Records what each control draws per frame instead of painting it, so that damage_overlays can
// compare it with the previous frame and draw can replay it into several rectangles.
void UI::record_overlays(Layer& layer, Painter& p) {
    widget_for_each_frame(layer.root, [&](const Widget& w, Control& ctrl) {
        std::unique_ptr<RecordingCanvas> rec;
        if (spare_.empty()) {
            rec = std::make_unique<RecordingCanvas>(p.canvas());
        } else {
            // Recordings come back to spare_ from damage_overlays; clearing one removes the
            // drawing of an older frame.
            rec = std::move(spare_.back());
            spare_.pop_back();
            rec->clear();
        }
        Painter rp = p.on_canvas(*rec);
        // The label list travels into the recording painter and back, so overlay labels join the
        // frame's list in drawing order.
        if (p.lbl_collect) rp.lbl_collect = std::move(p.lbl_collect);
        // An overlay stays within its widget: it is clipped there when it is composed.
        ctrl.draw_frame(w, rp);
        if (rp.lbl_collect) p.lbl_collect = std::move(rp.lbl_collect);
        // Layers are recorded one after another, which leaves the list grouped by layer; the
        // composing loop in draw depends on that.
        fresh_.push_back(Overlay{w.unique_id(), layer.index, w.pos(), std::move(rec)});
    });
}

// An overlay that moved, came or went damages where it was and where it is; one that stayed,
// where it draws otherwise.
void UI::damage_overlays() {
    // Holds pointers into overlays_, so that list must stay untouched until the leftovers are
    // damaged below. Matched entries are erased, which leaves the overlays that are gone.
    std::unordered_map<uint64_t, const Overlay*> before;
    for (const Overlay& o : overlays_) before.emplace(o.id, &o);
    for (const Overlay& o : fresh_) {
        auto it = before.find(o.id);
        if (it != before.end()) {
            const Overlay& b = *it->second;
            before.erase(it);
            if (b.rect == o.rect) {
                o.drawing->changes_from(*b.drawing, o.rect, damage_);
                continue;
            }
            damage(b.rect);
        }
        damage(o.rect);
    }
    for (const auto& [id, o] : before) damage(o->rect);
    // The old recordings are handed back only now that the comparison is done; after the swap
    // fresh_ is empty for the next frame.
    for (Overlay& o : overlays_) spare_.push_back(std::move(o.drawing));
    overlays_.clear();
    std::swap(overlays_, fresh_);
}

// The damage in whole pixels of the window, one pixel wider for antialiased edges; overlapping
// rectangles become one.
std::vector<Rect> UI::damage_rects() const {
    struct Box {
        float x0, y0, x1, y1;
    };
    const float W = std::floor(win_w_), H = std::floor(win_h_);
    std::vector<Box> boxes;
    // With everything damaged the single rectangles do not matter; a window with no whole pixel in
    // one direction gives no rectangle.
    if (damage_all_) {
        if (W > 0.0f && H > 0.0f) boxes.push_back(Box{0.0f, 0.0f, W, H});
    } else {
        for (const Rect& r : damage_) {
            // Edges go outwards to whole pixels, then one further, within the window: x 10.4 with
            // width 20.2 gives 9 to 32. clamp_coord turns NaN into 0 and bounds huge values first.
            Box b{std::max(std::floor(clamp_coord(r.x)) - 1.0f, 0.0f),
                  std::max(std::floor(clamp_coord(r.y)) - 1.0f, 0.0f),
                  std::min(std::ceil(clamp_coord(r.x + r.w)) + 1.0f, W),
                  std::min(std::ceil(clamp_coord(r.y + r.h)) + 1.0f, H)};
            // Damage wholly outside the window ends up empty or inverted here and is dropped.
            if (b.x0 < b.x1 && b.y0 < b.y1) boxes.push_back(b);
        }
    }
    // Many small rectangles cost more to compose one by one than their bounding box.
    if (boxes.size() > 64) {
        Box all = boxes.front();
        for (const Box& b : boxes)
            all = Box{std::min(all.x0, b.x0), std::min(all.y0, b.y0), std::max(all.x1, b.x1),
                      std::max(all.y1, b.y1)};
        boxes.assign(1, all);
    }
    // Touching counts as meeting: 0 to 10 and 10 to 20 become one box when they also meet
    // vertically.
    auto meet = [](const Box& a, const Box& b) {
        return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
    };
    // Starts over after each merge, because the grown box may now reach one it was already
    // compared with, and erasing shifts the indexes. Each merge removes a box, so this ends, and
    // no pixel is left in two results.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < boxes.size() && !merged; ++i) {
            for (size_t j = i + 1; j < boxes.size(); ++j) {
                if (!meet(boxes[i], boxes[j])) continue;
                Box& a = boxes[i];
                const Box& b = boxes[j];
                a = Box{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                        std::max(a.y1, b.y1)};
                boxes.erase(boxes.begin() + static_cast<ptrdiff_t>(j));
                merged = true;
                break;
            }
        }
    }
    std::vector<Rect> out;
    for (const Box& b : boxes) out.push_back(Rect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
    return out;
}

// Brings layout and widget images up to date, records overlays, gathers the damage and then
// composes just the damaged rectangles, which it returns in window pixels. pre_frame must have run
// first, since it fills requested_ and adds the parents to the redraw set.
std::vector<Rect> UI::draw(Painter& p, Color background, float alpha) {
    Rect window{0.0f, 0.0f, win_w_, win_h_};
    if (drag_.pressed && !store_.borrow()->get(drag_.source)) reset_drag();
    bool redraw = !notifier_.borrow()->redraw.empty();
    // A test step sees every label of the frame: overlays and the drag widget draw each frame,
    // the layers' trees only when redrawn, so their labels are kept from then.
    if (driver_) p.lbl_collect.emplace();
    if (redraw) {
        layout_measure_.start();
        // Layout runs before the redraw set is taken, so requests it raises belong to this same
        // pass.
        if (notifier_.borrow()->layout_changed) relayout();
        // Emptied first, so the swap leaves the notifier with an empty set.
        redraw_.clear();
        std::swap(notifier_.borrow_mut()->redraw, redraw_);
        layout_measure_.end_measure();
        std::printf("redraw (lbl=%s): %zu \n", p.lbl_collect ? "true" : "false", redraw_.size());
    }
    for (uint64_t id : requested_) {
        // Nothing (0) or a widget gone with its tree, which relaid everything out.
        auto w = store_.borrow()->get(id);
        if (!w) continue;
        Rect r = w->pos();
        // The area grows to the side the shadow falls on. An offset of -3 at a factor of 2 moves
        // the left edge 6 pixels out and widens by 6; +3 keeps the left edge and widens by 6.
        auto [sx, sy] = w->style()->shadow_offs;
        float dpi = p.dpi_factor;
        damage(Rect{r.x + std::min(sx * dpi, 0.0f), r.y + std::min(sy * dpi, 0.0f),
                    r.w + std::fabs(sx * dpi), r.h + std::fabs(sy * dpi)});
    }
    requested_.clear();

    // The tree pass below has this tiny image as its target, so its direct output stays off the
    // window; the window is painted later, rectangle by rectangle, through widget_draw_shallow.
    if (!scratch_) scratch_.emplace(p.new_image(1.0f, 1.0f));
    if (p.lbl_collect) tree_labels_.resize(layers_.size());
    for (Layer& l : layers_) {
        if (redraw) {
            // The tree's labels go on a list of their own, kept for the frames that skip it.
            std::optional<std::vector<LabelRecord>> frame;
            if (p.lbl_collect) frame = std::exchange(p.lbl_collect, std::vector<LabelRecord>{});
            p.start_image(*scratch_);
            widget_draw(l.root, &redraw_, window, p);
            p.finish_image();
            if (frame) {
                tree_labels_[l.index] = std::move(*p.lbl_collect);
                p.lbl_collect = std::move(frame);
            }
        }
        // The kept labels are added even when the tree was skipped, because the driver replaces
        // its whole table with the list of each frame that has labels.
        if (p.lbl_collect) {
            const auto& kept = tree_labels_[l.index];
            p.lbl_collect->insert(p.lbl_collect->end(), kept.begin(), kept.end());
        }
        record_overlays(l, p);
    }
    // Runs once after the last layer, since it compares the complete overlay lists of two frames.
    damage_overlays();
    auto dragged = drag_rect(p.dpi_factor);
    if (dragged) damage(*dragged);
    // The place the drag widget left is damaged too, also when the drag has ended, or its old
    // image would stay on screen.
    if (last_drag_) damage(*last_drag_);
    last_drag_ = dragged;
    if (dragged && p.lbl_collect) {
        // The drag widget's pixels are drawn into each changed rectangle below; its labels once.
        RecordingCanvas labels_only(p.canvas());
        Painter lp = p.on_canvas(labels_only);
        lp.lbl_collect = std::move(p.lbl_collect);
        draw_drag(window, lp);
        p.lbl_collect = std::move(lp.lbl_collect);
    }
    // Labels leave the painter before composing starts; the loop below draws the same widgets once
    // per rectangle and would otherwise record them again and again.
    if (driver_ && p.lbl_collect) {
        driver_->apply_labels(std::move(*p.lbl_collect));
        p.lbl_collect.reset();
    }

    std::vector<Rect> rects = damage_rects();
    damage_.clear();
    damage_all_ = false;
    Canvas& c = p.canvas();
    // Paints back to front inside the clip: background, then each layer's tree followed by its
    // overlays, and the drag widget on top.
    for (const Rect& r : rects) {
        c.set_frame_clip(r);
        c.clear_rect(r.x, r.y, r.w, r.h, background, alpha);
        // One cursor passes through the overlays once per rectangle and stops at the first one of
        // a later layer.
        auto ov = overlays_.begin();
        for (Layer& l : layers_) {
            widget_draw_shallow(l.root, window, p);
            for (; ov != overlays_.end() && ov->layer == l.index; ++ov) {
                float x0 = std::max(r.x, ov->rect.x), y0 = std::max(r.y, ov->rect.y);
                float x1 = std::min(r.x + r.w, ov->rect.x + ov->rect.w),
                      y1 = std::min(r.y + r.h, ov->rect.y + ov->rect.h);
                if (x0 >= x1 || y0 >= y1) continue;
                // The clip shrinks to the overlap, so an overlay stays inside both its widget and
                // the damage: damage 0 to 50 and an overlay from 40 to 90 leave 40 to 50. It is
                // widened again before the next tree or overlay draws.
                c.set_frame_clip(Rect{x0, y0, x1 - x0, y1 - y0});
                ov->drawing->replay(c, Rect{x0, y0, x1 - x0, y1 - y0});
                c.set_frame_clip(r);
            }
        }
        draw_drag(window, p);
    }
    c.set_frame_clip(std::nullopt);
    return rects;
}

// Recomputes positions in all layers, then places waiting popups, refills the test driver's table
// and rebuilds the hit records, in that order, as each later step reads the final positions.
void UI::relayout() {
    damage_all_ = true;
    std::printf("start relayout w=%s, h=%s\n", size_text(win_w_).c_str(),
                size_text(win_h_).c_str());
    if (driver_) driver_->clear_widgets();
    for (Layer& l : layers_) {
        // The layout works in logical pixels and gets the factor separately: 800 physical pixels
        // at a factor of 2 are a width of 400.
        float lw = win_w_ / dpi_, lh = win_h_ / dpi_;
        l.root.change_layout([&](Layout& lay) {
            lay.left = LayoutUnit::px(0.0f);
            lay.top = LayoutUnit::px(0.0f);
            lay.width = LayoutUnit::px(lw);
            lay.height = LayoutUnit::px(lh);
            lay.position_type = PositionType::SelfDirected;
        });
        // The layout tree is kept between relayouts; on_tree_changed drops it when the structure
        // changes.
        if (!l.tree) l.tree.emplace(WidgetTree::from_root(store_, l.root));
        l.tree->layout(layout_cache_, dpi_);
        l.tree->apply_layout_to_widgets(layout_cache_);
        // The root gets the exact window size rather than a size that went through the division
        // and back.
        l.root.set_pos(Rect{0.0f, 0.0f, win_w_, win_h_});
        place_popups(l);
    }
    if (driver_) {
        for_each_widget(store_, [&](const Widget& w) {
            std::vector<std::string> tags;
            Widget top = w;
            widget_walk_parents(w, tags, top);
            uint64_t layer = 0;
            for (const Layer& l : layers_)
                if (l.root.same(top)) layer = l.index;
            std::string path = std::to_string(layer);
            // The collected tags are read from last to first: layer 0, tags "row" and "main" and
            // the widget's own tag "ok" make "0.main.row.ok".
            for (auto it = tags.rbegin(); it != tags.rend(); ++it) path += "." + *it;
            path += "." + w.tag();
            auto kind = w.ctrl_kind();
            driver_->add_widget(
                w.unique_id(),
                WidgetInfo{w.tag(), path, kind ? std::string(ctrl_debug_text(*kind)) : "",
                           w.pos()});
        });
    }
    on_layout_changed();
}

// Moves each waiting popup to the mouse, keeps it within the window and writes the place into its
// layout.
void UI::place_popups(Layer& layer) {
    float mx, my;
    {
        auto n = notifier_.borrow();
        mx = n->mouse_x, my = n->mouse_y;
    }
    while (!layer.popups.empty()) {
        auto [popup, where] = std::move(layer.popups.back());
        layer.popups.pop_back();
        // A popup taken out of the tree since it was requested is not placed.
        if (!store_.borrow()->get(popup.unique_id())) continue;
        float ox = 0.0f, oy = 0.0f;
        // The requested offset is in logical pixels, the mouse position in physical ones.
        if (auto* o = std::get_if<PopupMouseOffs>(&where)) ox = o->x * dpi_, oy = o->y * dpi_;
        Rect r = popup.pos();
        float dx = ox + mx - r.x, dy = oy + my - r.y;
        // Pulls back whatever sticks out: a popup 100 wide at mouse x 350 in a window of 400 would
        // end at 450, so it starts at 300.
        if (r.x + r.w + dx - win_w_ > 0.0f) dx -= r.x + r.w + dx - win_w_;
        if (r.y + r.h + dy - win_h_ > 0.0f) dy -= r.y + r.h + dy - win_h_;
        // Checked after the far edges, so a popup larger than the window keeps its left and top
        // edge in sight.
        if (dx + r.x < 0.0f) dx = -r.x;
        if (dy + r.y < 0.0f) dy = -r.y;
        // Positions are absolute, so the whole subtree moves with the popup. The highest possible
        // layer number makes it win over the layers in hit_test.
        widget_walk(popup,
                    [&](const Widget& w, const std::optional<Widget>&, bool, bool, uint64_t depth) {
                        Rect p = w.pos();
                        w.set_pos(Rect{p.x + dx, p.y + dy, p.w, p.h});
                        w.set_layer_depth(UINT64_MAX, depth);
                    });
        Rect np = popup.pos();
        // Stored in logical pixels, so the next layout puts the popup at the same place.
        popup.change_layout([&](Layout& l) {
            l.left = LayoutUnit::px(np.x / dpi_);
            l.top = LayoutUnit::px(np.y / dpi_);
        });
    }
}

// Rebuilds everything derived from the widget trees: the store, parent links, depths, layout
// caches, auto-hide sets and layout trees. It ends with a full relayout.
void UI::on_tree_changed() {
    std::printf("tree changed\n");
    store_.borrow_mut()->clear();
    for (Layer& l : layers_) {
        widget_walk(l.root, [&](const Widget& w, const std::optional<Widget>& parent, bool, bool,
                                uint64_t depth) {
            if (parent) w.set_parent(parent);
            w.set_layer_depth(l.index, depth);
            // The store gets weak references, so it does not keep a removed widget alive; lookups
            // by id therefore have to expect nothing.
            store_.borrow_mut()->insert(w.unique_id(), w.weak());
        });
    }
    layout_cache_.clear();
    std::vector<uint64_t> hiding;
    for_each_widget(store_, [&](const Widget& w) {
        w.set_notifier(notifier_);
        notifier_.redraw(w.unique_id());
        if (w.is_auto_hide()) hiding.push_back(w.unique_id());
    });
    auto_hide_.clear();
    for (uint64_t id : hiding) {
        auto w = store_.borrow()->get(id);
        if (!w) continue;
        std::unordered_set<uint64_t> ids;
        // The set holds the widget itself and its descendants, which lets do_auto_hide tell
        // whether an id lies inside it.
        widget_walk(*w, [&](const Widget& c, const std::optional<Widget>&, bool, bool, uint64_t) {
            ids.insert(c.unique_id());
        });
        auto_hide_.emplace_back(id, std::move(ids));
    }
    for (Layer& l : layers_) l.tree.reset();
    // Cleared here, or pre_frame would rebuild the tree again on the next frame.
    notifier_.borrow_mut()->tree_changed = false;
    relayout();
}

// Copies layer, depth and position of the visible widgets for hit_test, so the records are only as
// current as the last relayout.
void UI::on_layout_changed() {
    std::printf("layout changed\n");
    hits_.clear();
    for_each_widget(store_, [&](const Widget& w) {
        if (!w.is_visible()) return;
        auto kind = w.ctrl_kind();
        hits_.push_back(HitRecord{w.layer_idx(), w.depth(), w.pos(),
                                  kind && ctrl_hit_testable(*kind), w.unique_id()});
    });
    notifier_.borrow_mut()->layout_changed = false;
}

void UI::set_window_size(float w, float h, float dpi) {
    win_w_ = clamp_size(w);
    win_h_ = clamp_size(h);
    dpi_ = clamp_dpi(dpi);
    do_auto_hide(AutoHide::HideAll, 0);
    notifier_.borrow_mut()->layout_changed = true;
    // Id 0 names no widget, but it makes the redraw set non-empty, and draw looks at
    // layout_changed only then.
    notifier_.redraw(0);
}

// Hides the auto-hide widgets that are shown. With KeepAround, one that contains keep_id stays
// open, so activating something inside a popup does not close it.
void UI::do_auto_hide(AutoHide mode, uint64_t keep_id) {
    for (auto& [id, ids] : auto_hide_) {
        if (mode == AutoHide::KeepAround && ids.contains(keep_id)) continue;
        auto w = store_.borrow()->get(id);
        if (!w || !w->own_visible()) continue;
        w->emit_redraw_required();
        w->hide();
    }
}

// The highest pair of layer and depth wins, layer first: layer 1 at depth 2 beats layer 0 at depth
// 5. On a tie the earlier record stays, and 0 means nothing was hit.
uint64_t UI::hit_test(float x, float y) const {
    uint64_t found = 0;
    std::pair<uint64_t, uint64_t> key{0, 0};
    for (const HitRecord& h : hits_) {
        if (!h.hit_testable || !h.pos.contains(x, y)) continue;
        std::pair<uint64_t, uint64_t> k{h.layer, h.depth};
        if (k > key) key = k, found = h.id;
    }
    return found;
}

// Does nothing for id 0 or a widget that is gone. The context stays mutably borrowed while the
// callbacks run.
void UI::send(uint64_t id, const Event& ev) {
    auto w = store_.borrow()->get(id);
    if (!w) return;
    auto ctx = context_.borrow_mut();
    widget_handle_event(*w, **ctx, ev);
}

void UI::drag_step(uint64_t found, float x, float y) {
    // A press becomes a drag when the pointer is over something other than the source, empty space
    // included.
    if (drag_.pressed && !drag_.dragging && found != drag_.source) {
        // The source's callback is expected to replace the content; if the marker type is still
        // inside, there is nothing to drag and the press is forgotten.
        DragData holder = DragData::make(NoDragData{});
        send(drag_.source, Event{"drag", ev::UserData{holder}});
        if (holder.borrow()->type() == typeid(NoDragData)) {
            reset_drag();
            return;
        }
        drag_.data = holder;
        drag_.mouse_x = x, drag_.mouse_y = y;
        drag_.dragging = true;
        if (drag_.drag_widget) {
            Rect r = drag_.drag_widget->pos();
            drag_.drag_widget->set_pos(Rect{x, y, r.w, r.h});
            drag_.drag_widget->emit_redraw_required();
        }
    }
    // Back over the source the drag is suspended, not ended: pressed stays set, so leaving again
    // asks the source for data anew.
    if (drag_.dragging && found == drag_.source) {
        drag_.dragging = false;
        if (drag_.drag_widget) drag_.drag_widget->emit_redraw_required();
        return;
    }
    if (drag_.dragging) {
        // A target is asked once when the pointer enters it, not on each move.
        if (found != drag_.query_target) {
            {
                auto c = drop_cell_.borrow_mut();
                c->data = *drag_.data;
                // Refusal is the default, so a target without an answer does not accept.
                c->accept = false;
            }
            send(found, drop_query_);
            drag_.query_target = found;
            // Borrowed afresh after the event, since the target writes its answer into the cell
            // during send. The placeholder then releases the cell's hold on the dragged data.
            auto c = drop_cell_.borrow_mut();
            drag_.accepted = c->accept;
            c->data = placeholder_;
        }
        drag_.mouse_x = x, drag_.mouse_y = y;
        if (drag_.drag_widget) {
            Rect r = drag_.drag_widget->pos();
            drag_.drag_widget->set_pos(Rect{x, y, r.w, r.h});
        }
    }
}

// Updates hover, drag and popups first, then lets the controls handle the input, sends what they
// queued, and finally reacts to a change of the active widget.
void UI::handle_input_event(const InputEvent& ev) {
    uint64_t hovered_before;
    std::optional<uint64_t> active_before;
    {
        auto n = notifier_.borrow();
        hovered_before = n->hovered;
        active_before = n->active;
    }
    std::vector<QueuedEvent> queue;

    // A drag whose source was dropped meanwhile ends here.
    if (drag_.pressed && !store_.borrow()->get(drag_.source)) reset_drag();

    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        float x = clamp_coord(mp->x), y = clamp_coord(mp->y);
        uint64_t found = hit_test(x, y);
        // Comes before the mutable borrow because it sends events, and it settles the accepted
        // flag read below.
        drag_step(found, x, y);
        auto n = notifier_.borrow_mut();
        n->mouse_x = x, n->mouse_y = y;
        // While a drag widget floats over a target that refused, the drag widget is what is
        // hovered: the target is not, and a release drops onto the drag widget's id.
        n->hovered = drag_.dragging && drag_.drag_widget && !drag_.accepted
                         ? drag_.drag_widget->unique_id()
                         : found;
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        uint64_t hovered = notifier_.borrow()->hovered;
        if (pr->button == MButton::Left) {
            if (auto w = store_.borrow()->get(hovered)) {
                if (auto dw = w->drag_widget()) {
                    drag_.pressed = true;
                    drag_.source = hovered;
                    // Gives the drag widget this UI's notifier, so its redraw requests arrive
                    // here.
                    dw->set_notifier(notifier_);
                    drag_.drag_widget = *dw;
                }
            }
        }
        float mx, my;
        {
            auto n = notifier_.borrow();
            mx = n->mouse_x, my = n->mouse_y;
        }
        // A press outside an open auto-hide widget closes it; the test uses its rectangle, not
        // what is hovered.
        for (auto& [id, ids] : auto_hide_) {
            auto w = store_.borrow()->get(id);
            if (!w || !w->own_visible() || w->pos().contains(mx, my)) continue;
            w->emit_redraw_required();
            w->hide();
        }
    } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
        if (rl->button == MButton::Left) {
            uint64_t hovered = notifier_.borrow()->hovered;
            // Releasing over the source, or before any data was supplied, drops nothing.
            if (drag_.dragging && hovered != drag_.source && drag_.data) {
                if (auto target = store_.borrow()->get(hovered)) {
                    Event drop = widget_annotate_drop_event(
                        *target, Event{"drop", ev::UserData{*drag_.data}}, drag_.mouse_x,
                        drag_.mouse_y);
                    send(hovered, drop);
                }
            }
            // Any left release ends the drag, whether or not something was dropped.
            reset_drag();
        }
    } else if (auto* kp = std::get_if<input::KeyPressed>(&ev)) {
        if (kp->key.is(NamedKey::Escape)) do_auto_hide(AutoHide::HideAll, 0);
    }

    uint64_t hovered_now = notifier_.borrow()->hovered;
    if (hovered_now != hovered_before) {
        // Both widgets change their look, the one left and the one entered; 0 stands for none.
        notifier_.redraw(hovered_before);
        notifier_.redraw(hovered_now);
    }
    // Compared with the widget last told rather than with the state at entry, so the event goes
    // out once per change.
    if (hovered_now != last_hover_) {
        last_hover_ = hovered_now;
        send(hovered_now, hover_event_);
    }

    for_each_widget(store_, [&](const Widget& w) {
        // Controls put events into the queue instead of sending them, because their widget is
        // without its control during the call. The queue is sent when all are back in place.
        auto ctrl = w.take_ctrl();
        if (!ctrl) return;
        ctrl->handle(w, ev, queue);
        w.give_ctrl_back(std::move(*ctrl));
    });
    for (const auto& [id, event] : queue) send(id, event);

    std::optional<uint64_t> active_now = notifier_.borrow()->active;
    if (active_now != active_before && active_now) do_auto_hide(AutoHide::KeepAround, *active_now);
}

// Runs at most one test step per frame. The driver is held in a local while the step and the
// injected input run and is put back at the end.
void UI::post_frame() {
    if (!driver_) return;
    std::unique_ptr<TestDriver> driver = std::move(driver_);
    if (running_) {
        if (running_->has_steps()) {
            auto [step, cb] = running_->take_first();
            bool ok;
            {
                // The borrow ends with the step, before the injected input below borrows the
                // context itself.
                auto ctx = context_.borrow_mut();
                ok = cb(**ctx, *driver);
            }
            if (!ok) {
                std::fflush(stdout);
                std::fprintf(stderr, "### FAIL - %s - step %s\n", running_->name().c_str(),
                             step.c_str());
                ++fail_count_;
                // A failed step discards the rest of its script, and the next waiting script can
                // start at once.
                running_.reset();
            }
        } else {
            // Reached one frame after the last step passed.
            std::printf("*** PASS - %s\n", running_->name().c_str());
            running_.reset();
        }
    }
    if (!running_ && waiting_) {
        if (!waiting_->empty()) {
            ++run_count_;
            // The new script's first step runs after the next frame, since the step code above has
            // already been passed.
            running_.emplace(std::move(waiting_->front()));
            waiting_->erase(waiting_->begin());
        } else if (run_count_ != 0) {
            // Printed once the queue is empty; 3 scripts with 1 failure give 3 run, 2 pass, 1
            // fail. Zeroing the counts keeps it from repeating and starts later scripts afresh.
            std::printf("%s%llu run, %llu pass, %llu fail\n",
                        fail_count_ != 0 ? "### TESTS FAIL: " : "*** TESTS OK: ",
                        static_cast<unsigned long long>(run_count_),
                        static_cast<unsigned long long>(run_count_ - fail_count_),
                        static_cast<unsigned long long>(fail_count_));
            run_count_ = 0;
            fail_count_ = 0;
        }
    }
    std::fflush(stdout);
    // Handled before the next frame, so the next step sees labels drawn after this input.
    for (const InputEvent& ev : driver->take_injected()) handle_input_event(ev);
    driver_ = std::move(driver);
}

}  // namespace zelvtk
