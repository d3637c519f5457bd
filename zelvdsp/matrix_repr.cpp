// Patch text: the writer's fixed form, the lenient reader with its error reports, patch files,
// and the copy between a live matrix and its plain form.
#include "zelvdsp/matrix_repr.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "common/debug_text.h"
#include "common/safe_file.h"
#include "common/sat_cast.h"
#include "common/utf8.h"
#include "zelvdsp/nodes/node_configurator.h"

namespace zelv {

namespace json = zv::json;

namespace {

// Converts patches between JSON text, the plain MatrixRepr and the live Matrix. Loading goes from
// a size-limited file read through the UTF-8 test and the parser to a complete repr, and only then
// does from_repr clear the matrix, fill it and sync once. Saving runs the other way, through
// to_repr and a sorted serialize. The reader replaces many missing or wrongly typed elements by
// defaults, but an unknown node, an unknown name under params, a malformed atom or a newer version
// fails the whole text. Shared patterns and block functions are copied in and out under their own
// mutexes.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Element i of an array; null for anything else or past its end.
const json::Value* elem(const json::Value& v, size_t i) {
    // Asking a non-array or going past the end gives null, which the readers below take as a
    // missing value, so entries can be shorter than expected.
    if (!v.is_array()) return nullptr;
    const json::Array& a = v.as_array();
    return i < a.size() ? &a[i] : nullptr;
}

// The 64 bits of an integer (a negative one in two's complement).
std::optional<uint64_t> int_bits(const json::Value* v) {
    if (v == nullptr || !v->is_integer()) return std::nullopt;
    // For example -1 gives 64 set bits; callers mask off the width they need, or keep all of it.
    return v->as_u64();
}

// An integer as a signed value; unsigned ones beyond its range saturate.
std::optional<int64_t> int_sat(const json::Value* v) {
    if (v == nullptr || !v->is_integer()) return std::nullopt;
    // Tested before the signed read, since an unsigned 9223372036854775808 has no int64_t value;
    // it becomes 9223372036854775807.
    if (v->kind() == json::Kind::UInt &&
        v->as_u64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::numeric_limits<int64_t>::max();
    }
    return v->as_i64();
}

// Doubles beyond the float range become infinities rather than an undefined conversion.
float narrow_f32(double d) {
    // The limits are compared as doubles, before the cast. 1e39 becomes infinity, while a NaN
    // fails both comparisons and stays a NaN.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax) return std::numeric_limits<float>::infinity();
    if (d < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Leaves the choice to the caller: a parameter value falls back to 0, an atom is refused.
std::optional<float> number_f32(const json::Value* v) {
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return narrow_f32(v->as_f64());
}

// An integral float counts as its integer, so a version written as 2.0 is still version 2.
int64_t read_version(const json::Value& v) {
    if (auto i = int_sat(&v)) return *i;
    if (v.is_float()) {
        const double d = v.as_f64();
        // 2.0 gives 2, but 2.5 goes on to the 0 below. A huge value such as 1e300 saturates and is
        // then refused as too new.
        if (std::isfinite(d) && std::trunc(d) == d) return zv::sat_cast<int64_t>(d);
    }
    return 0;
}

// Widening a float to double is exact, so the value is not changed by this step.
json::Value float_value(float f) { return json::Value(static_cast<double>(f)); }

// Float atoms always get a number: a null would not load again.
json::Value finite_float_value(float f) { return float_value(std::isfinite(f) ? f : 0.0f); }

std::string compact(const json::Value& v) { return json::write_compact(v, json::KeyOrder::Sorted); }

// A missing key and a value that is not an array look the same to the callers: there is nothing to
// read.
const json::Array* array_at(const json::Value& root, std::string_view key) {
    const json::Value* v = root.find(key);
    return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
}

int16_t read_port(const json::Value* v, NodeId id, bool input) {
    if (auto bits = int_bits(v)) {
        // Keeps the low 16 bits and reads them as signed: 3 stays 3, 65535 becomes -1 and 65534
        // becomes -2, which the next test turns into -1, the mark for an unset port.
        const auto idx = static_cast<int16_t>(static_cast<uint16_t>(*bits & 0xffffu));
        if (idx >= -1) return idx;
        return -1;
    }
    if (v != nullptr && v->is_string()) {
        // Names are what the writer produces; plain numbers are accepted besides. A name the node
        // does not have leaves the port unset instead of failing the load.
        const auto idx = input ? id.inp(v->as_string()) : id.out(v->as_string());
        if (idx && *idx <= static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
            return static_cast<int16_t>(*idx);
        }
    }
    return -1;
}

// Any negative number means unset. Of the others the low byte is kept, so 5 stays 5 and 300 gives
// 300 - 256 = 44.
std::optional<uint8_t> port_from_repr(int16_t p) {
    if (p < 0) return std::nullopt;
    return static_cast<uint8_t>(p & 0xff);
}

int16_t port_to_repr(std::optional<uint8_t> p) { return p ? static_cast<int16_t>(*p) : -1; }

// An empty result means that the text is valid. Otherwise the offset is that of the first bad
// sequence: two ASCII letters followed by a stray 0xff byte report byte 2.
std::string first_invalid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const zv::utf8::Decoded d = zv::utf8::decode(text, i);
        if (!d.valid) return fmt::format("invalid UTF-8 at byte {}", i);
        i += d.len;
    }
    return {};
}

// Only column types and cell values count. A pattern that differs just in its rows, edit step or
// cursor is still untouched and is saved as null.
bool pattern_is_untouched(const PatternRepr& r) {
    for (int64_t t : r.col_types) {
        if (t != 0) return false;  // 0 is Value in the file's numbering
    }
    for (const auto& row : r.data) {
        for (int32_t v : row) {
            // A negative value stands for a cell without an entry, so 0 already counts as content.
            if (v >= 0) return false;
        }
    }
    return true;
}

// Entry layout: node name, instance, parameter name, value and an optional modulation amount. The
// error quotes the whole entry, so that the user can find it in the text.
DeserResult<DumpedInput> deserialize_param(const json::Value& entry) {
    auto id = deserialize_node_id(entry);
    if (!id) return std::unexpected(id.error());
    const json::Value* name = elem(entry, 2);
    const auto param = id->inp_param(name != nullptr && name->is_string() ? name->as_string() : "");
    if (!param)
        return std::unexpected(MatrixDeserError{MatrixDeserError::UnknownParamId{compact(entry)}});
    // A missing or non-numeric value loads as 0, and a missing amount as no modulation.
    return DumpedInput{*param, number_f32(elem(entry, 3)).value_or(0.0f),
                       number_f32(elem(entry, 4))};
}

// None for a setting name the node lacks: such entries are skipped.
DeserResult<std::optional<DumpedSetting>> deserialize_setting(const json::Value& entry) {
    // An unknown node fails the load here too; only the setting's name may be unknown.
    auto id = deserialize_node_id(entry);
    if (!id) return std::unexpected(id.error());
    const json::Value* name = elem(entry, 2);
    const auto param = id->inp_param(name != nullptr && name->is_string() ? name->as_string() : "");
    if (!param) return std::optional<DumpedSetting>();
    static const json::Value kNull;
    // A missing value is passed on as null, which deserialize_atom refuses, so such an entry ends
    // as InvalidAtom and not as a default.
    const json::Value* value = elem(entry, 3);
    auto atom = deserialize_atom(value != nullptr ? *value : kNull);
    if (!atom) return std::unexpected(atom.error());
    return std::optional<DumpedSetting>(DumpedSetting{*param, std::move(*atom)});
}

DeserResult<std::pair<std::string, SAtom>> deserialize_prop(const json::Value& entry) {
    const json::Value* key = elem(entry, 0);
    static const json::Value kNull;
    const json::Value* value = elem(entry, 1);
    auto atom = deserialize_atom(value != nullptr ? *value : kNull);
    if (!atom) return std::unexpected(atom.error());
    return std::pair{key != nullptr && key->is_string() ? key->as_string() : std::string(),
                     std::move(*atom)};
}

}  // namespace

std::string MatrixDeserError::diagnostic() const {
    // Escapes the text, so quotes or control characters from a damaged patch cannot blur where the
    // message ends. The nested matrix error needs no quotes: a cycle reads
    // MatrixError(CycleDetected).
    auto quoted = [](std::string_view variant, const std::string& text) {
        std::string out(variant);
        out += '(';
        zv::append_debug_quoted(out, text);
        out += ')';
        return out;
    };
    return std::visit(
        Overloaded{
            [](const BadVersion&) { return std::string("BadVersion"); },
            [&](const UnknownNode& e) { return quoted("UnknownNode", e.name); },
            [&](const UnknownParamId& e) { return quoted("UnknownParamId", e.entry); },
            [&](const Deserialization& e) { return quoted("Deserialization", e.message); },
            [&](const IO& e) { return quoted("IO", e.message); },
            [&](const InvalidAtom& e) { return quoted("InvalidAtom", e.value); },
            [](const MatrixError& e) { return "MatrixError(" + e.error.diagnostic() + ")"; },
        },
        v);
}

// ---- elements

json::Value inp_idx2value(NodeId id, int16_t idx) {
    // Ports are written by name, so a patch still finds its port if the indices of a node change.
    // An index the node has no name for is saved as -1, which loads as unset.
    if (idx < 0) return json::Value(-1);
    if (auto name = id.inp_name_by_idx(static_cast<size_t>(idx))) return json::Value(*name);
    return json::Value(-1);
}

json::Value out_idx2value(NodeId id, int16_t idx) {
    if (idx < 0) return json::Value(-1);
    if (auto name = id.out_name_by_idx(static_cast<size_t>(idx))) return json::Value(*name);
    return json::Value(-1);
}

DeserResult<NodeId> deserialize_node_id(const json::Value& entry) {
    const json::Value* name = elem(entry, 0);
    const std::string type_name = name != nullptr && name->is_string() ? name->as_string() : "???";
    const NodeId id = NodeId::from_str(type_name);
    if (id.is_nop())
        return std::unexpected(MatrixDeserError{MatrixDeserError::UnknownNode{type_name}});
    // The instance is cut to its low byte: 257 gives 1, and a missing one gives 0.
    return id.to_instance(static_cast<size_t>(int_bits(elem(entry, 1)).value_or(0) & 0xffu));
}

json::Value serialize_atom(const SAtom& atom) {
    // Each atom becomes an array that starts with its tag, and deserialize_atom must know the same
    // tags. A new kind of atom needs a case in both.
    switch (atom.tag()) {
        case SAtom::Tag::Str: return json::Array{"s", *atom.str_value()};
        case SAtom::Tag::MicroSample: {
            // The form holds exactly eight values; a shorter sample is padded with silence.
            json::Array a{"ms"};
            const std::vector<float>& values = *atom.micro_value();
            for (size_t i = 0; i < 8; ++i) {
                a.push_back(finite_float_value(i < values.size() ? values[i] : 0.0f));
            }
            return a;
        }
        // Only the name is written, not the audio data, so the reader makes an atom that is still
        // unloaded.
        case SAtom::Tag::AudioSample: return json::Array{"as", atom.audio_value()->name};
        case SAtom::Tag::Setting: return json::Array{"i", atom.i()};
        case SAtom::Tag::Param: return json::Array{"p", finite_float_value(atom.f())};
    }
    // Reached only by a tag without a case above; the null written then would be refused on
    // loading.
    return json::Value();
}

DeserResult<SAtom> deserialize_atom(const json::Value& v) {
    const json::Value* tag_v = elem(v, 0);
    const std::string_view tag = tag_v != nullptr && tag_v->is_string()
                                     ? std::string_view(tag_v->as_string())
                                     : std::string_view("?");
    // A branch that finds no fitting value returns nothing and falls through to the InvalidAtom at
    // the end, as does an unknown tag.
    const json::Value* val = elem(v, 1);
    if (tag == "s") {
        if (val != nullptr && val->is_string()) return SAtom::str(val->as_string());
    } else if (tag == "ms") {
        std::array<float, 8> values{};
        bool ok = true;
        // All eight numbers must be there, in elements 1 to 8. One missing or non-numeric element
        // refuses the atom, while elements after the eighth are ignored.
        for (size_t i = 0; i < 8 && ok; ++i) {
            const auto f = number_f32(elem(v, i + 1));
            ok = f.has_value();
            if (ok) values[i] = *f;
        }
        if (ok) return SAtom::micro(values);
    } else if (tag == "as") {
        if (val != nullptr && val->is_string()) return SAtom::audio_unloaded(val->as_string());
    } else if (tag == "i") {
        // Unlike int_sat, this refuses an unsigned value above the signed range instead of
        // saturating it: 9223372036854775808 is an InvalidAtom.
        if (val != nullptr &&
            (val->kind() == json::Kind::Int ||
             (val->kind() == json::Kind::UInt &&
              val->as_u64() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())))) {
            return SAtom::setting(val->as_i64());
        }
    } else if (tag == "p") {
        if (auto f = number_f32(val)) return SAtom::param(*f);
    }
    return std::unexpected(MatrixDeserError{MatrixDeserError::InvalidAtom{compact(v)}});
}

