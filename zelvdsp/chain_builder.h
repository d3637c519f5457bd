// Lays a row of connected nodes into the matrix in one call: node types named one after another,
// with the ports that join neighbours and parameter values, placed from a start cell along one
// direction. Naming errors are collected while building and reported by `place`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zelvdsp/cell_dir.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/satom.h"

namespace zelv {

class Matrix;

struct ChainError {
    struct UnknownNodeId {
        std::string name;
        bool operator==(const UnknownNodeId&) const = default;
    };
    struct UnknownOutput {
        NodeId node;
        std::string name;
        bool operator==(const UnknownOutput&) const = default;
    };
    struct UnknownInput {
        NodeId node;
        std::string name;
        bool operator==(const UnknownInput&) const = default;
    };

    std::variant<UnknownNodeId, UnknownOutput, UnknownInput> v;

    // UnknownNodeId("sinn"), UnknownOutput(Sin(0), "x"), UnknownInput(Amp(0), "y")
    std::string diagnostic() const;
    bool operator==(const ChainError&) const = default;
};

struct MatrixChainLink {
    Cell cell;
    std::vector<std::pair<ParamId, SAtom>> params;
    CellDir dir;
};

class MatrixCellChain {
public:
    explicit MatrixCellChain(CellDir dir) : dir_(dir) {}

    MatrixCellChain& node(std::string_view name);
    MatrixCellChain& node_out(std::string_view name, std::string_view out);
    MatrixCellChain& node_inp(std::string_view name, std::string_view inp);
    MatrixCellChain& node_io(std::string_view name, std::string_view inp, std::string_view out);

    // Selects the link the following values apply to (at most the number of links).
    MatrixCellChain& params_for_idx(size_t idx);
    // A parameter value in the parameter's own units; stored normalised.
    MatrixCellChain& set_denorm(std::string_view name, float value);
    MatrixCellChain& set_atom(std::string_view name, SAtom atom);

    // Lays the chain into the matrix from (x, y) and applies its values; the caller holds the
    // matrix and syncs afterwards. A recorded naming error is returned instead (and forgotten,
    // so a second call places the chain).
    std::expected<void, ChainError> place(Matrix& matrix, int64_t x, int64_t y);

    const std::vector<MatrixChainLink>& links() const { return chain_; }
    const std::optional<ChainError>& error() const { return error_; }

private:
    void add_link(std::string_view name, std::optional<std::string_view> inp,
                  std::optional<std::string_view> out);
    void add_value(std::string_view name, std::optional<SAtom> value, float denorm);

    std::vector<MatrixChainLink> chain_;
    std::optional<ChainError> error_;
    size_t param_idx_ = 0;
    CellDir dir_;
};

}  // namespace zelv
