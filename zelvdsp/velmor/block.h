// One placed block of a block function, with its JSON form.
#pragma once

#include "common/json.h"
#include "zelvview/block_code_view.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelv {

// Ports by row from row 0; an absent entry is a row without a port, an empty name a port
// without a name.
using PortList = std::vector<std::optional<std::string>>;

inline bool has_port(const PortList& ports, uint64_t idx) {
    return idx < ports.size() && ports[idx].has_value();
}

struct Block {
    uint64_t id = 0;  // unique within the function; the compiler's node id
    uint64_t rows = 1;
    // Indices of the first and second sub-area in the function's area list.
    std::array<std::optional<size_t>, 2> contains{};
    bool expanded = true;  // stored and loaded, otherwise unused
    std::string typ;
    std::string lbl;  // the user input text, or the type name when there was none
    PortList inputs;
    PortList outputs;
    uint64_t color = 0;

    Block clone_with_new_id(uint64_t new_id) const;

    zv::json::Value serialize() const;
    // Never fails: a missing or mistyped value takes its default.
    static Block deserialize(const zv::json::Value& v);
};

// The editor's view of one block; borrows the block, which must outlive it.
class BlockRefView final : public BlockView {
public:
    explicit BlockRefView(const Block& block) : block_(&block) {}

    uint64_t rows() const override { return block_->rows; }
    std::optional<size_t> contains(size_t idx) const override {
        return block_->contains[idx == 0 ? 0 : 1];
    }
    bool expanded() const override { return true; }
    size_t label(std::span<char> buf) const override;
    bool has_input(size_t idx) const override { return has_port(block_->inputs, idx); }
    bool has_output(size_t idx) const override { return has_port(block_->outputs, idx); }
    size_t input_label(size_t idx, std::span<char> buf) const override;
    size_t output_label(size_t idx, std::span<char> buf) const override;
    std::optional<uint64_t> custom_color() const override { return block_->color; }

private:
    const Block* block_;
};

// Writes as many whole UTF-8 characters of the text as fit; returns the bytes written.
size_t write_text_into(std::string_view text, std::span<char> buf);

}  // namespace zelv
