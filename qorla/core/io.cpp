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

namespace qorla {

// Turns values into text in two forms: the literal syntax of s, s_cy and s_prefix, and the tagged
// form of debug. The literal form takes two passes that share a CycleCheck. First touch_walk
// visits what the value contains and numbers the payloads it meets again; then print_until works
// off a queue of pending pieces, where print_step writes a label at the first printed place and a
// bare back reference afterwards. The walk has to come first, since printing only looks labels up.
// The escape helpers serve both forms.
size_t IdHash::operator()(int64_t id) const {
    return static_cast<size_t>(fnv1a_u64(static_cast<uint64_t>(id)));
}

void append_float_text(std::string& out, double v) { zv::append_float_positional(out, v); }

static const char kHex[] = "0123456789ABCDEF";

// Appends c as it stands inside a quoted literal. Both quote signs are escaped whatever the
// surrounding quotes are, so one routine fits strings and characters. The named escapes are taken
// first, which is why tab and newline do not reach the \x branch.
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
    // Control codes take two hex digits: 27 has the high digit 27 >> 4 = 1 and the low digit 11,
    // giving \x1B. In byte mode everything above 127 goes this way too, so 200 becomes \xC8
    // instead of a two-byte UTF-8 character.
    if (c < 32 || c == 127 || (byte_mode && c > 127)) {
        out += "\\x";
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

// Steps by the decoded length, so a multi-byte character reaches the escaper as one code point;
// going byte by byte would escape its parts separately.
static void append_quoted(std::string& out, std::string_view text, bool byte_mode) {
    out += '"';
    for (size_t i = 0; i < text.size();) {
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

// The "$b" in front is left to the caller: print_step adds it, debug does not. Bytes are escaped
// one at a time in byte mode, so the output is pure ASCII.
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

namespace {

// A payload that only one handle holds (no other strong and no weak one) can be reached only once
// by a walk that does not pass the same handle twice, so it never needs a label and is not
// entered: a large value without sharing then leaves the identity map nearly empty.
bool held_once(const VVal& v) {
    // Tags outside the list give false and are recorded whenever they have an identity. Weak
    // references depend on this: their cell may also be reached through a strong handle, and its
    // weak count makes a Ref or HRef to it fail the test as well, so both meet under one id.
    switch (v.tag()) {
        case VTag::Opt:
            if (!v.opt_box()) return false;  // every empty optional is the one payload 0
            [[fallthrough]];
        case VTag::Err:
        case VTag::Str:
        case VTag::Byt:
        case VTag::Pair:
        case VTag::Iter:
        case VTag::Lst:
        case VTag::Map:
        case VTag::Fun:
        case VTag::DropFun:
        case VTag::Ref:
        case VTag::HRef: return v.head()->strong == 1 && v.head()->weak == 0;
        default: return false;
    }
}

// The walk of touch_walk, with an explicit stack instead of recursion: a value may nest deeper
// than the native stack reaches. Contained values are pushed last first, so they are visited in
// order. With `skip_held_once`, payloads held once are not entered; a drop function's upvalues are
// walked without entering its function, so the same handles may be passed twice there, and the
// walk gives up (false) when it meets one.
bool walk(CycleCheck& check, const VVal& root, bool skip_held_once) {
    // Holds addresses of values inside the root, so nothing may change the root while the walk
    // runs.
    std::vector<const VVal*> todo{&root};
    // value_of must return a reference into the container, because its address is kept. Only the
    // part pushed here is reversed; what was already waiting below stays in place.
    auto push_all = [&](const auto& items, auto value_of) {
        const size_t from = todo.size();
        for (const auto& e : items) todo.push_back(&value_of(e));
        std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(from), todo.end());
    };
    // The written return type is needed: without it the lambda would return a copy, whose address
    // cannot be taken.
    auto self = [](const VVal& e) -> const VVal& { return e; };
    while (!todo.empty()) {
        const VVal& v = *todo.back();
        todo.pop_back();
        if (auto id = v.ref_id(); id && !(skip_held_once && held_once(v))) {
            // A new entry starts at 0, meaning seen once. Meeting the id again gives it the next
            // number, and later meetings keep that number. A list that contains itself is entered
            // as 0, is met again as its own element, gets 1 and is not entered a second time,
            // which ends the walk of the cycle.
            auto [label, inserted] = check.labels.try_emplace(*id);
            if (!inserted) {
                if (*label == 0) *label = check.next_label++;
                continue;
            }
        }
        switch (v.tag()) {
            case VTag::Err: todo.push_back(&v.err_box().v); break;
            case VTag::Pair:
                todo.push_back(&v.pair_box().b);
                todo.push_back(&v.pair_box().a);
                break;
            case VTag::Opt:
                if (v.opt_box()) todo.push_back(&v.opt_box()->v);
                break;
            case VTag::Lst: push_all(v.lst_box().v, self); break;
            case VTag::Map:
                // The map's own order is used here while print_step sorts by key, so label numbers
                // may appear out of sequence in the text. The label still opens at the first
                // printed place, because print_step decides that, not the walk.
                push_all(v.map_box().m, [](const auto& e) -> const VVal& { return e.second; });
                break;
            case VTag::Fun: push_all(v.fun().upvalues, self); break;
            case VTag::DropFun:
                if (v.drop_fun_box().fun.is_fun()) {
                    if (skip_held_once) return false;
                    push_all(v.drop_fun_box().fun.fun().upvalues, self);
                }
                break;
            case VTag::Ref:
            case VTag::HRef: todo.push_back(&v.ref_box().v); break;
            case VTag::WWRef:
                if (v.weak_alive()) todo.push_back(&v.ref_box().v);
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace

// Prepares the check for one root. Labels of an earlier root are thrown away, so a check serves
// one root at a time.
void CycleCheck::touch_walk(const VVal& root) {
    // The quick walk needs a fresh check to start over from when it gives up.
    if (labels.empty() && next_label == 1 && walk(*this, root, true)) return;
    // A quick walk that gave up leaves entries behind; if kept, they would make the full walk take
    // first visits for repeats and skip the contents.
    labels = IdLabels();
    next_label = 1;
    walk(*this, root, false);
}

// Accepts letters, digits and the five signs listed; bytes that do not decode make the symbol
// quoted. An empty text passes, so such a symbol prints as a lone colon.
static bool sym_is_bare(std::string_view t) {
    for (size_t i = 0; i < t.size();) {
        const auto d = zv::utf8::decode(t, i);
        i += d.len;
        const char32_t c = d.cp;
        if (c == '&' || c == '+' || c == '-' || c == '@' || c == '_') continue;
        if (!d.valid || !is_alphanumeric(c)) return false;
    }
    return true;
}

// The quoting rule for map keys, looser than the one for symbols: a!b stays bare as a key but is
// quoted as a symbol.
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

namespace {

// One piece of pending output: a value to print, a fixed text, or the position part of an error
// (whose value has been printed before it).
struct PrintStep {
    // Set for a value and for an error position; null means the step is a text. It points into the
    // value being printed, which must outlive the queue.
    const VVal* v = nullptr;
    std::string_view text;
    bool err_pos = false;
};

// Pending output, last piece on top. Printing works through it instead of recursing, so that a
// value nested deeper than the native stack reaches still prints.
class PrintQueue {
public:
    void value(const VVal& v) { steps_.push_back({&v, {}, false}); }
    void text(std::string_view t) { steps_.push_back({nullptr, t, false}); }
    void err_pos(const VVal& e) { steps_.push_back({&e, {}, true}); }
    // The values in order, separated by commas, followed by `close`.
    template <class It, class ValueOf>
    void list(It first, It last, std::string_view close, ValueOf&& value_of) {
        // The closing text goes in first and lies beneath the items. For a and b the stack holds ]
        // a , b and reversing all above the bracket gives ] b , a so that popping yields a,b]. An
        // empty range leaves just the closing text.
        text(close);
        const size_t from = steps_.size();
        for (It it = first; it != last; ++it) {
            if (it != first) text(",");
            value(value_of(*it));
        }
        std::reverse(steps_.begin() + static_cast<std::ptrdiff_t>(from), steps_.end());
    }
    bool empty() const { return steps_.empty(); }
    PrintStep pop() {
        const PrintStep s = steps_.back();
        steps_.pop_back();
        return s;
    }

private:
    std::vector<PrintStep> steps_;
};

const VVal& same(const VVal& v) { return v; }

// Writes v's label prefix and the start of its body; what the body contains goes to the queue.
void print_step(const VVal& v, std::string& out, CycleCheck& check, PrintQueue& q) {
    // Only a payload reached twice has a label; with none handed out there is nothing to find.
    if (v.tag() != VTag::Sym && check.next_label > 1) {
        // Symbols are kept out because the walk numbers them too: in a list holding one symbol
        // twice and then one string twice, the symbol takes 1 without showing it and the string
        // opens with $<2=>.
        if (auto id = v.ref_id()) {
            if (int64_t* label = check.labels.find(*id)) {
                // A label of 0 was met once and prints plain, a positive one is still to be
                // printed, a negative one has been printed. A list that contains itself has label
                // 1: it writes $<1=>$[ and turns the label to -1, then its element finds -1 and
                // writes $<1>, giving $<1=>$[$<1>]. The return in that second case queues no
                // contents, which ends the cycle.
                if (*label > 0) {
                    fmt::format_to(std::back_inserter(out), "$<{}=>", *label);
                    *label = -*label;
                } else if (*label < 0) {
                    fmt::format_to(std::back_inserter(out), "$<{}>", -*label);
                    return;
                }
            }
        }
    }
    switch (v.tag()) {
        case VTag::None: out += "$n"; break;
        case VTag::Err:
            out += "$e ";
            // Queued before the value and therefore written after it, once everything the value
            // contains is out.
            q.err_pos(v);
            q.value(v.err_box().v);
            break;
        case VTag::Bol: out += v.bol() ? "$true" : "$false"; break;
        case VTag::Sym: {
            const std::string& t = v.sym_text();
            out += ':';
            if (sym_is_bare(t)) {
                out += t;
            } else {
                out += '"';
                out += t;
                out += '"';
            }
            break;
        }
        case VTag::Chr: {
            const VValChr ch = v.chr();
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
        case VTag::Str: append_quoted(out, v.str(), false); break;
        case VTag::Byt:
            out += "$b";
            append_byt_body(out, v.byt());
            break;
        case VTag::Int: out += std::to_string(v.int_val()); break;
        case VTag::Flt: append_float_text(out, v.flt()); break;
        case VTag::Syn:
            out += "$%:";
            out += syntax_name(v.syn_kind());
            break;
        case VTag::Pair:
            out += "$p(";
            // Pushed back to front: popping gives the first part, the comma, the second part and
            // the closing bracket.
            q.text(")");
            q.value(v.pair_box().b);
            q.text(",");
            q.value(v.pair_box().a);
            break;
        case VTag::Opt:
            if (!v.opt_box()) {
                // Empty optionals share the id 0, so two of them in one list print as $<1=>$o()
                // and $<1>.
                out += "$o()";
            } else {
                out += "$o(";
                q.text(")");
                q.value(v.opt_box()->v);
            }
            break;
        case VTag::Iter: out += "$iter(&)"; break;
        case VTag::Lst:
            out += "$[";
            q.list(v.lst_box().v.begin(), v.lst_box().v.end(), "]", same);
            break;
        case VTag::Map: {
            std::vector<const VValMap::Entry*> entries;
            entries.reserve(v.map_box().m.size());
            for (const auto& e : v.map_box().m) entries.push_back(&e);
            // Ordering by key text makes the output independent of the order in which the map
            // stores its entries.
            std::sort(entries.begin(), entries.end(),
                      [](auto* a, auto* b) { return a->first.view() < b->first.view(); });
            out += "${";
            q.text("}");
            // Last entry first: the queue gives them back in key order.
            for (size_t i = entries.size(); i-- > 0;) {
                // Must stay a reference: the queue keeps a view of this text after the call
                // returns, when a local copy would be gone.
                const std::string& k = entries[i]->first.deref();
                q.value(entries[i]->second);
                q.text("=");
                const bool quoted = has_white_space(k);
                if (quoted) q.text("\"");
                q.text(k);
                if (quoted) q.text("\"");
                // Pushed last, so it is written ahead of its entry; the first entry gets none.
                if (i > 0) q.text(",");
            }
            break;
        }
        case VTag::Fun: {
            const VValFun& f = v.fun();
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
            // The closing text ends both the upvalue list and the brace opened by &F{.
            q.list(f.upvalues.begin(), f.upvalues.end(), "]}", same);
            break;
        }
        case VTag::DropFun:
            out += "std:to_drop[";
            q.text("]");
            // The walk records the upvalues of this function but not the function itself, so a
            // label shows here only when the function was reached twice by other routes.
            q.value(v.drop_fun_box().fun);
            break;
        case VTag::FVec: {
            const FVecData& n = v.fvec();
            out += "$f(";
            for (int i = 0; i < n.dims(); ++i) {
                if (i) out += ',';
                append_float_text(out, n.comp(i));
            }
            out += ')';
            break;
        }
        case VTag::IVec: {
            const IVecData& n = v.ivec();
            out += "$i(";
            for (int i = 0; i < n.dims(); ++i) {
                if (i) out += ',';
                out += std::to_string(n.comp(i));
            }
            out += ')';
            break;
        }
        case VTag::Ref:
            out += "$&&";
            q.value(v.ref_box().v);
            break;
        case VTag::HRef:
            out += "$&";
            q.value(v.ref_box().v);
            break;
        case VTag::WWRef:
            if (v.weak_alive()) {
                out += "$w&";
                q.value(v.ref_box().v);
            } else {
                // A dead weak reference reads the same as none. It has no id, so it carries no
                // label either.
                out += "$n";
            }
            break;
        // The text comes whole from the user value; the check is not passed on, so labels do not
        // reach inside it.
        case VTag::Usr: out += v.usr().s(); break;
    }
}

// Prints v until out holds more than limit bytes. Only a text's or a byte string's step writes
// much: those are cut to what can still be shown.
void print_until(const VVal& v, std::string& out, CycleCheck& check, size_t limit) {
    PrintQueue q;
    q.value(v);
    // The size is tested between steps, so the last step may overshoot the limit. With SIZE_MAX
    // the test always holds and neither cutting branch is taken.
    while (!q.empty() && out.size() <= limit) {
        const PrintStep s = q.pop();
        if (s.v && s.v->is_str() && s.v->str().size() > limit) {
            const std::string& t = s.v->str();
            size_t cut = limit + 1;
            while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
            // The shortened copy lives only for this statement. That is enough because strings and
            // byte strings are written straight to out and leave no pointer in the queue. The copy
            // has its own payload address, so a label of the original is not found for it.
            print_step(VVal::new_str(std::string_view(t).substr(0, cut)), out, check, q);
        } else if (s.v && s.v->is_byt() && s.v->byt().size() > limit) {
            const Bytes& b = s.v->byt();
            print_step(
                VVal::new_byt(Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(limit + 1))), out,
                check, q);
        } else if (s.err_pos) {
            // This case has to come before the plain value case: the step carries the error in v
            // as well, and taken as a value it would print the error again and queue another
            // position.
            const SynPos& pos = s.v->err_box().pos;
            if (pos.line() != 0) {
                out += " [@ ";
                pos.append_to(out);
                out += ']';
            }
        } else if (s.v) {
            print_step(*s.v, out, check, q);
        } else {
            out += s.text;
        }
    }
}

}  // namespace

// Needs a check that touch_walk has prepared for this root. With an unprepared one no labels are
// found, and a value that contains itself would be printed without end.
void VVal::append_s_cy(std::string& out, CycleCheck& check) const {
    print_until(*this, out, check, SIZE_MAX);
}

// max counts bytes of the printed text, quotes and escapes included; the three dots come on top of
// it. The walk still covers the whole value, so only the printing gets cheaper with a small max.
std::string VVal::s_prefix(size_t max) const {
    CycleCheck check;
    check.touch_walk(*this);
    std::string out;
    print_until(*this, out, check, max);
    if (out.size() <= max) return out;
    // Moves back to the start of a character so that none is split. The text "é" prints as four
    // bytes; with max 2 the byte at 2 is the second half of é, so cut drops to 1 and the result is
    // the opening quote and the dots.
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
    return out;
}

std::string VVal::s_cy(CycleCheck& check) const {
    std::string out;
    append_s_cy(out, check);
    return out;
}

// Each call uses a fresh check, so label numbers start at 1 again.
std::string VVal::s() const {
    CycleCheck check;
    check.touch_walk(*this);
    return s_cy(check);
}

std::string VVal::debug() const {
    // Pending pieces, last on top: a value (v set) or a text. Iterative for the same reason as
    // printing.
    struct Step {
        const VVal* v;
        // Owned, unlike the views in PrintStep, because some pieces, such as a map key with its
        // colon, are built on the spot.
        std::string text;
    };
    std::vector<Step> todo;
    todo.push_back({this, {}});
    auto text = [&](std::string t) { todo.push_back({nullptr, std::move(t)}); };
    auto value = [&](const VVal& x) { todo.push_back({&x, {}}); };
    std::string out;
    while (!todo.empty()) {
        // Moved out before the pop, since the cases below push onto the same vector and may
        // reallocate it.
        Step st = std::move(todo.back());
        todo.pop_back();
        if (!st.v) {
            out += st.text;
            continue;
        }
        const VVal& v = *st.v;
        switch (v.tag_) {
            case VTag::None: out += "None"; break;
            case VTag::Err:
                out += "Err(";
                text(")");
                value(v.err_box().v);
                break;
            case VTag::Bol: out += v.bol() ? "Bol(true)" : "Bol(false)"; break;
            case VTag::Sym: out += "Sym(" + v.sym().debug() + ")"; break;
            case VTag::Chr: out += "Chr(" + v.chr().debug() + ")"; break;
            case VTag::Str: out += "Str(" + format_vval_str(v.str(), false) + ")"; break;
            case VTag::Byt: out += "Byt(" + format_vval_byt(v.byt()) + ")"; break;
            case VTag::Int: out += "Int(" + std::to_string(v.i_) + ")"; break;
            case VTag::Flt: out += "Flt(" + debug_float_text(v.f_) + ")"; break;
            case VTag::Syn: out += "Syn(" + std::string(syntax_name(v.syn_kind())) + ")"; break;
            case VTag::Pair:
                out += "Pair((";
                text("))");
                value(v.pair_box().b);
                text(", ");
                value(v.pair_box().a);
                break;
            case VTag::Opt:
                if (!v.opt_box()) {
                    out += "Opt(None)";
                    break;
                }
                out += "Opt(Some(";
                text("))");
                value(v.opt_box()->v);
                break;
            case VTag::Iter: out += "Iter(&ValueIter)"; break;
            case VTag::Lst: {
                out += "Lst([";
                text("])");
                const auto& e = v.lst_box().v;
                // Counting down puts the first element on top without a reversal: for two elements
                // the pushes are second, comma, first. The i-- > 0 test also handles an empty
                // list, where i starts at 0.
                for (size_t i = e.size(); i-- > 0;) {
                    value(e[i]);
                    if (i > 0) text(", ");
                }
                break;
            }
            case VTag::Map: {
                out += "Map({";
                text("})");
                // Entries keep the map's own order here; unlike the literal form, nothing is
                // sorted.
                std::vector<const VValMap::Entry*> entries;
                for (const auto& e : v.map_box().m) entries.push_back(&e);
                for (size_t i = entries.size(); i-- > 0;) {
                    value(entries[i]->second);
                    text(entries[i]->first.debug() + ": ");
                    if (i > 0) text(", ");
                }
                break;
            }
            case VTag::Fun: out += "Fun(&VValFun)"; break;
            case VTag::DropFun:
                out += "DropFun(";
                text(")");
                value(v.drop_fun_box().fun);
                break;
            case VTag::FVec: out += "FVec(" + nvec_debug(v.fvec()) + ")"; break;
            case VTag::IVec: out += "IVec(" + nvec_debug(v.ivec()) + ")"; break;
            case VTag::Ref:
            case VTag::HRef:
                out += v.tag_ == VTag::Ref ? "Ref(" : "HRef(";
                text(")");
                value(v.ref_box().v);
                break;
            // Not followed, alive or dead, so a loop closed through a weak reference ends here. No
            // labels exist in this form: a shared payload is written out in full at each place.
            case VTag::WWRef: out += "WWRef((Weak))"; break;
            case VTag::Usr: out += "Usr(" + v.usr().s() + ")"; break;
        }
    }
    return out;
}

std::string VarPos::to_string() const {
    switch (kind) {
        case Kind::NoPos: return "NoPos";
        case Kind::UpValue: return fmt::format("UpValue({})", idx);
        case Kind::Local: return fmt::format("Local({})", idx);
        case Kind::Global: return "Global(" + val.debug() + ")";
        case Kind::Const: return "Const(" + val.debug() + ")";
    }
    // Reached only by a kind without a case above, which then reads as NoPos.
    return "NoPos";
}

}  // namespace qorla
