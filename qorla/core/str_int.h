// Symbols: interned, per-thread shared texts that compare and hash by identity. The intern table
// of each thread holds its symbols weakly and sweeps dead entries now and then.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qorla/core/box_pool.h"
#include "qorla/core/fnv1a.h"
#include "qorla/core/rc.h"

namespace qorla {

// The payload of a symbol. The intern table holds one weak count on it.
struct SymBox : RcHead, PooledBox<SymBox> {
    explicit SymBox(std::string_view t) : text(t), hash(address_hash(this)) { set_slot_hash(); }
    explicit SymBox(std::string&& t) : text(std::move(t)), hash(address_hash(this)) {
        set_slot_hash();
    }
    struct NoKey {};
    // The payload no map holds: a pinned key's lookup while the thread has no table.
    constexpr explicit SymBox(NoKey) : hash(0) {}
    // Where the key's probe starts in a script map's table of any size (VValMap), taken from
    // hash once: every map access needs it. It fills the room after the counts.
    uint32_t slot_hash = 0;
    std::string text;
    // Computed once: maps hash their symbol keys on every access.
    uint64_t hash;
    // FNV-1a over the eight bytes of the address, lowest byte first.
    static uint64_t address_hash(const void* p) {
        return fnv1a_u64(reinterpret_cast<uintptr_t>(p));
    }
    void set_slot_hash() { slot_hash = static_cast<uint32_t>(table_slot(hash, 0xFFFFFFFFu)); }
    static void release_strong_last(SymBox* p) {
        if (p->weak == 0) {
            delete p;
        } else {
            note_dead_symbol();
        }
    }
    // Counts a symbol whose table entry just died, so that a sweep finding none can skip its walk.
    static void note_dead_symbol();
};

// A strong handle to an interned text. Equality and hash are by identity.
class Symbol {
public:
    // Adds a reference to a live payload.
    static Symbol share(SymBox* p) { return Symbol(Rc<SymBox>::share(p)); }

    const std::string& deref() const { return p_->text; }
    std::string_view view() const { return p_->text; }
    SymBox* box() const { return p_.get(); }
    // The address of the shared text: the identity number of symbol values.
    const void* addr() const { return p_.get(); }
    bool operator==(const Symbol& o) const { return p_.get() == o.p_.get(); }
    // FNV-1a over the eight bytes of the payload address, lowest byte first.
    uint64_t hash() const { return p_->hash; }
    // "Symbol(" address ":" text ")".
    std::string debug() const;

private:
    // The free entries of a map's table hold a null symbol; nothing else ever sees one.
    friend class VValMap;
    Symbol() = default;
    explicit Symbol(Rc<SymBox> p) : p_(std::move(p)) {}
    Rc<SymBox> p_;
};

// The symbols held for the whole life of a thread, in the table's pinned order.
enum class PinnedSym : uint8_t { X, Y, Z, W, Data, Proto, R, G, B, A, H, S, V };
inline constexpr size_t kPinnedSymCount = 13;

struct SymbolHash {
    size_t operator()(const Symbol& s) const { return static_cast<size_t>(s.hash()); }
};

// One thread's intern table: text -> weak handle. Never keeps a symbol alive by itself, except
// the 13 pinned ones (vector components, colour names and the two object keys).
class StringInterner {
public:
    StringInterner();
    ~StringInterner();
    StringInterner(const StringInterner&) = delete;
    StringInterner& operator=(const StringInterner&) = delete;

    Symbol s2sym(std::string_view text);
    Symbol new_sym_mv(std::string text);
    // The live symbol of a text, or null; makes nothing.
    SymBox* find(std::string_view text);
    size_t collect();

    size_t size() const;
    size_t created_since_sweep() const { return created_; }
    void note_dead() { ++dead_; }
    const Symbol& pinned(PinnedSym which) const { return pinned_[static_cast<size_t>(which)]; }

private:
    struct Table;
    Symbol make(std::string_view text, std::string* owned);

    Table* table_;
    std::vector<Symbol> pinned_;
    size_t created_ = 0;
    size_t swept_size_ = 0;  // entries the table kept at the last sweep
    // Dead entries in the table. A sweep with none has nothing to remove and skips walking the
    // table, which would touch every symbol's payload.
    size_t dead_ = 0;
};

// The symbol for a text on the current thread (looked up, or made and registered).
Symbol s2sym(std::string_view text);
// The same for an owned string, which becomes the table's key when a new symbol is made.
Symbol new_sym_mv(std::string text);
// The current thread's live symbol for a text, or null when it has none; no count is added and
// nothing is made. A lookup by text needs no more: no map holds a key whose symbol is gone.
const SymBox* find_sym(std::string_view text);
// Sweeps the current thread's table now; gives the number of removed dead entries.
size_t string_interner_collect();

// Diagnostics for tests: entries in the current thread's table (live and dead) and the number of
// symbols created since the last sweep.
size_t string_interner_size();
size_t string_interner_created_since_sweep();

// One of the pinned symbols of the current thread, without a table lookup by text.
Symbol pinned_sym(PinnedSym which);
// The table's own handle of it, without a count; null once the thread's table is gone.
const Symbol* pinned_sym_ref(PinnedSym which);

// libstdc++ 12 cannot make a std::string in a constant expression under clang, so there the key
// box below is constructed before main, ahead of every other static object (str_int.cpp).
#if defined(__clang__) && defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE < 13
#define QORLA_NO_KEY_CONSTINIT
#define QORLA_NO_KEY_FIRST [[gnu::init_priority(101)]]
#else
#define QORLA_NO_KEY_CONSTINIT constinit
#define QORLA_NO_KEY_FIRST
#endif

namespace detail {
// Holds the key no map holds, never destroyed: lookups may still run at exit.
union NoKeyBox {
    SymBox box;
    constexpr NoKeyBox() : box(SymBox::NoKey{}) {}
    ~NoKeyBox() {}
};
extern QORLA_NO_KEY_CONSTINIT NoKeyBox no_key;
// The current thread's pinned payloads while its table lives; the key no map holds before and
// after (no map can hold a key of a table not yet made, nor one already gone). Read inline: the
// object scheme looks up its two keys on every method call and $data access.
extern constinit thread_local std::array<const SymBox*, kPinnedSymCount> t_pinned_boxes;
}  // namespace detail

// The payload of a pinned symbol, as a map lookup takes it; never null, so a lookup needs no test.
inline const SymBox& pinned_box(PinnedSym which) {
    return *detail::t_pinned_boxes[static_cast<size_t>(which)];
}

}  // namespace qorla
