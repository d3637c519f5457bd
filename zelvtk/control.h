// A widget's kind with its state and model: what is drawn inside its rectangle, how input becomes
// widget events and whether its model changed since the last frame. The basic kinds (none, rect,
// button, label) are complete here; the others delegate to a ControlWidget of the widgets library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/event.h"
#include "zelvtk/painter.h"
#include "zelvtk/rect.h"
#include "zelvtk/style.h"

namespace zelvtk {

class Widget;

enum class CtrlKind : uint8_t {
    None,
    Rect,
    Button,
    Label,
    GlimText,
    Entry,
    HexKnob,
    HexGrid,
    Connector,
    BlockCode,
    OctaveKeys,
    Graph,
    Scope,
    GraphMinMax,
    PatternEditor,
};

std::string_view ctrl_debug_text(CtrlKind k);
bool ctrl_hover_highlight(CtrlKind k);
bool ctrl_hit_testable(CtrlKind k);

// Anything that reports a change counter.
class Mutable {
public:
    virtual ~Mutable() = default;
    virtual uint64_t get_generation() = 0;
};

// A text that labels and buttons show.
class Text : public Mutable {
public:
    static constexpr size_t kBufLen = 128;
    // Writes the text into buf and returns it; a text cut inside a character gives "".
    virtual std::string_view fmt(std::span<char, kBufLen> buf) = 0;
    virtual std::optional<std::string_view> fmt_l(std::span<char, kBufLen>) { return std::nullopt; }
};

// At most 128 bytes of a string, or "" when the cut splits a character.
std::string_view fmt_string(std::string_view s, std::span<char, Text::kBufLen> buf);

// A value whose changes are detected by comparing with the snapshot of the last poll.
template <typename T>
struct CloneMutable {
    T value{};
    std::optional<T> snapshot;
    uint64_t generation = 0;

    uint64_t poll() {
        if (snapshot && *snapshot == value) return generation;
        snapshot = value;
        return ++generation;
    }
};

// The shared text of labels and buttons; the application keeps a handle and writes `value`.
using SharedText = zv::SharedCell<CloneMutable<std::string>>;
inline SharedText make_text(std::string s) {
    auto t = SharedText::make();
    t.borrow_mut()->value = std::move(s);
    return t;
}

// The face a widget kind of the widgets library shows the control dispatch.
class ControlWidget {
public:
    virtual ~ControlWidget() = default;
    virtual void draw(const Widget& w, const Style& style, float dpi, Rect draw_box,
                      Rect screen_box, Painter& p) = 0;
    virtual void draw_frame(const Widget&, const Style&, float, Painter&) {}
    virtual void handle(const Widget&, const InputEvent&, std::vector<QueuedEvent>&) {}
    virtual uint64_t get_generation() = 0;
    // The tile under a mouse position (hex grids only).
    virtual std::optional<std::pair<int64_t, int64_t>> mouse_tile_pos(float, float) {
        return std::nullopt;
    }
};

class Control {
public:
    static Control none() { return Control(CtrlKind::None); }
    static Control rect() { return Control(CtrlKind::Rect); }
    static Control button(SharedText t);
    static Control label(SharedText t);
    // kind must be one of the widget kinds (GlimText .. PatternEditor).
    static Control widget(CtrlKind kind, std::unique_ptr<ControlWidget> w);

    CtrlKind kind() const { return kind_; }
    std::string_view debug_text() const { return ctrl_debug_text(kind_); }
    ControlWidget* widget_kind() const { return widget_.get(); }

    void draw(Rect origin, const Widget& w, const std::unordered_set<uint64_t>* redraw,
              std::vector<Widget>* children, Painter& p);
    // Whether the control draws over its widget every frame (live LEDs, graphs, scopes).
    bool draws_frame(const Widget& w) const;
    void draw_frame(const Widget& w, Painter& p);
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue);
    uint64_t get_generation();

private:
    explicit Control(CtrlKind k) : kind_(k) {}
    CtrlKind kind_;
    std::optional<SharedText> text_;
    std::unique_ptr<ControlWidget> widget_;
};

}  // namespace zelvtk
