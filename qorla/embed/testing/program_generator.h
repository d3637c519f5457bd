// Turns fuzz bytes into Qorla programs that always end quickly: loops run over small literal
// ranges or over collections whose length is bounded, there is no `while`, and a function calls
// only functions defined before it, so there is no recursion. A static cost count (statements
// times the trip counts of the loops around them, a call counting its callee's cost) keeps every
// run small. Collections only ever receive values that hold no collection or function, so no
// program ties a reference cycle the teardown could miss.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qorla::testing {

// The choices a program is made of, read from the fuzz bytes; 0 when they run out, and every
// production's choice 0 is the one that ends soonest.
class ByteSource {
public:
    explicit ByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t pick(size_t n) {
        if (n <= 1 || pos_ >= bytes_.size()) return 0;
        return bytes_[pos_++] % n;
    }
    bool chance(size_t one_in) { return pick(one_in) == 1; }
    bool done() const { return pos_ >= bytes_.size(); }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

struct GeneratedProgram {
    std::string code;
    // The printed outcome may depend on the order a map's keys come in, which follows the
    // symbols' addresses: two runs of the same program may differ in it.
    bool map_order = false;
};

class ProgramGenerator {
public:
    static GeneratedProgram generate(std::span<const uint8_t> bytes) {
        ProgramGenerator g(bytes);
        return g.program();
    }

private:
    // Scalar: holds no collection, function or part shared twice, so it may be stored
    // anywhere. Any: no function in it (so no variable that holds it is reached back through a
    // closure); read from a collection or destructured, only consumed. Coll: a vector or map
    // made here, whose length stays below kMaxLen. Fun: a function of known arity and cost.
    // Ref: a strong cell of a scalar. Obj: a map with a `_proto` map of methods. Class: that
    // map, only printed.
    enum class Kind { Scalar, Any, Coll, Fun, Ref, Obj, Class };

    struct Var {
        Var(std::string n, Kind k, size_t depth) : name(std::move(n)), kind(k), fn_depth(depth) {}
        std::string name;
        Kind kind;
        size_t fn_depth;      // the function it belongs to (0: top level)
        bool is_map = false;  // Coll
        size_t len = 0;       // Coll: the most elements it can have
        bool iterated = false;
        size_t min_args = 0, max_args = 0;  // Fun
        size_t cost = 1;                    // Fun, Obj: the cost of one call (of any method)
        std::vector<std::string> methods;   // Obj
    };

    // A function being generated.
    struct Frame {
        size_t cost = 0;  // what its body costs so far
        size_t mult = 1;  // trip count product of the loops around the current statement
        size_t loops = 0;
        size_t args = 0;       // `_`, `_1`, ... it may read
        bool args_any = true;  // its arguments may be anything (a builtin calls it)
        bool method = false;
        std::string label;  // of a labelled function, for `return :label`
    };

    static constexpr size_t kMaxLen = 16;
    static constexpr size_t kTopBudget = 20000;
    static constexpr size_t kFunBudget = 400;
    static constexpr size_t kMaxDepth = 3;

    explicit ProgramGenerator(std::span<const uint8_t> bytes) : in_(bytes) {}

    GeneratedProgram program() {
        frames_.push_back(Frame{});
        frames_.back().args_any = false;
        const size_t n = 1 + in_.pick(24);
        for (size_t i = 0; i < n && !in_.done(); ++i) statement(0);
        // Every value the program made is printed with the result.
        std::string all = "$[";
        for (const Var& v : vars_) {
            if (all.size() > 2) all += ", ";
            all += v.name;
        }
        out_ += all + "]\n";
        return {std::move(out_), map_order_};
    }

    Frame& frame() { return frames_.back(); }
    size_t fn_depth() const { return frames_.size() - 1; }
    size_t budget() const { return frames_.size() == 1 ? kTopBudget : kFunBudget; }
    bool afford(size_t cost) const {
        return frames_.back().cost + frames_.back().mult * cost <= budget();
    }
    void spend(size_t cost) { frame().cost += frame().mult * cost; }

