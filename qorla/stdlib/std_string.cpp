// Text helpers: lengths, case, trimming, search, padding, concatenation, replacing, joining and
// edit distance. Every argument is read through its raw text, so any kind works.
#include <memory>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "qorla/core/icu.h"
#include "qorla/core/value_limit.h"
#include "qorla/runtime/util.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// Padding stops short of this many bytes: a huge length is an error, never an abort.
constexpr size_t kMaxPadBytes = kMaxValueBytes;

// Picks the ICU function inside map_case, so lower and upper case share the buffer and error
// handling there.
enum class Case { Lower, Upper };

// Full default (root locale) case mapping of UTF-8 text; ICU handles the special cases (ß to
// SS, the final sigma).
std::string map_case(std::string_view text, Case c) {
    const IcuFunctions& f = icu();
    UErrorCode err = U_ZERO_ERROR;
    // The ICU close function is the deleter, so the case map is released on each return path
    // below.
    std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(f.casemap_open("", 0, &err),
                                                       f.casemap_close);
    if (U_FAILURE(err)) return std::string(text);
    auto run = [&](std::string& out) {
        // ICU functions return at once when handed a failed code, so the overflow left by the
        // first run has to be cleared before the second.
        err = U_ZERO_ERROR;
        const auto len = static_cast<int32_t>(text.size());
        const auto cap = static_cast<int32_t>(out.size());
        return c == Case::Lower
                   ? f.casemap_utf8_to_lower(map.get(), out.data(), cap, text.data(), len, &err)
                   : f.casemap_utf8_to_upper(map.get(), out.data(), cap, text.data(), len, &err);
    };
    // A first guess with room for some growth. "straße" is 7 bytes and gets 7 + 3 + 4 = 14. Ten
    // "ΐ" are 20 bytes and get 34, but their upper case needs 60, so they take the second run.
    std::string out(text.size() + text.size() / 2 + 4, '\0');
    int32_t n = run(out);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the full length it needs, so one more run with exactly that size
        // is enough.
        out.assign(static_cast<size_t>(n), '\0');
        n = run(out);
    }
    // An exactly filled buffer leaves no room for a final NUL. ICU reports that as a warning,
    // which U_FAILURE lets through. On a real failure the text comes back unmapped.
    if (U_FAILURE(err)) return std::string(text);
    out.resize(static_cast<size_t>(n));
    return out;
}

VResult case_of_str(Env& env, Case c) { return VVal::new_str(map_case(env.arg(0).s_raw(), c)); }

// The first character of the character's full case mapping.
VResult case_of_char(Env& env, Case c) {
    std::string one;
    zv::utf8::append(one, env.arg(0).c());
    const std::string mapped = map_case(one, c);
    // Decoding needs at least one byte, so an empty mapping becomes the replacement character.
    if (mapped.empty()) return VVal::new_char(U'\uFFFD');
    return VVal::new_char(zv::utf8::decode(mapped, 0).cp);
}

// Bit flags: Start | End is 3 and passes both tests in trimmed, which is why that parameter is an
// int.
enum Ends { Start = 1, End = 2 };

// One forward scan finds both ends, and the flags then choose which to use. For "  x  " from is 2
// and to is 3, so trimming just the end keeps bytes 0 to 3, "  x".
VResult trimmed(Env& env, int ends) {
    const std::string s = env.arg(0).s_raw();
    size_t from = 0;
    size_t to = 0;  // end of the last non-white character
    bool seen = false;
    for (size_t pos = 0; pos < s.size();) {
        const zv::utf8::Decoded d = zv::utf8::decode(s, pos);
        if (!zv::utf8::is_white_space(d.cp)) {
            if (!seen) from = pos;
            seen = true;
            to = pos + d.len;
        }
        // Stepping by the decoded length keeps pos on character boundaries, so the cuts never
        // split a character.
        pos += d.len;
    }
    // All white: nothing is left whichever end is trimmed.
    if (!seen) return VVal::new_str(std::string());
    const size_t b = (ends & Start) ? from : 0;
    const size_t e = (ends & End) ? to : s.size();
    return VVal::new_str(s.substr(b, e - b));
}

