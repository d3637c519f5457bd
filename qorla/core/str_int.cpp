// The per-thread intern table behind s2sym.
#include "qorla/core/str_int.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/panic.h"

namespace qorla {

void fatal(const char* msg) { zv::panic(msg); }

std::string Symbol::debug() const {
    return fmt::format("Symbol({}:{})", reinterpret_cast<uintptr_t>(p_.get()), p_->text);
}

namespace {

constexpr std::string_view kPinned[] = {"x", "y", "z", "w", "_data", "_proto", "r",
                                        "g", "b", "a", "h", "s",     "v"};
static_assert(std::size(kPinned) == kPinnedSymCount);

}  // namespace

// A compact index over a dense array of entries: the index (four bytes a place, open addressing
// with linear probing) is what a lookup touches at random, and it stays small enough for the
// cache long after the entries would not; entries sit in the order they were added. An entry's
// key is its box's own text, which stays valid while the table's weak handle keeps the box's
// memory; the text hash is kept beside it, so a probe compares texts only when the hashes agree.
struct StringInterner::Table {
    struct Entry {
        uint64_t hash;
        SymBox* box;
    };
    std::vector<Entry> entries;  // live and dead, until a sweep removes the dead
    // 0: free; else the entry's number + 1.
    std::vector<uint32_t> index = std::vector<uint32_t>(64, 0);