    std::string fresh(char prefix) { return prefix + std::to_string(next_name_++); }

    std::vector<const Var*> of_kind(Kind k) const {
        std::vector<const Var*> r;
        for (const Var& v : vars_) {
            if (v.kind == k) r.push_back(&v);
        }
        return r;
    }
    template <class T>
    T* pick_of(const std::vector<T*>& v) {
        return v.empty() ? nullptr : v[in_.pick(v.size())];
    }
    Var* find(const std::string& name) {
        for (Var& v : vars_) {
            if (v.name == name) return &v;
        }
        return nullptr;
    }

    // --- expressions

    std::string int_lit() {
        static const char* const edge[] = {"0",
                                           "1",
                                           "-1",
                                           "2",
                                           "7",
                                           "-3",
                                           "255",
                                           "0x7FFFFFFFFFFFFFFF",
                                           "(-9223372036854775807 - 1)",
                                           "63",
                                           "64",
                                           "1000000007"};
        return edge[in_.pick(std::size(edge))];
    }

    std::string literal() {
        static const char* const lits[] = {"$n",
                                           "$t",
                                           "$f",
                                           "0.5",
                                           "-2.25",
                                           "123456789.125",
                                           "\"ab\"",
                                           "\"\"",
                                           "\"héllo\"",
                                           ":a",
                                           ":b",
                                           "'x'",
                                           "$b'a'",
                                           "$b\"\\x01z\"",
                                           "$i(1, 2)",
                                           "$i(3, -4, 5)",
                                           "$f(1.5, 2)",
                                           "$f(0, -1, 2.5, 4)",
                                           "$o(1)",
                                           "$o()",
                                           "(1 => :p)",
                                           "$p(\"k\", 2.5)",
                                           "$&& 3",
                                           "(0.0 / 0.0)",
                                           "$i(1, 2, 3, 4)"};
        if (in_.chance(2)) return int_lit();
        return lits[in_.pick(std::size(lits))];
    }

    std::string scalar_var() {
        auto vs = of_kind(Kind::Scalar);
        if (const Var* v = pick_of(vs)) return v->name;
        return int_lit();
    }

    // An argument of the function being generated.
    std::string arg() {
        const Frame& f = frame();
        if (fn_depth() == 0 || f.args == 0) return "";
        const size_t i = in_.pick(f.args);
        return i == 0 ? "_" : "_" + std::to_string(i);
    }