// Byte offsets of the character boundaries of s, the end included.
std::vector<size_t> boundaries(std::string_view s) {
    // A text of n characters gives n + 1 offsets: "äö" gives 0, 2, 4 and an empty text gives just
    // 0.
    std::vector<size_t> out;
    for (size_t pos = 0; pos < s.size(); pos += zv::utf8::decode(s, pos).len) out.push_back(pos);
    out.push_back(s.size());
    return out;
}

// Takes the length, the pad text and the text, in that order. Lengths are compared in characters,
// while the size limit is checked in bytes.
VResult padded(Env& env, bool at_start) {
    const int64_t target_i = env.arg(0).i();
    const std::string pad = env.arg(1).s_raw();
    std::string s = env.arg(2).s_raw();
    // A negative length is no length to fill up to.
    if (target_i < 0 || pad.empty()) return VVal::new_str(std::move(s));
    const auto target = static_cast<uint64_t>(target_i);
    const uint64_t n = zv::utf8::count(s);
    if (n >= target) return VVal::new_str(std::move(s));
    // With length 6, pad "abc" and text "x", 5 characters are missing: one whole pad and a rest of
    // 2. The start gets "bc" + "abc", the end gets "abc" + "ab". The pad is not empty here, so p
    // is at least 1 and the divisions are valid.
    const std::vector<size_t> pb = boundaries(pad);
    const uint64_t p = pb.size() - 1;
    const uint64_t missing = target - n;
    const uint64_t whole = missing / p;
    const uint64_t rest = missing % p;
    // The part added from the pad text: its last characters at the start, its first at the end.
    const std::string_view part = at_start ? std::string_view(pad).substr(pb[p - rest])
                                           : std::string_view(pad).substr(0, pb[rest]);
    const uint64_t budget = s.size() < kMaxPadBytes ? kMaxPadBytes - s.size() : 0;
    // The division comes first so that the product after it cannot overflow: once whole is at most
    // budget / pad.size(), whole * pad.size() is at most budget.
    if (whole > budget / pad.size() || whole * pad.size() + part.size() > budget) {
        return env.new_err("str:pad: a length of " + std::to_string(target) +
                           " would need more than " + std::to_string(kMaxPadBytes) + " bytes");
    }
    std::string out;
    out.reserve(s.size() + whole * pad.size() + part.size());
    if (at_start) {
        // The partial pad goes on the outer side, so the whole pads sit directly against the text,
        // as they do at the end.
        out += part;
        for (uint64_t i = 0; i < whole; ++i) out += pad;
        out += s;
    } else {
        out += s;
        for (uint64_t i = 0; i < whole; ++i) out += pad;
        out += part;
    }
    return VVal::new_str(std::move(out));
}

// Replaces the first `count` non-overlapping occurrences of pat; an empty pattern occurs at
// every character boundary.
std::string replaced(const std::string& s, const std::string& pat, const std::string& repl,
                     uint64_t count) {
    std::string out;
    uint64_t done = 0;
    // Handled apart because a search for an empty pattern matches without moving forward, so the
    // loop below would stay at one place.
    if (pat.empty()) {
        const std::vector<size_t> b = boundaries(s);
        for (size_t i = 0; i < b.size(); ++i) {
            if (done < count) {
                check_value_size(out.size() + repl.size());
                out += repl;
                ++done;
            }
            // Each boundary but the last is followed by its character. Once count is used up, the
            // characters are still copied: "abc" with "-" and a count of 2 gives "-a-bc".
            if (i + 1 < b.size()) out.append(s, b[i], b[i + 1] - b[i]);
        }
        return out;
    }
    size_t from = 0;
    while (done < count) {
        // The search runs over s and not over out, so inserted text is never matched again:
        // replacing "x" by "xx" in "axb" ends at "axxb".
        const size_t at = s.find(pat, from);
        if (at == std::string::npos) break;
        // Checked before appending, so an oversized result is refused before the memory for it is
        // taken.
        check_value_size(out.size() + (at - from) + repl.size());
        out.append(s, from, at - from);
        out += repl;
        from = at + pat.size();
        ++done;
    }
    out.append(s, from);
    return out;
}

}  // namespace

