// The patch as data and as text: the plain form of a matrix (cells, values, properties, patterns,
// block functions), its JSON patch text, and the patch files that hold that text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "common/json.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/pattern_data.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/nodes/dumped_params.h"
#include "zelvdsp/velmor/blk_jit_compile_error.h"
#include "zelvdsp/velmor/block_fun_snapshot.h"

namespace zelv {

inline constexpr int64_t kPatchVersion = 2;
// A patch file is read only from a regular file of at most this size: far above what the editor
// saves, and small enough that the parsed document of any text this long stays well below a
// gigabyte.
inline constexpr size_t kMaxPatchFileBytes = size_t{16} << 20;

// Why a patch did not load.
struct MatrixDeserError {
    struct BadVersion {
        bool operator==(const BadVersion&) const = default;
    };
    struct UnknownNode {
        std::string name;
        bool operator==(const UnknownNode&) const = default;
    };
    // The whole parameter entry as compact JSON.
    struct UnknownParamId {
        std::string entry;
        bool operator==(const UnknownParamId&) const = default;
    };
    struct Deserialization {
        std::string message;
        bool operator==(const Deserialization&) const = default;
    };
    struct IO {
        std::string message;
        bool operator==(const IO&) const = default;
    };
    // The whole atom value as compact JSON.
    struct InvalidAtom {
        std::string value;
        bool operator==(const InvalidAtom&) const = default;
    };
    struct MatrixError {
        zelv::MatrixError error;
        bool operator==(const MatrixError&) const = default;
    };

    std::variant<BadVersion, UnknownNode, UnknownParamId, Deserialization, IO, InvalidAtom,
                 MatrixError>
        v;

    // BadVersion, UnknownNode("nop"), IO("No such file or directory"), MatrixError(CycleDetected)
    std::string diagnostic() const;
    bool operator==(const MatrixDeserError&) const = default;
};

template <typename T>
using DeserResult = std::expected<T, MatrixDeserError>;

// One occupied cell. Coordinates keep the width they were read with, so that a position outside
// the grid is seen as such before it is narrowed to the cell's 8 bits.
struct CellRepr {
    NodeId node_id;
    uint64_t x = 0;
    uint64_t y = 0;
    std::array<int16_t, 3> inp{-1, -1, -1};  // T, TL, BL; -1 for none
    std::array<int16_t, 3> out{-1, -1, -1};  // TR, BR, B

    static CellRepr from_cell(const Cell& cell, size_t x, size_t y);
    // [name, instance, x, y, [in1, in2, in3], [out1, out2, out3]]
    zv::json::Value serialize() const;
    static DeserResult<CellRepr> deserialize(const zv::json::Value& v);

    bool operator==(const CellRepr&) const = default;
};

struct MatrixRepr {
    std::vector<CellRepr> cells;
    std::vector<DumpedInput> params;  // denormalised values
    std::vector<DumpedSetting> atoms;
    std::vector<std::optional<PatternRepr>> patterns;  // one per tracker, none when untouched
    std::vector<std::pair<std::string, SAtom>> props;
    std::vector<std::optional<BlockFunSnapshot>> block_funs;  // one per block function
    int64_t version = kPatchVersion;

    // Sorts params and atoms by parameter and props by key (so two saves of one patch give one
    // text), then gives the compact patch text without a trailing newline.
    std::string serialize();
    static DeserResult<MatrixRepr> deserialize(std::string_view text);

    // The patch text and a newline, through zv::write_file_safe: a failed save leaves the old
    // file as it was, and only a regular file (or nothing) at path is replaced.
    std::expected<void, std::error_code> write_to_file(const std::string& path);
    static DeserResult<MatrixRepr> read_from_file(const std::string& path);
};

// A port of a cell entry: its name, or -1 for none and for an index the node has no name for.
zv::json::Value inp_idx2value(NodeId id, int16_t idx);
zv::json::Value out_idx2value(NodeId id, int16_t idx);
// Elements 0 (type name) and 1 (instance) of a cell, parameter or setting entry.
DeserResult<NodeId> deserialize_node_id(const zv::json::Value& entry);
zv::json::Value serialize_atom(const SAtom& atom);
DeserResult<SAtom> deserialize_atom(const zv::json::Value& v);
zv::json::Value serialize_pattern(const PatternRepr& pattern);
PatternRepr deserialize_pattern(const zv::json::Value& v);

// The caller holds the matrix's mutex.
DeserResult<void> load_patch_from_file(Matrix& matrix, const std::string& path);

// Without the editor a loaded patch's tracker patterns and block code would not reach the engine
// (the editor hands them over frame by frame): this sends every pattern and compiles every block
// function once. Gives the compile failures with their function index. Call it with the matrix
// lock held, after a load.
std::vector<std::pair<size_t, BlkJITCompileError>> send_patterns_and_code(Matrix& matrix);
std::expected<void, std::error_code> save_patch_to_file(const Matrix& matrix,
                                                        const std::string& path);

}  // namespace zelv