    // A value without collections or functions in it.
    std::string scalar(size_t depth) {
        if (depth >= kMaxDepth) return in_.chance(2) ? scalar_var() : literal();
        switch (in_.pick(22)) {
            case 0: return literal();
            case 1:
            case 2: return scalar_var();
            case 3:
            case 4: return binop(depth);
            case 5: {
                static const char* const fns[] = {
                    "len",      "type",        "str",      "int",    "float",   "bool",
                    "is_err",   "is_none",     "is_some",  "is_vec", "is_map",  "is_fun",
                    "is_str",   "is_int",      "is_float", "not",    "is_ivec", "is_fvec",
                    "is_pair",  "is_optional", "char",     "byte",   "ivec",    "fvec",
                    "nvec_len", "is_ref",      "is_iter"};
                // The text of a value only as its length: it would otherwise grow the texts
                // that hold it, each round twice as long.
                const size_t f = in_.pick(std::size(fns) + 1);
                if (f == std::size(fns)) return "(len (str " + any(depth + 1) + "))";
                return "(" + std::string(fns[f]) + " " + any(depth + 1) + ")";
            }
            case 6: return call(depth);
            case 7: return method_call(depth);
            case 8: {
                const std::string a = arg();
                if (!a.empty() && !frame().args_any) return a;
                return literal();
            }
            case 9:
                return "(? " + any(depth + 1) + " " + scalar(depth + 1) + " " + scalar(depth + 1) +
                       ")";
            case 10: return error_use(depth);
            case 11: {
                // Accumulators over a small range.
                static const char* const acc[] = {"$@int", "$@float", "$@string", "$@bytes"};
                const std::string x = fresh('x');
                return "(" + std::string(acc[in_.pick(std::size(acc))]) + " iter " + x + " " +
                       range() + " { $+ (" + x + " + " + scalar(depth + 1) + ") })";
            }
            case 12: {
                auto rs = of_kind(Kind::Ref);
                if (const Var* r = pick_of(rs)) return "$*" + r->name;
                return literal();
            }
            case 13: {
                // A string with one variable part at most: it grows by a bounded amount.
                return "(\"s\" " + scalar_var() + ")";
            }
            case 14: return "(\"hello\" " + int_lit() + " " + int_lit() + ")";
            case 15:
                return "(jump " + scalar(depth + 1) + " " + scalar(depth + 1) + " " +
                       scalar(depth + 1) + ")";
            case 16: {
                // An element read made a scalar by arithmetic.
                return "(" + any(depth + 1) + " + 0)";
            }
            case 17: return "(" + number(depth + 1) + " => " + number(depth + 1) + ")";
            case 18: return "$o(" + number(depth + 1) + ")";
            case 19: return "$i(" + number(depth + 1) + ", " + number(depth + 1) + ")";
            case 20: return "$f(" + number(depth + 1) + ", " + number(depth + 1) + ", 1)";
            default: return "(" + any(depth + 1) + " == " + any(depth + 1) + ")";
        }
    }

    // A number, boolean or literal: what compound scalars are built of, so that none of them
    // shares a part twice (deep comparison would walk it twice as often each round).
    std::string number(size_t depth) {
        if (depth >= kMaxDepth || in_.chance(2)) return literal();
        return binop(depth);
    }

    std::string binop(size_t depth) {
        static const char* const ops[] = {"+",  "-",    "*",   "/",  "%",  "^",   "<",   ">",
                                          "<=", ">=",   "==",  "!=", "&",  "&|",  "&^",  "<<",
                                          ">>", "&and", "&or", "//", "/?", "/$n", "/$e", "/$o"};
        const size_t op = in_.pick(std::size(ops));
        // The default and logic operators give one of their operands: scalars only there.
        const bool gives_operand = op >= 17;
        const std::string l = gives_operand ? number(depth + 1) : any(depth + 1);
        const std::string r = gives_operand ? number(depth + 1) : any(depth + 1);
        return "(" + l + " " + ops[op] + " " + r + ")";
    }

    // Error values, always handled: dropping one unchecked ends the run.
    std::string error_use(size_t depth) {
        const std::string e = "($e " + number(depth + 1) + ")";
        switch (in_.pick(6)) {
            case 0: return "(is_err " + e + ")";
            case 1: return "(unwrap_err " + e + ")";
            case 2: return "(" + e + " /$e " + scalar(depth + 1) + ")";
            case 3: return "(" + e + " /? " + scalar(depth + 1) + ")";
            case 4: return "(on_error {|| $[_, _1, _2, _3] } " + e + " + 0)";
            default: return "(unwrap $o(" + scalar(depth + 1) + "))";
        }
    }

    // Anything, to be consumed: printed, compared, used as an operand.
    std::string any(size_t depth) {
        if (depth >= kMaxDepth) return scalar(depth);
        switch (in_.pick(12)) {
            case 0:
            case 1: return scalar(depth);
            case 2: {
                auto as = of_kind(Kind::Any);
                if (const Var* v = pick_of(as)) return v->name;
                return scalar(depth);
            }
            case 3:
            case 4: {
                const Var* c = coll_var();
                if (!c) return coll_lit(depth + 1);
                return element(c->name, c->is_map, depth);
            }
            case 5: {
                const Var* c = coll_var();
                return c ? c->name : coll_lit(depth + 1);
            }
            case 6: {
                const std::string a = arg();
                return a.empty() ? scalar(depth) : a;
            }
            case 7:
                // The argument vector.
                if (fn_depth() > 0 && in_.chance(2)) return "@";
                return scalar(depth);
            case 8: {
                auto os = of_kind(Kind::Obj);
                if (const Var* o = pick_of(os)) return o->name + "._data";
                return scalar(depth);
            }
            case 9:
                if (fn_depth() > 0 && frame().method)
                    return in_.chance(2) ? "$data" : "$self._data";
                return "(" + std::to_string(in_.pick(4)) + " " + coll_lit(depth + 1) + ")";
            case 10: return "($iter " + coll_lit(depth + 1) + ")";
            default: return coll_lit(depth + 1);
        }
    }

