/*
 * Answers the hex grid's questions about cells and their edges, from the shared matrix or, in
 * TestGridModel, from fixed rules over a 16 by 16 field. Cells are looked up under the matrix
 * lock, while node colours come from a map that sync_from_matrix fills from a matrix property.
 * Edge values take two steps: cell_edge_label notes which port sits on an edge, and cell_edge then
 * fetches that port's values. An edge whose label has not been asked for since the cache was last
 * cleared therefore has no arrow.
 */
#include "zelvora/qoapi/models/grid_model.h"

#include <charconv>
#include <cstdio>
#include <mutex>
#include <string>

namespace zelvora::qoapi {

namespace {

using zelvtk::HexDir;
using zelvtk::HexEdge;

// A decimal field of the colour property; one that does not parse counts as 0.
template <class T>
T parse_field(std::string_view s) {
    // The whole field must be a number that fits T: for uint8_t "12" gives 12, while "12x", " 12"
    // and "300" give 0.
    T v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

// Splits at sep; an empty text gives one empty piece.
template <class F>
void split(std::string_view s, char sep, F&& f) {
    // The piece after the last separator is passed on too, so "a;" yields "a" and an empty piece.
    for (;;) {
        const size_t at = s.find(sep);
        f(s.substr(0, at));
        if (at == std::string_view::npos) return;
        s.remove_prefix(at + 1);
    }
}

// Writes the text whole or not at all. The result points into buf and not into text, so callers
// may pass a temporary string.
std::optional<std::string_view> write_label(zelvtk::HexLabelBuf buf, std::string_view text) {
    if (text.size() > buf.size()) return std::nullopt;
    std::copy(text.begin(), text.end(), buf.begin());
    return std::string_view(buf.data(), text.size());
}

}  // namespace

MatrixUIModel::MatrixUIModel(MatrixRef matrix) : matrix_(std::move(matrix)) {
    // This lock ends with the if statement; sync_from_matrix takes its own.
    if (auto lock = zelv::lock_for_editor(*matrix_))
        std::tie(width_, height_) = matrix_->matrix.size();
    sync_from_matrix();
}

// The property is a list of entries split by ';', each with the fields node name, instance and
// colour index split by ','. If an entry repeats a node, the later one wins.
void MatrixUIModel::sync_from_matrix() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return;
    std::fputs("SYNC FROM\n", stdout);
    const std::optional<zelv::SAtom> prop = matrix_->matrix.get_prop("node_colors");
    const std::string* text = prop ? prop->str_value() : nullptr;
    if (!text) return;
    std::printf("SYNC FROM %s\n", text->c_str());
    split(*text, ';', [&](std::string_view entry) {
        std::string_view fields[3];
        size_t n = 0;
        split(entry, ',', [&](std::string_view f) {
            // Pieces past the third are counted but not stored, so an entry with extra fields is
            // still accepted.
            if (n < 3) fields[n] = f;
            ++n;
        });
        // An entry without all three fields names no colour.
        if (n < 3) return;
        // The instance is cut to its low eight bits: 257 becomes 1.
        const zelv::NodeId id =
            zelv::NodeId::from_str(fields[0]).to_instance(parse_field<uint64_t>(fields[1]) & 0xffu);
        node_color_map_[id] = parse_field<uint8_t>(fields[2]);
    });
}

// A colour from the property goes before the default of the node's category. This reads just the
// map and the id, so it needs no matrix lock.
uint8_t MatrixUIModel::color_for_node(zelv::NodeId id) const {
    if (auto it = node_color_map_.find(id); it != node_color_map_.end()) return it->second;
    return zelv::default_color_idx(id.ui_category());
}

// Without the lock, or outside the matrix, a cell counts as empty, just like one that holds a nop
// node.
bool MatrixUIModel::cell_empty(size_t x, size_t y) const {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return true;
    const zelv::Cell* c = matrix_->matrix.get(x, y);
    return !c || c->node_id.is_nop();
}

uint8_t MatrixUIModel::cell_color(size_t x, size_t y) const {
    if (!cell_visible(x, y)) return 0;
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0;
    // get() returns a pointer into the matrix, so the lock must stay held until the colour has
    // been found.
    const zelv::Cell* c = matrix_->matrix.get(x, y);
    return c ? color_for_node(c->node_id) : 0;
}

std::optional<std::pair<float, float>> MatrixUIModel::cell_led(size_t x, size_t y) const {
    if (!cell_visible(x, y)) return std::nullopt;
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return std::nullopt;
    const std::optional<zelv::Cell> c = matrix_->matrix.get_copy(x, y);
    if (!c) return std::nullopt;
    return matrix_->matrix.filtered_led_for(c->node_id);
}

std::optional<zelvtk::HexCell> MatrixUIModel::cell_label(size_t x, size_t y,
                                                         zelvtk::HexLabelBuf buf) const {
    if (!cell_visible(x, y)) return std::nullopt;
    std::optional<zelv::Cell> c;
    // The cell is copied so that the label can be formatted after the lock is released. The label
    // text lies in buf, which must outlive the returned HexCell.
    if (auto lock = zelv::lock_for_editor(*matrix_)) c = matrix_->matrix.get_copy(x, y);
    if (!c) return std::nullopt;
    const std::optional<std::string_view> label = c->label(buf);
    if (!label) return std::nullopt;
    const bool focus = focus_cell_ == std::pair{x, y};
    return zelvtk::HexCell{*label, focus ? zelvtk::HexHLight::HLight : zelvtk::HexHLight::Normal};
}

// Relies on cell_edge_label having been called for this edge. An edge that is not in the cache
// gives the default HexEdge; the port's two filtered values are read afresh on each call that
// finds one.
HexEdge MatrixUIModel::cell_edge(size_t x, size_t y, HexDir d) const {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return {};
    const auto it = edge_port_cache_.find({x, y, static_cast<uint8_t>(d)});
    if (it == edge_port_cache_.end()) return {};
    const auto [a, b] = matrix_->matrix.filtered_out_fb_for(it->second.first, it->second.second);
    return {HexEdge::Kind::ArrowValue, a, b};
}

std::optional<std::string_view> MatrixUIModel::cell_edge_label(size_t x, size_t y, HexDir d,
                                                               zelvtk::HexLabelBuf buf) const {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return std::nullopt;
    const zelv::Matrix& m = matrix_->matrix;
    // A new generation may have moved nodes or ports, so the whole cache goes, not just this
    // edge's entry. The cache is touched under the matrix lock here and in cell_edge.
    if (m.get_generation() != edge_cache_generation_) {
        edge_port_cache_.clear();
        edge_cache_generation_ = m.get_generation();
    }
    const zelv::Cell* c = m.get(x, y);
    if (!c) return std::nullopt;
    const zelv::CellDir dir = zelv::CellDir::from(static_cast<uint8_t>(d));
    const auto label = m.edge_label(*c, dir, buf);
    if (!label) return std::nullopt;
    // The flag returned with the label decides whether the edge can carry values; other edges keep
    // their label but get no cache entry.
    if (label->second) {
        if (const std::optional<uint8_t> out = c->local_port_idx(dir))
            edge_port_cache_[{x, y, static_cast<uint8_t>(d)}] = {c->node_id, *out};
    }
    return label->first;
}

uint64_t MatrixUIModel::get_generation() const {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0;
    return matrix_->matrix.get_generation();
}

// The click test comes first, so a cell that is both clicked and dragged shows CLICK. Other cells
// show their position, such as "3x4" for x 3 and y 4. A buffer too small for the text gives no
// cell at all.
std::optional<zelvtk::HexCell> TestGridModel::cell_label(size_t x, size_t y,
                                                         zelvtk::HexLabelBuf buf) const {
    if (x > 15 || y > 15) return std::nullopt;
    const std::pair pos{x, y};
    if (pos == click_cell_) {
        const auto t = write_label(buf, "CLICK");
        return t ? std::optional(zelvtk::HexCell{*t, zelvtk::HexHLight::Select}) : std::nullopt;
    }
    if (pos == drag_cell_) {
        const auto t = write_label(buf, "DRAG");
        return t ? std::optional(zelvtk::HexCell{*t, zelvtk::HexHLight::HLight}) : std::nullopt;
    }
    const auto t = write_label(buf, std::to_string(x) + "x" + std::to_string(y));
    return t ? std::optional(zelvtk::HexCell{*t, zelvtk::HexHLight::Normal}) : std::nullopt;
}

// All edges inside the field carry an arrow at the constant values 1 and 1, with no need for a
// label call first.
HexEdge TestGridModel::cell_edge(size_t x, size_t y, HexDir) const {
    if (x > 15 || y > 15) return {};
    return {HexEdge::Kind::ArrowValue, 1.0f, 1.0f};
}

std::optional<std::string_view> TestGridModel::cell_edge_label(size_t x, size_t y, HexDir d,
                                                               zelvtk::HexLabelBuf buf) const {
    if (x > 15 || y > 15) return std::nullopt;
    return write_label(buf, zelvtk::hex_dir_text(d));
}

}  // namespace zelvora::qoapi