    size_t used() const { return entries.size(); }
    size_t mask() const { return index.size() - 1; }
    // The index place of text: the one naming its entry, or the free one that ends its run.
    uint32_t& probe(std::string_view text, uint64_t h) {
        const size_t m = mask();
        for (size_t i = table_slot(h, m);; i = (i + 1) & m) {
            uint32_t& x = index[i];
            if (x == 0) return x;
            const Entry& e = entries[x - 1];
            if (e.hash == h && e.box->text == text) return x;
        }
    }
    Entry& entry(uint32_t x) { return entries[x - 1]; }
    // Adds an entry at the free index place x (from probe).
    void add(uint32_t& x, uint64_t h, SymBox* box) {
        if (entries.size() >= UINT32_MAX) fatal("symbol table full");
        entries.push_back(Entry{h, box});
        x = static_cast<uint32_t>(entries.size());
    }
    // Rebuilds with room for n entries, keeping only those that keep(box) accepts (in order).
    template <class Keep>
    void rebuild(size_t n, Keep keep) {
        size_t cap = 64;
        while (cap / 2 < n) cap *= 2;
        size_t kept = 0;
        for (const Entry& e : entries) {
            if (keep(e.box)) entries[kept++] = e;
        }
        entries.resize(kept);
        index.assign(cap, 0);
        const size_t m = mask();
        for (size_t k = 0; k < entries.size(); ++k) {
            size_t i = table_slot(entries[k].hash, m);
            while (index[i]) i = (i + 1) & m;
            index[i] = static_cast<uint32_t>(k + 1);
        }
    }
};

// The table's weak handle: dropping it frees a payload whose symbols are all gone.
static void drop_weak(SymBox* b) {
    if (--b->weak == 0 && b->strong == 0) delete b;
}

StringInterner::StringInterner() : table_(new Table) {
    pinned_.reserve(std::size(kPinned));
    for (auto t : kPinned) pinned_.push_back(s2sym(t));
}

StringInterner::~StringInterner() {
    pinned_.clear();
    for (const Table::Entry& e : table_->entries) drop_weak(e.box);
    delete table_;
}

size_t StringInterner::size() const { return table_->used(); }

Symbol StringInterner::make(std::string_view text, std::string* owned) {
    const uint64_t h = fnv1a(text);
    uint32_t* x = &table_->probe(text, h);
    if (*x && table_->entry(*x).box->strong > 0) return Symbol::share(table_->entry(*x).box);
    auto* box = owned ? new SymBox(std::move(*owned)) : new SymBox(text);
    box->strong = 0;
    box->weak = 1;
    if (*x) {
        if (dead_ > 0) --dead_;
        drop_weak(std::exchange(table_->entry(*x).box, box));
    } else {
        // At most half full, so probes stay short.
        if ((table_->used() + 1) * 2 > table_->index.size()) {
            table_->rebuild(table_->used() + 1, [](SymBox*) { return true; });
            x = &table_->probe(box->text, h);
        }
        table_->add(*x, h, box);
    }
    Symbol sym = Symbol::share(box);
    // A sweep walks the whole table; waiting for as many new symbols as the table kept at the
    // last sweep keeps the cost per new symbol constant however many symbols are alive.
    if (++created_ > std::max<size_t>(100, swept_size_)) collect();
    return sym;
}

Symbol StringInterner::s2sym(std::string_view text) { return make(text, nullptr); }

SymBox* StringInterner::find(std::string_view text) {
    const uint32_t x = table_->probe(text, fnv1a(text));
    if (x == 0) return nullptr;
    SymBox* box = table_->entry(x).box;
    return box->strong > 0 ? box : nullptr;
}

Symbol StringInterner::new_sym_mv(std::string text) {
    const std::string_view view = text;  // stays valid: `text` moves only after its last use
    return make(view, &text);
}

size_t StringInterner::collect() {
    const size_t before = table_->used();
    size_t live = before;
    if (dead_ > 0) {
        live = 0;
        for (const Table::Entry& e : table_->entries) {
            if (e.box->strong > 0) ++live;
        }
    }
    // With nothing dead the table stays as it is: only a removal needs the probe chains rebuilt.
    if (live < before) {
        table_->rebuild(live, [](SymBox* b) {
            if (b->strong > 0) return true;
            drop_weak(b);
            return false;
        });
    }
    created_ = 0;
    dead_ = 0;
    swept_size_ = table_->used();
    return before - table_->used();
}

QORLA_NO_KEY_FIRST QORLA_NO_KEY_CONSTINIT detail::NoKeyBox detail::no_key;

namespace {
template <size_t... I>
constexpr std::array<const SymBox*, sizeof...(I)> no_keys(std::index_sequence<I...>) {
    return {((void)I, &detail::no_key.box)...};
}
}  // namespace

constinit thread_local std::array<const SymBox*, kPinnedSymCount> detail::t_pinned_boxes =
    no_keys(std::make_index_sequence<kPinnedSymCount>());

namespace {

// The table lives behind a trivially destructible pointer, so it can still be reached (and
// found gone) while other thread-local values are destroyed at thread exit.
thread_local StringInterner* t_interner = nullptr;

thread_local bool t_torn_down = false;

struct InternerOwner {
    bool armed = false;
    ~InternerOwner() {
        detail::t_pinned_boxes.fill(&detail::no_key.box);
        delete t_interner;
        t_interner = nullptr;
        t_torn_down = true;
    }
};
thread_local InternerOwner t_owner;

StringInterner* interner() {
    if (t_interner) return t_interner;
    if (t_torn_down) return nullptr;
    t_owner.armed = true;  // the first use registers the owner's destructor for this thread
    t_interner = new StringInterner;
    for (size_t i = 0; i < kPinnedSymCount; ++i) {
        detail::t_pinned_boxes[i] = t_interner->pinned(static_cast<PinnedSym>(i)).box();
    }
    return t_interner;
}

// A value dropped during thread exit (a drop function, say) may still ask for a symbol after
// the table went: it gets one of its own, outside any table, freed with its last holder.
Symbol unlisted(std::string_view text) {
    auto* box = new SymBox(text);
    box->strong = 0;
    return Symbol::share(box);
}

}  // namespace

void SymBox::note_dead_symbol() {
    if (t_interner) t_interner->note_dead();
}

Symbol s2sym(std::string_view text) {
    StringInterner* t = interner();
    return t ? t->s2sym(text) : unlisted(text);
}
Symbol new_sym_mv(std::string text) {
    StringInterner* t = interner();
    return t ? t->new_sym_mv(std::move(text)) : unlisted(text);
}
const SymBox* find_sym(std::string_view text) {
    StringInterner* t = interner();
    return t ? t->find(text) : nullptr;
}
size_t string_interner_collect() {
    StringInterner* t = interner();
    return t ? t->collect() : 0;
}
size_t string_interner_size() {
    StringInterner* t = interner();
    return t ? t->size() : 0;
}
size_t string_interner_created_since_sweep() {
    StringInterner* t = interner();
    return t ? t->created_since_sweep() : 0;
}
const Symbol* pinned_sym_ref(PinnedSym which) {
    StringInterner* t = interner();
    return t ? &t->pinned(which) : nullptr;
}

Symbol pinned_sym(PinnedSym which) {
    StringInterner* t = interner();
    return t ? t->pinned(which) : unlisted(kPinned[static_cast<size_t>(which)]);
}

}  // namespace qorla