    const Var* coll_var() {
        std::vector<const Var*> cs;
        for (const Var& v : vars_) {
            if (v.kind == Kind::Coll) cs.push_back(&v);
        }
        return pick_of(cs);
    }

    std::string key() {
        static const char* const keys[] = {"a", "b", "n", "x", "_data", "_proto", "len"};
        return keys[in_.pick(std::size(keys))];
    }

    std::string element(const std::string& c, bool is_map, size_t depth) {
        switch (in_.pick(4)) {
            case 0: return c + "." + (is_map ? key() : std::to_string(in_.pick(5)));
            case 1: return c + ".(" + scalar(depth + 1) + ")";
            case 2: return "(" + std::to_string(in_.pick(4)) + " " + c + ")";
            default: return "(:" + key() + " " + c + ")";
        }
    }

    // A fresh vector or map: scalars, nested fresh literals and at most one spliced variable,
    // so that no chain of definitions doubles a length.
    std::string coll_lit(size_t depth, bool* is_map = nullptr, size_t* len = nullptr) {
        const bool map = in_.chance(3);
        const size_t n = in_.pick(5);
        size_t count = n;
        std::string s = map ? "${" : "$[";
        bool spliced = false;
        for (size_t i = 0; i < n; ++i) {
            if (i) s += ", ";
            const Var* c = spliced || !in_.chance(6) ? nullptr : coll_var();
            if (c && c->is_map == map) {
                spliced = true;
                count += c->len;
                s += "*" + c->name;
                continue;
            }
            if (map) s += key() + " = ";
            s += depth < kMaxDepth && in_.chance(5) ? coll_lit(depth + 1) : scalar(depth + 1);
        }
        if (is_map) *is_map = map;
        if (len) *len = count;
        return s + (map ? "}" : "]");
    }

    // A small range: `a => b` or `$i(a, b, step)` with a positive step.
    std::string range() {
        const int64_t from = static_cast<int64_t>(in_.pick(5)) - 2;
        const int64_t to = from + static_cast<int64_t>(in_.pick(6));
        if (in_.chance(2)) {
            return "$i(" + std::to_string(from) + ", " + std::to_string(to) + ", " +
                   std::to_string(1 + in_.pick(3)) + ")";
        }
        return "(" + std::to_string(from) + " => " + std::to_string(to) + ")";
    }
    static size_t range_trips() { return 6; }

    std::string args_for(size_t count, size_t depth) {
        std::string s;
        for (size_t i = 0; i < count; ++i) s += " " + scalar(depth + 1);
        return s;
    }

    // A call of a function defined earlier, with the right arity mostly and a wrong one
    // sometimes, in one of the call forms.
    std::string call(size_t depth) {
        auto fs = of_kind(Kind::Fun);
        const Var* f = pick_of(fs);
        if (!f || !afford(f->cost)) return literal();
        spend(f->cost);
        size_t n = f->min_args + in_.pick(f->max_args - f->min_args + 1);
        if (in_.chance(12)) n = in_.pick(5);
        switch (in_.pick(4)) {
            case 0:
                if (n == 0) return f->name + "[]";
                return "(" + f->name + args_for(n, depth) + ")";
            case 1: {
                std::string s = f->name + "[";
                for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + scalar(depth + 1);
                return s + "]";
            }
            case 2: {
                std::string s = f->name + "[[$[";
                for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + scalar(depth + 1);
                return s + "]]]";
            }
            default:
                if (n == 1) return "(" + scalar(depth + 1) + " &> " + f->name + ")";
                return f->name + "[" + std::string(n ? scalar(depth + 1) : "") + "]";
        }
    }

