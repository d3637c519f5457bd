// The connector's layout, gesture and drawing.
#include "zelvtk/widgets/connector.h"

#include <algorithm>
#include <cmath>

#include "zelvtk/widget.h"

namespace zelvtk {

// The connection goes together with the lists because its indexes refer to them. Each of these
// setters also raises the generation, even when the new value equals the old one.
void ConnectorData::clear() {
    auto s = cell_.borrow_mut();
    s->connection.reset();
    s->outputs.clear();
    s->inputs.clear();
    ++s->generation;
}
void ConnectorData::add_input(std::string name, bool active) {
    auto s = cell_.borrow_mut();
    s->inputs.emplace_back(std::move(name), active);
    ++s->generation;
}
void ConnectorData::add_output(std::string name, bool active) {
    auto s = cell_.borrow_mut();
    s->outputs.emplace_back(std::move(name), active);
    ++s->generation;
}
void ConnectorData::set_connection(size_t output, size_t input) {
    auto s = cell_.borrow_mut();
    // The output index comes first; current() and draw() read the pair in that order.
    s->connection = Connection{output, input};
    ++s->generation;
}
void ConnectorData::clear_connection() {
    auto s = cell_.borrow_mut();
    s->connection.reset();
    ++s->generation;
}

// The names are built once and kept, because the debug tag in draw() receives a view of them. Rows
// beyond the twentieth fall back to the bare prefix.
Connector::Connector(ConnectorData data) : data_(std::move(data)) {
    for (int i = 0; i < 20; ++i)
        sources_.push_back({"input_" + std::to_string(i), "output_" + std::to_string(i)});
}

std::optional<Connector::Port> Connector::port_at(float x, float y) const {
    // The zones come from the last draw and are in screen coordinates, so before the first draw no
    // port is found.
    for (const auto& [r, port] : zones_)
        if (r.contains(x, y)) return port;
    return std::nullopt;
}

// Gives the connection to show and whether it comes from the gesture in progress. Without a usable
// pair of pressed and hovered ports it falls back to the stored connection.
std::pair<std::optional<Connection>, bool> Connector::current() const {
    auto d = data_.borrow();
    if (press_ && hover_) {
        if (press_->first != hover_->first) {
            // first is true for an input, and the pair comes out the same whichever end was
            // pressed: pressing output 2 and hovering input 1, or the reverse, gives output 2 and
            // input 1.
            size_t o = press_->first ? hover_->second : press_->second;
            size_t i = press_->first ? press_->second : hover_->second;
            // The lists may have changed since the ports were recorded, so both indexes are
            // checked before the active flags are read.
            if (o < d->outputs.size() && i < d->inputs.size() && d->outputs[o].second &&
                d->inputs[i].second)
                return {Connection{o, i}, true};
        } else if (press_->first && d->outputs.size() == 1) {
            // Both ports are inputs here, and the lone output is the only possible partner for the
            // pressed one.
            return {Connection{0, press_->second}, true};
        } else if (!press_->first && d->inputs.size() == 1) {
            return {Connection{press_->second, 0}, true};
        }
    }
    return {d->connection, false};
}

void Connector::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        mouse_ = {mp->x, mp->y};
        auto port = port_at(mp->x, mp->y);
        if (port) {
            // Sends the event on entering a port, also when coming from empty space, but not for
            // moves within it. Leaving a port causes a redraw and no event.
            if (port != hover_) {
                queue.push_back(
                    w.event("connection_hover", ev::ConnectionHover{port->first, port->second}));
                w.emit_redraw_required();
            }
            hover_ = port;
        } else {
            if (hover_) w.emit_redraw_required();
            hover_.reset();
        }
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        if (pr->button != MButton::Left || !w.is_hovered()) return;
        dragging_ = true;
        // A press between the ports leaves this empty but still activates the widget, so the
        // release ends the gesture in the usual way.
        press_ = port_at(mouse_.first, mouse_.second);
        if (press_) {
            auto d = data_.borrow();
            // With a single output, a press on an input is taken as a press on that output, so the
            // line then follows whichever input is hovered. A single input works the same way.
            if (press_->first && d->outputs.size() == 1)
                press_ = Port{false, 0};
            else if (!press_->first && d->inputs.size() == 1)
                press_ = Port{true, 0};
        }
        w.activate();
        w.emit_redraw_required();
    } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
        if (rl->button != MButton::Left || !w.is_active()) return;
        // Must be read before press_ is reset, since the pair depends on it. A release away from
        // the ports yields the stored connection, and the change event is sent for that too.
        auto conn = current().first;
        data_.store_connection(conn);
        queue.push_back(w.event("change", ev::ConnectionChange{conn}));
        dragging_ = false;
        press_.reset();
        w.deactivate();
        w.emit_redraw_required();
    }
}

