// VVal: the one dynamic value of the Qorla language. A tag plus one word of payload (16 bytes),
// copied by value; compound payloads are intrusively counted and shared.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qorla/core/nvec.h"
#include "qorla/core/rc.h"
#include "qorla/core/str_int.h"
#include "qorla/core/syn_pos.h"

namespace qorla {

class Env;
class StackAction;
class ValueIter;
class VValFun;
class VValUserData;
class CycleCheck;
struct StrBox;
struct BytBox;
struct ErrBox;
struct PairBox;
struct OptBox;
struct IterBox;
struct LstBox;
struct MapBox;
struct DropFunBox;
struct RefBox;

// The variants in tag order; the numbers index the type-name table and every dispatch.
enum class VTag : uint8_t {
    None = 0,
    Err = 1,
    Bol = 2,
    Sym = 3,
    Chr = 4,
    Str = 5,
    Byt = 6,
    Int = 7,
    Flt = 8,
    Syn = 9,
    Pair = 10,
    Opt = 11,
    Iter = 12,
    Lst = 13,
    Map = 14,
    Fun = 15,
    DropFun = 16,
    FVec = 17,
    IVec = 18,
    Ref = 19,
    HRef = 20,
    WWRef = 21,
    Usr = 22,
};

using Bytes = std::vector<uint8_t>;

// The payload of a Chr value: a Unicode scalar value or a byte.
struct VValChr {
    enum Kind : uint8_t { Char = 0, Byte = 1 };
    Kind kind;
    char32_t code;  // for a byte 0..255

    static VValChr chr(char32_t c) { return {Char, c}; }
    static VValChr byte(uint8_t b) { return {Byte, b}; }
    // The character; a byte gives the character whose code point equals it.
    char32_t c() const { return code; }
    // "'a'" or "$b'a'", escaped as in literal text.
    std::string display() const;
    // "Char(a)" or "Byte(97)".
    std::string debug() const;
};

// A time span from to_duration.
struct Duration {
    uint64_t secs = 0;
    uint32_t nanos = 0;
    bool operator==(const Duration&) const = default;
};

// The error record of compiling a syntax tree.
struct CompileError {
    SynPos pos;
    std::string msg;
    // "file:line:col Compilation Error: msg".
    std::string to_string() const;
};

constexpr uint32_t vtag_bit(VTag t) { return 1u << static_cast<unsigned>(t); }

// Where VVal::add puts values in a vector; strings, byte strings and maps ignore it.
enum class CollectionAddSide : uint8_t {
    Back = 0,   // appended, in argument order
    Front = 1,  // each inserted at index 0 (any non-zero byte acts the same)
};

class VVal;
// The result of every operation that can leave the normal flow: a value or a non-local exit.
using VResult = std::expected<VVal, StackAction>;
// The same for operations without a value.
using VStatus = std::expected<void, StackAction>;

class VVal {
public:
    // --- Construction -------------------------------------------------------------------------
    VVal() { raw_ = nullptr; }
    static VVal none() { return VVal(); }
    static VVal new_bol(bool b) { return VVal(VTag::Bol, static_cast<int64_t>(b)); }
    static VVal new_int(int64_t i) { return VVal(VTag::Int, i); }
    static VVal new_flt(double f) {
        VVal v;
        v.tag_ = VTag::Flt;
        v.f_ = f;
        return v;
    }
    static VVal new_chr(VValChr c) {
        VVal v;
        v.tag_ = VTag::Chr;
        v.sub_ = c.kind;
        v.u32_ = c.code;
        return v;
    }
    static VVal new_char(char32_t c) { return new_chr(VValChr::chr(c)); }
    static VVal new_byte(uint8_t b) { return new_chr(VValChr::byte(b)); }
    static VVal new_str(std::string s);
    static VVal new_str(std::string_view s) { return new_str(std::string(s)); }
    static VVal new_str(const char* s) { return new_str(std::string(s)); }
    static VVal new_byt(Bytes b);
    static VVal new_sym(std::string_view text) { return new_sym(s2sym(text)); }
    static VVal new_sym(Symbol s);
    static VVal new_syn(SynPos p);
    static VVal new_pair(VVal a, VVal b);
    // An optional holding v.
    static VVal new_opt(VVal v);
    // The empty optional.
    static VVal opt_none() { return VVal(VTag::Opt, static_cast<RcHead*>(nullptr)); }
    static VVal new_iter(ValueIter it);
    static VVal new_fvec(const FVecData& v);
    static VVal new_ivec(const IVecData& v);
    static VVal ivec2(int64_t x, int64_t y) { return new_ivec(IVecData::vec2(x, y)); }
    static VVal fvec2(double x, double y) { return new_fvec(FVecData::vec2(x, y)); }
    static VVal new_fun(Rc<VValFun> f);
    static VVal new_drop_fun(VVal fun);
    // A strong (Ref) or hidden (HRef) reference to a new cell holding v.
    static VVal new_ref(VVal v);
    static VVal new_href(VVal v);
    // An error value with a payload and where it arose.
    static VVal new_err(VVal v, SynPos pos);
    // An error holding the string msg and the empty position.
    static VVal err_msg(std::string_view msg);
    // Boxes a host object; the value owns it.
    static VVal new_usr(std::unique_ptr<VValUserData> obj);
    template <class T>
    static VVal new_usr(T obj) {
        return new_usr(std::unique_ptr<VValUserData>(new T(std::move(obj))));
    }

