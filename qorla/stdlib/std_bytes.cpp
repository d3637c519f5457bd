// Byte strings and the conversions between texts, byte strings and vectors of numbers.
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "qorla/core/iter.h"
#include "qorla/core/value_limit.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// Converts between script texts, byte strings, vectors of integers and hex digits. The builtins
// read their arguments from the environment, build a new result and hand it back as a value, so
// nothing is carried from one call to the next. Some insist on one argument type and return none
// for others, while the rest convert what they get to text or bytes first. The loops over text
// move forward by the length the decoder reports, so an index stays on the start of a character.
std::string_view chars_of(const Bytes& b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The one-byte form of a character code: itself below 256, else "?".
uint8_t one_byte(char32_t c) { return c < 256 ? static_cast<uint8_t>(c) : uint8_t{'?'}; }

// A byte string gives its own bytes; other values go through as_bytes, so the text "é" yields 195
// and 169.
Bytes bytes_arg(const VVal& v) { return v.is_byt() ? v.byt() : v.as_bytes(); }

// The mask lets a caller pass a whole byte to get its low digit: 0xAB gives 'B'.
char hex_digit(unsigned d) { return "0123456789ABCDEF"[d & 0xF]; }

// Returns -1 for a character that is no hex digit, which bytes_from_hex takes as "skip".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

VResult str_from_utf8_lossy(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (!v.is_byt()) return VVal();
    return VVal::new_str(zv::utf8::to_valid_lossy(chars_of(v.byt())));
}

// Checks the whole byte string before copying it unchanged; the first ill-formed sequence ends the
// check with an error value.
VResult str_from_utf8(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (!v.is_byt()) return VVal();
    const std::string_view text = chars_of(v.byt());
    for (size_t i = 0; i < text.size();) {
        const zv::utf8::Decoded d = zv::utf8::decode(text, i);
        if (d.valid) {
            i += d.len;
            continue;
        }
        // Zero means the bytes ended inside a sequence: C3 alone is incomplete, while C3 followed
        // by "(" is one invalid byte.
        const size_t bad = zv::utf8::ill_formed_len(text, i);
        const std::string what =
            bad == 0 ? "incomplete utf-8 byte sequence from index " + std::to_string(i)
                     : "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
                           std::to_string(i);
        return env.new_err("str:from_utf8 decoding error: " + what);
    }
    return VVal::new_str(text);
}

VResult str_from_latin1(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (!v.is_byt()) return VVal();
    std::string out;
    out.reserve(v.byt().size());
    // Each byte is taken as the character code of the same number, so E9 becomes "é", which takes
    // two bytes in the result.
    for (uint8_t b : v.byt()) zv::utf8::append(out, b);
    return VVal::new_str(std::move(out));
}

VResult str_to_char_vec(Env& env, size_t) {
    const std::string s = env.arg(0).s_raw();
    const size_t n = zv::utf8::count(s);
    // Checked before reserve, so an oversized vector is refused before its memory is requested.
    check_value_size(n * sizeof(VVal));
    std::vector<VVal> out;
    out.reserve(n);
    for (size_t i = 0; i < s.size();) {
        const zv::utf8::Decoded d = zv::utf8::decode(s, i);
        out.push_back(VVal::new_int(d.cp));
        i += d.len;
    }
    return VVal::new_lst(std::move(out));
}

VResult str_from_char_vec(Env& env, size_t) {
    std::string out;
    env.arg(0).with_iter([&](ValueIter& it) {
        while (auto item = it.next()) {
            // Only the low 32 bits count: 4294967393 is 2^32 + 97 and gives "a".
            const auto code = static_cast<char32_t>(static_cast<uint32_t>(item->value.i()));
            // Surrogates and codes above 0x10FFFF have no UTF-8 form; 55296 is 0xD800 and becomes
            // "?".
            if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                out += '?';
            } else {
                zv::utf8::append(out, code);
            }
        }
    });
    return VVal::new_str(std::move(out));
}

VResult str_to_bytes_latin1(Env& env, size_t) {
    const std::string s = env.arg(0).s_raw();
    Bytes out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const zv::utf8::Decoded d = zv::utf8::decode(s, i);
        out.push_back(one_byte(d.cp));
        i += d.len;
    }
    return VVal::new_byt(std::move(out));
}

VResult str_to_bytes(Env& env, size_t) { return VVal::new_byt(env.arg(0).as_bytes()); }

VResult bytes_find(Env& env, size_t) {
    // The script names the pattern first and the searched bytes second, so the two are swapped
    // here. A negative start turns into a huge unsigned offset, past the end of the data.
    return VVal::find(env.arg(1), env.arg(0), static_cast<uint64_t>(env.arg(2).i()), true);
}

VResult bytes_replace(Env& env, size_t) {
    return VVal::bytes_replace(env.arg(0), env.arg(1), env.arg(2));
}

VResult bytes_from_vec(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (!v.is_vec()) return VVal();
    const std::vector<VVal> elems = v.lst_box().v;
    Bytes out;
    out.reserve(elems.size());
    // Keeps the low eight bits: 256 becomes 0 and -1 becomes 255.
    for (const VVal& e : elems) out.push_back(static_cast<uint8_t>(e.i() & 0xFF));
    return VVal::new_byt(std::move(out));
}

VResult bytes_to_vec(Env& env, size_t) {
    const Bytes b = bytes_arg(env.arg(0));
    std::vector<VVal> out;
    out.reserve(b.size());
    for (uint8_t x : b) out.push_back(VVal::new_int(x));
    return VVal::new_lst(std::move(out));
}

VResult bytes_from_hex(Env& env, size_t) {
    // Bytes of multi-byte characters are never hex digits, so the text is read byte by byte.
    const std::string s = env.arg(0).s_raw();
    Bytes out;
    // The first digit of a pair waits here, -1 meaning none. A digit left without a partner is
    // dropped, so "abc" gives the single byte AB.
    int high = -1;
    for (char c : s) {
        const int d = hex_value(c);
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    return VVal::new_byt(std::move(out));
}

VResult bytes_to_hex(Env& env, size_t argc) {
    const VVal v = env.arg(0);
    if (!v.is_byt()) return VVal();
    const Bytes& b = v.byt();
    std::string out;
    if (argc < 2) {
        check_value_size(b.size() * 2);
        out.reserve(b.size() * 2);
        for (uint8_t x : b) {
            out += hex_digit(x >> 4);
            out += hex_digit(x);
        }
        return VVal::new_str(std::move(out));
    }
    // Groups count digits, not bytes.
    const int64_t group = env.arg(1).i();
    const VVal sep_arg = env.arg(2);
    const std::string sep = sep_arg.is_none() ? std::string(" ") : sep_arg.s_raw();
    int64_t count = 0;
    auto digit = [&](unsigned d) {
        // The separator goes in before a digit that would overfill the group, so none trails at
        // the end: 01AB in groups of 3 with "-" is "01A-B". A group of 0 or less is already full
        // at the first digit, which puts a separator in front.
        if (count >= group) {
            // The final length depends on the group and the separator, so the limit is checked as
            // the text grows; the 1 is the digit that follows.
            check_value_size(out.size() + sep.size() + 1);
            out += sep;
            count = 0;
        }
        out += hex_digit(d);
        ++count;
    };
    for (uint8_t x : b) {
        digit(x >> 4);
        digit(x);
    }
    return VVal::new_str(std::move(out));
}

}  // namespace qorla::stdlib
