// A block-code view whose answers a test sets freely, also ones the engine never gives: huge row
// counts and area sizes, colour indexes beyond any table, areas that contain each other, labels
// cut inside a character.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvtk/widgets/block_code.h"
#include "zelvview/block_code_view.h"

namespace zelvtk::rigs {

struct TestBlock {
    uint64_t rows = 1;
    std::string label;
    // The vector's length decides which ports exist; an empty optional is a port that exists but
    // writes no label.
    std::vector<std::optional<std::string>> inputs;
    std::vector<std::optional<std::string>> outputs;
    std::optional<size_t> contains0;
    std::optional<size_t> contains1;
    std::optional<uint64_t> color;
};

struct TestArea {
    std::optional<std::string> header;
    std::pair<uint64_t, uint64_t> size{16, 16};
    std::map<std::pair<int64_t, int64_t>, TestBlock> blocks;  // by origin
};

class TestBlockCodeView final : public zelv::BlockCodeView {
public:
    std::optional<std::string_view> area_header(size_t id) const override {
        if (id >= areas.size() || !areas[id].header) return std::nullopt;
        // The returned text points into the stored header, so it lasts only until the test changes
        // that header or the areas vector.
        return *areas[id].header;
    }
    std::pair<uint64_t, uint64_t> area_size(size_t id) const override {
        return id < areas.size() ? areas[id].size : std::pair<uint64_t, uint64_t>{0, 0};
    }
    // Finds a block by its exact origin only. For a cell further down a tall block this gives
    // null; origin_at leads from such a cell to the origin.
    std::unique_ptr<zelv::BlockView> block_at(size_t id, int64_t x, int64_t y) const override {
        if (id >= areas.size()) return nullptr;
        auto it = areas[id].blocks.find({x, y});
        if (it == areas[id].blocks.end()) return nullptr;
        // The view refers to the stored block and does not copy it: edits to the block show
        // through, and erasing it or reallocating areas leaves the view dangling.
        return std::make_unique<View>(it->second);
    }
    std::optional<std::pair<int64_t, int64_t>> origin_at(size_t id, int64_t x,
                                                         int64_t y) const override {
        if (id >= areas.size()) return std::nullopt;
        // The map is ordered by origin, so where blocks in one column overlap, the one with the
        // smallest y answers.
        for (const auto& [o, b] : areas[id].blocks) {
            // A block covers at least its origin.
            uint64_t span = std::clamp<uint64_t>(b.rows, 1, 1u << 20);
            // The y test comes first so that the unsigned difference cannot wrap, and subtracting
            // as unsigned avoids signed overflow for far-apart positions. A block at (2, 3) with 2
            // rows covers y = 4 (1 < 2) but not y = 5.
            if (o.first == x && y >= o.second &&
                static_cast<uint64_t>(y) - static_cast<uint64_t>(o.second) < span)
                return o;
        }
        return std::nullopt;
    }
    // Nothing here advances gen by itself; a test that edits areas raises it to signal the change.
    uint64_t generation() const override { return gen; }

    std::vector<TestArea> areas{TestArea{}};
    uint64_t gen = 0;

private:
    // Writes the raw bytes that fit, a cut character included.
    static size_t put(const std::string& s, std::span<char> buf) {
        size_t n = std::min(s.size(), buf.size());
        // An empty span may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (n > 0) std::memcpy(buf.data(), s.data(), n);
        return n;
    }
    struct View final : zelv::BlockView {
        explicit View(const TestBlock& b) : b(b) {}
        uint64_t rows() const override { return b.rows; }
        std::optional<size_t> contains(size_t idx) const override {
            // Every index other than 0 answers with contains1.
            return idx == 0 ? b.contains0 : b.contains1;
        }
        bool expanded() const override { return true; }
        size_t label(std::span<char> buf) const override { return put(b.label, buf); }
        bool has_input(size_t i) const override { return i < b.inputs.size(); }
        bool has_output(size_t i) const override { return i < b.outputs.size(); }
        size_t input_label(size_t i, std::span<char> buf) const override {
            return i < b.inputs.size() && b.inputs[i] ? put(*b.inputs[i], buf) : 0;
        }
        size_t output_label(size_t i, std::span<char> buf) const override {
            return i < b.outputs.size() && b.outputs[i] ? put(*b.outputs[i], buf) : 0;
        }
        std::optional<uint64_t> custom_color() const override { return b.color; }
        const TestBlock& b;
    };
};

// The view with its mutex, as the editor shares it.
struct TestBlockCode {
    // Both shared pointers alias the one Owner, so each keeps mutex and view alive together, even
    // after this struct is gone. owner is declared before shared because shared is built from it.
    TestBlockCode()
        : owner(std::make_shared<Owner>()),
          shared{std::shared_ptr<std::mutex>(owner, &owner->mutex),
                 std::shared_ptr<const zelv::BlockCodeView>(owner, &owner->view)} {}
    // Hands out the view without locking the mutex.
    TestBlockCodeView& view() { return owner->view; }

    struct Owner {
        std::mutex mutex;
        TestBlockCodeView view;
    };
    std::shared_ptr<Owner> owner;
    SharedBlockCode shared;
};

}  // namespace zelvtk::rigs
