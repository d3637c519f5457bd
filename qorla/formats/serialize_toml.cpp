// Values to and from TOML: read with toml++, written by our own writer, which puts a table's
// plain values before its sub-tables so that the output never depends on the map's order.
#define TOML_EXCEPTIONS 0
// Both switches have to stand before the first toml++ header. With exceptions off, toml::parse
// returns a result that from_toml tests like a bool, and the library's own formatters stay out
// because TomlWriter does all the output.
#define TOML_ENABLE_FORMATTERS 0
// toml++ 3.3 asserts, and in an optimised clang build assumes, that a key starts with a key
// character before it checks for one: "[," would abort a debug build and be undefined in the
// other. Without its assertions the check after them reports the error.
#include <toml++/impl/preprocessor.h>
#undef TOML_ASSERT_ASSUME
// This has to sit between the two includes: preprocessor.h defines the macro and the headers
// pulled in by toml.h expand it. static_assert(true) does nothing, yet still takes the semicolon
// that follows each use.
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.h"
#include "common/utf8.h"
#include "qorla/core/access.h"
#include "qorla/formats/serialize.h"

namespace qorla {

namespace {

// Levels of tables and arrays, reading and writing. toml++ limits nested inline values to the
// same number.
constexpr size_t kTomlMaxDepth = 256;

using Failure = std::optional<std::string>;

// Shared by the scan, the reference walk and the write guard, so that reading and writing report
// the limit in the same words.
std::string too_deep() { return fmt::format("nesting deeper than {} levels", kTomlMaxDepth); }

// --- Reading ------------------------------------------------------------------------------------

// toml++ builds and walks its tree recursively, a few frames per table, so a header or dotted key
// of many thousand parts would exhaust the stack inside it. This scan bounds the nesting first:
// header parts, dotted-key parts and open brackets and braces (dots in values only ever make the
// count larger).
class NestingScan {
public:
    explicit NestingScan(std::string_view t) : t_(t) {}