// The position comes from the arguments, which are the real place in the grid; the cell's own
// coordinates are not read.
CellRepr CellRepr::from_cell(const Cell& cell, size_t x, size_t y) {
    CellRepr r;
    r.node_id = cell.node_id;
    r.x = x;
    r.y = y;
    r.inp = {port_to_repr(cell.in1), port_to_repr(cell.in2), port_to_repr(cell.in3)};
    r.out = {port_to_repr(cell.out1), port_to_repr(cell.out2), port_to_repr(cell.out3)};
    return r;
}

json::Value CellRepr::serialize() const {
    json::Array inputs;
    json::Array outputs;
    for (int16_t p : inp) inputs.push_back(inp_idx2value(node_id, p));
    for (int16_t p : out) outputs.push_back(out_idx2value(node_id, p));
    // The order of these six elements is the file format; deserialize reads them by index.
    return json::Array{node_id.name(),
                       static_cast<uint64_t>(node_id.instance()),
                       x,
                       y,
                       json::Value(std::move(inputs)),
                       json::Value(std::move(outputs))};
}

DeserResult<CellRepr> CellRepr::deserialize(const json::Value& v) {
    auto id = deserialize_node_id(v);
    if (!id) return std::unexpected(id.error());
    CellRepr r;
    r.node_id = *id;
    // Kept at full width: a position past the grid must not wrap into it.
    r.x = int_bits(elem(v, 2)).value_or(0);
    // A negative position turns into a huge one, -1 into 18446744073709551615, so from_repr skips
    // it as outside the grid.
    r.y = int_bits(elem(v, 3)).value_or(0);
    const json::Value* inputs = elem(v, 4);
    const json::Value* outputs = elem(v, 5);
    for (size_t i = 0; i < 3; ++i) {
        // A missing or short port list leaves the remaining ports at -1, so old or hand-written
        // cells still load.
        r.inp[i] = read_port(inputs != nullptr ? elem(*inputs, i) : nullptr, r.node_id, true);
        r.out[i] = read_port(outputs != nullptr ? elem(*outputs, i) : nullptr, r.node_id, false);
    }
    return r;
}

