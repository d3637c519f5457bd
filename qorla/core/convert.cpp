// Conversions of any value to a number, character, truth value, text, bytes, symbol, numeric
// vector or time span. Every variant has a fixed answer; only to_duration reports failure.
#include <charconv>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "common/sat_cast.h"
#include "common/utf8.h"
#include "qorla/core/access.h"
#include "qorla/core/iter.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"

namespace qorla {

namespace {

// The range from 0xD800 to 0xDFFF holds the surrogates, which are not characters and have no valid
// UTF-8 form.
bool is_scalar_value(uint64_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Character conversions send their numbers through here, so that 0xD800 or 0x110000 gives
// character 0 and not an invalid one.
char32_t char_or_nul(uint64_t c) { return is_scalar_value(c) ? static_cast<char32_t>(c) : 0; }

// An optional sign and one or more ASCII digits that fit 64-bit signed.
std::optional<int64_t> text_int(std::string_view t) {
    if (t.empty()) return std::nullopt;
    std::string_view digits = t;
    if (t[0] == '+' || t[0] == '-') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    // The digits are checked by hand because from_chars stops quietly at the first other
    // character. The whole text has to be a number: "12x", "1.5" and "12 " are all refused.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars reads a leading minus but not a plus, so parsing starts at the sign for "-5" and
    // after it for "+5". Leaving the minus in also lets the smallest 64-bit integer be read, whose
    // magnitude alone would not fit.
    const char* first = t[0] == '-' ? t.data() : digits.data();
    int64_t v = 0;
    auto r = std::from_chars(first, t.data() + t.size(), v);
    // A number too large for 64 bits ends here: 9223372036854775808 gives nullopt, which i() then
    // turns into 0.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// Only a is folded to lower case, so b must be passed in lower case already. Just ASCII letters
// are folded, whatever the locale.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// An optional sign, then inf / infinity / nan in any case, or digits with an optional point
// and fraction (one digit at least) and an optional exponent.
std::optional<double> text_float(std::string_view t) {
    if (t.empty()) return std::nullopt;
    bool neg = false;
    std::string_view body = t;
    if (body[0] == '+' || body[0] == '-') {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    if (ieq(body, "inf") || ieq(body, "infinity")) {
        return neg ? -std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::infinity();
    }
    if (ieq(body, "nan")) {
        return neg ? -std::numeric_limits<double>::quiet_NaN()
                   : std::numeric_limits<double>::quiet_NaN();
    }
    // The form is checked in full before from_chars runs, since that would accept a valid
    // beginning and leave the rest. Digits are counted on both sides of the point so that "5." and
    // ".5" pass while "." alone does not.
    size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        // An exponent mark without digits makes the whole text invalid: "1e" is refused and not
        // read as 1.
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    // from_chars takes no "+" but does take the "-".
    const char* first = neg ? body.data() - 1 : body.data();
    double v = 0;
    auto r = std::from_chars(first, body.data() + body.size(), v, std::chars_format::general);
    // from_chars leaves v untouched when the number is out of range, so the result has to be
    // worked out from the text: "1e400" becomes infinity and "1e-400" zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the range: infinity when the magnitude is huge, zero when it is tiny.
        size_t k = 0;
        while (k < body.size() && (body[k] == '0' || body[k] == '.')) ++k;
        const bool big = int_digits > 0 && k < int_digits;
        const size_t epos = body.find_first_of("eE");
        const bool exp_neg =
            epos != std::string_view::npos && epos + 1 < body.size() && body[epos + 1] == '-';
        const bool huge = exp_neg ? false : (big || epos != std::string_view::npos);
        const double mag = huge ? std::numeric_limits<double>::infinity() : 0.0;
        // The sign survives in both cases, so "-1e-400" gives negative zero.
        return neg ? -mag : mag;
    }
    if (r.ec != std::errc()) return std::nullopt;
    return v;
}

char32_t first_char(std::string_view t) {
    if (t.empty()) return 0;
    return zv::utf8::decode(t, 0).cp;
}

// Only the upper side is caught: 255 stays 255 and 256 becomes 63, while a negative number keeps
// its low eight bits, so -1 gives 255.
uint8_t int_byte(int64_t i) { return i < 256 ? static_cast<uint8_t>(i) : 63; }

uint8_t flt_byte(double f) {
    const uint32_t u = zv::sat_cast<uint32_t>(f);
    return u < 256 ? static_cast<uint8_t>(u) : 63;
}

char32_t flt_char(double f) { return char_or_nul(zv::sat_cast<uint32_t>(f)); }

// Numeric vectors clamp where plain floats fall back to 63: 300.0 gives 255 here. NaN and the
// bounds are dealt with first because casting a double outside the range of uint8_t is undefined.
uint8_t fvec_byte(double x) {
    if (x != x) return 0;
    if (x < 0.0) x = 0.0;
    if (x > 255.0) x = 255.0;
    return static_cast<uint8_t>(x);
}

// The value an optional, a reference or an iterator stands for in a conversion; an iterator
// is advanced by one step.
VVal followed(const VVal& v) {
    // An absent optional, a dead weak reference and an iterator at its end all give the default
    // value, which the conversions then treat like any other none.
    switch (v.tag()) {
        case VTag::Opt: return v.opt_box() ? v.opt_box()->v : VVal();
        case VTag::Ref:
        case VTag::HRef: return v.ref_box().v;
        case VTag::WWRef: return v.weak_alive() ? v.ref_box().v : VVal();
        case VTag::Iter: {
            // Converting an iterator therefore has a side effect: asking it twice for a number
            // reads two different items.
            auto item = iter_value_next(v);
            return item ? std::move(item->value) : VVal();
        }
        default: return VVal();
    }
}

// This has to agree with the cases in followed: a type named here without a case there would turn
// into none.
bool follows(VTag t) {
    return t == VTag::Opt || t == VTag::Ref || t == VTag::HRef || t == VTag::WWRef ||
           t == VTag::Iter;
}

// The value a number or character conversion of v reads: a pair's first part, or what an
// optional, a reference or an iterator stands for, followed in a loop however long the chain is.
// A chain that comes back to a cell or iterator it passed stands for none.
VVal conversion_source(const VVal& v) {
    VVal cur = v.is_pair() ? v.pair_box().a : followed(v);
    ChainCycle cycle;
    // The loop ends on a value that is neither a pair nor one of the followed types. The
    // conversions rely on this: they call themselves on the result, and that second call cannot
    // come back here, so long chains do not deepen the stack.
    while (cur.is_pair() || follows(cur.tag())) {
        // Only references and iterators are recorded, and each is tested before it is followed, so
        // a closed chain ends when it first returns to one of them.
        if ((cur.is_ref() || cur.is_iter()) && cycle.seen(cur.payload_ptr())) return VVal();
        // The next value is copied out before cur is overwritten, since it is read from what cur
        // holds, and the assignment may release that.
        VVal next = cur.is_pair() ? cur.pair_box().a : followed(cur);
        cur = std::move(next);
    }
    return cur;
}

// The truth value follows references and iterators only (an optional is true when present)
// and reads both parts of a pair; this is the chain of the first kind.
bool truth_follows(VTag t) { return t != VTag::Opt && follows(t); }

VVal truth_source(const VVal& v) {
    VVal cur = followed(v);
    ChainCycle cycle;
    // What comes out is no reference and no iterator, but it may still be a pair or an optional,
    // which b() judges by its own rules.
    while (truth_follows(cur.tag())) {
        if (cycle.seen(cur.payload_ptr())) return VVal();
        VVal next = followed(cur);
        cur = std::move(next);
    }
    return cur;
}

// The value must be a vector or a map; anything that is not a vector is read as a map.
size_t coll_count(const VVal& v) {
    return v.is_vec() ? v.lst_box().v.size() : v.map_box().m.size();
}

}  // namespace

double VVal::f() const {
    switch (tag_) {
        case VTag::Bol: return bol() ? 1.0 : 0.0;
        case VTag::Sym: return text_float(sym_text()).value_or(0.0);
        // Text has to be a number from end to end: "1.5" gives 1.5, while "1.5kg" gives 0.0 and
        // not 1.5.
        case VTag::Str: return text_float(str()).value_or(0.0);
        case VTag::Chr: return static_cast<double>(u32_);
        // Bytes stand for their first byte, not for digits they may spell out, and empty bytes
        // give 0.
        case VTag::Byt: return byt().empty() ? 0.0 : byt()[0];
        case VTag::Int: return static_cast<double>(i_);
        case VTag::Flt: return f_;
        case VTag::Syn: return sub_;
        case VTag::Pair: return conversion_source(*this).f();
        case VTag::Lst:
        // A collection converts to its number of elements, so a vector of three gives 3.0 whatever
        // is in it.
        case VTag::Map: return static_cast<double>(coll_count(*this));
        case VTag::Fun: return 1.0;
        case VTag::FVec: return fvec().x;
        case VTag::IVec: return static_cast<double>(ivec().x);
        case VTag::Usr: return usr().f();
        default:
            if (follows(tag_)) return conversion_source(*this).f();
            return 0.0;
    }
}

int64_t VVal::i() const {
    switch (tag_) {
        case VTag::Bol: return bol() ? 1 : 0;
        case VTag::Sym: return text_int(sym_text()).value_or(0);
        // Text is read as an integer and not by way of f(): "1.5" gives 0 here although f() gives
        // 1.5.
        case VTag::Str: return text_int(str()).value_or(0);
        case VTag::Chr: return u32_;
        case VTag::Byt: return byt().empty() ? 0 : byt()[0];
        case VTag::Int: return i_;
        case VTag::Flt: return zv::sat_cast<int64_t>(f_);
        case VTag::Syn: return sub_;
        // A pair stands for its first part, however deeply that is nested; the second part is not
        // looked at.
        case VTag::Pair: return conversion_source(*this).i();
        case VTag::Lst:
        case VTag::Map: return static_cast<int64_t>(coll_count(*this));
        case VTag::Fun: return 1;
        case VTag::FVec: return zv::sat_cast<int64_t>(fvec().x);
        case VTag::IVec: return ivec().x;
        case VTag::Usr: return usr().i();
        default:
            if (follows(tag_)) return conversion_source(*this).i();
            return 0;
    }
}

uint8_t VVal::byte() const {
    switch (tag_) {
        case VTag::Bol: return bol() ? 1 : 0;
        case VTag::Sym: return sym_text().empty() ? 0 : static_cast<uint8_t>(sym_text()[0]);
        // Text gives its first byte and is not parsed: "7" gives 55, the ASCII code of the digit,
        // where i() gives 7.
        case VTag::Str: return str().empty() ? 0 : static_cast<uint8_t>(str()[0]);
        // A character marked as a byte is returned as it is, whereas other characters numbered 256
        // or more become 63.
        case VTag::Chr: return sub_ == VValChr::Byte ? static_cast<uint8_t>(u32_) : int_byte(u32_);
        // Empty bytes give 48 here but 0 in i(), f() and c().
        case VTag::Byt: return byt().empty() ? 48 : byt()[0];
        case VTag::Int: return int_byte(i_);
        case VTag::Flt: return flt_byte(f_);
        case VTag::Syn: return sub_;
        case VTag::Pair: return conversion_source(*this).byte();
        case VTag::Lst:
        // The count is cut to eight bits, so a collection of 256 elements gives 0.
        case VTag::Map: return static_cast<uint8_t>(coll_count(*this));
        case VTag::Fun: return 1;
        case VTag::FVec: return fvec_byte(fvec().x);
        // Integer vectors wrap where plain integers do not: a first component of 300 gives 44,
        // while the integer 300 gives 63.
        case VTag::IVec: return static_cast<uint8_t>(static_cast<uint64_t>(ivec().x));
        case VTag::Usr: return usr().byte();
        default:
            if (follows(tag_)) return conversion_source(*this).byte();
            return 0;
    }
}

char32_t VVal::c() const {
    switch (tag_) {
        case VTag::Bol: return bol() ? 1 : 0;
        case VTag::Sym: return first_char(sym_text());
        case VTag::Str: return first_char(str());
        case VTag::Chr: return u32_;
        case VTag::Byt: return byt().empty() ? 0 : byt()[0];
        // The low 32 bits are taken before the check for a valid character. 65 gives A, and so
        // does 4294967361, which is 65 above 2 to the 32nd, while -1 becomes 0xFFFFFFFF and gives
        // character 0.
        case VTag::Int: return char_or_nul(static_cast<uint32_t>(static_cast<uint64_t>(i_)));
        case VTag::Flt: return flt_char(f_);
        case VTag::Syn: return sub_;
        case VTag::Pair: return conversion_source(*this).c();
        case VTag::Lst:
        case VTag::Map: return char_or_nul(static_cast<uint32_t>(coll_count(*this)));
        case VTag::Fun: return 1;
        case VTag::FVec: return flt_char(fvec().x);
        case VTag::IVec: return char_or_nul(static_cast<uint32_t>(static_cast<uint64_t>(ivec().x)));
        case VTag::Usr: return usr().c();
        default:
            if (follows(tag_)) return conversion_source(*this).c();
            return 0;
    }
}

bool VVal::b() const {
    switch (tag_) {
        case VTag::Bol: return bol();
        case VTag::Sym: return text_int(sym_text()).value_or(0) != 0;
        // Text is true when it reads as an integer other than zero. "1" is true, but "true" and
        // "0.5" are false because neither parses as an integer.
        case VTag::Str: return text_int(str()).value_or(0) != 0;
        case VTag::Chr: return u32_ != 0;
        case VTag::Byt: return !byt().empty() && byt()[0] != 0;
        case VTag::Int: return i_ != 0;
        // The number is made an integer first, as in i(), so 0.5 counts as false.
        case VTag::Flt: return zv::sat_cast<int64_t>(f_) != 0;
        case VTag::Syn: return sub_ != 0;
        case VTag::Pair: {
            // Either part true makes the pair true; nested pairs wait on a stack of their own.
            // Only a pair found behind a reference or iterator can lead back to one already
            // met, and such a pair has nothing new to say.
            std::vector<VVal> todo{pair_box().b, pair_box().a};
            std::unordered_set<const void*> behind_refs;
            // A value that reaches the call of b() in this loop is neither a pair nor a reference
            // or iterator, so that call does not go on nesting.
            while (!todo.empty()) {
                VVal p = std::move(todo.back());
                todo.pop_back();
                const bool followed_any = truth_follows(p.tag());
                // Following is done before the pair test, because a reference or an iterator may
                // lead to a pair whose parts need judging too.
                if (followed_any) p = truth_source(p);
                if (p.is_pair()) {
                    if (followed_any && !behind_refs.insert(p.payload_ptr()).second) continue;
                    // The second part goes on the stack first so that the first part is judged
                    // first. The order matters because judging an iterator advances it.
                    todo.push_back(p.pair_box().b);
                    todo.push_back(p.pair_box().a);
                } else if (p.b()) {
                    // The first true part settles the answer; parts still waiting are not looked
                    // at, and iterators among them are not advanced.
                    return true;
                }
            }
            return false;
        }
        // Presence is all that counts, so an optional holding false is true.
        case VTag::Opt: return opt_box() != nullptr;
        case VTag::Lst:
        case VTag::Map: return coll_count(*this) != 0;
        case VTag::Fun: return true;
        case VTag::FVec: return zv::sat_cast<int64_t>(fvec().x) != 0;
        case VTag::IVec: return ivec().x != 0;
        case VTag::Usr: return usr().b();
        default:
            if (follows(tag_)) return truth_source(*this).b();
            return false;
    }
}

std::string VVal::s_raw() const {
    switch (tag_) {
        case VTag::None: return {};
        case VTag::Sym: return sym_text();
        case VTag::Str: return str();
        case VTag::Chr: {
            std::string s;
            zv::utf8::append(s, u32_);
            return s;
        }
        case VTag::Byt: {
            std::string s;
            s.reserve(byt().size());
            // Each byte becomes the character of that number and is not read as UTF-8: the byte
            // 0xE9 turns into é, which takes two bytes. The text can therefore be longer than the
            // bytes, and as_bytes on it need not give them back.
            for (uint8_t b : byt()) zv::utf8::append(s, b);
            return s;
        }
        case VTag::Opt:
        case VTag::Ref:
        case VTag::HRef:
        case VTag::WWRef: {
            const Through t(*this);
            // References and optionals take the text of what they lead to, so adding one to a
            // string or using it as a map key acts on the value behind it.
            return t->s_raw();
        }
        case VTag::Usr: return usr().s_raw();
        // The literal text of an integer, without the printer's cycle walk.
        case VTag::Int: return std::to_string(i_);
        default: return s();
    }
}

// Counts characters where len counts bytes: "é" has an s_len of 1 and a len of 2.
size_t VVal::s_len() const {
    switch (tag_) {
        case VTag::None: return 0;
        case VTag::Sym: return zv::utf8::count(sym_text());
        case VTag::Str: return zv::utf8::count(str());
        case VTag::Chr: return 1;
        // Equals the character count of s_raw, which makes one character of each byte, without
        // building that text.
        case VTag::Byt: return byt().size();
        case VTag::Usr: return zv::utf8::count(usr().s_raw());
        // Whatever has no case above is measured by its printed form, so the integer 123 gives 3.
        // References fall here as well and are not followed, unlike in len.
        default: return zv::utf8::count(s());
    }
}

size_t VVal::len() const {
    switch (tag_) {
        case VTag::Sym: return sym_text().size();
        case VTag::Str: return str().size();
        case VTag::Chr: return 1;
        case VTag::Byt: return byt().size();
        case VTag::Opt:
        case VTag::Ref:
        case VTag::HRef:
        case VTag::WWRef: {
            const Through t(*this);
            return t->len();
        }
        case VTag::Lst:
        case VTag::Map: return coll_count(*this);
        // Values without a size of their own, numbers and pairs among them, have length 0.
        default: return 0;
    }
}

Bytes VVal::as_bytes() const {
    auto of_text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
    switch (tag_) {
        case VTag::None: return {};
        case VTag::Sym: return of_text(sym_text());
        case VTag::Str: return of_text(str());
        case VTag::Chr:
            // The same rule as in byte(), so a character gives one byte and not its UTF-8 form.
            return {sub_ == VValChr::Byte ? static_cast<uint8_t>(u32_) : int_byte(u32_)};
        case VTag::Byt: return byt();
        case VTag::Opt:
        case VTag::Ref:
        case VTag::HRef:
        case VTag::WWRef: {
            const Through t(*this);
            return t->as_bytes();
        }
        case VTag::Usr: return of_text(usr().s_raw());
        // Numbers and collections give the bytes of their printed text, not a binary form.
        default: return of_text(s());
    }
}

Symbol VVal::to_sym() const {
    switch (tag_) {
        case VTag::Sym: return sym();
        case VTag::Str: return s2sym(str());
        // Other values go by their raw text, so the integer 5 and the string "5" give the same
        // symbol.
        default: return new_sym_mv(s_raw());
    }
}

// Chooses the conversion by component type. This makes the text "1.5" the component 1.5 in a float
// vector but 0 in an integer one, because i() does not parse fractions.
template <class N>
static N conv(const VVal& v) {
    if constexpr (std::is_same_v<N, double>) {
        return v.f();
    } else {
        return v.i();
    }
}

// The shape of the value decides the number of components, from two to four, and parts that are
// missing become zero. No input is refused.
template <class N>
NVec<N> VVal::nvec() const {
    switch (tag_) {
        case VTag::Pair: return NVec<N>::vec2(conv<N>(pair_box().a), conv<N>(pair_box().b));
        case VTag::Iter: {
            // An iterator giving iterators is followed in a loop, as the other conversions do.
            VVal cur = *this;
            ChainCycle cycle;
            while (cur.is_iter()) {
                // A chain that returns to an iterator already passed gives the zero vector, as
                // does an iterator with nothing left on the next lines.
                if (cycle.seen(cur.payload_ptr())) return NVec<N>::vec2(N(0), N(0));
                auto item = iter_value_next(cur);
                if (!item) return NVec<N>::vec2(N(0), N(0));
                cur = std::move(item->value);
            }
            // cur is no iterator any more, so this call does not come back to this case.
            return cur.nvec<N>();
        }
        case VTag::Lst: {
            const auto& e = lst_box().v;
            // Short vectors are padded with zeros and long ones cut: [5] gives 5 and 0, and five
            // elements give a vector of the first four.
            auto comp = [&](size_t i) { return i < e.size() ? conv<N>(e[i]) : N(0); };
            if (e.size() == 3) return NVec<N>::vec3(comp(0), comp(1), comp(2));
            if (e.size() >= 4) return NVec<N>::vec4(comp(0), comp(1), comp(2), comp(3));
            return NVec<N>::vec2(comp(0), comp(1));
        }
        case VTag::Map: {
            // Absence is reported apart from zero because the presence of z and w, not their
            // values, decides how many components the result has.
            auto get = [&](PinnedSym k) -> std::optional<N> {
                const auto& m = map_box().m;
                auto it = m.find(pinned_sym(k));
                if (it == m.end()) return std::nullopt;
                return conv<N>(it->second);
            };
            const N x = get(PinnedSym::X).value_or(N(0));
            const N y = get(PinnedSym::Y).value_or(N(0));
            auto z = get(PinnedSym::Z);
            auto w = get(PinnedSym::W);
            if (z && w) return NVec<N>::vec4(x, y, *z, *w);
            if (z) return NVec<N>::vec3(x, y, *z);
            // A w without a z still needs four components, so z is filled with zero: x = 1 and w =
            // 4 give 1, 0, 0, 4.
            if (w) return NVec<N>::vec4(x, y, N(0), *w);
            return NVec<N>::vec2(x, y);
        }
        case VTag::FVec: {
            const FVecData& v = fvec();
            if constexpr (std::is_same_v<N, double>) {
                return v;
            } else {
                // The kind can be cast across because both vector types come from the same
                // template and number their kinds alike. All four fields are converted, whatever
                // the kind uses.
                return {static_cast<typename NVec<N>::Kind>(v.kind), zv::sat_cast<int64_t>(v.x),
                        zv::sat_cast<int64_t>(v.y), zv::sat_cast<int64_t>(v.z),
                        zv::sat_cast<int64_t>(v.w)};
            }
        }
        case VTag::IVec: {
            const IVecData& v = ivec();
            if constexpr (std::is_same_v<N, int64_t>) {
                return v;
            } else {
                return {static_cast<typename NVec<N>::Kind>(v.kind), static_cast<double>(v.x),
                        static_cast<double>(v.y), static_cast<double>(v.z),
                        static_cast<double>(v.w)};
            }
        }
        // A value with no parts of its own becomes the first component: 3 gives 3 and 0.
        default: return NVec<N>::vec2(conv<N>(*this), N(0));
    }
}

template <class N>
std::optional<NVec<N>> NVec<N>::from_vval_tpl(const VVal& x, const VVal& y, const VVal* z,
                                              const VVal* w) {
    // Unlike the map case in nvec, a w without a z is refused here and not filled in.
    if (w && !z) return std::nullopt;
    if (z && w) return vec4(conv<N>(x), conv<N>(y), conv<N>(*z), conv<N>(*w));
    if (z) return vec3(conv<N>(x), conv<N>(y), conv<N>(*z));
    return vec2(conv<N>(x), conv<N>(y));
}

// The template bodies live in this source file, so other files can link only against the component
// types instantiated here. A further type needs its own lines in this list.
template struct NVec<double>;
template struct NVec<int64_t>;
template NVec<double> VVal::nvec<double>() const;
template NVec<int64_t> VVal::nvec<int64_t>() const;

std::expected<Duration, VVal> VVal::to_duration() const {
    // Negative amounts would wrap into spans of centuries; they wait for nothing instead.
    auto span = [](int64_t amount, uint64_t per_sec) {
        if (amount <= 0) return Duration{};
        const auto a = static_cast<uint64_t>(amount);
        // 1500 at 1000 per second gives 1 second and 500 times 1000000, that is 500000000
        // nanoseconds. The division is exact because each per_sec passed below divides a billion,
        // and the remainder keeps the nanoseconds under one second, which fits 32 bits.
        return Duration{a / per_sec,
                        static_cast<uint32_t>((a % per_sec) * (1000000000u / per_sec))};
    };
    // A bare integer counts milliseconds.
    if (tag_ == VTag::Int) return span(i_, 1000);
    if (tag_ == VTag::Pair) {
        // In a pair the unit comes first and the amount second.
        const VVal& unit_v = pair_box().a;
        std::string unit;
        switch (unit_v.tag()) {
            case VTag::None: break;
            case VTag::Sym: unit = unit_v.sym_text(); break;
            case VTag::Str: unit = unit_v.str(); break;
            default: unit = unit_v.s_raw(); break;
        }
        // The amount goes through i(), so a fraction is lost and text that is no integer gives 0,
        // which is an empty span and not an error.
        const int64_t amount = pair_box().b.i();
        // Units must match exactly, in lower case and without spaces; any other one falls through
        // to the error below.
        if (unit == "s") return span(amount, 1);
        if (unit == "ms") return span(amount, 1000);
        if (unit == "us") return span(amount, 1000000);
        if (unit == "ns") return span(amount, 1000000000);
    }
    // Values that are neither an integer nor a pair also end here, so a float is refused even
    // though it could be converted to an integer.
    return std::unexpected(err_msg("Bad duration: " + s()));
}

}  // namespace qorla