    // Walks the text once, token by token, without building anything. Malformed TOML is not its
    // concern: it passes over what it does not understand and leaves the error to toml++. The
    // result is empty when the nesting fits.
    Failure run() {
        while (i_ < t_.size()) {
            const char c = t_[i_];
            switch (c) {
                // The line end itself is left in place, so that the newline case below counts the
                // line and resets the key state.
                case '#': skip_to_line_end(); continue;
                case '"':
                case '\'': skip_string(c); break;
                case '\n':
                    ++i_;
                    new_line();
                    continue;
                // Blanks go round the reset of line_start_ at the bottom of the loop, so an
                // indented "[table]" is still taken for a header.
                case ' ':
                case '\t':
                case '\r': ++i_; continue;
                case '[':
                    // A bracket opens a header only as the first token of a line and outside any
                    // open value. In an array written over several lines, a row that starts with
                    // "[1, 2]" therefore counts as a nested array.
                    if (line_start_ && open_.empty()) {
                        if (auto f = header()) return f;
                        continue;
                    }
                    [[fallthrough]];
                case '{':
                    open_.push_back(run_ + 1);
                    inline_ += run_ + 1;
                    run_ = 0;
                    if (auto f = check()) return f;
                    ++i_;
                    break;
                case ']':
                case '}':
                    // A closing bracket with no partner is skipped rather than popped from an
                    // empty stack. Otherwise the levels its opener added are taken off again,
                    // which keeps inline_ equal to the sum of open_.
                    if (!open_.empty()) {
                        inline_ -= open_.back();
                        open_.pop_back();
                    }
                    run_ = 0;
                    ++i_;
                    break;
                case '=':
                    if (auto f = check(run_ + 1)) return f;
                    run_ = 0;
                    ++i_;
                    break;
                case ',':
                    run_ = 0;
                    ++i_;
                    break;
                case '.':
                    ++run_;
                    ++i_;
                    break;
                default: ++i_; break;
            }
            // Reached after any token except blanks, comments, newlines and headers; from here to
            // the next newline a '[' belongs to a value.
            line_start_ = false;
        }
        return std::nullopt;
    }

private:
    // Called with i_ already past the newline. The dots of a key end with its line, while header_
    // and the open brackets carry over, since a table's entries and a multi-line array both span
    // lines.
    void new_line() {
        ++line_;
        line_begin_ = i_;
        run_ = 0;
        line_start_ = true;
    }
    // Fails when the levels (plus those of a key about to be defined) pass the limit; the place
    // reported is that of the bracket, brace, equals sign or header at i_.
    Failure check(size_t extra = 0) const { return check_at(i_, extra); }
    Failure check_at(size_t at, size_t extra) const {
        // The limit itself is allowed. Under a header of 200 parts, a key of 56 parts gives 256
        // and passes, and one of 57 parts fails at its equals sign.
        if (header_ + inline_ + extra <= kTomlMaxDepth) return std::nullopt;
        // Columns start at 1 and count bytes, not characters.
        return fmt::format("{} at line {} column {}", too_deep(), line_, at - line_begin_ + 1);
    }
    void skip_to_line_end() {
        while (i_ < t_.size() && t_[i_] != '\n') ++i_;
    }
    // Skips a basic or literal string, single- or multi-line, leaving i_ after it.
    void skip_string(char q) {
        // Three quotes in a row open a multi-line string. The empty string "" fails this test, is
        // entered as a single-line one and closes at its second quote.
        const bool multi = t_.substr(i_, 3) == std::string(3, q);
        i_ += multi ? 3 : 1;
        while (i_ < t_.size()) {
            const char c = t_[i_];
            // Only double-quoted strings have escapes. In "a\"b" the middle quote must not close
            // the string, while in 'C:\' the backslash is plain text and the next quote does close
            // it. The step of two may pass the end of the text, which the loop conditions allow
            // for.
            if (c == '\\' && q == '"') {
                i_ += 2;
                continue;
            }
            if (c == '\n') {
                // A single-line string cannot cross a line end, so an unclosed one stops here. The
                // newline is not consumed and the caller still sees it.
                if (!multi) return;
                ++i_;
                ++line_;
                line_begin_ = i_;
                continue;
            }
            if (c == q && (!multi || t_.substr(i_, 3) == std::string(3, q))) {
                i_ += multi ? 3 : 1;
                return;
            }
            ++i_;
        }
    }
    // A [table] or [[array of tables]] header: its parts are the levels of what follows.
    Failure header() {
        // Kept because i_ is past the whole header by the time the limit is checked, and the error
        // should point at its first bracket.
        const size_t start = i_;
        ++i_;
        size_t dots = 0;
        while (i_ < t_.size() && t_[i_] != ']' && t_[i_] != '\n') {
            // Dots inside quotes do not separate parts: ["a.b".c] has two parts, not three.
            if (t_[i_] == '"' || t_[i_] == '\'') {
                skip_string(t_[i_]);
                continue;
            }
            if (t_[i_] == '.') ++dots;
            ++i_;
        }
        while (i_ < t_.size() && t_[i_] == ']') ++i_;
        // Replaces the previous count instead of adding to it, because a header names its full
        // path from the root. [a.b.c] has two dots and so three levels, and the second bracket of
        // [[a.b]] adds none.
        header_ = dots + 1;
        // run() continues past its own reset after a header, so the flag is cleared here.
        line_start_ = false;
        return check_at(start, 0);
    }