    std::string method_call(size_t depth) {
        auto os = of_kind(Kind::Obj);
        const Var* o = pick_of(os);
        if (!o || !afford(o->cost)) return literal();
        spend(o->cost);
        const std::string m =
            in_.chance(8) ? std::string("missing") : o->methods[in_.pick(o->methods.size())];
        const size_t n = in_.pick(3);
        if (n == 0) return o->name + "." + m + "[]";
        return "(" + o->name + "." + m + args_for(n, depth) + ")";
    }

    // --- statements

    void line(const std::string& s) { out_ += indent() + s + ";\n"; }
    // The head of a block; close_block() ends it.
    void open(const std::string& s) {
        out_ += indent() + s + " {\n";
        ++block_depth_;
    }
    void close_block(const std::string& after = ";") {
        --block_depth_;
        out_ += indent() + "}" + after + (after == ";" ? "\n" : "");
    }

    void statement(size_t depth) {
        if (!afford(1)) return;
        spend(1);
        const bool top = fn_depth() == 0 && depth == 0;
        switch (in_.pick(top ? 26 : 21)) {
            case 0:
            case 1: {
                const std::string e = scalar(0);
                const std::string n = fresh('s');
                line("!" + n + " = " + e);
                vars_.push_back({n, Kind::Scalar, fn_depth()});
                break;
            }
            case 2:
            case 3: {
                auto ss = of_kind(Kind::Scalar);
                const Var* v = pick_of(ss);
                if (!v) break;
                const std::string name = v->name;
                line("." + name + " = " + scalar(0));
                break;
            }
            case 4: {
                bool map = false;
                size_t len = 0;
                const std::string e = coll_lit(0, &map, &len);
                const std::string n = fresh('c');
                line("!" + n + " = " + e);
                Var v{n, Kind::Coll, fn_depth()};
                v.is_map = map;
                v.len = len;
                vars_.push_back(v);
                break;
            }
            case 5: grow(); break;
            case 6: {
                const std::string e = any(0);
                const std::string n = fresh('a');
                line("!" + n + " = " + e);
                vars_.push_back({n, Kind::Any, fn_depth()});
                break;
            }
            case 7: destructure(); break;
            case 8: {
                if (in_.chance(2)) {
                    const std::string n = fresh('r');
                    line("!" + n + " = $&& " + scalar(0));
                    vars_.push_back({n, Kind::Ref, fn_depth()});
                } else if (auto rs = of_kind(Kind::Ref); !rs.empty()) {
                    line(".*" + pick_of(rs)->name + " = " + scalar(0));
                }
                break;
            }
            case 9:
            case 10: loop(depth); break;
            case 11: {
                if (depth >= kMaxDepth) break;
                open("? " + any(1));
                block(depth + 1);
                close_block(" {\n");
                ++block_depth_;
                block(depth + 1);
                close_block();
                break;
            }
            case 12: line(call(0)); break;
            case 13: line(method_call(0)); break;
            case 14: builtin_loop(depth); break;
            case 15: jump_out(); break;
            case 16: {
                // The error return: an error leaves the function, anything else is unwrapped.
                if (fn_depth() == 0) break;
                static const char* const vals[] = {"$o(1)", "3", "$o()", "($e :bad)", "$n"};
                const std::string lbl =
                    !frame().label.empty() && in_.chance(2) ? ":" + frame().label + " " : "";
                const std::string n = fresh('a');
                line("!" + n + " = _? " + lbl + vals[in_.pick(std::size(vals))]);
                vars_.push_back({n, Kind::Any, fn_depth()});
                break;
            }
            case 17:
                if (frame().method) {
                    line("$data." + std::string(in_.chance(2) ? "n" : "a") + " = " + scalar(0));
                } else if (in_.chance(16)) {
                    line("panic " + scalar(0));
                }
                break;
            case 18: {
                // Accumulators whose `$+` is called through a function.
                const std::string x = fresh('x');
                const std::string n = fresh('a');
                line("!" + n + " = $@vec iter " + x + " " + range() + " { $+ " + x + "; $+ " +
                     scalar(1) + " }");
                vars_.push_back({n, Kind::Any, fn_depth()});
                break;
            }
            case 19: line("$[" + any(0) + ", " + any(0) + "]"); break;
            case 20: {
                auto as = of_kind(Kind::Any);
                if (const Var* a = pick_of(as)) line("." + a->name + " = " + any(0));
                break;
            }
            case 21:
            case 22: function(); break;
            case 23: factory(); break;
            default: object(); break;
        }
    }

