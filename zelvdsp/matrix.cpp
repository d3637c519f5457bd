// Matrix edits, checks and the synchronisation of the grid into the engine.
#include "zelvdsp/matrix.h"

#include <fmt/format.h>
#include <cstring>
#include <unordered_set>

#include "common/panic.h"
#include "zelvdsp/nodes/node_configurator.h"
#include "zelvdsp/nodes/node_graph_ordering.h"

namespace zelv {

namespace {

// Holds the patch as a grid of cells and turns it into the node program that the engine runs.
// Edits only change cells_; the edges, the node order and the set of used parameter inputs are
// derived from it, and stay as last derived until check, sync or update_graph_ordering_and_edges
// runs. check and sync share the slot test and that derivation, but sync also creates the nodes,
// uploads the graph and selects the monitored cell again. Parameter, filter and shared resource
// calls are handed on to config_, while observer_ hears of the changes made here.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

std::string output_text(const std::pair<NodeId, uint8_t>& o) {
    // fmt prints a uint8_t as a number, so port 2 appears as 2 and not as a character.
    return fmt::format("({}, {})", o.first.diagnostic(), o.second);
}

}  // namespace

// The visitor has no catch-all arm, so a new alternative in the variant does not compile until it
// gets a text here. Doubled braces in the formats come out as single ones.
std::string MatrixError::diagnostic() const {
    return std::visit(Overloaded{
                          [](const CycleDetected&) { return std::string("CycleDetected"); },
                          [](const DuplicatedInput& d) {
                              return fmt::format("DuplicatedInput {{ output1: {}, output2: {} }}",
                                                 output_text(d.output1), output_text(d.output2));
                          },
                          [](const NonEmptyCell& c) {
                              return fmt::format("NonEmptyCell {{ cell: {} }}",
                                                 c.cell.diagnostic());
                          },
                          [](const PosOutOfRange&) { return std::string("PosOutOfRange"); },
                          [](const TooManyNodes& t) {
                              return fmt::format(
                                  "TooManyNodes {{ node: {}, cell: ({}, {}), needed: {}, slots: "
                                  "{} }}",
                                  t.node.diagnostic(), t.x, t.y, t.needed, t.slots);
                          },
                      },
                      v);
}

// The grid starts with nop cells, which count as empty. Nothing is synced here, so the
// configurator keeps the state it was handed over with.
Matrix::Matrix(NodeConfigurator config, size_t w, size_t h)
    : config_(std::make_unique<NodeConfigurator>(std::move(config))),
      cells_(w * h, Cell::empty(NodeId::nop())),
      w_(w),
      h_(h),
      graph_ordering_(std::make_unique<NodeGraphOrdering>()) {
    edges_.reserve(512);
    monitored_cell_ = Cell::empty(NodeId::nop());
}

// Defaulted here and not in the header, because the header only forward-declares the types behind
// the unique_ptr members and destroying those needs the complete types.
Matrix::Matrix(Matrix&&) noexcept = default;
Matrix::~Matrix() = default;

const Cell* Matrix::get(size_t x, size_t y) const {
    if (x >= w_ || y >= h_) return nullptr;
    // Cells lie column after column. In a grid 8 high, (2, 3) is at 2 * 8 + 3 = 19; every index
    // into cells_ must use this same formula.
    return &cells_[x * h_ + y];
}

std::optional<Cell> Matrix::get_copy(size_t x, size_t y) const {
    const Cell* c = get(x, y);
    if (c == nullptr) return std::nullopt;
    Cell copy = *c;
    copy.x = static_cast<uint8_t>(x);
    copy.y = static_cast<uint8_t>(y);
    return copy;
}

// Overwrites whatever is at the position, and sets the cell's own coordinates to match. The
// running program does not change until the next sync.
void Matrix::place(size_t x, size_t y, Cell cell) {
    if (x >= w_ || y >= h_) return;
    cell.x = static_cast<uint8_t>(x);
    cell.y = static_cast<uint8_t>(y);
    cells_[x * h_ + y] = cell;
}

MatrixResult Matrix::place_multiple(std::span<const Cell> cells) {
    for (const Cell& cell : cells) {
        const size_t x = cell.x;
        const size_t y = cell.y;
        if (x >= w_ || y >= h_) return std::unexpected(MatrixError{MatrixError::PosOutOfRange{}});
        Cell& stored = cells_[x * h_ + y];
        // Two cells of the span with the same position also end here: the second finds the first
        // one already stored, and the error carries that first cell.
        if (!stored.is_empty()) {
            return std::unexpected(MatrixError{MatrixError::NonEmptyCell{stored}});
        }
        stored = cell;
    }
    // Runs over the whole grid, so an error can also come from cells that were there before this
    // call.
    return check();
}

// Drops the saved grid too, so a later restore_matrix does nothing. The order matters: the cells
// are emptied before the sync, which therefore uploads a graph without nodes instead of making the
// deleted ones again.
void Matrix::clear() {
    std::fill(cells_.begin(), cells_.end(), Cell::empty(NodeId::nop()));
    graph_ordering_->clear();
    edges_.clear();
    param_input_is_used_.clear();
    saved_matrix_.reset();
    properties_.clear();
    config_->delete_nodes();
    monitored_cell_ = Cell::empty(NodeId::nop());
    // An empty selection takes the monitor off the old cell before the observer is told.
    config_->monitor(monitored_cell_.node_id, {}, {});
    if (observer_) observer_->update_monitor(monitored_cell_);
    (void)sync();
    if (observer_) observer_->update_all();
}

// Keeps the cells only, not parameters or properties, and replaces an earlier saved copy.
void Matrix::save_matrix() { saved_matrix_ = cells_; }

// The saved copy is used up, so a second call without a new save changes nothing. Edges and
// program still describe the grid from before until check or sync runs.
void Matrix::restore_matrix() {
    if (!saved_matrix_) return;
    cells_ = std::move(*saved_matrix_);
    saved_matrix_.reset();
}

void Matrix::update_graph_ordering_and_edges() {
    graph_ordering_->clear();
    edges_.clear();
    param_input_is_used_.clear();
    for (size_t x = 0; x < w_; ++x) {
        for (size_t y = 0; y < h_; ++y) {
            const Cell& cell = cells_[x * h_ + y];
            if (cell.is_empty()) continue;
            (void)graph_ordering_->add_node(cell.node_id);
            // Looking only at a cell's input edges finds each connection once, from its receiving
            // end. An edge needs a port on both facing sides; one set port next to an unset or
            // empty neighbour gives none.
            for (CellDir dir : kInputEdges) {
                const auto in_port = cell.local_port_idx(dir);
                if (!in_port) continue;
                const auto n = dir.offs_pos(CellPos{x, y});
                if (!n) continue;
                const Cell* other = get(n->x, n->y);
                if (other == nullptr || other->is_empty()) continue;
                const auto out_port = other->local_port_idx(dir.flip());
                if (!out_port) continue;
                edges_.push_back({other->node_id, *out_port, cell.node_id, *in_port});
                graph_ordering_->add_edge(other->node_id, cell.node_id);
            }
        }
    }
    for (const Edge& e : edges_) {
        // Inputs are recorded by parameter, so param_input_is_used can answer without searching
        // the edges. An input index without a parameter is left out.
        if (const auto p = e.to.param_by_idx(e.to_in)) param_input_is_used_.insert(*p);
    }
}

// Counts the nodes a sync would have to create, without creating them. The set removes duplicates:
// if no instance of a type exists yet, cells with instances 1 and 3 of it need instances 0 to 3,
// which is 4 slots and not 6.
MatrixResult Matrix::check_node_capacity() const {
    std::unordered_set<NodeId> missing;
    const size_t known = config_->program().node_count();
    std::optional<MatrixError::TooManyNodes> first;
    for (size_t k = 0; k < cells_.size(); ++k) {
        const Cell& cell = cells_[k];
        if (cell.is_empty() || config_->program().knows(cell.node_id)) continue;
        for (size_t i = 0; i <= cell.node_id.instance(); ++i) {
            const NodeId id = cell.node_id.to_instance(i);
            if (!config_->program().knows(id)) missing.insert(id);
        }
        // A patch that fills the slots exactly is accepted. The loop goes on after the first
        // overflow, because the reported count covers the whole patch.
        if (!first && known + missing.size() > kMaxNodeSlots) {
            // Turns the index back into a position: 19 in a grid 8 high gives x = 19 / 8 = 2 and y
            // = 19 % 8 = 3. The 0 is replaced after the loop.
            first = MatrixError::TooManyNodes{cell.node_id, k / h_, k % h_, 0, kMaxNodeSlots};
        }
    }
    if (!first) return {};
    first->needed = known + missing.size();
    return std::unexpected(MatrixError{*first});
}

// Tests in a fixed order, so a grid with several faults reports the slot overflow first, then a
// doubly fed input, then a cycle. The test for doubly fed inputs is made here and not in sync.
MatrixResult Matrix::check() {
    if (auto cap = check_node_capacity(); !cap) return cap;
    update_graph_ordering_and_edges();
    std::map<std::pair<NodeId, uint8_t>, std::pair<NodeId, uint8_t>> inputs;
    for (const Edge& e : edges_) {
        // The key is the receiving node and port, the value its first source. If outputs 1 and 2
        // of a node both feed input 0 of another, the first edge in edges_ stays in the map and
        // becomes output1 of the error.
        const auto [it, added] = inputs.try_emplace({e.to, e.to_in}, e.from, e.from_out);
        if (!added) {
            return std::unexpected(
                MatrixError{MatrixError::DuplicatedInput{it->second, {e.from, e.from_out}}});
        }
    }
    // order_ is a buffer shared with sync, which calculates it afresh before its upload.
    if (!graph_ordering_->calculate_order(order_)) {
        return std::unexpected(MatrixError{MatrixError::CycleDetected{}});
    }
    return {};
}

MatrixResult Matrix::sync() {
    // Refused before anything is created, so a too large patch leaves no half-made nodes.
    if (auto cap = check_node_capacity(); !cap) return cap;
    for (size_t x = 0; x < w_; ++x) {
        for (size_t y = 0; y < h_; ++y) {
            const Cell& cell = cells_[x * h_ + y];
            // Nodes the program already knows are kept, so only new cells lead to a creation.
            if (cell.is_empty() || config_->program().knows(cell.node_id)) continue;
            // Lower instances are made first, in rising order: a lone cell with instance 2 creates
            // 0, 1 and then 2, even though no cell shows the first two.
            for (size_t i = 0; i < cell.node_id.instance(); ++i) {
                const NodeId lower = cell.node_id.to_instance(i);
                if (config_->program().knows(lower)) continue;
                // Absence and free slots were tested before, so a failed creation is treated as a
                // broken invariant and not as an error of the patch.
                if (!config_->create_node(lower)) zv::panic("NodeInfo existent in Matrix");
            }
            if (!config_->create_node(cell.node_id)) zv::panic("NodeInfo existent in Matrix");
        }
    }

    update_graph_ordering_and_edges();
    if (!graph_ordering_->calculate_order(order_)) {
        return std::unexpected(MatrixError{MatrixError::CycleDetected{}});
    }

    // The order and the edges must come from the same derivation, which is why both were made just
    // above with no edit in between.
    config_->upload_graph(order_, edges_);
    ++gen_;

    // The new program reset the audio side's monitor selection. The copy keeps the monitored
    // position even when its cell was emptied.
    if (auto cell = get_copy(monitored_cell_.x, monitored_cell_.y)) {
        monitored_cell_ = *cell;
        const Cell& c = monitored_cell_;
        config_->monitor(c.node_id, {c.in1, c.in2, c.in3}, {c.out1, c.out2, c.out3});
        if (observer_) observer_->update_monitor(monitored_cell_);
    }
    if (observer_) observer_->update_matrix();
    return {};
}

// Reads the grid directly, not edges_, so edits show before any sync. Outputs are covered as well
// as inputs. A position outside the grid gives no value, while a cell without connections gives an
// empty list.
std::optional<std::vector<CellConnection>> Matrix::get_connections(size_t x, size_t y) const {
    const Cell* cell = get(x, y);
    if (cell == nullptr) return std::nullopt;
    std::vector<CellConnection> out;
    for (uint8_t d = 0; d < 6; ++d) {
        const CellDir dir = CellDir::from(d);
        const auto port = cell->local_port_idx(dir);
        if (!port) continue;
        const auto n = dir.offs_pos(CellPos{x, y});
        if (!n) continue;
        const Cell* other = get(n->x, n->y);
        if (other == nullptr) continue;
        const auto other_port = other->local_port_idx(dir.flip());
        if (!other_port) continue;
        out.push_back({*cell, dir, *port, *other, dir.flip(), *other_port, *n});
    }
    return out;
}

std::optional<std::pair<std::string_view, bool>> Matrix::edge_label(const Cell& cell, CellDir dir,
                                                                    std::span<char> buf) const {
    if (cell.is_empty() || dir == CellDir::C) return std::nullopt;
    const auto port = cell.local_port_idx(dir);
    if (!port) return std::nullopt;
    // Names come from the running program, so a cell whose node has not been created yet has no
    // label.
    const NodeInfo* info = config_->program().node_info(cell.node_id);
    if (info == nullptr) return std::nullopt;
    std::string_view name;
    bool connected = false;
    if (dir.is_input()) {
        const auto n = info->in_name(*port);
        if (!n) return std::nullopt;
        name = *n;
    } else {
        if (*port >= info->out_names.size()) return std::nullopt;
        name = info->out_names[*port];
        // Uses the position stored in the cell, so the caller must pass one whose coordinates are
        // set, as get_copy does.
        if (const auto n = dir.offs_pos(cell.pos())) {
            const Cell* other = get(n->x, n->y);
            connected = other != nullptr && other->has_dir_set(dir.flip());
        }
    }
    // A name that does not fit is refused, not cut. The returned view points into buf and lives
    // only as long as that; no terminating zero is written.
    if (name.size() > buf.size()) return std::nullopt;
    std::memcpy(buf.data(), name.data(), name.size());
    return std::pair{std::string_view(buf.data(), name.size()), connected};
}

// Returns a copy, so the caller holds no pointer into the program that a later sync could replace.
std::optional<NodeInfo> Matrix::info_for(NodeId id) const {
    const NodeInfo* info = config_->program().node_info(id);
    if (info == nullptr) return std::nullopt;
    return *info;
}

std::optional<NodeId> Matrix::get_unused_instance_node_id(NodeId id) const {
    return config_->unused_instance_node_id(id);
}

std::optional<SAtom> Matrix::get_param(const ParamId& param) const {
    // Atoms and plain numbers are stored apart; a number is wrapped so that callers get one type
    // for both.
    if (param.is_atom()) return config_->params().atom_value(param);
    if (const auto v = config_->params().param_value(param)) return SAtom::param(*v);
    return std::nullopt;
}

void Matrix::set_param(const ParamId& param, SAtom value) {
    config_->set_param(param, std::move(value));
    ++gen_;
    if (observer_) observer_->update_param(param);
}

std::optional<float> Matrix::get_param_modamt(const ParamId& param) const {
    return config_->params().param_modamt(param);
}

MatrixResult Matrix::set_param_modamt(const ParamId& param, std::optional<float> amount) {
    // A false result means that no rebuild is needed, so only the generation moves on. Otherwise
    // the graph is synced, which raises the generation itself.
    if (!config_->set_param_modamt(param, amount)) {
        ++gen_;
        return {};
    }
    if (observer_) observer_->update_param(param);
    // A rebuild for a changed modulation step is not a graph change the observer must hear of.
    auto observer = std::move(observer_);
    auto res = sync();
    observer_ = std::move(observer);
    return res;
}

std::optional<SAtom> Matrix::get_prop(std::string_view key) const {
    const auto it = properties_.find(key);
    if (it == properties_.end()) return std::nullopt;
    return it->second;
}

void Matrix::set_prop(std::string_view key, SAtom value) {
    properties_.insert_or_assign(std::string(key), std::move(value));
}

// sync later reads the grid at this cell's coordinates to select it again, so they must be its
// real position.
void Matrix::monitor_cell(const Cell& cell) {
    monitored_cell_ = cell;
    const Cell& c = monitored_cell_;
    config_->monitor(c.node_id, {c.in1, c.in2, c.in3}, {c.out1, c.out2, c.out3});
    if (observer_) observer_->update_monitor(monitored_cell_);
}

void Matrix::handle_graph_events() {
    config_->flush_pending();
    // Events are taken from the queue even without an observer, and are then dropped.
    config_->drain_graph_events([&](const GraphEvent& ev) {
        if (!observer_) return;
        std::visit([&](const GraphEvent::MidiInput& m) { observer_->midi_event(m.event); }, ev.ev);
    });
}

std::optional<std::string> Matrix::pop_error() { return config_->resources().pop_error(); }

const MinMaxMonitorSamples& Matrix::get_minmax_monitor_samples(size_t idx) {
    return config_->get_minmax_monitor_samples(idx);
}

void Matrix::set_monitor_active(bool active) { config_->set_monitor_active(active); }

float Matrix::phase_value_for(NodeId id) const { return config_->phase_value_for(id); }

float Matrix::led_value_for(NodeId id) const { return config_->led_value_for(id); }

void Matrix::update_filters() { config_->update_filters(); }

std::pair<float, float> Matrix::filtered_led_for(NodeId id) {
    return config_->filtered_led_for(id);
}

std::pair<float, float> Matrix::filtered_out_fb_for(NodeId id, size_t out) {
    return config_->filtered_out_fb_for(id, out);
}

std::shared_ptr<SharedPatternData> Matrix::get_pattern_data(size_t idx) const {
    return config_->resources().get_pattern_data(idx);
}

void Matrix::check_pattern_data(size_t idx) { config_->resources().check_pattern_data(idx); }

std::shared_ptr<ScopeHandle> Matrix::get_scope_handle(size_t idx) const {
    return config_->resources().get_scope_handle(idx);
}

void Matrix::inject_midi_event(const ZvMidiEvent& ev) { config_->inject_midi_event(ev); }

// Gives null for an index past the last function, so callers test the result before locking its
// mutex.
std::shared_ptr<SharedBlockFun> Matrix::get_block_function(size_t idx) const {
    return config_->resources().get_block_function(idx);
}

// Success does not mean that something was compiled: an unchanged function is skipped, and so is
// one whose last compile failed until it is edited again.
std::expected<void, BlkJITCompileError> Matrix::check_block_function(size_t idx) {
    return config_->check_block_function(idx);
}

}  // namespace zelv
