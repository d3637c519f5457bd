// Printing values in literal syntax, with cycle labels.
#include "qorla/core/io.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/float_text.h"
#include "common/utf8.h"
#include "qorla/core/fnv1a.h"
#include "qorla/core/unicode.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"

namespace qorla {

size_t IdHash::operator()(int64_t id) const {
    // The ids are payload addresses or 0, and the hash mixes their bits before they pick a bucket.
    return static_cast<size_t>(fnv1a_u64(static_cast<uint64_t>(id)));
}

// Writes digits without an exponent: 1e21 becomes a one with 21 zeros and 1e-7 becomes 0.0000001.
void append_float_text(std::string& out, double v) { zv::append_float_positional(out, v); }

static const char kHex[] = "0123456789ABCDEF";

// Both quote characters are escaped whichever one surrounds the text, so the same routine serves
// character, string and byte literals.
void format_escape_char(std::string& out, char32_t c, bool byte_mode) {
    switch (c) {
        case 0: out += "\\0"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '"': out += "\\\""; return;
        case '\'': out += "\\'"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    // Byte mode also escapes codes above 127, since such a byte alone is not readable text; in
    // character mode those codes go on to the branches below.
    if (c < 32 || c == 127 || (byte_mode && c > 127)) {
        out += "\\x";
        // The high half comes first: 27 gives 1 and then B, so escape prints as \x1B.
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
    } else if (!byte_mode && c >= 0x80 && c <= 0x9F) {
        fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else {
        zv::utf8::append(out, c);
    }
}

std::string format_escape_char(char32_t c, bool byte_mode) {
    std::string s;
    format_escape_char(s, c, byte_mode);
    return s;
}

static void append_quoted(std::string& out, std::string_view text, bool byte_mode) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
        // The text is decoded even in byte mode, so the two bytes C2 85 form one code and give a
        // single \x85. Raw bytes take append_byt_body instead, where C3 A9 gives two escapes.
        const auto d = zv::utf8::decode(text, i);
        format_escape_char(out, d.cp, byte_mode);
        i += d.len;
    }
    out += '"';
}

std::string format_vval_str(std::string_view text, bool byte_mode) {
    std::string s;
    append_quoted(s, text, byte_mode);
    return s;
}

static void append_byt_body(std::string& out, const Bytes& bytes) {
    out += '"';
    for (uint8_t b : bytes) format_escape_char(out, b, true);
    out += '"';
}

std::string format_vval_byt(const Bytes& bytes) {
    std::string s;
    append_byt_body(s, bytes);
    return s;
}

// First of two passes. It records the id of each payload it meets and numbers those met again, so
// that append_s_cy knows at the first occurrence whether a label is needed. Values without an id
// are still searched for nested ones.
void CycleCheck::touch_walk(const VVal& v) {
    if (auto id = v.ref_id()) {
        // A new id starts at 0, meaning met once and needing no label.
        auto [it, inserted] = labels.try_emplace(*id, 0);
        if (!inserted) {
            // The number is given at the second meeting; a third finds it set and leaves it.
            // Numbers therefore follow the order of repeats, not of first sight.
            if (it->second == 0) it->second = next_label++;
            // The payload's content was entered at the first meeting, so stopping here avoids
            // double work and ends the walk on a cycle.
            return;
        }
    }
    switch (v.tag()) {
        case VTag::Err: touch_walk(v.err_box().v); break;
        case VTag::Pair:
            touch_walk(v.pair_box().a);
            touch_walk(v.pair_box().b);
            break;
        case VTag::Opt:
            if (v.opt_box()) touch_walk(v.opt_box()->v);
            break;
        case VTag::Lst:
            for (const VVal& e : v.lst_box().v) touch_walk(e);
            break;
        case VTag::Map:
            // Keys are not walked because they print as plain text. Entries come in table order
            // while printing sorts them, so numbers handed out inside a map need not rise in the
            // text.
            for (const auto& [k, e] : v.map_box().m) touch_walk(e);
            break;
        case VTag::Fun:
            for (const VVal& e : v.fun().upvalues) touch_walk(e);
            break;
        case VTag::DropFun:
            // The upvalues are walked directly and the wrapped function's own id is not entered,
            // so a function met only in this way gets no label.
            if (v.drop_fun_box().fun.is_fun()) {
                for (const VVal& e : v.drop_fun_box().fun.fun().upvalues) touch_walk(e);
            }
            break;
        case VTag::Ref:
        // Strong, hidden and weak handles report the same id, so a cell reached through two
        // different kinds still counts as repeated.
        case VTag::HRef: touch_walk(v.ref_box().v); break;
        case VTag::WWRef:
            if (v.weak_alive()) touch_walk(v.ref_box().v);
            break;
        default: break;
    }
}

// Decides whether a symbol can follow the colon without quotes. The empty symbol passes, as the
// loop never runs, and prints as a lone colon.
static bool sym_is_bare(std::string_view t) {
    for (size_t i = 0; i < t.size();) {
        const auto d = zv::utf8::decode(t, i);
        i += d.len;
        const char32_t c = d.cp;
        if (c == '&' || c == '+' || c == '-' || c == '@' || c == '_') continue;
        // An invalid sequence is rejected whatever code the decoder reports for it.
        if (!d.valid || !is_alphanumeric(c)) return false;
    }
    return true;
}

// Looks at code points and not bytes, so a no-break space, two bytes long in UTF-8, counts as
// well.
static bool has_white_space(std::string_view t) {
    for (size_t i = 0; i < t.size();) {
        const auto d = zv::utf8::decode(t, i);
        if (zv::utf8::is_white_space(d.cp)) return true;
        i += d.len;
    }
    return false;
}

static void append_opt_limit(std::string& out, const ArgLimit& l) {
    if (l) {
        out += std::to_string(*l);
    } else {
        out += "any";
    }
}

// Second pass, guided by the sign of each label: 0 was met once, a positive number is repeated but
// not yet printed, a negative one is already in the text. A list holding 1 and itself gets label 1
// and prints as $<1=>$[1,$<1>].
void VVal::append_s_cy(std::string& out, CycleCheck& check) const {
    // Symbols print in full each time. touch_walk still numbers a repeated symbol, so a label can
    // be missing from the text: a list with a symbol twice and then a list twice shows only $<2>.
    if (tag_ != VTag::Sym && !check.labels.empty()) {
        if (auto id = ref_id()) {
            auto it = check.labels.find(*id);
            if (it != check.labels.end()) {
                if (it->second > 0) {
                    fmt::format_to(std::back_inserter(out), "$<{}=>", it->second);
                    // The sign must flip before the content is written. The nested occurrence then
                    // finds a negative label and stops; otherwise a cycle would recurse without
                    // end.
                    it->second = -it->second;
                } else if (it->second < 0) {
                    fmt::format_to(std::back_inserter(out), "$<{}>", -it->second);
                    return;
                }
            }
        }
    }
    switch (tag_) {
        case VTag::None: out += "$n"; break;
        case VTag::Err: {
            const ErrBox& e = err_box();
            out += "$e ";
            e.v.append_s_cy(out, check);
            if (e.pos.line() != 0) {
                out += " [@ ";
                e.pos.append_to(out);
                out += ']';
            }
            break;
        }
        case VTag::Bol: out += bol() ? "$true" : "$false"; break;
        case VTag::Sym: {
            const std::string& t = sym_text();
            out += ':';
            if (sym_is_bare(t)) {
                out += t;
            } else {
                // The text goes between the quotes as it stands, without the escapes that strings
                // get.
                out += '"';
                out += t;
                out += '"';
            }
            break;
        }
        case VTag::Chr: {
            const VValChr ch = chr();
            if (ch.kind == VValChr::Byte) {
                out += "$b'";
                format_escape_char(out, ch.code, true);
            } else {
                out += '\'';
                format_escape_char(out, ch.code, false);
            }
            out += '\'';
            break;
        }
        case VTag::Str: append_quoted(out, str(), false); break;
        case VTag::Byt:
            out += "$b";
            append_byt_body(out, byt());
            break;
        case VTag::Int: out += std::to_string(i_); break;
        case VTag::Flt: append_float_text(out, f_); break;
        case VTag::Syn:
            out += "$%:";
            out += syntax_name(syn_kind());
            break;
        case VTag::Pair:
            out += "$p(";
            pair_box().a.append_s_cy(out, check);
            out += ',';
            pair_box().b.append_s_cy(out, check);
            out += ')';
            break;
        case VTag::Opt:
            if (!opt_box()) {
                out += "$o()";
            } else {
                out += "$o(";
                opt_box()->v.append_s_cy(out, check);
                out += ')';
            }
            break;
        case VTag::Iter: out += "$iter(&)"; break;
        case VTag::Lst: {
            out += "$[";
            bool first = true;
            for (const VVal& e : lst_box().v) {
                if (!first) out += ',';
                first = false;
                e.append_s_cy(out, check);
            }
            out += ']';
            break;
        }
        case VTag::Map: {
            // Sorting pointers leaves the map untouched and copies no entries. The sort makes the
            // text independent of table order, and with it which occurrence carries a label's
            // definition.
            std::vector<const VValMap::Entry*> entries;
            entries.reserve(map_box().m.size());
            for (const auto& e : map_box().m) entries.push_back(&e);
            std::sort(entries.begin(), entries.end(),
                      [](auto* a, auto* b) { return a->first.view() < b->first.view(); });
            out += "${";
            bool first = true;
            for (const auto* e : entries) {
                if (!first) out += ',';
                first = false;
                const std::string& k = e->first.deref();
                // White space alone decides about quotes, so a key such as e,f=g is written bare.
                if (has_white_space(k)) {
                    out += '"';
                    out += k;
                    out += '"';
                } else {
                    out += k;
                }
                out += '=';
                e->second.append_s_cy(out, check);
            }
            out += '}';
            break;
        }
        case VTag::Fun: {
            const VValFun& f = fun();
            // Functions made without source have no position and show a fixed placeholder in its
            // place.
            if (f.syn_pos) {
                out += "&F{@";
                f.syn_pos->append_to(out);
                out += ",amin=";
            } else {
                out += "&F{@[0,0:?()],amin=";
            }
            append_opt_limit(out, f.min_args);
            out += ",amax=";
            append_opt_limit(out, f.max_args);
            out += ",locals=";
            out += std::to_string(f.local_size);
            out += ",upvalues=$[";
            bool first = true;
            for (const VVal& u : f.upvalues) {
                if (!first) out += ',';
                first = false;
                u.append_s_cy(out, check);
            }
            out += "]}";
            break;
        }
        case VTag::DropFun:
            out += "std:to_drop[";
            drop_fun_box().fun.append_s_cy(out, check);
            out += ']';
            break;
        case VTag::FVec: {
            const FVecData& v = fvec();
            out += "$f(";
            for (int i = 0; i < v.dims(); ++i) {
                if (i) out += ',';
                append_float_text(out, v.comp(i));
            }
            out += ')';
            break;
        }
        case VTag::IVec: {
            const IVecData& v = ivec();
            out += "$i(";
            for (int i = 0; i < v.dims(); ++i) {
                if (i) out += ',';
                out += std::to_string(v.comp(i));
            }
            out += ')';
            break;
        }
        case VTag::Ref:
            out += "$&&";
            ref_box().v.append_s_cy(out, check);
            break;
        case VTag::HRef:
            out += "$&";
            ref_box().v.append_s_cy(out, check);
            break;
        case VTag::WWRef:
            // A dead weak reference looks just like none. It also has no id, so no label can come
            // before it.
            if (weak_alive()) {
                out += "$w&";
                ref_box().v.append_s_cy(out, check);
            } else {
                out += "$n";
            }
            break;
        // The host object writes its own text and does not receive the label table, so sharing
        // inside it is not tracked.
        case VTag::Usr: out += usr().s(); break;
    }
}

// Expects a check already filled by touch_walk on the same value; an empty one gives text without
// labels. Printing flips the signs, so a check used a second time yields back references where
// definitions were.
std::string VVal::s_cy(CycleCheck& check) const {
    std::string out;
    append_s_cy(out, check);
    return out;
}

std::string VVal::s() const {
    // A fresh check for each call keeps flipped labels from leaking into the next text.
    CycleCheck check;
    check.touch_walk(*this);
    return s_cy(check);
}

// Keeps no label table, so a shared payload is written out at each place it occurs. The value must
// not hold a cycle of strong handles, because nothing here would stop the recursion.
std::string VVal::debug() const {
    switch (tag_) {
        case VTag::None: return "None";
        case VTag::Err: return "Err(" + err_box().v.debug() + ")";
        case VTag::Bol: return bol() ? "Bol(true)" : "Bol(false)";
        case VTag::Sym: return "Sym(" + sym().debug() + ")";
        case VTag::Chr: return "Chr(" + chr().debug() + ")";
        case VTag::Str: return "Str(" + format_vval_str(str(), false) + ")";
        case VTag::Byt: return "Byt(" + format_vval_byt(byt()) + ")";
        case VTag::Int: return "Int(" + std::to_string(i_) + ")";
        case VTag::Flt: return "Flt(" + debug_float_text(f_) + ")";
        case VTag::Syn: return "Syn(" + std::string(syntax_name(syn_kind())) + ")";
        case VTag::Pair:
            return "Pair((" + pair_box().a.debug() + ", " + pair_box().b.debug() + "))";
        case VTag::Opt: return opt_box() ? "Opt(Some(" + opt_box()->v.debug() + "))" : "Opt(None)";
        case VTag::Iter: return "Iter(&ValueIter)";
        case VTag::Lst: {
            std::string out = "Lst([";
            bool first = true;
            for (const VVal& e : lst_box().v) {
                if (!first) out += ", ";
                first = false;
                out += e.debug();
            }
            return out + "])";
        }
        case VTag::Map: {
            std::string out = "Map({";
            bool first = true;
            // Entries appear in table order, unlike the sorted keys of the literal form.
            for (const auto& [k, e] : map_box().m) {
                if (!first) out += ", ";
                first = false;
                out += k.debug() + ": " + e.debug();
            }
            return out + "})";
        }
        case VTag::Fun: return "Fun(&VValFun)";
        case VTag::DropFun: return "DropFun(" + drop_fun_box().fun.debug() + ")";
        case VTag::FVec: return "FVec(" + nvec_debug(fvec()) + ")";
        case VTag::IVec: return "IVec(" + nvec_debug(ivec()) + ")";
        case VTag::Ref: return "Ref(" + ref_box().v.debug() + ")";
        case VTag::HRef: return "HRef(" + ref_box().v.debug() + ")";
        // The content is not followed, so a cycle closed by a weak reference ends here. Live and
        // dead ones give the same text.
        case VTag::WWRef: return "WWRef((Weak))";
        case VTag::Usr: return "Usr(" + usr().s() + ")";
    }
    return "None";
}

// Variables held in a slot show their index, while globals and constants show the debug form of
// the value they carry.
std::string VarPos::to_string() const {
    switch (kind) {
        case Kind::NoPos: return "NoPos";
        case Kind::UpValue: return fmt::format("UpValue({})", idx);
        case Kind::Local: return fmt::format("Local({})", idx);
        case Kind::Global: return "Global(" + val.debug() + ")";
        case Kind::Const: return "Const(" + val.debug() + ")";
    }
    return "NoPos";
}

// Joins the arguments with blanks and returns the last one, so a print can stand inside an
// expression. The environment must have its writer set, as it is dereferenced unchecked.
VVal print_value(Env& env, size_t argc, bool raw) {
    StdWriter& w = *env.stdio.write;
    if (argc == 0) {
        // Without arguments there is no last value to return, so this case is settled first; that
        // also keeps argc - 1 below from wrapping around.
        w.write("\n");
        return VVal();
    }
    std::string out;
    for (size_t i = 0; i < argc; ++i) {
        if (i > 0) out += ' ';
        const VVal a = env.arg(i);
        out += raw ? a.s_raw() : a.s();
    }
    out += '\n';
    // The line is gathered first and handed to the writer in one call.
    w.write(out);
    return env.arg(argc - 1);
}

VVal debug_print_value(Env& env, size_t argc, std::string_view prefix) {
    StdWriter& w = *env.stdio.write;
    std::string out(prefix);
    out += " DEBUG: ";
    if (argc == 0) {
        out += '\n';
        w.write(out);
        return VVal();
    }
    bool raw_next = false;
    for (size_t i = 0; i < argc; ++i) {
        const VVal a = env.arg(i);
        const bool last = i + 1 == argc;
        // A lone backslash symbol is a marker: it prints nothing and makes the next argument
        // appear as raw text without its type name. Testing raw_next first lets a second marker be
        // printed itself.
        if (!raw_next && a.is_sym() && a.sym_text() == "\\") {
            raw_next = true;
            continue;
        }
        if (raw_next) {
            // A marker sits just before this argument and wrote nothing, so at index 1 this is the
            // first text and needs no blank. With 1, the marker and x, index 2 gets one, giving
            // "1(integer) x".
            if (i > 1) out += ' ';
            out += a.s_raw();
            raw_next = false;
        } else {
            if (i > 0) out += ' ';
            out += a.s();
            out += '(';
            out += a.type_name();
            out += ')';
        }
        // The newline follows the last argument that is written; a marker in the last place has
        // already left through continue.
        if (last) out += '\n';
    }
    w.write(out);
    // Returns the last argument as passed, even when it is a marker.
    return env.arg(argc - 1);
}

}  // namespace qorla