    std::string indent() const { return std::string(2 * frames_.size() + 2 * block_depth_, ' '); }

    void block(size_t depth) {
        const size_t mark = vars_.size();
        const size_t n = in_.pick(4);
        for (size_t i = 0; i < n; ++i) statement(depth);
        if (in_.chance(2)) line(scalar(1));
        vars_.erase(vars_.begin() + static_cast<std::ptrdiff_t>(mark), vars_.end());
    }

    // Adds to a collection of the current function that no loop walks, while it stays short.
    void grow() {
        std::vector<Var*> cs;
        for (Var& v : vars_) {
            if (v.kind == Kind::Coll && v.fn_depth == fn_depth() && !v.iterated) cs.push_back(&v);
        }
        Var* c = pick_of(cs);
        if (!c) return;
        const std::string name = c->name;
        const bool map = c->is_map;
        const size_t mult = frame().mult;
        switch (in_.pick(4)) {
            case 0:
                if (map || c->len + mult > kMaxLen) break;
                c->len += mult;
                line(name + " +> " + scalar(1));
                break;
            case 1:
                if (map || c->len + mult > kMaxLen) break;
                c->len += mult;
                line(scalar(1) + " <+ " + name);
                break;
            case 2:
                // Keys and indices below 8: at most 8 elements, however often it runs.
                if (c->len + 8 > kMaxLen && c->len < 8) break;
                c->len = std::max<size_t>(c->len, 8);
                if (map) {
                    line(name + "." + key() + " = " + scalar(1));
                } else {
                    line(name + "." + std::to_string(in_.pick(8)) + " = " + scalar(1));
                }
                break;
            default:
                if (!map || c->len + 8 > kMaxLen) break;
                c->len = std::max<size_t>(c->len, 8);
                line(name + " +> (:" + key() + " => " + scalar(1) + ")");
                break;
        }
    }

    void destructure() {
        const size_t n = 1 + in_.pick(3);
        std::string names;
        std::vector<std::string> made;
        for (size_t i = 0; i < n; ++i) {
            std::string v = in_.chance(2) ? key() : fresh('a');
            // Keys of maps destructured by name: only once each.
            if (std::find(made.begin(), made.end(), v) != made.end() || find(v)) v = fresh('a');
            made.push_back(v);
            names += (i ? ", " : "") + v;
        }
        auto as = of_kind(Kind::Any);
        if (!as.empty() && in_.chance(3)) {
            // Assigning existing variables.
            std::string targets;
            for (size_t i = 0; i < n; ++i) targets += (i ? ", " : "") + pick_of(as)->name;
            line(".(" + targets + ") = " + any(0));
            return;
        }
        line("!(" + names + ") = " + any(0));
        for (const std::string& v : made) vars_.push_back({v, Kind::Any, fn_depth()});
    }