    std::string_view t_;
    size_t i_ = 0;
    size_t line_ = 1;
    size_t line_begin_ = 0;
    bool line_start_ = true;
    size_t header_ = 0;         // parts of the last header
    size_t run_ = 0;            // dots of the key being read
    size_t inline_ = 0;         // levels the open brackets and braces add
    std::vector<size_t> open_;  // levels each open bracket or brace added
};

std::string two(unsigned v) { return fmt::format("{:02}", v); }

std::string date_text(const toml::date& d) {
    return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

std::string time_text(const toml::time& t) {
    std::string s = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
    // The fraction is padded to nine digits first, so that its leading zeros survive, and then
    // loses the trailing ones: 120000000 gives ".12" and 5000 gives ".000005". The test for zero
    // also ensures that the trimming loop meets a digit to stop at.
    if (t.nanosecond != 0) {
        std::string frac = fmt::format("{:09}", t.nanosecond);
        while (frac.back() == '0') frac.pop_back();
        s += '.';
        s += frac;
    }
    return s;
}

std::string date_time_text(const toml::date_time& dt) {
    std::string s = date_text(dt.date) + "T" + time_text(dt.time);
    // A local date-time has no offset and gets no suffix, which keeps it distinct from one in UTC,
    // written with 'Z'.
    if (dt.offset) {
        const int m = dt.offset->minutes;
        if (m == 0) {
            s += 'Z';
        } else {
            // The sign is taken off before the split into hours and minutes, since / and % would
            // otherwise both give negative parts: -90 becomes 90 and is written as "-01:30".
            const int a = m < 0 ? -m : m;
            s += m < 0 ? '-' : '+';
            s += two(static_cast<unsigned>(a / 60)) + ":" + two(static_cast<unsigned>(a % 60));
        }
    }
    return s;
}

// Date-times have no value kind of their own: a map with one key holds their TOML text.
VVal datetime_value(std::string text) {
    VVal m = VVal::map();
    VVal old =
        map_put(m.map_box(), s2sym("$__toml_private_datetime"), VVal::new_str(std::move(text)));
    return m;
}

// Converts a node and, by recursion, what it holds. The as_...() calls return null for a node of
// another type, so each is used only in the case that has established the type.
VVal of_node(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::table: {
            VVal m = VVal::map();
            for (auto&& [k, x] : *n.as_table()) {
                VVal old = map_put(m.map_box(), s2sym(k.str()), of_node(x));
            }
            return m;
        }
        case toml::node_type::array: {
            std::vector<VVal> e;
            e.reserve(n.as_array()->size());
            for (const toml::node& x : *n.as_array()) e.push_back(of_node(x));
            return VVal::new_lst(std::move(e));
        }
        case toml::node_type::string: return VVal::new_str(n.as_string()->get());
        case toml::node_type::integer: return VVal::new_int(n.as_integer()->get());
        case toml::node_type::floating_point: return VVal::new_flt(n.as_floating_point()->get());
        case toml::node_type::boolean: return VVal::new_bol(n.as_boolean()->get());
        case toml::node_type::date: return datetime_value(date_text(n.as_date()->get()));
        case toml::node_type::time: return datetime_value(time_text(n.as_time()->get()));
        case toml::node_type::date_time:
            return datetime_value(date_time_text(n.as_date_time()->get()));
        default: return VVal();
    }
}

// --- Writing ------------------------------------------------------------------------------------

bool is_bare_key(std::string_view k) {
    // TOML allows an empty key only in quotes, so it does not count as bare.
    if (k.empty()) return false;
    for (char c : k) {
        // The ranges are spelled out because bare keys are ASCII only. Bytes of a multi-byte
        // character match none of them, whether char is signed or not, so such keys are quoted.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Writes a single-line basic string whatever the content; line breaks become escapes, so a value
// never spills over its line.
void append_toml_string(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s) {
        // With a signed char, the bytes of a multi-byte character would be negative and fall under
        // the control character test below. Unsigned, they pass through as they are.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{:04X}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

// Used for keys before an equals sign and for header parts alike, so a key such as a.b is written
// as "a.b" in quotes and is not split into two levels.
std::string key_text(std::string_view k) {
    if (is_bare_key(k)) return std::string(k);
    std::string s;
    append_toml_string(s, k);
    return s;
}

void append_toml_float(std::string& out, double v) {
    // JSON has no spelling for these values but TOML does, so they are dealt with before the JSON
    // number routine is called.
    if (std::isnan(v)) {
        out += "nan";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
    } else {
        zv::append_float_json(out, v);
    }
}

// Expects a value whose references are already resolved; a reference to none would not be
// recognised here.
bool no_toml_form(const VVal& v) { return v.tag() == VTag::None || v.is_iter(); }

// Writes one document into out. document() starts table() on the root, table() calls itself for
// sub-tables and hands the other entries to value(), and value() goes down through array() and
// inline_table(). Each container is entered through a GuardedStep on the one guard_, so the depth
// is counted across all of these methods. A failure is passed straight up and ends the writing.
class TomlWriter {
public:
    explicit TomlWriter(bool pretty) : pretty_(pretty), guard_(kTomlMaxDepth, too_deep()) {}

    Failure document(const VVal& v) {
        VVal r;
        if (auto f = resolve(v, r)) return f;
        if (no_toml_form(r)) return std::string("unsupported None value");
        if (!r.is_map()) {
            return fmt::format("a TOML document must be a map, got {}", r.type_name());
        }
        GuardedStep step(guard_, r.payload_ptr(), true);
        if (step.failure()) return step.failure();
        std::vector<std::string> path;
        return table(r, path, false);
    }

    // Holds incomplete text after a failure; to_toml takes it only when document() succeeds.
    std::string out;

private:
    // The value a reference chain ends at (a dead weak reference: none).
    Failure resolve(const VVal& v, VVal& r) {
        r = v;
        std::vector<const void*> cells;
        while (r.is_ref()) {
            // References that lead back to a cell already visited would loop forever. The search
            // is linear, which the limit below keeps short.
            if (std::find(cells.begin(), cells.end(), r.payload_ptr()) != cells.end()) {
                return std::string("value contains itself");
            }
            if (cells.size() >= kTomlMaxDepth) return too_deep();
            cells.push_back(r.payload_ptr());
            // The target is held separately before r gives up the cell it was read from.
            VVal next = r.deref();
            r = std::move(next);
        }
        return std::nullopt;
    }

    bool is_table_array(const VVal& r) {
        // An empty list has no element to carry a [[header]], so it has to be written as a plain
        // "key = []".
        if (!r.is_vec() || r.lst_box().v.empty()) return false;
        for (const VVal& e : r.lst_box().v) {
            VVal x;
            // A list with anything but maps in it is written as an ordinary array, its maps as
            // inline tables. An element that fails to resolve also ends here, and value() then
            // meets the same failure and reports it.
            if (resolve(e, x) || !x.is_map()) return false;
        }
        return true;
    }

    // The parts of path have been through key_text already and are joined as they are. The blank
    // line is left out at the very start of the output.
    void header(const std::vector<std::string>& path, bool array_elem) {
        if (!out.empty()) out += '\n';
        out += array_elem ? "[[" : "[";
        for (size_t i = 0; i < path.size(); ++i) {
            if (i) out += '.';
            out += path[i];
        }
        out += array_elem ? "]]\n" : "]\n";
    }

    // The map's plain entries under the header of `path`, then its sub-tables and arrays of
    // tables. Entries without a TOML form are left out.
    Failure table(const VVal& map, std::vector<std::string>& path, bool array_elem) {
        struct Entry {
            std::string key;
            VVal value;
            bool table_array;
        };
        // Sorted into two lists because, in TOML, an entry after a header belongs to that header's
        // table. A plain value written after a sub-table would be read back as part of the
        // sub-table.
        std::vector<Entry> plain, subs;
        for (const auto& [k, x] : map.map_box().m) {
            VVal r;
            if (auto f = resolve(x, r)) return f;
            if (no_toml_form(r)) continue;
            if (r.is_map()) {
                subs.push_back({key_text(k.view()), std::move(r), false});
            } else if (is_table_array(r)) {
                subs.push_back({key_text(k.view()), std::move(r), true});
            } else {
                plain.push_back({key_text(k.view()), std::move(r), false});
            }
        }
        // A table that holds only sub-tables is implied by their headers.
        if (array_elem || (!path.empty() && (!plain.empty() || subs.empty()))) {
            // For {a: {b: {x: 1}}} only [a.b] is written. An empty table still gets its header, or
            // it would vanish from the output, and so does each array element, since its header is
            // what starts a new element. The root has none.
            header(path, array_elem);
        }
        for (const Entry& e : plain) {
            out += e.key;
            out += " = ";
            if (auto f = value(out, e.value, true)) return f;
            out += '\n';
        }
        for (const Entry& e : subs) {
            // The matching pop_back is skipped when a failure returns early; the path is not used
            // again after that.
            path.push_back(e.key);
            GuardedStep step(guard_, e.value.payload_ptr(), true);
            if (step.failure()) return step.failure();
            if (e.table_array) {
                // The path stays the same for all elements. A sub-table b of an element is written
                // as [a.b] after its [[a]], and TOML attaches it to the latest element.
                for (const VVal& x : e.value.lst_box().v) {
                    VVal m;
                    if (auto f = resolve(x, m)) return f;
                    GuardedStep elem(guard_, m.payload_ptr(), true);
                    if (elem.failure()) return elem.failure();
                    if (auto f = table(m, path, true)) return f;
                }
            } else if (auto f = table(e.value, path, false)) {
                return f;
            }
            path.pop_back();
        }
        return std::nullopt;
    }

    // An array of n items; a key's own non-empty array in the pretty form has a line per item.
    template <class Item>
    Failure array(std::string& o, const void* payload, size_t n, bool top, Item&& item) {
        GuardedStep step(guard_, payload, true);
        if (step.failure()) return step.failure();
        // Only an array that is the direct value of a key is spread out. Nested calls pass top as
        // false, so [[1, 2], [3]] gets one line per row and each row stays on its line.
        const bool lines = pretty_ && top && n > 0;
        o += lines ? "[\n" : "[";
        for (size_t i = 0; i < n; ++i) {
            if (lines) {
                o += "    ";
            } else if (i) {
                o += ", ";
            }
            if (auto f = item(i)) return f;
            // The comma also follows the last item, which TOML permits in arrays.
            if (lines) o += ",\n";
        }
        o += ']';
        return std::nullopt;
    }

    Failure value(std::string& o, const VVal& v, bool top) {
        VVal r;
        // Items of lists, pairs and options arrive here unresolved; for table entries, already
        // resolved, this changes nothing.
        if (auto f = resolve(v, r)) return f;
        switch (r.tag()) {
            case VTag::None:
            // Map entries of this kind are filtered out before they get here, so this is met for
            // items of arrays, pairs and options: a none there fails the whole write instead of
            // being dropped.
            case VTag::Iter: return std::string("unsupported None value");
            case VTag::Err:
            case VTag::Syn:
            case VTag::Fun:
            case VTag::DropFun:
            case VTag::Usr: append_toml_string(o, r.s()); return std::nullopt;
            case VTag::Bol: o += r.bol() ? "true" : "false"; return std::nullopt;
            case VTag::Sym: append_toml_string(o, r.sym_text()); return std::nullopt;
            case VTag::Chr:
                // A byte is written as a number, any other character as a string of one character.
                if (r.chr().kind == VValChr::Byte) {
                    o += std::to_string(r.chr().code);
                } else {
                    std::string s;
                    zv::utf8::append(s, r.chr().code);
                    append_toml_string(o, s);
                }
                return std::nullopt;
            case VTag::Str: append_toml_string(o, r.str()); return std::nullopt;
            case VTag::Byt: {
                const Bytes& b = r.byt();
                return array(o, r.payload_ptr(), b.size(), top, [&](size_t i) {
                    o += std::to_string(b[i]);
                    return Failure();
                });
            }
            case VTag::Int: o += std::to_string(r.int_val()); return std::nullopt;
            case VTag::Flt: append_toml_float(o, r.flt()); return std::nullopt;
            case VTag::Pair:
                return array(o, r.payload_ptr(), 2, top, [&](size_t i) {
                    return value(o, i == 0 ? r.pair_box().a : r.pair_box().b, false);
                });
            case VTag::Opt:
                // An option becomes an array, [] when it is empty and [x] when it holds x, so the
                // two cases stay distinct.
                return array(o, r.payload_ptr(), r.opt_box() ? 1 : 0, top,
                             [&](size_t) { return value(o, r.opt_box()->v, false); });
            case VTag::Lst: {
                const auto& e = r.lst_box().v;
                return array(o, r.payload_ptr(), e.size(), top,
                             [&](size_t i) { return value(o, e[i], false); });
            }
            case VTag::Map: return inline_table(o, r);
            case VTag::FVec: {
                const FVecData& n = r.fvec();
                return array(o, r.payload_ptr(), static_cast<size_t>(n.dims()), top, [&](size_t i) {
                    append_toml_float(o, n.comp(static_cast<int>(i)));
                    return Failure();
                });
            }
            case VTag::IVec: {
                const IVecData& n = r.ivec();
                return array(o, r.payload_ptr(), static_cast<size_t>(n.dims()), top, [&](size_t i) {
                    o += std::to_string(n.comp(static_cast<int>(i)));
                    return Failure();
                });
            }
            default: return std::nullopt;  // references were resolved above
        }
    }

    Failure inline_table(std::string& o, const VVal& m) {
        GuardedStep step(guard_, m.payload_ptr(), true);
        if (step.failure()) return step.failure();
        // The entries are collected apart, because only at the end is it known whether any was
        // written and which closing form is needed.
        std::string body;
        bool first = true;
        for (const auto& [k, x] : m.map_box().m) {
            VVal r;
            if (auto f = resolve(x, r)) return f;
            // Skipped before the separator is added, so that a dropped entry leaves no stray
            // comma.
            if (no_toml_form(r)) continue;
            body += first ? " " : ", ";
            first = false;
            body += key_text(k.view());
            body += " = ";
            if (auto f = value(body, r, false)) return f;
        }
        o += '{';
        o += body;
        // Gives "{}" without entries and "{ a = 1 }" with one.
        o += first ? "}" : " }";
        return std::nullopt;
    }

    bool pretty_;
    WriteGuard guard_;
};

}  // namespace

std::expected<std::string, std::string> VVal::to_toml(bool not_pretty) const {
    // The parameter is the negative of the writer's flag: false, the pretty form, puts the items
    // of a key's array on lines of their own.
    TomlWriter w(!not_pretty);
    if (auto f = w.document(*this)) return std::unexpected("to_toml failed: " + *f);
    return std::move(w.out);
}

std::expected<VVal, std::string> VVal::from_toml(std::string_view text) {
    // Has to come before toml::parse, whose recursion is what the scan protects.
    if (auto f = NestingScan(text).run()) return std::unexpected("from_toml failed: " + *f);
    toml::parse_result r = toml::parse(text);
    if (!r) {
        const toml::parse_error& e = r.error();
        return std::unexpected(fmt::format("from_toml failed: {} at line {} column {}",
                                           e.description(), e.source().begin.line,
                                           e.source().begin.column));
    }
    return of_node(r.table());
}

}  // namespace qorla