json::Value serialize_pattern(const PatternRepr& p) {
    json::Array col_types;
    for (int64_t t : p.col_types) col_types.emplace_back(t);
    json::Array data;
    data.reserve(p.data.size());
    for (const auto& row : p.data) {
        json::Array r;
        // Widened with its sign, so an empty cell stays negative in the text.
        for (int32_t v : row) r.emplace_back(int64_t{v});
        data.push_back(std::move(r));
    }
    json::Object o;
    o.push_back({"col_types", std::move(col_types)});
    o.push_back({"cursor_col", p.cursor_col});
    o.push_back({"cursor_row", p.cursor_row});
    o.push_back({"data", std::move(data)});
    o.push_back({"edit_step", p.edit_step});
    o.push_back({"rows", p.rows});
    return o;
}

// Has no error result: whatever is missing or wrongly typed gets a default, so a damaged pattern
// does not stop the rest of the patch from loading.
PatternRepr deserialize_pattern(const json::Value& v) {
    PatternRepr p;
    if (const json::Array* types = array_at(v, "col_types")) {
        for (size_t c = 0; c < kPatternCols && c < types->size(); ++c) {
            // Keeps the low byte, so 256 gives 0; anything but an integer gives 0, which is Value.
            p.col_types[c] = static_cast<int64_t>(int_bits(&(*types)[c]).value_or(0) & 0xffu);
        }
    }
    if (const json::Array* data = array_at(v, "data")) {
        // Rows and columns past the pattern's storage are ignored.
        for (size_t row = 0; row < kPatternMaxRows && row < data->size(); ++row) {
            const json::Value& r = (*data)[row];
            if (!r.is_array()) continue;
            const json::Array& cells = r.as_array();
            for (size_t c = 0; c < kPatternCols && c < cells.size(); ++c) {
                // Keeps 32 bits and reads them as signed, so -1 and 4294967295 both give -1. A
                // null or a string also becomes -1, an empty cell.
                const auto bits = int_bits(&cells[c]);
                p.data[row][c] =
                    bits ? static_cast<int32_t>(static_cast<uint32_t>(*bits & 0xffffffffu)) : -1;
            }
        }
    }
    p.rows = int_sat(v.find("rows")).value_or(0);
    p.edit_step = int_sat(v.find("edit_step")).value_or(0);
    p.cursor_row = int_sat(v.find("cursor_row")).value_or(0);
    p.cursor_col = int_sat(v.find("cursor_col")).value_or(0);
    return p;
}