    // `iter` over a range, a literal, an iterator or a collection variable.
    void loop(size_t depth) {
        if (depth >= kMaxDepth) return;
        const std::string x = fresh('x');
        std::string subject;
        size_t trips = range_trips();
        Kind x_kind = Kind::Scalar;
        Var* walked = nullptr;
        switch (in_.pick(5)) {
            case 0:
            case 1: subject = range(); break;
            case 2: {
                subject = coll_lit(1);
                trips = kMaxLen;
                x_kind = Kind::Any;
                if (subject[1] == '{') map_order_ = true;
                break;
            }
            case 3: {
                std::vector<Var*> cs;
                for (Var& v : vars_) {
                    if (v.kind == Kind::Coll) cs.push_back(&v);
                }
                walked = pick_of(cs);
                if (!walked) {
                    subject = range();
                    break;
                }
                subject = in_.chance(2) ? "($iter " + walked->name + ")" : walked->name;
                if (walked->is_map) map_order_ = true;
                trips = kMaxLen;
                x_kind = Kind::Any;
                break;
            }
            default:
                subject = "\"ab\xc3\xa9\"";
                trips = 3;
                break;
        }
        if (!afford(trips * 4)) return;
        const std::string walked_name = walked ? walked->name : "";
        const bool was_iterated = walked && walked->iterated;
        if (walked) walked->iterated = true;
        open("iter " + x + " " + subject);
        const size_t mark = vars_.size();
        vars_.push_back({x, x_kind, fn_depth()});
        frame().mult *= trips;
        ++frame().loops;
        const size_t n = 1 + in_.pick(4);
        for (size_t i = 0; i < n; ++i) statement(depth + 1);
        --frame().loops;
        frame().mult /= trips;
        vars_.erase(vars_.begin() + static_cast<std::ptrdiff_t>(mark), vars_.end());
        if (walked) find(walked_name)->iterated = was_iterated;
        close_block();
    }

    // `return` (labelled too), `break` and `next`: inside a function they may leave a loop of
    // the caller, outside one they end the run.
    void jump_out() {
        if (fn_depth() == 0 && frame().loops == 0) return;
        switch (in_.pick(4)) {
            case 0:
                if (fn_depth() > 0) line("? " + any(1) + " { return " + scalar(1) + " }");
                break;
            case 1:
                if (!frame().label.empty()) {
                    line("? " + any(1) + " { return :" + frame().label + " " + scalar(1) + " }");
                } else if (!labels_.empty()) {
                    // From a nested function, through the calls between.
                    line("? " + any(1) + " { return :" + labels_[in_.pick(labels_.size())] + " " +
                         scalar(1) + " }");
                }
                break;
            case 2: line("? " + any(1) + " { break " + scalar(1) + " }"); break;
            default: line("? " + any(1) + " { next[] }"); break;
        }
    }

    // map, filter and for with a closure over a collection.
    void builtin_loop(size_t depth) {
        if (depth >= kMaxDepth) return;
        const Var* c = coll_var();
        const std::string subject = c ? c->name : coll_lit(1);
        if (c ? c->is_map : subject[1] == '{') map_order_ = true;
        static const char* const fns[] = {"map", "filter", "for"};
        const std::string fn = fns[in_.pick(3)];
        Frame f;
        f.args = 1;
        // No limits: map and filter pass a map's keys too.
        const std::string body = closure_body(f, 1, "||");
        if (!afford(kMaxLen * f.cost)) return;
        spend(kMaxLen * f.cost);
        const std::string n = fresh('a');
        if (fn == "for") {
            line("!" + n + " = for " + subject + " " + body);
        } else {
            line("!" + n + " = " + fn + " " + body + " " + subject);
        }
        vars_.push_back({n, Kind::Any, fn_depth()});
    }

