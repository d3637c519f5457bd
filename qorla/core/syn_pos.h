// Source positions (file, line, column, function name) and the 74 syntax node kinds. A syntax
// tree is a vector value headed by a syntax value whose SynPos names the node's kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qorla/core/rc.h"

namespace qorla {

enum class Syntax : uint8_t {
    Var,
    Key,
    SetKey,
    GetKey,
    GetKey2,
    GetKey3,
    GetSym,
    GetSym2,
    GetSym3,
    GetIdx,
    GetIdx2,
    GetIdx3,
    BinOpAdd,
    BinOpSub,
    BinOpMul,
    BinOpDiv,
    BinOpMod,
    BinOpLe,
    BinOpLt,
    BinOpGe,
    BinOpGt,
    BinOpEq,
    BinOpSomeOr,
    BinOpExtSomeOr,
    BinOpNoneOr,
    BinOpErrOr,
    BinOpOptOr,
    OpNewPair,
    OpCallLwR,
    OpCallRwL,
    OpCallApplyLwR,
    OpCallApplyRwL,
    OpColAddL,
    OpColAddR,
    Str,
    Lst,
    IVec,
    FVec,
    Opt,
    Iter,
    Map,
    Expr,
    Func,
    Block,
    Err,
    Call,
    Apply,
    And,
    Or,
    Assign,
    Def,
    Ref,
    HRef,
    WRef,
    Deref,
    CaptureRef,
    AssignRef,
    DefGlobRef,
    DefConst,
    SelfObj,
    SelfData,
    Import,
    Export,
    DumpStack,
    DumpVM,
    DebugPrint,
    MapSplice,
    VecSplice,
    Accum,
    GlobVar,
    Selector,
    Pattern,
    StructPattern,
    Formatter,
};
inline constexpr int kSyntaxCount = 74;

// The name a kind prints as and parses from.
std::string_view syntax_name(Syntax s);
// The kind with exactly this name (case-sensitive), or nothing.
std::optional<Syntax> syntax_from_str(std::string_view text);

// The name of a source, shared by all positions of that source.
class FileRef {
public:
    explicit FileRef(std::string_view text);
    const std::string& text() const { return p_->text; }

private:
    struct Box : RcHead {
        explicit Box(std::string_view t) : text(t) {}
        std::string text;
    };
    Rc<Box> p_;
};

// The shared, immutable part of a position. line 0 means there is no position.
struct SynPosInfo : RcHead {
    SynPosInfo(uint32_t l, uint32_t c, FileRef f) : line(l), col(c), file(std::move(f)) {}
    SynPosInfo(uint32_t l, uint32_t c, FileRef f, std::string n)
        : line(l), col(c), file(std::move(f)), name(std::move(n)) {}
    uint32_t line;
    uint32_t col;
    FileRef file;
    std::optional<std::string> name;
};

// A syntax kind plus a shared position; two words, copied freely.
class SynPos {
public:
    SynPos(Syntax syn, uint32_t line, uint32_t col, FileRef file);
    SynPos(Syntax syn, Rc<SynPosInfo> info) : info_(std::move(info)), syn_(syn) {}
    // Kind Block, line 0, column 0, file "?", no name; a new info on every call.
    static SynPos empty();

    Syntax syn() const { return syn_; }
    void set_syn(Syntax s) { syn_ = s; }
    const SynPosInfo& info() const { return *info_; }
    const Rc<SynPosInfo>& info_rc() const { return info_; }
    uint32_t line() const { return info_->line; }
    uint32_t col() const { return info_->col; }
    const FileRef& file() const { return info_->file; }
    // Replaces this position's info by a copy carrying the name; other copies keep theirs.
    void set_name(std::string_view name);

    // "" for line 0; else "file:line:col Kind" plus "[name]" when the name is not empty.
    std::string to_string() const;
    void append_to(std::string& out) const;

private:
    Rc<SynPosInfo> info_;
    Syntax syn_;
};

}  // namespace qorla
