// Building and placing cell chains.
#include "zelvdsp/chain_builder.h"

#include <fmt/format.h>
#include <map>

#include "common/debug_text.h"
#include "zelvdsp/matrix.h"

namespace zelv {

namespace {

// Brings the call operators of several lambdas into one overload set, so std::visit picks the
// lambda by the type held. An alternative added to the variant without a matching lambda stops the
// build.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The edge of a link that faces along the chain's direction, for outputs and for inputs. A chain
// along C has no such edge.
std::optional<CellDir> out_edge_along(CellDir dir) {
    // flip() turns C into T, so without this exit an output port would be put on an input edge.
    if (dir == CellDir::C) return std::nullopt;
    // Along B the output stays on B and faces the next link. Along T it moves to B and faces the
    // link before.
    return dir.is_output() ? dir : dir.flip();
}
std::optional<CellDir> in_edge_along(CellDir dir) {
    if (dir == CellDir::C) return std::nullopt;
    // The counterpart: along B the input sits on T, facing the link before; along T it stays on T,
    // facing the next one.
    return dir.is_input() ? dir : dir.flip();
}

// One step along dir, odd columns lying half a cell lower; positions may leave the grid.
void step(CellDir dir, int64_t& x, int64_t& y) {
    // Read before x changes. A negative odd x leaves a remainder of -1, so comparing with 0 keeps
    // the parity right to the left of the grid.
    const bool even = x % 2 == 0;
    switch (dir.value()) {
        case CellDir::TR:
            // From (0, 4) this gives (1, 3), while the next step from the odd column gives (2, 3).
            if (even) --y;
            ++x;
            break;
        case CellDir::BR:
            if (!even) ++y;
            ++x;
            break;
        case CellDir::B: ++y; break;
        case CellDir::BL:
            if (!even) ++y;
            --x;
            break;
        case CellDir::TL:
            if (even) --y;
            --x;
            break;
        case CellDir::T: --y; break;
        case CellDir::C: break;
    }
}

}  // namespace

std::string ChainError::diagnostic() const {
    return std::visit(Overloaded{
                          [](const UnknownNodeId& e) {
                              return fmt::format("UnknownNodeId({})", zv::debug_quoted(e.name));
                          },
                          [](const UnknownOutput& e) {
                              return fmt::format("UnknownOutput({}, {})", e.node.diagnostic(),
                                                 zv::debug_quoted(e.name));
                          },
                          [](const UnknownInput& e) {
                              return fmt::format("UnknownInput({}, {})", e.node.diagnostic(),
                                                 zv::debug_quoted(e.name));
                          },
                      },
                      v);
}

// Errors are recorded instead of returned, so calls can be strung together; a later error replaces
// an earlier one. An unknown node adds no link, whereas an unknown port still adds the link
// without that port. The input is looked up after the output, so with both wrong the input error
// remains.
void MatrixCellChain::add_link(std::string_view name, std::optional<std::string_view> inp,
                               std::optional<std::string_view> out) {
    const NodeId id = NodeId::from_str(name);
    // An unknown name also comes back as nop, so only the literal "nop" may pass as a wanted empty
    // cell.
    if (id.is_nop() && name != "nop") {
        error_ = ChainError{ChainError::UnknownNodeId{std::string(name)}};
        return;
    }
    Cell cell = Cell::empty(id);
    if (out) {
        if (const auto idx = id.out(*out)) {
            if (const auto edge = out_edge_along(dir_)) {
                cell.set_io_dir(*edge, static_cast<uint8_t>(*idx));
            }
        } else {
            error_ = ChainError{ChainError::UnknownOutput{id, std::string(*out)}};
        }
    }
    if (inp) {
        if (const auto idx = id.inp(*inp)) {
            if (const auto edge = in_edge_along(dir_)) {
                cell.set_io_dir(*edge, static_cast<uint8_t>(*idx));
            }
        } else {
            error_ = ChainError{ChainError::UnknownInput{id, std::string(*inp)}};
        }
    }
    chain_.push_back({cell, {}, dir_});
    // The newest link becomes the target of the values that follow.
    param_idx_ = chain_.size() - 1;
}

MatrixCellChain& MatrixCellChain::node(std::string_view name) {
    add_link(name, std::nullopt, std::nullopt);
    return *this;
}

MatrixCellChain& MatrixCellChain::node_out(std::string_view name, std::string_view out) {
    add_link(name, std::nullopt, out);
    return *this;
}

MatrixCellChain& MatrixCellChain::node_inp(std::string_view name, std::string_view inp) {
    add_link(name, inp, std::nullopt);
    return *this;
}

MatrixCellChain& MatrixCellChain::node_io(std::string_view name, std::string_view inp,
                                          std::string_view out) {
    add_link(name, inp, out);
    return *this;
}

MatrixCellChain& MatrixCellChain::params_for_idx(size_t idx) {
    // An index equal to the number of links means that none is selected: with two links, 9 is
    // stored as 2 and add_value ignores what follows. Adding a link selects again.
    param_idx_ = std::min(idx, chain_.size());
    return *this;
}

// Shared by both setters: a given atom is stored as it is and denorm is then unused; otherwise
// denorm is normalised by the parameter.
void MatrixCellChain::add_value(std::string_view name, std::optional<SAtom> atom, float denorm) {
    // Without a selected link there is no node to give the value to; it is ignored.
    if (param_idx_ >= chain_.size()) return;
    MatrixChainLink& link = chain_[param_idx_];
    const auto param = link.cell.node_id.inp_param(name);
    if (!param) {
        error_ = ChainError{ChainError::UnknownInput{link.cell.node_id, std::string(name)}};
        return;
    }
    link.params.emplace_back(*param, atom ? std::move(*atom) : SAtom::param(param->norm(denorm)));
}

MatrixCellChain& MatrixCellChain::set_denorm(std::string_view name, float value) {
    add_value(name, std::nullopt, value);
    return *this;
}

MatrixCellChain& MatrixCellChain::set_atom(std::string_view name, SAtom atom) {
    add_value(name, std::move(atom), 0.0f);
    return *this;
}

// The error check comes before any cell is written, so a failed call leaves the matrix as it was.
// The chain is only read, which allows placing it several times.
std::expected<void, ChainError> MatrixCellChain::place(Matrix& matrix, int64_t x, int64_t y) {
    if (error_) {
        ChainError e = std::move(*error_);
        // Moving the content out leaves the optional engaged, so without the reset the next call
        // would fail again.
        error_.reset();
        return std::unexpected(std::move(e));
    }
    const auto [w, h] = matrix.size();
    std::map<NodeType, size_t> last_instance;
    for (const MatrixChainLink& link : chain_) {
        const NodeId link_id = link.cell.node_id;
        NodeId id = link_id;
        // If Sin 0 is in use, the first sine can get 1 and the next one then gets 2.
        if (const auto it = last_instance.find(link_id.type()); it != last_instance.end()) {
            // Deliberately not checked against the nodes in use: a second link of a type may
            // become a linked copy.
            id = link_id.to_instance(it->second + 1);
        } else if (const auto free = matrix.get_unused_instance_node_id(link_id)) {
            id = *free;
        }
        // Recorded before the bounds check, so a link that falls outside the grid still uses up
        // its instance number.
        last_instance[id.type()] = id.instance();

        if (x >= 0 && y >= 0 && static_cast<uint64_t>(x) < w && static_cast<uint64_t>(y) < h) {
            Cell cell = link.cell;
            cell.node_id = id;
            matrix.place(static_cast<size_t>(x), static_cast<size_t>(y), cell);
        }
        // Also taken for skipped links. Starting at (0, -1) along B, the first link is dropped and
        // the second lands on (0, 0).
        step(link.dir, x, y);
    }
    // Values follow once all cells are written, in link order and then in the order they were set,
    // including those of skipped links.
    for (const MatrixChainLink& link : chain_) {
        for (const auto& [param, value] : link.params) matrix.set_param(param, value);
    }
    return {};
}

}  // namespace zelv