VResult str_len(Env& env, size_t) {
    return VVal::new_int(static_cast<int64_t>(env.arg(0).s_len()));
}
VResult str_to_lowercase(Env& env, size_t) { return case_of_str(env, Case::Lower); }
VResult str_to_uppercase(Env& env, size_t) { return case_of_str(env, Case::Upper); }
VResult char_to_lowercase(Env& env, size_t) { return case_of_char(env, Case::Lower); }
VResult char_to_uppercase(Env& env, size_t) { return case_of_char(env, Case::Upper); }
VResult str_trim(Env& env, size_t) { return trimmed(env, Start | End); }
VResult str_trim_start(Env& env, size_t) { return trimmed(env, Start); }
VResult str_trim_end(Env& env, size_t) { return trimmed(env, End); }

VResult str_find(Env& env, size_t) {
    // Scripts pass the pattern first and the text second, so the two are swapped here. A negative
    // start turns into a huge unsigned offset, which lies past the end and finds nothing.
    return VVal::find(env.arg(1), env.arg(0), static_cast<uint64_t>(env.arg(2).i()), false);
}

VResult str_pad_start(Env& env, size_t) { return padded(env, true); }
VResult str_pad_end(Env& env, size_t) { return padded(env, false); }

// Takes any number of arguments and opens lists one level deep. A list inside a list is added as
// its printed text, such as "$[1,2]".
VResult str_cat(Env& env, size_t argc) {
    std::string out;
    // None's raw text is empty, so it adds nothing.
    auto add = [&](const VVal& v) {
        // A string is appended straight from its storage, which spares the temporary copy made for
        // other kinds.
        if (v.is_str()) {
            check_value_size(out.size() + v.str().size());
            out += v.str();
            return;
        }
        const std::string raw = v.s_raw();
        check_value_size(out.size() + raw.size());
        out += raw;
    };
    for (size_t i = 0; i < argc; ++i) {
        const VVal a = env.arg(i);
        if (a.is_vec()) {
            const std::vector<VVal> elems = a.lst_box().v;
            for (const VVal& e : elems) add(e);
        } else {
            add(a);
        }
    }
    return VVal::new_str(std::move(out));
}

VResult str_replace_n(Env& env, size_t) {
    // The arguments are pattern, replacement, count and text. A count of -1 becomes the largest
    // unsigned value and so replaces every occurrence.
    return VVal::new_str(replaced(env.arg(3).s_raw(), env.arg(0).s_raw(), env.arg(1).s_raw(),
                                  static_cast<uint64_t>(env.arg(2).i())));
}

VResult str_replace(Env& env, size_t) {
    return VVal::new_str(
        replaced(env.arg(2).s_raw(), env.arg(0).s_raw(), env.arg(1).s_raw(), UINT64_MAX));
}

VResult str_join(Env& env, size_t) {
    const VVal sep = env.arg(0);
    const VVal list = env.arg(1);
    if (!list.is_vec()) {
        // The message shows the printed form of the value, not its raw text, so a string appears
        // with its quotes.
        return env.new_err("str:join only works with lists as second argument, got '" + list.s() +
                           "'");
    }
    const std::vector<VVal> elems = list.lst_box().v;
    VVal out = VVal::new_str(std::string());
    for (size_t i = 0; i < elems.size(); ++i) {
        // The separator goes before each element but the first. An empty element keeps its
        // separator: 1, "x" and none joined by "," give "1,x,".
        if (i > 0) out.accum(sep);
        out.accum(elems[i]);
    }
    return out;
}

VResult str_edit_distance(Env& env, size_t) {
    // No distance comes back when the product of the two lengths is over kMaxEditCells, and the
    // script then gets an error value.
    const std::optional<size_t> d = edit_distance(env.arg(0).s_raw(), env.arg(1).s_raw());
    if (!d) {
        return env.new_err("str:edit_distance: the lengths of the texts multiply to more than " +
                           std::to_string(kMaxEditCells));
    }
    return VVal::new_int(static_cast<int64_t>(*d));
}

}  // namespace qorla::stdlib
