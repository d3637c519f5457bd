// The hex grid's two models: the patch editor's view of the shared matrix and a fixed test grid.
#pragma once

#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "zelvdsp/shared_matrix.h"
#include "zelvtk/widgets/hex_grid.h"

namespace zelvora::qoapi {

using zelv::MatrixRef;

// Reads the matrix cell by cell, one short lock per operation (the host's threads share it).
class MatrixUIModel final : public zelvtk::HexGridModel {
public:
    explicit MatrixUIModel(MatrixRef matrix);

    // The "node_colors" property, read once: later changes of it are not seen.
    void sync_from_matrix();
    uint8_t color_for_node(zelv::NodeId id) const;
    void set_focus_cell(size_t x, size_t y) { focus_cell_ = {x, y}; }

    size_t width() const override { return width_; }
    size_t height() const override { return height_; }
    bool cell_visible(size_t x, size_t y) const override { return x < width_ && y < height_; }
    bool cell_empty(size_t x, size_t y) const override;
    uint8_t cell_color(size_t x, size_t y) const override;
    std::optional<std::pair<float, float>> cell_led(size_t x, size_t y) const override;
    std::optional<zelvtk::HexCell> cell_label(size_t x, size_t y,
                                              zelvtk::HexLabelBuf buf) const override;
    zelvtk::HexEdge cell_edge(size_t x, size_t y, zelvtk::HexDir d) const override;
    std::optional<std::string_view> cell_edge_label(size_t x, size_t y, zelvtk::HexDir d,
                                                    zelvtk::HexLabelBuf buf) const override;
    uint64_t get_generation() const override;

private:
    using EdgeKey = std::tuple<size_t, size_t, uint8_t>;

    MatrixRef matrix_;
    size_t width_ = 0;
    size_t height_ = 0;
    std::map<zelv::NodeId, uint8_t> node_color_map_;
    std::pair<size_t, size_t> focus_cell_{0, 0};
    // The node and output behind each labelled, connected output edge of the generation below:
    // the arrows show only for edges whose labels the widget asked for since the last change.
    mutable size_t edge_cache_generation_ = 0;
    mutable std::map<EdgeKey, std::pair<zelv::NodeId, uint8_t>> edge_port_cache_;
};

// A 16 x 16 grid without engine: every cell labelled with its position.
class TestGridModel final : public zelvtk::HexGridModel {
public:
    size_t width() const override { return 16; }
    size_t height() const override { return 16; }
    bool cell_visible(size_t x, size_t y) const override { return x < 16 && y < 16; }
    bool cell_empty(size_t x, size_t y) const override { return x > 15 || y > 15; }
    uint8_t cell_color(size_t, size_t) const override { return 0; }
    std::optional<std::pair<float, float>> cell_led(size_t, size_t) const override {
        return std::pair{1.0f, 1.0f};
    }
    std::optional<zelvtk::HexCell> cell_label(size_t x, size_t y,
                                              zelvtk::HexLabelBuf buf) const override;
    zelvtk::HexEdge cell_edge(size_t x, size_t y, zelvtk::HexDir d) const override;
    std::optional<std::string_view> cell_edge_label(size_t x, size_t y, zelvtk::HexDir d,
                                                    zelvtk::HexLabelBuf buf) const override;
    uint64_t get_generation() const override { return 1; }

private:
    std::pair<size_t, size_t> click_cell_{1000, 1000};
    std::pair<size_t, size_t> drag_cell_{1000, 1000};
};

}  // namespace zelvora::qoapi
