// Syntax kind names and position text.
#include "qorla/core/syn_pos.h"

#include <array>

#include <fmt/format.h>

namespace qorla {

namespace {

// Converts syntax kinds to names and back, and renders source positions as text. Both conversions
// read this one table, where a kind's numeric value is its index, so the names must stand in the
// enum's order. A position keeps its kind in the handle itself, while line, column, file and
// optional name sit in a reference-counted payload.
constexpr std::array<std::string_view, kSyntaxCount> kNames = {
    "Var",
    "Key",
    "SetKey",
    "GetKey",
    "GetKey2",
    "GetKey3",
    "GetSym",
    "GetSym2",
    "GetSym3",
    "GetIdx",
    "GetIdx2",
    "GetIdx3",
    "BinOpAdd",
    "BinOpSub",
    "BinOpMul",
    "BinOpDiv",
    "BinOpMod",
    "BinOpLe",
    "BinOpLt",
    "BinOpGe",
    "BinOpGt",
    "BinOpEq",
    "BinOpSomeOr",
    "BinOpExtSomeOr",
    "BinOpNoneOr",
    "BinOpErrOr",
    "BinOpOptOr",
    "OpNewPair",
    "OpCallLwR",
    "OpCallRwL",
    "OpCallApplyLwR",
    "OpCallApplyRwL",
    "OpColAddL",
    "OpColAddR",
    "Str",
    "Lst",
    "IVec",
    "FVec",
    "Opt",
    "Iter",
    "Map",
    "Expr",
    "Func",
    "Block",
    "Err",
    "Call",
    "Apply",
    "And",
    "Or",
    "Assign",
    "Def",
    "Ref",
    "HRef",
    "WRef",
    "Deref",
    "CaptureRef",
    "AssignRef",
    "DefGlobRef",
    "DefConst",
    "SelfObj",
    "SelfData",
    "Import",
    "Export",
    "DumpStack",
    "DumpVM",
    "DebugPrint",
    "MapSplice",
    "VecSplice",
    "Accum",
    "GlobVar",
    "Selector",
    "Pattern",
    "StructPattern",
    "Formatter",
};
// Ties the count to the last kind but not the order of names: a new kind needs its name at the
// matching place.
static_assert(static_cast<int>(Syntax::Formatter) == kSyntaxCount - 1);

}  // namespace

std::string_view syntax_name(Syntax s) { return kNames[static_cast<size_t>(s)]; }

// Exact, case-sensitive scan: "Key" matches at index 1 and gives the kind numbered 1.
std::optional<Syntax> syntax_from_str(std::string_view text) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == text) return static_cast<Syntax>(i);
    }
    return std::nullopt;
}

FileRef::FileRef(std::string_view text) : p_(Rc<Box>::make(text)) {}

SynPos::SynPos(Syntax syn, uint32_t line, uint32_t col, FileRef file)
    : info_(Rc<SynPosInfo>::make(line, col, std::move(file))), syn_(syn) {}

SynPos SynPos::empty() { return SynPos(Syntax::Block, 0, 0, FileRef("?")); }

// Builds a new payload instead of changing the current one, so other holders of that payload keep
// their name.
void SynPos::set_name(std::string_view name) {
    info_ = Rc<SynPosInfo>::make(info_->line, info_->col, info_->file, std::string(name));
}

void SynPos::append_to(std::string& out) const {
    if (info_->line == 0) return;
    fmt::format_to(std::back_inserter(out), "{}:{}:{} {}", info_->file.text(), info_->line,
                   info_->col, syntax_name(syn_));
    if (info_->name && !info_->name->empty()) {
        out += '[';
        out += *info_->name;
        out += ']';
    }
}

std::string SynPos::to_string() const {
    std::string s;
    append_to(s);
    return s;
}

}  // namespace qorla
