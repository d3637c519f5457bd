// The text entry's editing and drawing.
#include "zelvtk/widgets/entry.h"

#include <array>
#include <cmath>

#include "common/utf8.h"
#include "zelvtk/widget.h"

namespace zelvtk {
namespace {

// Unpacks UTF-8 into one element per code point, so the cursor can be a plain index: a two-byte
// letter takes one step, not two. The loop advances by the decoded length, which must be at least
// 1 for it to end.
std::u32string decode(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        auto d = zv::utf8::decode(s, i);
        out.push_back(d.cp);
        i += d.len;
    }
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) zv::utf8::append(out, c);
    return out;
}

}  // namespace

// Counting the change is what makes Entry::get_generation reload the text. The entry's own edits
// go through update() instead, which leaves the count alone, so typing does not throw the cursor
// to the end.
void TextField::set(std::string text) {
    auto f = cell_.borrow_mut();
    f->text = std::move(text);
    ++f->generation;
}

std::string Entry::text() const { return encode(chars_); }

// Reloads when the shared text's count differs from the last one seen. Both counts start at 0 for
// a new TextField, whose empty text matches the empty chars_.
uint64_t Entry::get_generation() {
    uint64_t g = text_->get_generation();
    if (g != seen_) {
        chars_ = decode(text_->get());
        // Moving to the end also keeps the cursor in range when the new text is shorter than the
        // old one.
        cursor_ = chars_.size();
        seen_ = g;
    }
    return g;
}

void Entry::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        mouse_ = {mp->x, mp->y};
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        // A click takes the keyboard focus but leaves the cursor where it was.
        if (pr->button == MButton::Left && w.is_hovered()) {
            w.activate();
            w.emit_redraw_required();
        }
    } else if (auto* kp = std::get_if<input::KeyPressed>(&ev)) {
        if (!w.is_active()) return;
        const KeyEvent& k = kp->key;
        // moved asks for a redraw; edited stores the text and queues "changed". Branches that
        // alter nothing visible clear moved.
        bool edited = false, moved = true;
        if (auto* s = std::get_if<std::string>(&k.key)) {
            chars_.insert(cursor_, decode(*s));
            // One step, as the cursor moves by typed keys, not by the characters they give.
            cursor_ = std::min(cursor_ + 1, chars_.size());
            edited = true;
        } else if (k.is(NamedKey::Backspace)) {
            // Returning here keeps a Backspace with nothing before the cursor from sending
            // "changed".
            if (cursor_ == 0) return;
            // The cursor steps back first and the character it lands on goes: in "abc" with the
            // cursor at 3, it becomes 2 and c is removed.
            chars_.erase(--cursor_, 1);
            edited = true;
        } else if (k.is(NamedKey::Delete)) {
            if (cursor_ >= chars_.size()) return;
            chars_.erase(cursor_, 1);
            edited = true;
        } else if (k.is(NamedKey::ArrowLeft)) {
            if (cursor_ > 0) --cursor_;
        } else if (k.is(NamedKey::ArrowRight)) {
            // The cursor may equal chars_.size(), the place after the last character.
            if (cursor_ + 1 <= chars_.size()) ++cursor_;
        } else if (k.is(NamedKey::Home)) {
            cursor_ = 0;
        } else if (k.is(NamedKey::End)) {
            cursor_ = chars_.size();
        } else if (k.is(NamedKey::Enter)) {
            std::string t = text();
            // Stored before the event is queued, so a handler that reads the shared text finds
            // what the event carries.
            text_->update(t);
            queue.push_back(w.event("enter", ev::Text{std::move(t)}));
            moved = false;
        } else {
            moved = false;
        }
        if (moved) w.emit_redraw_required();
        if (edited) {
            std::string t = text();
            text_->update(t);
            queue.push_back(w.event("changed", ev::Text{std::move(t)}));
        }
    }
}

void Entry::draw(const Widget& w, const Style& st, float, Rect r, Rect screen, Painter& p) {
    float s = clamp_dpi(p.dpi_factor);
    p.clip_region(r.x, r.y, r.w, r.h);
    float F = clamp_size(st.font_size * s);
    float H = p.font_height(true, F);
    std::string before = encode(std::u32string_view(chars_).substr(0, cursor_));
    float t = p.text_width(true, F, before);
    // In a box 200 wide with 180 of text before the cursor, 150 < 180, so one step makes o = -50
    // and the cursor lands at 130.
    float o = 0.0f;
    // The cursor stays within the left three quarters; steps of a quarter width.
    if (r.w > 0.0f)
        while (0.75f * r.w < t + o) o -= 0.25f * r.w;
    o = std::round(o);
    float yt = r.y + std::round((r.h - H) * 0.5f);
    LblDebugTag tag{w.unique_id(), "text", {0, 0}, {screen.x - r.x, screen.y - r.y}};
    p.label_with_font(F, -1, 0.0f, st.color, r.x + o, yt, 0.0f, 0.0f, r.w, H, text(), p.font_mono,
                      tag);
    // The half pixel centres the one-pixel stroke on a pixel column, so it fills that column
    // instead of blurring over two.
    float X = std::round(t + r.x + o) + 0.5f;
    Color cc = w.is_active() ? st.active_color : (w.is_hovered() ? st.hover_color : st.color);
    std::array<std::pair<float, float>, 2> line{{{X, yt}, {X, yt + H}}};
    p.path_stroke(1.0f, cc, line, false);
    p.reset_clip_region();
}

}  // namespace zelvtk