    // The text of a function literal `{head ... }` generated in its own frame; f gets its cost.
    // Without a head its arity is that of the highest argument the body reads.
    std::string closure_body(Frame& f, size_t stmts_max, const std::string& head) {
        const std::string saved = std::move(out_);
        out_.clear();
        frames_.push_back(f);
        const size_t mark = vars_.size();
        const size_t n = in_.pick(stmts_max + 1);
        for (size_t i = 0; i < n; ++i) statement(0);
        if (head.empty() && frame().args > 0) {
            line("(_" + (frame().args > 1 ? std::to_string(frame().args - 1) : "") + " + 0)");
        }
        line(frame().args_any && in_.chance(3) ? "_" : scalar(0));
        out_.resize(out_.size() - 2);
        vars_.erase(vars_.begin() + static_cast<std::ptrdiff_t>(mark), vars_.end());
        f = frames_.back();
        frames_.pop_back();
        std::string body = std::move(out_);
        out_ = saved;
        return "{" + head + "\n" + body + "\n" + indent() + "}";
    }

    // A named function of fixed or ranged arity, maybe labelled, taking scalars.
    void function() {
        Frame f;
        f.args_any = false;
        size_t min = in_.pick(3), max = min + in_.pick(2);
        std::string head;
        switch (in_.pick(3)) {
            case 0:
                // Arity from the arguments the body reads.
                f.args = min + 1;
                max = min = (min == 0 && in_.chance(2)) ? 0 : min + 1;
                if (min == 0) f.args = 0;
                break;
            case 1:
                f.args = max;
                head =
                    "|" + std::to_string(min) + (max != min ? "<" + std::to_string(max) : "") + "|";
                break;
            default:
                f.label = "l" + std::to_string(next_name_);
                f.args = 0;
                min = max = 0;
                break;
        }
        if (!f.label.empty()) labels_.push_back(f.label);
        std::string body = closure_body(f, 4, head);
        if (!f.label.empty()) labels_.pop_back();
        if (!f.label.empty()) body = "\\:" + f.label + " " + body;
        const std::string n = fresh('f');
        line("!" + n + " = " + body);
        Var v{n, Kind::Fun, fn_depth()};
        v.min_args = min;
        v.max_args = max;
        v.cost = f.cost + 1;
        vars_.push_back(v);
    }

    // A function that makes a closure over its own local: the upvalue outlives the call.
    void factory() {
        const std::string u = fresh('s');
        const std::string n = fresh('f');
        const std::string g = fresh('f');
        frames_.push_back(Frame{});
        vars_.push_back({u, Kind::Scalar, fn_depth()});
        Frame inner;
        inner.args_any = false;
        inner.args = 1;
        const std::string body = closure_body(inner, 3, "|1|");
        vars_.pop_back();
        frames_.pop_back();
        line("!" + n + " = { !" + u + " = " + number(1) + "; " + body + " }");
        line("!" + g + " = " + n + "[]");
        Var v{g, Kind::Fun, fn_depth()};
        v.min_args = v.max_args = 1;
        v.cost = inner.cost + 1;
        vars_.push_back(v);
    }

    // A map of methods and an object that has it as `_proto`.
    void object() {
        const std::string cls = fresh('C');
        const std::string o = fresh('o');
        std::string lit = "${";
        Var obj{o, Kind::Obj, fn_depth()};
        const size_t n = 1 + in_.pick(3);
        for (size_t i = 0; i < n; ++i) {
            Frame f;
            f.method = true;
            f.args_any = false;
            f.args = 2;
            const std::string m = "m" + std::to_string(i);
            lit += (i ? ", " : "") + m + " = " + closure_body(f, 3, "|0<2|");
            obj.methods.push_back(m);
            obj.cost = std::max(obj.cost, f.cost + 1);
        }
        line("!" + cls + " = " + lit + "}");
        vars_.push_back({cls, Kind::Class, fn_depth()});
        line("!" + o + " = ${ _proto = " + cls + ", _data = ${ n = " + scalar(1) +
             ", a = " + scalar(1) + " } }");
        vars_.push_back(obj);
    }

    ByteSource in_;
    std::string out_;
    std::vector<Var> vars_;
    std::vector<Frame> frames_;
    std::vector<std::string> labels_;
    size_t next_name_ = 0;
    size_t block_depth_ = 0;
    bool map_order_ = false;
};

}  // namespace qorla::testing