// ---- the document

std::string MatrixRepr::serialize() {
    // Sorts the repr's own lists, which is why serialize is not const. With a fixed order, the
    // text does not depend on the order in which the entries were collected; entries with equal
    // keys keep theirs.
    std::stable_sort(params.begin(), params.end(),
                     [](const DumpedInput& a, const DumpedInput& b) { return a.param < b.param; });
    std::stable_sort(
        atoms.begin(), atoms.end(),
        [](const DumpedSetting& a, const DumpedSetting& b) { return a.param < b.param; });
    std::stable_sort(props.begin(), props.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    json::Array cells_v;
    for (const CellRepr& c : cells) cells_v.push_back(c.serialize());
    json::Array params_v;
    for (const DumpedInput& p : params) {
        json::Array e{p.param.node_id().name(), static_cast<uint64_t>(p.param.node_id().instance()),
                      p.param.name(), float_value(p.value)};
        // Left out when there is no modulation, so an entry has four or five elements and the
        // reader tells the cases apart by the fifth.
        if (p.modamt) e.push_back(float_value(*p.modamt));
        params_v.push_back(std::move(e));
    }
    json::Array atoms_v;
    for (const DumpedSetting& a : atoms) {
        atoms_v.push_back(json::Array{a.param.node_id().name(),
                                      static_cast<uint64_t>(a.param.node_id().instance()),
                                      a.param.name(), serialize_atom(a.value)});
    }
    json::Array props_v;
    for (const auto& [key, value] : props)
        props_v.push_back(json::Array{key, serialize_atom(value)});
    json::Array patterns_v;
    // An empty entry is written as null and not skipped, because the position in the list is the
    // tracker's index: with only pattern 2 in use, the list still starts with two nulls.
    for (const auto& p : patterns) patterns_v.push_back(p ? serialize_pattern(*p) : json::Value());
    json::Array funs_v;
    for (const auto& f : block_funs) funs_v.push_back(f ? f->serialize() : json::Value());

    json::Object root;
    root.push_back({"VERSION", version});
    root.push_back({"atoms", std::move(atoms_v)});
    root.push_back({"block_funs", std::move(funs_v)});
    root.push_back({"cells", std::move(cells_v)});
    root.push_back({"params", std::move(params_v)});
    root.push_back({"patterns", std::move(patterns_v)});
    root.push_back({"props", std::move(props_v)});
    return json::write_compact(json::Value(std::move(root)), json::KeyOrder::Sorted);
}

DeserResult<MatrixRepr> MatrixRepr::deserialize(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) {
        return std::unexpected(
            MatrixDeserError{MatrixDeserError::Deserialization{parsed.error().diagnostic()}});
    }
    const json::Value& root = *parsed;
    MatrixRepr r;
    if (const json::Value* v = root.find("VERSION")) {
        const int64_t version = read_version(*v);
        // Only newer versions are refused. An older one is kept in the repr, since from_repr
        // passes on whether the values are of the current version.
        if (version > kPatchVersion)
            return std::unexpected(MatrixDeserError{MatrixDeserError::BadVersion{}});
        r.version = version;
    }
    if (const json::Array* a = array_at(root, "cells")) {
        for (const json::Value& e : *a) {
            auto cell = CellRepr::deserialize(e);
            // The first bad entry ends the read, and the half-filled repr is dropped.
            if (!cell) return std::unexpected(cell.error());
            r.cells.push_back(*cell);
        }
    }
    if (const json::Array* a = array_at(root, "params")) {
        for (const json::Value& e : *a) {
            auto p = deserialize_param(e);
            if (!p) return std::unexpected(p.error());
            r.params.push_back(*p);
        }
    }
    if (const json::Array* a = array_at(root, "atoms")) {
        for (const json::Value& e : *a) {
            auto s = deserialize_setting(e);
            if (!s) return std::unexpected(s.error());
            // An empty result is a setting the node does not have; it is skipped without an error.
            if (*s) r.atoms.push_back(std::move(**s));
        }
    }
    if (const json::Array* a = array_at(root, "props")) {
        for (const json::Value& e : *a) {
            auto p = deserialize_prop(e);
            if (!p) return std::unexpected(p.error());
            r.props.push_back(std::move(*p));
        }
    }
    // Entries past the engine's trackers and block functions are never applied; reading them
    // would only let a small text ask for a whole pattern's memory per element.
    if (const json::Array* a = array_at(root, "patterns")) {
        for (size_t i = 0; i < a->size() && i < kTrackerCount; ++i) {
            const json::Value& e = (*a)[i];
            // Anything but an object, such as the null of an unused pattern, still takes its place
            // in the list, so the patterns after it keep their index.
            r.patterns.push_back(e.is_object() ? std::optional(deserialize_pattern(e))
                                               : std::nullopt);
        }
    }
    if (const json::Array* a = array_at(root, "block_funs")) {
        for (size_t i = 0; i < a->size() && i < kCodeEngineCount; ++i) {
            const json::Value& e = (*a)[i];
            r.block_funs.push_back(e.is_object() ? std::optional(BlockFunSnapshot::deserialize(e))
                                                 : std::nullopt);
        }
    }
    return r;
}

