// The patch as the rest of the system sees it: a grid of hex cells together with the engine's
// front end. Every edit goes through here, and `sync` turns the grid into a running node program.
// A plain single-threaded object: its owner keeps it behind a mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zelvdsp/cell_dir.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/nodes/graph_edge.h"

namespace zelv {

// The engine behind the matrix; whoever needs it includes its own header
// (zelvdsp/nodes/node_configurator.h and the headers of the shared resources).
class NodeConfigurator;
class NodeGraphOrdering;
class ScopeHandle;
struct BlkJITCompileError;
struct MatrixRepr;
struct MinMaxMonitorSamples;
struct SharedBlockFun;
struct SharedPatternData;
struct ZvMidiEvent;

struct MatrixError {
    struct CycleDetected {
        bool operator==(const CycleDetected&) const = default;
    };
    // Two edges feed one input; output1 is the earlier edge's source.
    struct DuplicatedInput {
        std::pair<NodeId, uint8_t> output1;
        std::pair<NodeId, uint8_t> output2;
        bool operator==(const DuplicatedInput&) const = default;
    };
    struct NonEmptyCell {
        Cell cell;
        bool operator==(const NonEmptyCell&) const = default;
    };
    struct PosOutOfRange {
        bool operator==(const PosOutOfRange&) const = default;
    };
    // The patch would need more node instances than the engine has node slots (an instance n
    // takes the slots of instances 0 to n of its type): the cell at which the count first passes
    // the slots, and the count for the whole patch.
    struct TooManyNodes {
        NodeId node;
        size_t x = 0, y = 0;
        size_t needed = 0;
        size_t slots = 0;
        bool operator==(const TooManyNodes&) const = default;
    };

    std::variant<CycleDetected, DuplicatedInput, NonEmptyCell, PosOutOfRange, TooManyNodes> v;

    std::string diagnostic() const;
    bool operator==(const MatrixError&) const = default;
};

using MatrixResult = std::expected<void, MatrixError>;

// Told of matrix changes, on the thread that changes the matrix while it holds the matrix; an
// implementation must not call back into the matrix.
class MatrixObserver {
public:
    virtual ~MatrixObserver() = default;
    virtual void update_prop(std::string_view key) = 0;
    virtual void update_monitor(const Cell& cell) = 0;
    virtual void update_param(const ParamId& param) = 0;
    virtual void update_matrix() = 0;
    virtual void update_all() = 0;
    virtual void midi_event(const ZvMidiEvent& event) = 0;
};

// A connection of one cell: its edge and port, and the neighbour's facing edge and port.
struct CellConnection {
    Cell cell;
    CellDir dir;
    uint8_t port;
    Cell other;
    CellDir other_dir;
    uint8_t other_port;
    CellPos other_pos;
};

class Matrix final : public CellGrid {
public:
    Matrix(NodeConfigurator config, size_t w, size_t h);
    Matrix(Matrix&&) noexcept;
    Matrix& operator=(Matrix&&) = delete;
    ~Matrix() override;

    void set_observer(std::shared_ptr<MatrixObserver> observer) { observer_ = std::move(observer); }
    const std::shared_ptr<MatrixObserver>& observer() const { return observer_; }

    std::pair<size_t, size_t> size() const { return {w_, h_}; }
    const Cell* get(size_t x, size_t y) const override;
    // A copy with its position fields set to (x, y).
    std::optional<Cell> get_copy(size_t x, size_t y) const;
    template <typename F>
    void for_each(F&& f) const {
        for (size_t x = 0; x < w_; ++x) {
            for (size_t y = 0; y < h_; ++y) f(x, y, cells_[x * h_ + y]);
        }
    }
    size_t get_generation() const { return gen_; }

    // Outside the grid: ignored.
    void place(size_t x, size_t y, Cell cell);
    // Each cell at its own position, then `check`; cells stored before an error stay.
    MatrixResult place_multiple(std::span<const Cell> cells);
    void clear();
    void save_matrix();
    void restore_matrix();