void Connector::draw(const Widget& w, const Style& st, float, Rect r, Rect screen, Painter& p) {
    float d = clamp_dpi(p.dpi_factor);
    float G = st.border2 * d, F = clamp_size(st.font_size * d);
    // This read borrow lasts for the whole draw and current() takes a second one below, so nothing
    // in between may borrow the data mutably.
    auto data = data_.borrow();
    size_t n = std::max(data->outputs.size(), data->inputs.size());
    // Cleared before the early return, so an emptied connector keeps no old hit zones; the return
    // also protects the division by n.
    zones_.clear();
    if (n == 0) return;
    // Three equal columns: outputs on the left, inputs on the right and the connection line
    // between them.
    float cw = std::floor(std::floor(clamp_size(r.w)) / 3.0f);
    float rh = std::floor(std::floor(clamp_size(r.h)) / static_cast<float>(n));
    row_height_ = rh;
    float x0 = std::floor(r.x), y0 = std::floor(r.y);
    auto fit = [&](std::string_view text) {
        float size = F;
        while (p.text_width(false, size, text) > cw - 4.0f * G) {
            // Shrinks by a tenth but by at least 0.1, so the size keeps falling until the text
            // fits or drops below 1: 12, 10.8, 9.72 and so on.
            size -= std::max(size * 0.1f, 0.1f);
            if (size < 1.0f) break;
        }
        return size;
    };
    std::pair<float, float> offs{screen.x - r.x, screen.y - r.y};
    auto box = [&](Port port) {
        float top = y0 + static_cast<float>(port.second) * rh;
        return Rect{port.first ? x0 + 2.0f * cw - d : x0, top, cw, rh};
    };
    for (size_t i = 0; i < n; ++i) {
        float top = y0 + static_cast<float>(i) * rh;
        bool named = i < sources_.size();
        for (bool side : {false, true}) {
            const auto& list = side ? data->inputs : data->outputs;
            if (i >= list.size()) continue;
            Rect b = box(Port{side, i});
            p.rect_stroke(G, st.accent_color, b.x, b.y, b.w, b.h);
            // Moved by the offset to screen coordinates, which the mouse events use, while the
            // drawing stays in box coordinates.
            zones_.push_back({Rect{b.x + offs.first, b.y + offs.second, cw, rh}, Port{side, i}});
            const auto& [name, active] = list[i];
            std::string_view src =
                named ? sources_[i][side ? 1 : 0] : std::string_view(side ? "output_" : "input_");
            LblDebugTag tag{w.unique_id(), src, {0, static_cast<int32_t>(i)}, offs};
            float tx = side ? x0 + 2.0f * cw + G : x0 + 2.0f * G;
            p.label_with_font(fit(name), side ? 1 : -1, 0.0f, active ? st.color : st.inactive_color,
                              tx, top, 0.0f, 0.0f, cw - 4.0f * G, rh, name, p.font, tag);
        }
    }
    auto exists_active = [&](Port port) {
        const auto& list = port.first ? data->inputs : data->outputs;
        // The hovered port may come from an earlier, longer list, so its index is checked first.
        return port.second < list.size() && list[port.second].second;
    };
    if (hover_ && exists_active(*hover_) && w.is_hovered()) {
        Rect b = box(*hover_);
        p.rect_stroke(G, st.hover_color, b.x, b.y, b.w, b.h);
    }
    if (dragging_ && press_) {
        Rect b = box(*press_);
        p.rect_stroke(G, st.active_color, b.x, b.y, b.w, b.h);
    }
    auto [conn, live] = current();
    if (conn) {
        // Half a row is added to reach the middle: row 1 at a height of 20 gives 30.
        float yo = (static_cast<float>(conn->first) + 0.5f) * rh;
        float yi = (static_cast<float>(conn->second) + 0.5f) * rh;
        auto pt = [&](float x, float y) {
            return std::pair{std::floor(x + x0), std::floor(y + y0)};
        };
        // Leaves and enters horizontally for a quarter column and slants in between: with columns
        // of 100 the bends lie at 125 and 175.
        std::array<std::pair<float, float>, 4> line{
            {pt(cw, yo), pt(1.25f * cw, yo), pt(1.75f * cw, yi), pt(2.0f * cw - G, yi)}};
        p.path_stroke(st.line * d, live ? st.hover_color : st.color, line, false);
    }
}

}  // namespace zelvtk