namespace {

// The save's own refusal: something other than a regular file is at the path.
class SaveErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "patch save"; }
    std::string message(int) const override { return "not a regular file"; }
};

// An error_code keeps a pointer to its category, so this object must live as long as any code made
// from it; at namespace scope it does.
const SaveErrorCategory kSaveErrors;

}  // namespace

std::expected<void, std::error_code> MatrixRepr::write_to_file(const std::string& path) {
    std::string text = serialize();
    // Ends the file with a newline; the parser reads it as white space.
    text += '\n';
    auto done = zv::write_file_safe(path, text);
    if (done) return {};
    // The value 1 only has to differ from 0, since an error_code of 0 tests as success. The other
    // failures carry the system's error number.
    if (done.error().stage == zv::SafeWriteError::Stage::NotRegular)
        return std::unexpected(std::error_code(1, kSaveErrors));
    return std::unexpected(std::error_code(done.error().os_error, std::system_category()));
}

DeserResult<MatrixRepr> MatrixRepr::read_from_file(const std::string& path) {
    auto text = zv::read_regular_file(path, kMaxPatchFileBytes);
    if (!text) {
        return std::unexpected(
            MatrixDeserError{MatrixDeserError::IO{text.error().message(kMaxPatchFileBytes)}});
    }
    // Tested before parsing, so bad bytes are reported by their offset and do not reach names or
    // strings of the repr.
    if (std::string msg = first_invalid_utf8(*text); !msg.empty()) {
        return std::unexpected(MatrixDeserError{MatrixDeserError::Deserialization{std::move(msg)}});
    }
    return deserialize(*text);
}

