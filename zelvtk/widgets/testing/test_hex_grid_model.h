// A hex grid model whose tiles a test fills in directly.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "zelvtk/widgets/hex_grid.h"

namespace zelvtk::rigs {

class TestHexGridModel final : public HexGridModel {
public:
    using Pos = std::pair<size_t, size_t>;
    using EdgePos = std::tuple<size_t, size_t, HexDir>;

    // The size is only reported; the lookups below don't check positions against it, so tiles
    // outside the grid can be filled in too.
    TestHexGridModel(size_t w, size_t h) : w(w), h(h) {}

    size_t width() const override { return w; }
    size_t height() const override { return h; }
    // Only the key counts: an entry with the value false hides the cell just as true does.
    bool cell_visible(size_t x, size_t y) const override { return !hidden.contains({x, y}); }
    // A cell counts as filled once it has a label entry, even one holding an empty string. Colour,
    // led or edges alone leave it empty.
    bool cell_empty(size_t x, size_t y) const override { return !labels.contains({x, y}); }
    uint8_t cell_color(size_t x, size_t y) const override {
        auto it = colors.find({x, y});
        return it == colors.end() ? 0 : it->second;
    }
    std::optional<std::pair<float, float>> cell_led(size_t x, size_t y) const override {
        auto it = leds.find({x, y});
        if (it == leds.end()) return std::nullopt;
        return it->second;
    }
    std::optional<HexCell> cell_label(size_t x, size_t y, HexLabelBuf buf) const override {
        auto it = labels.find({x, y});
        if (it == labels.end()) return std::nullopt;
        auto hl = hlights.find({x, y});
        // The label is copied into the caller's buffer and the returned view points there, so it
        // holds only until that buffer is reused.
        return HexCell{write(it->second, buf),
                       hl == hlights.end() ? HexHLight::Normal : hl->second};
    }
    HexEdge cell_edge(size_t x, size_t y, HexDir d) const override {
        auto it = edges.find({x, y, d});
        return it == edges.end() ? HexEdge{} : it->second;
    }
    std::optional<std::string_view> cell_edge_label(size_t x, size_t y, HexDir d,
                                                    HexLabelBuf buf) const override {
        // Edge labels are looked up separately from edges, so either can be set without the other.
        auto it = edge_labels.find({x, y, d});
        if (it == edge_labels.end()) return std::nullopt;
        return write(it->second, buf);
    }
    uint64_t get_generation() const override { return generation; }

    size_t w, h;
    std::map<Pos, std::string> labels;
    std::map<Pos, HexHLight> hlights;
    std::map<Pos, uint8_t> colors;
    std::map<Pos, std::pair<float, float>> leds;
    std::map<Pos, bool> hidden;
    std::map<EdgePos, HexEdge> edges;
    std::map<EdgePos, std::string> edge_labels;
    uint64_t generation = 0;

private:
    static std::string_view write(const std::string& s, HexLabelBuf buf) {
        // Cuts by bytes to the buffer's size, which may split a multi-byte character.
        size_t n = std::min(s.size(), buf.size());
        std::memcpy(buf.data(), s.data(), n);
        return {buf.data(), n};
    }
};

// Takes over the model; a test that wants to change tiles afterwards keeps a raw pointer from
// before the call.
inline HexGridModelRef share(std::unique_ptr<HexGridModel> m) {
    return HexGridModelRef::make(std::move(m));
}

}  // namespace zelvtk::rigs
