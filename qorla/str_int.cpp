// The per-thread intern table behind s2sym.
#include "qorla/str_int.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

namespace qorla {

void fatal(const char* msg) {
    std::fputs(msg, stderr);
    std::fputc('\n', stderr);
    std::abort();
}

std::string Symbol::debug() const {
    return fmt::format("Symbol({}:{})", reinterpret_cast<uintptr_t>(p_.get()), p_->text);
}

namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

constexpr std::string_view kPinned[] = {"x", "y", "z", "w", "_data", "_proto", "r",
                                        "g", "b", "a", "h", "s",     "v"};

}  // namespace

struct StringInterner::Table {
    std::unordered_map<std::string, SymBox*, TextHash, std::equal_to<>> map;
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
    for (auto& [k, b] : table_->map) drop_weak(b);
    delete table_;
}

size_t StringInterner::size() const { return table_->map.size(); }

Symbol StringInterner::make(std::string_view text, std::string* owned) {
    auto it = table_->map.find(text);
    if (it != table_->map.end() && it->second->strong > 0) return Symbol::share(it->second);
    auto* box = new SymBox(std::string(text));
    box->strong = 0;
    box->weak = 1;
    if (it != table_->map.end()) {
        drop_weak(std::exchange(it->second, box));
    } else if (owned) {
        table_->map.emplace(std::move(*owned), box);
    } else {
        table_->map.emplace(std::string(text), box);
    }
    Symbol sym = Symbol::share(box);
    // A sweep walks the whole table; waiting for as many new symbols as the table kept at the
    // last sweep keeps the cost per new symbol constant however many symbols are alive.
    if (++created_ > std::max<size_t>(100, swept_size_)) collect();
    return sym;
}

Symbol StringInterner::s2sym(std::string_view text) { return make(text, nullptr); }

Symbol StringInterner::new_sym_mv(std::string text) {
    const std::string_view view = text;  // stays valid: `text` moves only after its last use
    return make(view, &text);
}

size_t StringInterner::collect() {
    size_t removed = 0;
    for (auto it = table_->map.begin(); it != table_->map.end();) {
        if (it->second->strong == 0) {
            drop_weak(it->second);
            it = table_->map.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    created_ = 0;
    swept_size_ = table_->map.size();
    return removed;
}

namespace {

// The table lives behind a trivially destructible pointer, so it can still be reached (and
// found gone) while other thread-local values are destroyed at thread exit.
thread_local StringInterner* t_interner = nullptr;

thread_local bool t_torn_down = false;

struct InternerOwner {
    bool armed = false;
    ~InternerOwner() {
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
    return t_interner;
}

// A value dropped during thread exit (a drop function, say) may still ask for a symbol after
// the table went: it gets one of its own, outside any table, freed with its last holder.
Symbol unlisted(std::string_view text) {
    auto* box = new SymBox(std::string(text));
    box->strong = 0;
    return Symbol::share(box);
}

}  // namespace

Symbol s2sym(std::string_view text) {
    StringInterner* t = interner();
    return t ? t->s2sym(text) : unlisted(text);
}
Symbol new_sym_mv(std::string text) {
    StringInterner* t = interner();
    return t ? t->new_sym_mv(std::move(text)) : unlisted(text);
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
Symbol pinned_sym(PinnedSym which) {
    StringInterner* t = interner();
    return t ? t->pinned(which) : unlisted(kPinned[static_cast<size_t>(which)]);
}

}  // namespace qorla