// ---- the live matrix

MatrixRepr Matrix::to_repr() const {
    MatrixRepr r;
    // Values come from the configurator, not from the cells, as the grid holds only nodes and
    // ports.
    DumpedParams dumped = config_->dump_param_values();
    r.params = std::move(dumped.inputs);
    r.atoms = std::move(dumped.settings);
    for_each([&](size_t x, size_t y, const Cell& cell) {
        if (!cell.is_empty()) r.cells.push_back(CellRepr::from_cell(cell, x, y));
    });
    for (size_t i = 0; i < kTrackerCount; ++i) {
        const auto shared = get_pattern_data(i);
        // A null ends the loop: the list is then shorter, which the reader and from_repr accept.
        if (!shared) break;
        // The pattern is shared with other holders, so it is copied to its plain form while
        // locked. Each lock lasts for one pattern only.
        std::lock_guard lock(shared->mutex);
        PatternRepr p = shared->data.to_repr();
        r.patterns.push_back(pattern_is_untouched(p) ? std::nullopt : std::optional(std::move(p)));
    }
    for (size_t i = 0; i < kCodeEngineCount; ++i) {
        const auto shared = get_block_function(i);
        if (!shared) break;
        std::lock_guard lock(shared->mutex);
        // Generation 0 marks a function that was never changed; it is saved as null to keep its
        // index.
        r.block_funs.push_back(
            shared->fun.generation() == 0 ? std::nullopt : std::optional(shared->fun.snapshot()));
    }
    for (const auto& [key, value] : properties_) r.props.emplace_back(key, value);
    r.version = kPatchVersion;
    return r;
}

