// Compile-time scopes: the blocks and local slots of one function (BlockEnv) and the function's
// scope with its upvalues and argument-count bounds (CompileEnv). A name resolves to a VarPos.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qorla/core/global_env.h"
#include "qorla/core/rc.h"
#include "qorla/core/var_pos.h"
#include "qorla/core/vval.h"

namespace qorla {

// One bound of a function's argument count.
struct ArityParam {
    enum class Kind : uint8_t { Unset, Bound, Unbounded };

    static ArityParam unset() { return {Kind::Unset, 0}; }
    static ArityParam bound(size_t n) { return {Kind::Bound, n}; }
    static ArityParam unbounded() { return {Kind::Unbounded, 0}; }
    bool operator==(const ArityParam&) const = default;

    Kind kind = Kind::Unset;
    size_t n = 0;
};

// (minimum, maximum).
using Arity = std::pair<ArityParam, ArityParam>;

// The open blocks of one function, innermost last, and its local slots in slot order.
class BlockEnv {
public:
    struct Block {
        size_t slot_count = 0;  // slots this block added
        TextMap<VarPos> vars;   // Local and UpValue positions only
    };
    struct Slot {
        std::string name;  // empty while unnamed
    };

    // The function body's block, never closed.
    BlockEnv() : scopes(1) {}

    // The binding in the innermost block that has one; NoPos otherwise.
    VarPos get(std::string_view name) const;
    // Names the slot and binds the name to it in the innermost block.
    void def_local(std::string_view name, size_t idx);
    // Appends an unnamed slot; gives its index.
    size_t next_slot();

    std::vector<Block> scopes;
    std::vector<Slot> slots;
};

// The scope of one function being compiled (or of the top level of an evaluation context).
class CompileEnv : public RcHead {
public:
    // A function's scope inside parent, sharing its global environment; without a parent, the
    // outermost scope over a new global environment.
    static Rc<CompileEnv> create_env(const Rc<CompileEnv>& parent);
    // The outermost scope over the given global environment.
    static Rc<CompileEnv> create_top(Rc<GlobalEnv> global);

    // Resolves a name: this function's blocks, then the enclosing functions (capturing their
    // locals as upvalues on the way), then the global table.
    VarPos get(std::string_view name);
    // A local slot (reusing one the innermost block binds to the name), or a new global cell.
    VarPos def(std::string_view name, bool is_global);
    size_t find_or_new_local(std::string_view name);
    // Records an upvalue capturing `pos` of the enclosing function.
    VarPos def_up(std::string_view name, VarPos pos);
    // Stores a constant in the global table.
    void def_const(std::string_view name, VVal value);
    void push_block_env();
    // Closes the innermost block; the slot range it freed, [from, to).
    std::pair<size_t, size_t> pop_block_env();
    std::vector<VarPos> get_upval_pos() const;
    // BlockEnv::next_slot, keeping local_count the largest slot count so far.
    size_t next_slot();

    Rc<GlobalEnv> global;
    Rc<CompileEnv> parent;
    BlockEnv blocks;
    size_t local_count = 0;
    std::vector<VarPos> upvalues;
    Arity impl_arity{ArityParam::unset(), ArityParam::unset()};
    Arity decl_arity{ArityParam::unset(), ArityParam::unset()};
    // The name the next function literal takes, and the text of the last key or string.
    std::string fun_name;
    std::string last_key;
};

// Raises both implied bounds to at least n.
void set_impl_arity(size_t n, CompileEnv& ce);
// A destructuring of exactly `@` implies as many arguments as it has variables.
void check_for_at_arity(const Arity& saved, const VVal& node, CompileEnv& ce, const VVal& vars);

}  // namespace qorla
