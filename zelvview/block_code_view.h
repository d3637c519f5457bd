// Read-only views through which the block-code editor widget draws a block function and its
// blocks. Kept free of engine types so the toolkit side can draw any implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "zelvview/block_pos.h"

namespace zelv {

// Rows a block read from a snapshot may cover: every cell of a block is walked by the edits and
// the editor, so a stored row count is kept within these bounds.
inline constexpr uint64_t kMinBlockRows = 1;
inline constexpr uint64_t kMaxBlockRows = 64;

// One placed block as the editor sees it. Text operations write UTF-8 into the caller's buffer,
// as many whole characters as fit, and return the number of bytes written.
class BlockView {
public:
    virtual ~BlockView() = default;

    // Within [kMinBlockRows, kMaxBlockRows].
    virtual uint64_t rows() const = 0;
    // The first sub-area for idx 0, the second for any other idx.
    virtual std::optional<size_t> contains(size_t idx) const = 0;
    virtual bool expanded() const = 0;
    virtual size_t label(std::span<char> buf) const = 0;
    virtual bool has_input(size_t idx) const = 0;
    virtual bool has_output(size_t idx) const = 0;
    virtual size_t input_label(size_t idx, std::span<char> buf) const = 0;
    virtual size_t output_label(size_t idx, std::span<char> buf) const = 0;
    virtual std::optional<uint64_t> custom_color() const = 0;

protected:
    BlockView() = default;
    BlockView(const BlockView&) = default;
    BlockView& operator=(const BlockView&) = default;
};

// A whole block function as the editor sees it: areas by index, cells by signed (x, y)
// (block_pos.h: row r of a block at y is row_at(y, r)).
class BlockCodeView {
public:
    virtual ~BlockCodeView() = default;

    virtual std::optional<std::string_view> area_header(size_t id) const = 0;
    // (width, height) in cells; (0, 0) for an unknown area.
    virtual std::pair<uint64_t, uint64_t> area_size(size_t id) const = 0;
    // The block whose origin is exactly (x, y); null for covered non-origin and empty cells. The
    // view borrows the function and is valid until its next edit.
    virtual std::unique_ptr<BlockView> block_at(size_t id, int64_t x, int64_t y) const = 0;
    // The origin of the block covering the cell.
    virtual std::optional<std::pair<int64_t, int64_t>> origin_at(size_t id, int64_t x,
                                                                 int64_t y) const = 0;
    // Changes whenever the function is edited; the widget redraws then.
    virtual uint64_t generation() const = 0;

protected:
    BlockCodeView() = default;
    BlockCodeView(const BlockCodeView&) = default;
    BlockCodeView& operator=(const BlockCodeView&) = default;
};

}  // namespace zelv