    // Validates the grid without touching the engine.
    MatrixResult check();
    // Pushes the grid into the engine; a refused grid leaves the running program as it was.
    MatrixResult sync();
    void update_graph_ordering_and_edges();
    const std::vector<Edge>& edges() const { return edges_; }

    std::optional<std::vector<CellConnection>> get_connections(size_t x, size_t y) const;
    // The name of the port on that edge and, for an output edge, whether it is connected.
    std::optional<std::pair<std::string_view, bool>> edge_label(const Cell& cell, CellDir dir,
                                                                std::span<char> buf) const;
    std::optional<NodeInfo> info_for(NodeId id) const;
    std::optional<NodeId> get_unused_instance_node_id(NodeId id) const;
    bool param_input_is_used(const ParamId& param) const {
        return param_input_is_used_.contains(param);
    }

    std::optional<SAtom> get_param(const ParamId& param) const;
    void set_param(const ParamId& param, SAtom value);
    std::optional<float> get_param_modamt(const ParamId& param) const;
    MatrixResult set_param_modamt(const ParamId& param, std::optional<float> amount);
    std::optional<std::string> pop_error();

    std::optional<SAtom> get_prop(std::string_view key) const;
    // The patch loader fills the properties; nothing is reported.
    void set_prop(std::string_view key, SAtom value);
    const std::map<std::string, SAtom, std::less<>>& properties() const { return properties_; }

    void monitor_cell(const Cell& cell);
    const Cell& monitored_cell() const { return monitored_cell_; }
    const MinMaxMonitorSamples& get_minmax_monitor_samples(size_t idx);
    // Whether an editor shows the monitor (see Monitor::set_active); safe without the matrix's
    // lock, it touches only the monitor thread's wake-up.
    void set_monitor_active(bool active);
    float phase_value_for(NodeId id) const;
    float led_value_for(NodeId id) const;
    void update_filters();
    std::pair<float, float> filtered_led_for(NodeId id);
    std::pair<float, float> filtered_out_fb_for(NodeId id, size_t out);

    std::shared_ptr<SharedPatternData> get_pattern_data(size_t idx) const;
    void check_pattern_data(size_t idx);
    std::shared_ptr<ScopeHandle> get_scope_handle(size_t idx) const;
    void inject_midi_event(const ZvMidiEvent& ev);
    // Drains the events the audio side sent back and tells the observer of each; also sends
    // what a full queue left waiting. The editor calls it once per frame.
    void handle_graph_events();

    std::shared_ptr<SharedBlockFun> get_block_function(size_t idx) const;
    // The error's type is in zelvdsp/velmor/blk_jit_compile_error.h.
    std::expected<void, BlkJITCompileError> check_block_function(size_t idx);

    // The patch in its plain form (matrix_repr.h); the matrix is not changed.
    MatrixRepr to_repr() const;
    // Clears the matrix, rebuilds it from the repr and syncs; gives the sync's result. The
    // observer hears update_all either way.
    MatrixResult from_repr(const MatrixRepr& repr);

    NodeConfigurator& config() { return *config_; }
    const NodeConfigurator& config() const { return *config_; }

private:
    // The nodes a sync would create must fit the engine's node slots.
    MatrixResult check_node_capacity() const;

    std::unique_ptr<NodeConfigurator> config_;
    std::vector<Cell> cells_;
    size_t w_;
    size_t h_;
    std::unique_ptr<NodeGraphOrdering> graph_ordering_;
    std::optional<std::vector<Cell>> saved_matrix_;
    std::vector<Edge> edges_;
    std::map<std::string, SAtom, std::less<>> properties_;
    std::set<ParamId> param_input_is_used_;
    size_t gen_ = 0;
    std::shared_ptr<MatrixObserver> observer_;
    Cell monitored_cell_;
    std::vector<NodeId> order_;
};

}  // namespace zelv