MatrixResult Matrix::from_repr(const MatrixRepr& repr) {
    // Must come first, since it also empties the properties and the grid that the steps below
    // fill. It syncs and tells the observer by itself, so the observer hears of the empty matrix
    // before the loaded one.
    clear();
    config_->load_dumped_param_values(DumpedParams{repr.params, repr.atoms},
                                      repr.version >= kPatchVersion);
    for (const auto& [key, value] : repr.props) set_prop(key, value);
    // A later cell at the same position replaces an earlier one, and a cell outside the grid is
    // dropped without an error.
    for (const CellRepr& c : repr.cells) {
        // Compared at full width before the narrowing to the cell's 8-bit coordinates.
        if (c.x >= w_ || c.y >= h_) continue;
        Cell cell = Cell::empty(c.node_id);
        cell.in1 = port_from_repr(c.inp[0]);
        cell.in2 = port_from_repr(c.inp[1]);
        cell.in3 = port_from_repr(c.inp[2]);
        cell.out1 = port_from_repr(c.out[0]);
        cell.out2 = port_from_repr(c.out[1]);
        cell.out3 = port_from_repr(c.out[2]);
        place(static_cast<size_t>(c.x), static_cast<size_t>(c.y), cell);
    }
    for (size_t i = 0; i < repr.patterns.size() && i < kTrackerCount; ++i) {
        // A null entry writes nothing to the shared pattern; only stored patterns are applied.
        if (!repr.patterns[i]) continue;
        const auto shared = get_pattern_data(i);
        if (!shared) continue;
        std::lock_guard lock(shared->mutex);
        shared->data.from_repr(*repr.patterns[i]);
    }
    for (size_t i = 0; i < repr.block_funs.size() && i < kCodeEngineCount; ++i) {
        if (!repr.block_funs[i]) continue;
        const auto shared = get_block_function(i);
        if (!shared) continue;
        std::lock_guard lock(shared->mutex);
        // Loads only the source of the function; compiling is left to check_block_function.
        shared->fun.load_snapshot(*repr.block_funs[i]);
    }
    // One sync after everything is in place, so the engine never gets a half-loaded grid. If it is
    // refused, the loaded cells and values stay in the matrix.
    MatrixResult res = sync();
    if (observer_) observer_->update_all();
    return res;
}

// ---- patch files

DeserResult<void> load_patch_from_file(Matrix& matrix, const std::string& path) {
    // The file is read and decoded completely before the matrix is touched, so a read or format
    // error leaves the current patch as it is. An error from from_repr comes after the old patch
    // was cleared.
    auto repr = MatrixRepr::read_from_file(path);
    if (!repr) return std::unexpected(repr.error());
    if (auto res = matrix.from_repr(*repr); !res) {
        return std::unexpected(MatrixDeserError{MatrixDeserError::MatrixError{res.error()}});
    }
    return {};
}

std::expected<void, std::error_code> save_patch_to_file(const Matrix& matrix,
                                                        const std::string& path) {
    // Works on a temporary repr, so the sorting during the write does not touch the matrix.
    return matrix.to_repr().write_to_file(path);
}

std::vector<std::pair<size_t, BlkJITCompileError>> send_patterns_and_code(Matrix& matrix) {
    // A tracker hands over one column per check.
    for (size_t i = 0; i < kTrackerCount; ++i) {
        // The call is the same for each round; as many calls as there are columns let every column
        // of tracker i be handed over.
        for (size_t col = 0; col < kPatternCols; ++col) matrix.check_pattern_data(i);
    }
    std::vector<std::pair<size_t, BlkJITCompileError>> failed;
    for (size_t i = 0; i < kCodeEngineCount; ++i) {
        // A failed compile does not stop the loop. Each error is kept with its function's index,
        // so an empty result means that no check reported an error.
        if (auto r = matrix.check_block_function(i); !r) failed.emplace_back(i, r.error());
    }
    return failed;
}

}  // namespace zelv
