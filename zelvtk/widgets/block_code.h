// The block-code editor: draws a block function's areas and blocks through the engine's
// BlockCodeView, hit-tests its cells, pans with the middle button and reports presses and
// releases as "click" and "drag" events carrying block positions. It never edits the function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "zelvtk/control.h"
#include "zelvview/block_code_view.h"

namespace zelvtk {

// A block function shared with the engine and the script API: every access holds the mutex.
struct SharedBlockCode {
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<const zelv::BlockCodeView> view;
};

// A cell covered by a block. row: the cell's row inside the block; col: 0 for the left (input)
// half of the cell, 1 for the right (output) half; rows: the block's row count.
struct BlockPosBlock {
    size_t id = 0;
    int64_t x = 0;
    int64_t y = 0;
    size_t row = 0;
    size_t col = 0;
    size_t rows = 1;
    bool operator==(const BlockPosBlock&) const = default;
};
// An empty cell; negative x or y lie left of or above the area's origin.
struct BlockPosCell {
    size_t id = 0;
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const BlockPosCell&) const = default;
};
// The positions the editor's events carry (in ev::BlockPos, as std::any).
using BlockPos = std::variant<BlockPosBlock, BlockPosCell>;

// The area cell under a point.
struct BlockAreaHit {
    size_t id = 0;
    int64_t x = 0;
    int64_t y = 0;
    bool right_half = false;
    bool operator==(const BlockAreaHit&) const = default;
};

class BlockCode final : public ControlWidget {
public:
    // Labels are read into buffers of this size and cut to whole characters.
    static constexpr size_t kLabelBufLen = 20;
    // Nested areas are drawn at most this deep; a view whose areas contain each other stops here.
    static constexpr size_t kMaxLevels = 32;

    explicit BlockCode(SharedBlockCode code);

    std::optional<BlockAreaHit> find_area_at_mouse(float mx, float my) const;
    // Locks the view.
    std::optional<BlockPos> find_pos_at_mouse(float mx, float my);

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    // The view's generation, read under its lock.
    uint64_t get_generation() override;

    // The hit rectangles of the last draw, by nesting level (surface coordinates).
    const std::vector<std::vector<std::pair<size_t, Rect>>>& areas() const { return areas_; }
    const std::optional<BlockAreaHit>& hover() const { return hover_; }
    const std::optional<BlockPos>& pressed() const { return m_down_; }
    // The rounded pan offset, the drag in progress included.
    std::pair<float, float> pan_offset() const;

private:
    struct Nested;
    struct Colors;

    std::unique_lock<std::mutex> lock_view() const;
    float row_height() const { return block_size_ * draw_scale_; }
    float block_width() const { return width_factor_ * row_height(); }
    // clip: what is visible of the widget, in the coordinates r is drawn in.
    void draw_area(const zelv::BlockCodeView& view, const Style& style, const Colors& colors,
                   Painter& p, LblDebugTag tag, size_t id, Rect r, size_t level, Rect clip);

    SharedBlockCode code_;
    std::vector<std::vector<std::pair<size_t, Rect>>> areas_;
    std::optional<BlockAreaHit> hover_;
    std::optional<BlockPos> m_down_;
    float block_size_ = 30.0f;
    float width_factor_ = 2.5f;
    std::optional<std::pair<float, float>> shift_start_;
    std::pair<float, float> shift_offs_{0.0f, 0.0f};
    std::optional<std::pair<float, float>> tmp_shift_offs_;
    std::pair<float, float> mouse_pos_{0.0f, 0.0f};
    float draw_scale_ = 1.0f;
    // Window position minus surface position of the last draw: hit tests take window
    // coordinates, the rectangles are recorded on the surface (a cache image, say).
    std::pair<float, float> screen_offs_{0.0f, 0.0f};
    // The areas being drawn, outermost first.
    std::vector<size_t> path_;
};

}  // namespace zelvtk
