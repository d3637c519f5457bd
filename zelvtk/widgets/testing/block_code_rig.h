// A block-code editor mounted in a test window, with the colours of its test style and the click
// and drag events it emitted.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvtk/testing/ui_rig.h"
#include "zelvtk/widgets/block_code.h"
#include "zelvtk/widgets/palette.h"
#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvtk::rigs::block_code {

using palette::rgb;

inline constexpr Color kBg = rgb(0, 0, 0);
inline constexpr Color kBorder = rgb(200, 200, 200);
inline constexpr Color kHoverBorder = rgb(0, 255, 0);
inline constexpr Color kFrame3 = rgb(0, 0, 255);  // standard colour 3, the test language's blocks
inline constexpr Color kBlockBg = rgb(25, 33, 41);
inline constexpr Color kHoverBg = rgb(146, 47, 147);
inline constexpr Color kSelect = rgb(215, 57, 136);

struct Emitted {
    std::string name;
    MButton button;
    BlockPos at;
    std::optional<BlockPos> to;
};

// Writes into the style it is given, so a widget already holding that style sees the change. The
// colour table has four entries, and index 3 is the one that yields kFrame3.
inline void use_test_style(Style& st) {
    st.bg_color = kBg;
    st.border_color = kBorder;
    st.hover_border_color = kHoverBorder;
    st.colors = {rgb(255, 0, 0), rgb(255, 255, 0), rgb(0, 255, 255), kFrame3};
}

// An editor of 400 x 300 at the window origin: blocks are 75 x 30 per row.
struct EditorRig {
    explicit EditorRig(SharedBlockCode code) : rig(420, 320) {
        auto ed = std::make_unique<BlockCode>(std::move(code));
        // Taken before the control receives ownership; the raw pointer is valid only while that
        // control keeps the editor alive.
        editor = ed.get();
        style = rigs::mount(rig, widget, "code",
                            Control::widget(CtrlKind::BlockCode, std::move(ed)), 400, 300);
        use_test_style(*style);
        for (const char* name : {"click", "drag"}) {
            // The handler captures this and appends to events, so the rig has to stay at its
            // address for as long as the widget can emit.
            widget.reg(name, [this](AppContext&, Widget, const Event& e) {
                const auto& bp = std::get<ev::BlockPos>(e.data);
                std::optional<BlockPos> to;
                // The second position is optional and leaves to empty when absent. The any_cast
                // throws if the payload is not a BlockPos.
                if (bp.second) to = std::any_cast<BlockPos>(*bp.second);
                events.push_back({e.name, bp.button, std::any_cast<BlockPos>(bp.at_press), to});
            });
        }
        // mount has already run one frame, before the test style was set, so a redraw is requested
        // and a second frame run to bring the test colours onto the canvas.
        widget.emit_redraw_required();
        frame();
    }
    void frame() { rigs::quiet_frame(rig); }
    // Runs no frame itself; call frame() before reading pixels that the click should have changed.
    void click_at(float x, float y, MButton b = MButton::Left) {
        rig.move(x, y);
        rig.press(b);
        rig.release(b);
    }
    std::vector<LabelRecord> labels(std::string_view source) {
        return rigs::drawn_labels(rig, *editor, widget, *style, Rect{0, 0, 400, 300}, source);
    }
    Pixel at(int x, int y) { return rig.canvas.at(x, y); }

    rigs::UIRig rig;
    BlockCode* editor = nullptr;
    std::shared_ptr<Style> style;
    Widget widget = Widget::make(new_style());
    std::vector<Emitted> events;
};

}  // namespace zelvtk::rigs::block_code
