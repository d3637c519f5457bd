// Calling data values: slicing, joining, lookups, range tests, search, split and replace by
// argument kind, and applying a function to every element of a collection.
#include "qorla/runtime/call.h"

#include <algorithm>

#include "common/utf8.h"
#include "qorla/core/access.h"
#include "qorla/core/search.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/value_limit.h"
#include "qorla/runtime/env.h"

namespace qorla {

namespace {

// Script integers used as counts and positions are unsigned: a negative one is past every end.
uint64_t u(int64_t i) { return static_cast<uint64_t>(i); }

// The sum stops at UINT64_MAX instead of wrapping, because a negative count arrives here as a huge
// unsigned one. With start 2 and count -1, which u makes 2^64 - 1, a plain sum would wrap to 1 and
// put the end before the start; here the end stays past every sequence.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Characters start to start + count of a string value.
VVal chars_slice(const VVal& str, uint64_t start, uint64_t count) {
    const StrBox& box = str.str_box();
    // Both ends are turned from character positions into byte offsets, so a character of several
    // bytes is not cut. The saturated end is never below start, which the subtraction e - b relies
    // on.
    const size_t b = box.char_offset(start);
    const size_t e = box.char_offset(sat_add(start, count));
    return VVal::new_str(std::string_view(box.s).substr(b, e - b));
}

template <class T>
std::pair<size_t, size_t> slice_bounds(const T& seq, uint64_t start, uint64_t count) {
    // The start is clamped first, so that seq.size() - b cannot underflow, and the count is then
    // cut to what remains, so that the sum cannot overflow. For size 5, start 3 and count 10 give
    // {3, 5}; start 9 gives {5, 5}, an empty slice.
    const size_t b = static_cast<size_t>(std::min<uint64_t>(start, seq.size()));
    const size_t e = b + static_cast<size_t>(std::min<uint64_t>(count, seq.size() - b));
    return {b, e};
}

VVal bytes_slice(const Bytes& bytes, uint64_t start, uint64_t count) {
    auto [b, e] = slice_bounds(bytes, start, count);
    return VVal::new_byt(Bytes(bytes.begin() + static_cast<ptrdiff_t>(b),
                               bytes.begin() + static_cast<ptrdiff_t>(e)));
}

bool is_pattern(const VVal& v) { return v.is_chr() || v.is_str() || v.is_byt(); }
// A symbol is accepted as the text searched for and as the replacement in a byte string, but not
// as a separator to split on nor as the part to be replaced; those take is_pattern.
bool is_needle(const VVal& v) { return v.is_sym() || is_pattern(v); }

// An item with a key becomes the pair (value, key), value first, in the order in which call_map
// passes its two arguments.
VVal item_part(IterItem item) {
    if (!item.key) return std::move(item.value);
    return VVal::new_pair(std::move(item.value), std::move(*item.key));
}

// Calls f once per item; push_next pushes an item's arguments and gives their count, or
// nothing at the end. An error value or a break ends the loop with that value, a next goes on
// to the next item, and any other exit ends the call.
template <class PushNext>
VResult apply_each(const VVal& f, Env& env, PushNext&& push_next) {
    // Starts as the none value, which is what a collection without items gives, since the loop
    // body then never runs.
    VVal result;
    while (const std::optional<size_t> n = push_next()) {
        VResult r = f.call_internal(env, *n);
        // The arguments are popped before the outcome is looked at, so the stack is back at its
        // old height whether the loop goes on or leaves here.
        env.popn(*n);
        if (auto end = loop_outcome(std::move(r), result)) return std::move(*end);
    }
    return result;
}

// The character repeated count times (a byte character gives a byte string); a negative count
// gives nothing.
VVal repeat_chr(VValChr c, int64_t count) {
    // The sign is tested before the cast: unlike in the slices, where a negative count means
    // everything up to the end, it would ask for an enormous result here.
    const size_t n = count < 0 ? 0 : static_cast<size_t>(count);
    if (c.kind == VValChr::Byte) return VVal::new_byt(Bytes(n, static_cast<uint8_t>(c.code)));
    std::string one;
    zv::utf8::append(one, c.code);
    std::string out;
    // The size is counted in bytes: a two-byte character repeated 3 times reserves 6.
    out.reserve(one.size() * n);
    for (size_t i = 0; i < n; ++i) out += one;
    return VVal::new_str(std::move(out));
}

// Works on the tag alone, so that call_str can choose joining before it takes a copy of its
// argument.
bool is_text_piece(VTag t) { return t == VTag::Chr || t == VTag::Str || t == VTag::Byt; }

// Appends the text s_raw gives, without a temporary for strings and symbols.
void append_raw(std::string& out, const VVal& v) {
    if (v.is_str()) {
        // The size the joined text would have is checked before the append, not after the memory
        // has been taken.
        check_value_size(out.size() + v.str().size());
        out += v.str();
    } else if (v.is_sym()) {
        out += v.sym_text();
    } else {
        const std::string raw = v.s_raw();
        check_value_size(out.size() + raw.size());
        out += raw;
    }
}

// Without arguments the string gives itself. Otherwise the kind of the first argument chooses the
// operation, and a kind that no case handles gives none. Joining uses all the arguments; the other
// cases use the first one, plus a second integer for a slice.
VResult call_str(const VVal& self, Env& env, size_t argc) {
    if (argc == 0) return self;
    // Joining, the usual call of a string, reads its arguments in place.
    if (is_text_piece(env.arg_ref(0)->tag())) return concat_operation(false, self, argc, env);
    // A value of its own rather than a reference into the stack, since the function case below
    // pushes onto that stack while it still uses a0.
    const VVal a0 = env.arg(0);
    const std::string& s = self.str();
    switch (a0.tag()) {
        case VTag::Int:
            // One integer indexes, two slice by start and count. On "abc", 1 gives the second
            // character, 5 gives none, and 1 with 5 gives "bc".
            if (argc == 1) return self.at(u(a0.int_val())).value_or(VVal());
            return chars_slice(self, u(a0.int_val()), u(env.arg(1).i()));
        case VTag::Lst: {
            const auto& e = a0.lst_box().v;
            // Missing elements widen the slice: an empty vector takes the whole string, [2]
            // everything from character 2, and [2,3] three characters from there. Elements after
            // the second are ignored.
            const uint64_t start = e.empty() ? 0 : u(e[0].i());
            const uint64_t count = e.size() >= 2 ? u(e[1].i()) : UINT64_MAX;
            return chars_slice(self, start, count);
        }
        case VTag::Pair: return pair_extract(a0.pair_box().a, a0.pair_box().b, self);
        // The string is the key looked up in the map; a missing key gives none.
        case VTag::Map: return a0.get_key(s).value_or(VVal());
        case VTag::Fun: {
            size_t off = 0;
            // off counts bytes and moves on by the decoded length, so f gets one whole character
            // per call, as a string and not as a character value. The lambda keeps its place in
            // off, which must outlive the loop.
            return apply_each(a0, env, [&]() -> std::optional<size_t> {
                if (off >= s.size()) return std::nullopt;
                const size_t len = zv::utf8::decode(s, off).len;
                env.push(VVal::new_str(s.substr(off, len)));
                off += len;
                return 1;
            });
        }
        case VTag::IVec: return range_extract(a0.ivec().x, a0.ivec().y, self);
        default: return VVal();
    }
}

// Follows call_str with bytes in place of characters: positions count bytes, joining gives a byte
// string, and a function receives byte strings of length one.
VResult call_byt(const VVal& self, Env& env, size_t argc) {
    if (argc == 0) return self;
    const VVal a0 = env.arg(0);
    const Bytes& b = self.byt();
    switch (a0.tag()) {
        case VTag::Chr:
        case VTag::Str:
        case VTag::Byt: return concat_operation(true, self, argc, env);
        case VTag::Int:
            if (argc == 1) return self.at(u(a0.int_val())).value_or(VVal());
            return bytes_slice(b, u(a0.int_val()), u(env.arg(1).i()));
        case VTag::Lst: {
            const auto& e = a0.lst_box().v;
            const uint64_t start = e.empty() ? 0 : u(e[0].i());
            const uint64_t count = e.size() >= 2 ? u(e[1].i()) : UINT64_MAX;
            return bytes_slice(b, start, count);
        }
        case VTag::Pair: return pair_extract(a0.pair_box().a, a0.pair_box().b, self);
        // The lookup needs a text key, so the raw text of the bytes serves as one.
        case VTag::Map: return a0.get_key(self.s_raw()).value_or(VVal());
        case VTag::Fun: {
            size_t i = 0;
            return apply_each(a0, env, [&]() -> std::optional<size_t> {
                if (i >= b.size()) return std::nullopt;
                env.push(VVal::new_byt(Bytes{b[i++]}));
                return 1;
            });
        }
        case VTag::IVec: return range_extract(a0.ivec().x, a0.ivec().y, self);
        default: return VVal();
    }
}

// With one argument the pair is an operation applied to that argument. With none, a character and
// an integer in either order repeat the character, so ('x', 3) and (3, 'x') both give "xxx"; any
// other pair gives itself, as does a call with two or more arguments.
VResult call_pair(const VVal& self, Env& env, size_t argc) {
    const VVal& a = self.pair_box().a;
    const VVal& b = self.pair_box().b;
    if (argc == 1) return pair_extract(a, b, env.arg(0));
    if (argc >= 2) return self;
    if (a.is_chr() && b.is_int()) return repeat_chr(a.chr(), b.int_val());
    if (a.is_int() && b.is_chr()) return repeat_chr(b.chr(), a.int_val());
    return self;
}

// The vector is read in place under a shared borrow (writers that check borrows refuse meanwhile);
// the loop covers the elements it had when it began, and ends early if some are removed.
VResult call_lst(const VVal& self, Env& env, size_t argc) {
    // Without an argument f is the none value, which is still called once per element.
    const VVal f = argc > 0 ? env.arg(0) : VVal();
    const auto guard = BorrowGuard::try_shared(self.head());
    const size_t count = self.lst_box().v.size();
    size_t i = 0;
    return apply_each(f, env, [&]() -> std::optional<size_t> {
        // The elements are fetched anew for each item: f runs between two items, and a reference
        // kept across that call could be left dangling if the vector changed.
        const auto& e = self.lst_box().v;
        if (i >= count || i >= e.size()) return std::nullopt;
        env.push(e[i++]);
        return 1;
    });
}

// Each entry gives two arguments: its value, then its key as a string.
VResult call_map(const VVal& self, Env& env, size_t argc) {
    const VVal f = argc > 0 ? env.arg(0) : VVal();
    const auto guard = BorrowGuard::try_shared(self.head());
    // Limits the loop to the number of entries at its start, so that entries added by f cannot
    // keep it going.
    size_t left = self.map_box().m.size();
    MapCursor cursor;
    return apply_each(f, env, [&]() -> std::optional<size_t> {
        if (left == 0) return std::nullopt;
        const MapCursor::Entry* e = cursor.next(self.map_box());
        if (!e) return std::nullopt;
        --left;
        VVal key = VVal::new_str(e->first.deref());
        env.push(e->second);
        env.push(std::move(key));
        return 2;
    });
}

// With exactly one argument, that argument is called with each remaining item. With any other
// count the iterator moves on by one item and gives it in an optional, so that an item that is
// itself none can be told from the end.
VResult call_iter(const VVal& self, Env& env, size_t argc) {
    if (argc != 1) {
        auto item = iter_value_next(self);
        if (!item) return VVal::opt_none();
        return VVal::new_opt(item_part(std::move(*item)));
    }
    const VVal f = env.arg(0);
    // The iterator is borrowed only while its next item is taken, never while f runs.
    return apply_each(f, env, [&]() -> std::optional<size_t> {
        auto item = iter_value_next(self);
        if (!item) return std::nullopt;
        // An item with a key arrives as a single pair argument, whereas call_map passes value and
        // key as two.
        env.push(item_part(std::move(*item)));
        return 1;
    });
}

}  // namespace

// Chooses by the callee's kind, then leaves the arguments to the helper for it. A kind without a
// case gives none and its arguments are not read.
VResult call_data_value(const VVal& callee, Env& env, size_t argc) {
    switch (callee.tag()) {
        case VTag::Str: return call_str(callee, env, argc);
        case VTag::Byt: return call_byt(callee, env, argc);
        case VTag::Chr: {
            if (argc == 0) return callee;
            const VVal a0 = env.arg(0);
            // A pair tests the character against a range or gives none; anything else is joined to
            // it, so 'a' called with "bc" gives "abc".
            if (a0.is_pair()) return pair_extract(a0.pair_box().a, a0.pair_box().b, callee);
            return concat_operation(callee.chr().kind == VValChr::Byte, callee, argc, env);
        }
        case VTag::Pair: return call_pair(callee, env, argc);
        case VTag::Lst: return call_lst(callee, env, argc);
        case VTag::Map: return call_map(callee, env, argc);
        case VTag::Iter: return call_iter(callee, env, argc);
        case VTag::IVec: {
            if (argc != 1) return callee;
            return range_extract(callee.ivec().x, callee.ivec().y, env.arg(0));
        }
        default: return VVal();
    }
}

// The callee's text comes first and the arguments follow in order; the loop stops early at an
// argument the frame does not have. The mode alone decides the kind of the result, so in byte mode
// every piece is turned into bytes.
VVal concat_operation(bool byte_mode, const VVal& callee, size_t n, Env& env) {
    if (byte_mode) {
        Bytes out = callee.as_bytes();
        for (size_t i = 0; i < n; ++i) {
            const VVal* a = env.arg_ref(i);
            if (!a) break;
            if (a->is_byt()) {
                out.insert(out.end(), a->byt().begin(), a->byt().end());
            } else {
                const Bytes more = a->as_bytes();
                out.insert(out.end(), more.begin(), more.end());
            }
        }
        return VVal::new_byt(std::move(out));
    }
    // Built in the new string's own box: no temporary text to copy or move in.
    VVal joined = VVal::new_str(std::string());
    std::string& out = joined.str_box().s;
    append_raw(out, callee);
    for (size_t i = 0; i < n; ++i) {
        const VVal* a = env.arg_ref(i);
        if (!a) break;
        append_raw(out, *a);
    }
    return joined;
}

VVal range_extract(int64_t start, int64_t count, const VVal& v) {
    switch (v.tag()) {
        case VTag::Chr: {
            const auto c = static_cast<int64_t>(v.chr().code);
            // Both numbers are bounds here, compared as signed values and inclusive: 97 and 122
            // accept 'b', whose code is 98, and a negative upper bound accepts nothing.
            return VVal::new_bol(start <= c && c <= count);
        }
        case VTag::Str: return chars_slice(v, u(start), u(count));
        case VTag::Byt: return bytes_slice(v.byt(), u(start), u(count));
        case VTag::Lst: {
            const auto& e = v.lst_box().v;
            auto [b, end] = slice_bounds(e, u(start), u(count));
            return VVal::new_lst(std::vector<VVal>(e.begin() + static_cast<ptrdiff_t>(b),
                                                   e.begin() + static_cast<ptrdiff_t>(end)));
        }
        case VTag::Iter: {
            // A negative count takes everything from start, as it does for the other kinds.
            const uint64_t first = u(start);
            const uint64_t end = sat_add(first, u(count));
            std::vector<VVal> out;
            // The iterator is run to its end even after the last wanted item, so it is used up
            // afterwards. With start 1 and count 2 the range is 1 up to 3, and the second and
            // third items are kept, without their keys.
            for (uint64_t p = 0;; ++p) {
                auto item = iter_value_next(v);
                if (!item) break;
                if (p >= first && p < end) out.push_back(std::move(item->value));
            }
            return VVal::new_lst(std::move(out));
        }
        case VTag::FVec:
        case VTag::IVec: {
            std::vector<VVal> out;
            // Vectors differ from the other kinds here: a count of zero or below gives an empty
            // list, not everything from start.
            if (count > 0) {
                const uint64_t first = u(start);
                const uint64_t end = sat_add(first, u(count));
                const int dims = v.tag() == VTag::FVec ? v.fvec().dims() : v.ivec().dims();
                for (int i = 0; i < dims; ++i) {
                    const auto k = static_cast<uint64_t>(i);
                    // Start 1 and count 5 make the range 1 up to 6, so a vector of three
                    // components gives its second and third. A negative start is a huge first and
                    // skips them all.
                    if (k < first || k >= end) continue;
                    if (v.tag() == VTag::FVec) {
                        out.push_back(VVal::new_flt(v.fvec().comp(i)));
                    } else {
                        out.push_back(VVal::new_int(v.ivec().comp(i)));
                    }
                }
            }
            return VVal::new_lst(std::move(out));
        }
        default: return VVal();
    }
}

// The kind of v chooses the group of operations, and the kinds of a and b choose the one within
// it. A combination without a rule gives none.
VVal pair_extract(const VVal& a, const VVal& b, const VVal& v) {
    switch (v.tag()) {
        case VTag::Chr: {
            const auto c = static_cast<int64_t>(v.chr().code);
            if (a.is_chr() && b.is_chr()) {
                return VVal::new_bol(static_cast<int64_t>(a.chr().code) <= c &&
                                     c <= static_cast<int64_t>(b.chr().code));
            }
            if (a.is_int() && b.is_int()) {
                return VVal::new_bol(a.int_val() <= c && c <= b.int_val());
            }
            return VVal();
        }
        case VTag::Str: {
            if (a.is_chr() && b.is_chr()) {
                return VVal::new_str(replace_char(v.str(), a.chr().c(), b.chr().c()));
            }
            if (a.is_str() && b.is_str())
                return VVal::new_str(replace_text(v.str(), a.str(), b.str()));
            // The side the integer stands on tells splitting from searching: (",", 2) splits v at
            // commas with the limit 2, while (2, ",") searches for a comma from position 2. The
            // last argument is false for text and true in the byte string case.
            if (is_pattern(a) && b.is_int()) return VVal::split(v, a, b.int_val(), false);
            if (a.is_int() && b.is_int()) return range_extract(a.int_val(), b.int_val(), v);
            if (a.is_int() && is_needle(b)) return VVal::find(v, b, u(a.int_val()), false);
            return VVal();
        }
        case VTag::Byt: {
            if (is_pattern(a) && b.is_int()) return VVal::split(v, a, b.int_val(), true);
            // Cannot take over the split above, because is_needle does not accept integers.
            if (is_pattern(a) && is_needle(b)) return VVal::bytes_replace(v, a, b);
            if (a.is_int() && b.is_int()) return range_extract(a.int_val(), b.int_val(), v);
            if (a.is_int() && is_needle(b)) return VVal::find(v, b, u(a.int_val()), true);
            return VVal();
        }
        // Picks by parity: even gives a, odd gives b. The lowest bit of the unsigned form also
        // works for negative numbers, so -3 gives b, where the signed remainder would be -1.
        case VTag::Int: return (u(v.int_val()) & 1) == 0 ? a : b;
        case VTag::Iter:
        case VTag::Lst:
        case VTag::FVec:
        case VTag::IVec:
            if (a.is_int() && b.is_int()) return range_extract(a.int_val(), b.int_val(), v);
            return VVal();
        default: return VVal();
    }
}

}  // namespace qorla