    // New vectors (each a new shared vector) and maps.
    static VVal vec();
    // An empty vector with room for n elements.
    static VVal vec_reserved(size_t n);
    static VVal vec1(VVal a);
    static VVal vec2(VVal a, VVal b);
    static VVal vec3(VVal a, VVal b, VVal c);
    static VVal vec4(VVal a, VVal b, VVal c, VVal d);
    static VVal vec_from(std::span<const VVal> vals);
    static VVal new_lst(std::vector<VVal> elems);
    static VVal map();
    static VVal map2(std::string_view k1, VVal v1, std::string_view k2, VVal v2);
    static VVal map3(std::string_view k1, VVal v1, std::string_view k2, VVal v2,
                     std::string_view k3, VVal v3);

    // --- Copy and drop ------------------------------------------------------------------------
    // Copying is the language's clone: shared payloads gain a reference, numeric vectors get a
    // new box, host objects are copied by their clone_ud, weak references gain a weak count.
    // Copy and drop are forced inline: left to the compiler they end up as calls in hot loops.
    [[gnu::always_inline]] VVal(const VVal& o) : bits_(o.bits_), raw_(o.raw_) {
        const uint32_t bit = 1u << static_cast<unsigned>(tag_);
        if (bit & kStrongMask) {
            if (p_) p_->inc_strong();
        } else if (bit & kSlowMask) {
            copy_slow();
        }
    }
    VVal(VVal&& o) noexcept : bits_(o.bits_), raw_(o.raw_) { o.tag_ = VTag::None; }
    // The copy of a map, a vector or a function, whose payload is never null: one count more,
    // without the general copy's tests of the kind.
    [[gnu::always_inline]] VVal copy_collection() const {
        // Read before the copy is built: its default none could be this value's memory for all
        // the compiler knows, and would be stored first.
        const uint64_t bits = bits_;
        RcHead* const p = p_;
        VVal v;
        v.bits_ = bits;
        v.p_ = p;
        p->inc_strong();
        return v;
    }
    VVal& operator=(const VVal& o) {
        VVal tmp(o);
        swap(tmp);
        return *this;
    }
    VVal& operator=(VVal&& o) noexcept {
        VVal tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    [[gnu::always_inline]] ~VVal() {
        const uint32_t bit = 1u << static_cast<unsigned>(tag_);
        if (bit & kStrongMask) {
            if (p_ && --p_->strong == 0) drop_slow();
        } else if (bit & kSlowMask) {
            drop_slow();
        }
    }
    // Forced inline, as the copy and the drop: the virtual machine's dispatch loop is one large
    // function, past the compiler's growth limit for inlining into it.
    [[gnu::always_inline]] void swap(VVal& o) noexcept {
        std::swap(bits_, o.bits_);
        std::swap(raw_, o.raw_);
    }
    // Takes the value out, leaving none.
    VVal take() { return VVal(std::move(*this)); }
    // Overwrites a value without counts or boxes (none, bool, char, int, float) with another
    // such value: nothing to drop, nothing to count.
    void replace_trivial(const VVal& o) {
        bits_ = o.bits_;
        raw_ = o.raw_;
    }
    // The same with an integer, float or boolean built in place. A temporary value would have
    // its drop test after the store, which the compiler cannot drop once its address escapes.
    void replace_trivial_int(int64_t i) {
        bits_ = 0;
        tag_ = VTag::Int;
        i_ = i;
    }
    void replace_trivial_flt(double f) {
        bits_ = 0;
        tag_ = VTag::Flt;
        f_ = f;
    }
    void replace_trivial_bol(bool b) {
        bits_ = 0;
        tag_ = VTag::Bol;
        i_ = b;
    }
    void replace_trivial_none() {
        bits_ = 0;
        raw_ = nullptr;
    }

    // --- Kinds --------------------------------------------------------------------------------
    VTag tag() const { return tag_; }
    // "none", "error", "bool", ... ("char" or "byte" for Chr).
    std::string_view type_name() const;
    bool is_int() const { return tag_ == VTag::Int; }
    bool is_flt() const { return tag_ == VTag::Flt; }
    bool is_sym() const { return tag_ == VTag::Sym; }
    bool is_str() const { return tag_ == VTag::Str; }
    bool is_byt() const { return tag_ == VTag::Byt; }
    bool is_vec() const { return tag_ == VTag::Lst; }
    bool is_map() const { return tag_ == VTag::Map; }
    bool is_fun() const { return tag_ == VTag::Fun; }
    bool is_err() const { return tag_ == VTag::Err; }
    bool is_pair() const { return tag_ == VTag::Pair; }
    bool is_iter() const { return tag_ == VTag::Iter; }
    bool is_opt() const { return tag_ == VTag::Opt; }
    bool is_usr() const { return tag_ == VTag::Usr; }
    bool is_syn() const { return tag_ == VTag::Syn; }
    bool is_bool() const { return tag_ == VTag::Bol; }
    bool is_chr() const { return tag_ == VTag::Chr; }
    // Any of the three reference kinds.
    bool is_ref() const { return tag_ == VTag::Ref || tag_ == VTag::HRef || tag_ == VTag::WWRef; }
    // None or an empty optional.
    bool is_none() const { return tag_ == VTag::None || (tag_ == VTag::Opt && !p_); }
    bool is_some() const { return !is_none(); }

    // --- Payload access (the tag must match) --------------------------------------------------
    bool bol() const { return i_ != 0; }
    int64_t int_val() const { return i_; }
    double flt() const { return f_; }
    VValChr chr() const { return {static_cast<VValChr::Kind>(sub_), u32_}; }
    Syntax syn_kind() const { return static_cast<Syntax>(sub_); }
    Symbol sym() const { return Symbol::share(static_cast<SymBox*>(p_)); }
    // The symbol's payload, without a count.
    SymBox* sym_box() const { return static_cast<SymBox*>(p_); }
    const std::string& sym_text() const;
    const std::string& str() const;
    const Bytes& byt() const;
    StrBox& str_box() const;
    BytBox& byt_box() const;
    ErrBox& err_box() const;
    PairBox& pair_box() const;
    // The optional's box; null for the empty optional.
    OptBox* opt_box() const;
    IterBox& iter_box() const;
    LstBox& lst_box() const;
    MapBox& map_box() const;
    // (Defined with VValFun in qorla/core/vval_fun.h.)
    VValFun& fun() const;
    DropFunBox& drop_fun_box() const;
    // The cell of Ref, HRef and WWRef (a dead weak reference's cell is still reachable).
    RefBox& ref_box() const;
    const FVecData& fvec() const { return *static_cast<const FVecData*>(raw_); }
    const IVecData& ivec() const { return *static_cast<const IVecData*>(raw_); }
    VValUserData& usr() const { return *static_cast<VValUserData*>(raw_); }
    // The payload header of a shared variant (no Chr/Int/... and no FVec/IVec/Usr).
    RcHead* head() const { return p_; }
    // For a WWRef: whether its cell still has a strong handle.
    bool weak_alive() const;

    // --- Syntax-tree helpers ------------------------------------------------------------------
    // A Syn's position (shared), or a new empty position.
    SynPos get_syn_pos() const;
    // The syntax kind name of a Syn, else "VVal".
    std::string_view syntax_type() const;
    // An error record at the position of this node's element 0 (when it is a Syn).
    CompileError compile_err(std::string msg) const;

    // --- Host accessors: take an element, then convert; missing reads as none ----------------
    VVal v_(size_t idx) const;
    VVal v_k(std::string_view key) const;
    int64_t v_i(size_t idx) const { return v_(idx).i(); }
    int64_t v_ik(std::string_view key) const { return v_k(key).i(); }
    bool v_b(size_t idx) const { return v_(idx).b(); }
    bool v_bk(std::string_view key) const { return v_k(key).b(); }
    double v_f(size_t idx) const { return v_(idx).f(); }
    double v_fk(std::string_view key) const { return v_k(key).f(); }
    std::string v_s_raw(size_t idx) const { return v_(idx).s_raw(); }
    std::string v_s_rawk(std::string_view key) const { return v_k(key).s_raw(); }

    // --- Conversions (never fail, except to_duration; converting an iterator advances it) -----
    double f() const;
    int64_t i() const;
    uint8_t byte() const;
    char32_t c() const;
    bool b() const;
    std::string s_raw() const;
    size_t s_len() const;
    size_t len() const;
    Bytes as_bytes() const;
    Symbol to_sym() const;
    // N = double (float components) or int64_t (integer components).
    template <class N>
    NVec<N> nvec() const;
    std::expected<Duration, VVal> to_duration() const;

    // --- Equality, ordering, identity, references ---------------------------------------------
    bool eqv(const VVal& o) const;
    std::strong_ordering compare_str(const VVal& o) const;
    std::optional<int64_t> ref_id() const;
    VVal shallow_clone() const;
    VVal to_ref() const;
    VVal hide_ref() &&;
    VVal upgrade() &&;
    VVal downgrade() &&;
    VVal deref() const;
    VVal set_ref(VVal v) const;
    void assign_ref(VVal v);
    // The value an optional or reference stands for (one level of each, looked through
    // repeatedly; an empty optional and a dead weak reference give none). Copies.
    VVal looked_through() const;

    // --- Literal text -------------------------------------------------------------------------
    // The literal text with cycle labels ($<1=>, $<1>).
    std::string s() const;
    std::string s_cy(CycleCheck& check) const;
    void append_s_cy(std::string& out, CycleCheck& check) const;
    // The literal text when it has at most max bytes, else its first max bytes or fewer (cut
    // where a character starts) and "...": what a message shows of a value, written no further
    // than that.
    std::string s_prefix(size_t max) const;
    // What an error message shows of a value.
    static constexpr size_t kShownValueBytes = 1000;
    // The diagnostic (debug) form: Int(5), Bol(true), Flt(1.0), ...
    std::string debug() const;

    // --- Calls --------------------------------------------------------------------------------
    // Calls this value with the argc arguments on top of env's value stack (argument 0
    // deepest). The caller pops them afterwards. The Env is left as it was found.
    VResult call_internal(Env& env, size_t argc) const;
    // Pushes copies of args, calls, pops them.
    VResult call(Env& env, std::span<const VVal> args) const;
    VResult call(Env& env, std::initializer_list<VVal> args) const;
    // A function value with its argument limits removed (a new function object); any other
    // value is copied.
    VVal disable_function_arity() const;

    // --- Collection and keyed access the calling and printing code needs ---------------------
    // (The rest of the collection, keyed and iteration operations live beside these.)
    std::optional<VVal> at(size_t idx) const;
    std::optional<VVal> get_key(std::string_view key) const;
    std::optional<VVal> get_key_sym(const Symbol& key) const;
    VStatus set_key(const VVal& key, VVal v) const;
    // set_key's usual case done inline: a symbol key on a map itself that nothing borrows. v is
    // left with the replaced value (none for a new entry), for the caller to drop once the map
    // is free. False, with nothing done, in every other case.
    bool set_sym_in_place(const VVal& key, VVal& v) const;
    // The entry under a symbol key of a map itself that nothing borrows, to be overwritten in
    // place; null when the key is absent and in every other case.
    VVal* sym_entry_in_place(const VVal& key) const;
    // set_key for a key that set_sym_in_place has already refused.
    VStatus set_key_general(const VVal& key, VVal v) const;
    VStatus set_key_sym(Symbol key, VVal v) const;
    VStatus set_key_str(std::string_view key, VVal v) const;
    // Appends to a vector (after looking through); the value itself for chaining.
    const VVal& push(VVal v) const;
    void accum(const VVal& v);

    // --- Collection operations (collection.cpp, collection.h) ---------------------------------
    // Inserts at index 0 of a vector (after looking through); the value itself.
    const VVal& unshift(VVal v) const;
    // Removes and gives a vector's last element (after looking through); none otherwise.
    VVal pop() const;
    // Inserts before element idx (idx <= length) of a vector, after looking through.
    void insert_at(size_t idx, VVal v) const;
    // Replaces element idx of the vector itself, growing it with none to idx + 1 elements.
    void set(size_t idx, VVal v) const;
    // Replaces element idx (< length) of the vector itself.
    void set_at(size_t idx, VVal v) const;
    // Adds copies of vals to a vector or map in place (giving that collection) or to a copy of
    // a string or byte string (giving the new one); iterators are expanded. An error value for
    // anything else.
    VVal add(std::span<const VVal> vals, CollectionAddSide side) const;
    // Runs op on the vector behind this value under its exclusive borrow; a panic for a
    // non-vector or a vector that is borrowed elsewhere. (Defined in qorla/core/collection.h.)
    template <class F>
    auto list_operation(F&& op) const;
    // A new reversed string, byte string, vector or numeric vector; an iterator is consumed.
    VVal reverse() const;

    // --- Keyed access and prototypes (keyed.cpp) ----------------------------------------------
    VResult delete_key(const VVal& key) const;
    // A method of an object: its own entry, else along the "_proto" chain (a vector object
    // searches its class, element 0).
    std::optional<VVal> proto_lookup(std::string_view key) const;
    std::optional<VVal> proto_lookup(const Symbol& key) const;
    // How far the lookup gets along the chain's leading plain maps, walked by pointer: the value
    // found (it lives as long as the chain is unchanged), or the value where the general walk
    // goes on after step objects (none: the chain ended without the key).
    struct ProtoStep {
        const VVal* found = nullptr;
        const VVal* rest = nullptr;
        size_t step = 0;
    };
    ProtoStep proto_step(const Symbol& key) const;
    // Chains longer than this remember the objects they pass, to end a cycle.
    static constexpr size_t kProtoUntracked = 16;
    // The data part of an object ("_data", or a vector object's element 1); none otherwise.
    // (A map itself is read inline; the rest goes to proto_data_any.)
    VVal proto_data() const;
    VVal proto_data_any() const;

    // --- Search, split and replace (search.cpp) -----------------------------------------------
    // Byte offset of pat in haystack from start, or none. Text mode works on the UTF-8 text,
    // byte mode on raw bytes.
    static VVal find(const VVal& haystack, const VVal& pat, uint64_t start, bool byte_mode);
    // A new vector of the pieces between occurrences of pat; limit 0 is no limit.
    static VVal split(const VVal& haystack, const VVal& pat, int64_t limit, bool byte_mode);
    // A new byte string with every occurrence of pat replaced, left to right.
    static VVal bytes_replace(const VVal& haystack, const VVal& pat, const VVal& repl);

    // --- Iteration ----------------------------------------------------------------------------
    // A function iterates itself once (qorla/runtime/iter.h calls it per item).
    ValueIter iter() const;
    bool iter_over_vvals() const;
    // New vectors of keys, values or indices (0, 1, ...); none for kinds without them. An
    // iterator value is run to its end.
    VVal keys() const;
    VVal values() const;
    VVal enumerate() const;
    // cb(value, key) once with this value, or for each item of an iterator value until it
    // returns false.
    template <class F>
    void with_value_or_iter_values(F&& cb) const;
    // The consumer gets this iterator value's own generator (exclusively), or a fresh iter().
    // An iterator value that is being advanced at that moment hands over an empty generator.
    template <class F>
    auto with_iter(F&& consumer) const;

    // --- Serialisation (serialize.cpp, serialize_toml.cpp) -----------------------------------
    // Each gives the result or a failure message ("to_json failed: ...").
    std::expected<std::string, std::string> to_json(bool not_pretty) const;
    static std::expected<VVal, std::string> from_json(std::string_view text);
    std::expected<Bytes, std::string> to_msgpack() const;
    static std::expected<VVal, std::string> from_msgpack(std::span<const uint8_t> bytes);
    std::expected<std::string, std::string> to_toml(bool not_pretty) const;
    static std::expected<VVal, std::string> from_toml(std::string_view text);

    // Identity of the payload pointer, for tests and the printer.
    const void* payload_ptr() const { return raw_; }

private:
    VVal(VTag t, int64_t i) {
        tag_ = t;
        i_ = i;
    }
    VVal(VTag t, void* p) {
        tag_ = t;
        raw_ = p;
    }
    VVal(VTag t, RcHead* h) {
        tag_ = t;
        p_ = h;
    }
    void copy_slow();
    void drop_slow();
    void destroy_payload();

    // Variants whose copy adds one strong count at the payload.
    static constexpr uint32_t kStrongMask =
        vtag_bit(VTag::Err) | vtag_bit(VTag::Sym) | vtag_bit(VTag::Str) | vtag_bit(VTag::Byt) |
        vtag_bit(VTag::Syn) | vtag_bit(VTag::Pair) | vtag_bit(VTag::Opt) | vtag_bit(VTag::Iter) |
        vtag_bit(VTag::Lst) | vtag_bit(VTag::Map) | vtag_bit(VTag::Fun) | vtag_bit(VTag::DropFun) |
        vtag_bit(VTag::Ref) | vtag_bit(VTag::HRef);
    // Variants whose copy and drop are out of line: weak handle, owned boxes, host objects.
    static constexpr uint32_t kSlowMask =
        vtag_bit(VTag::WWRef) | vtag_bit(VTag::FVec) | vtag_bit(VTag::IVec) | vtag_bit(VTag::Usr);

    union {
        struct {
            VTag tag_;
            uint8_t sub_;  // Chr kind, syntax kind
            uint16_t spare_;
            uint32_t u32_;  // Chr code
        };
        uint64_t bits_ = 0;
    };
    union {
        int64_t i_;
        double f_;
        RcHead* p_;
        void* raw_;
    };

    friend class ValueIter;
};

static_assert(sizeof(VVal) == 16, "a value is a tag word and one payload word");

}  // namespace qorla

#include "qorla/core/vval_payload.h"
