// The recursive-descent grammar with a precedence-climbing operator parser. White space is
// significant: operators need blanks around them, and a call's arguments on later lines must be
// indented deeper than the line the call starts on.
#include "qorla/parser/grammar.h"

#include "qorla/core/unicode.h"
#include "qorla/parser/literals.h"
#include "qorla/parser/op_table.h"
#include "qorla/parser/syntax.h"

namespace qorla::parser {

namespace {

using K = ParseErrorKind;
using VE = ParseValueError;

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Characters that leave a call to the rule around it. "|" is among them because pipes are handled
// in parse_expr, above the level of calls.
bool ends_call(char32_t c) {
    switch (c) {
        case U';':
        case U')':
        case U',':
        case U']':
        case U'}':
        case U'|': return true;
        default: return false;
    }
}

// Takes the node by value and gives it back, so that a small node can be built in a single
// expression.
VVal push_to(VVal node, VVal v) {
    node.push(std::move(v));
    return node;
}

// An expression one nesting level deeper.
PResult<VVal> nested_expr(State& ps) {
    // The guard holds the level until this function returns, so the depth stays counted while the
    // inner expression is parsed. Too deep a nesting becomes a parse error here instead of a stack
    // overflow.
    auto nest = ps.nest();
    if (!nest) return std::unexpected(nest.error());
    return parse_expr(ps);
}

// [Block, arity, statement...] becomes [Func, label, arity, statement...].
VVal block_to_func(VVal block, VVal func_head, VVal label) {
    // Changes the block in place. It must have been parsed with its arity slot, even an empty one,
    // or the first statement would end up where the arity belongs.
    auto& e = node_elems(block);
    e[0] = std::move(func_head);
    e.insert(e.begin() + 1, std::move(label));
    return block;
}

// "!@" statements: imports, exports and the dumps.
[[gnu::noinline]] PResult<VVal> parse_special_stmt(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"special assignment"});
    auto word = parse_identifier(ps);
    if (!word) return std::unexpected(word.error());
    if (*word == "dump_stack") return ps.syn(Syntax::DumpStack);
    if (*word == "dump_vm") return ps.syn(Syntax::DumpVM);
    if (*word == "qorla") {
        // "!@qorla" is an import with none in the prefix slot, where "!@import" puts a symbol.
        VVal node = push_to(ps.syn(Syntax::Import), VVal());
        return push_to(std::move(node), VVal::new_sym("qorla"));
    }
    if (*word == "import") {
        auto prefix = parse_identifier(ps);
        if (!prefix) return std::unexpected(prefix.error());
        ps.skip_ws_and_comments();
        // The module defaults to the prefix: "!@import a" imports a as a, "!@import a = b" imports
        // b under a. The "=" may be left out, so after the prefix anything but ";" or the end of
        // input is read as the module name.
        std::string module = *prefix;
        if (!ps.at_end() && !ps.is_on(U';')) {
            ps.consume_if_eq_wsc(U'=');
            auto name = parse_identifier(ps);
            if (!name) return std::unexpected(name.error());
            module = std::move(*name);
        }
        VVal node = push_to(ps.syn(Syntax::Import), VVal::new_sym(*prefix));
        return push_to(std::move(node), VVal::new_sym(module));
    }
    if (*word == "export") {
        auto name = parse_identifier(ps);
        if (!name) return std::unexpected(name.error());
        ps.skip_ws_and_comments();
        // The "=" is optional here too; the exported value is a full expression, pipes included.
        ps.consume_if_eq_wsc(U'=');
        auto e = parse_expr(ps);
        if (!e) return e;
        VVal node = push_to(ps.syn(Syntax::Export), VVal::new_sym(*name));
        return push_to(std::move(node), std::move(*e));
    }
    return ps.fail(K::BadKeyword{*word, "import or export"});
}

// The fields after a value: reads, assignments, compound assignments and method calls. Kept out
// of parse_call, whose frame is on every level of the recursion.
[[gnu::noinline]] PResult<VVal> parse_field_access(State& ps, VVal v) {
    // Each round wraps v in one more read, so "a.b.c" becomes the read of c from the read of b
    // from a. An assignment or a method call ends the loop by returning.
    while (ps.is_on(U'.')) {
        ps.consume_wsc();
        if (ps.at_end()) return ps.fail(K::Eof{"field access"});
        const char32_t c = *ps.peek();
        VVal key;
        // Digits make an integer key, as in "v.0". They are read here and not by parse_num, so the
        // next dot starts another field: "v.0.1" is two reads, not a key of 0.1.
        if (is_digit(c)) {
            const StrPart digits = ps.take_while(10);
            const auto idx = parse_i64(digits.chars(), 10);
            if (!idx) return ps.fail(ParseNumberError::InvalidRadix{digits.to_string()});
            ps.skip_ws_and_comments();
            key = VVal::new_int(*idx);
        } else if (is_ident_start(c)) {
            key = ps.syn(Syntax::Key);
            auto name = parse_identifier(ps);
            if (!name) return std::unexpected(name.error());
            key.push(VVal::new_sym(*name));
        } else {
            // Any other value can be the key, for example a sub expression: "v.(i + 1)".
            auto k = parse_value(ps);
            if (!k) return k;
            key = std::move(*k);
        }

        if (!ps.at_end()) {
            // "a.b += 1" becomes a SetKey of a, b and the operation a.b + 1. The operator's node
            // is made before the operator is consumed.
            if (auto op = ps.peek_op_ws_la("=")) {
                const BinOp& info = binop_info(*op);
                VVal head = make_binop(ps, info);
                ps.consume_wsc_n(op->len());
                ps.consume_if_eq_wsc(U'=');
                VVal set = ps.syn(Syntax::SetKey);
                // v and key are needed twice, in the read and in the SetKey node, so the read gets
                // shallow clones and the originals are moved in below.
                VVal read = optimize_get_key(ps, v.shallow_clone(), key.shallow_clone());
                auto rhs = nested_expr(ps);
                if (!rhs) return rhs;
                set.push(std::move(v));
                set.push(std::move(key));
                set.push(
                    reform_binop(construct_op(std::move(head), std::move(read), std::move(*rhs))));
                return set;
            }
            // The peek_op test keeps operators that begin with "=" from being taken for an
            // assignment.
            if (ps.is_on(U'=') && !ps.peek_op()) {
                ps.consume_wsc();
                VVal set = ps.syn(Syntax::SetKey);
                auto rhs = nested_expr(ps);
                if (!rhs) return rhs;
                set.push(std::move(v));
                set.push(std::move(key));
                set.push(std::move(*rhs));
                return set;
            }
            // "a.b[x]" calls the value read from a.b. Returning is enough for chains like
            // "a.b[x].c", because the loop in parse_call sees the next dot.
            if (ps.is_on(U'[')) {
                VVal call = ps.syn(Syntax::Call);
                call.push(optimize_get_key(ps, std::move(v), std::move(key)));
                return parse_arg_list(ps, std::move(call));
            }
        }
        v = optimize_get_key(ps, std::move(v), std::move(key));
    }
    return v;
}

}  // namespace

// Besides letters, "?", "@", "_" and the backquote of a quoted identifier may start a name. From
// 128 up the Unicode alphabetic test decides.
bool is_ident_start(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return true;
    if (c == U'?' || c == U'@' || c == U'_' || c == U'`') return true;
    return c >= 128 && is_alphabetic(c);
}

// Gives [Block, statement...] or, with arity set, [Block, arity, statement...]. braces asks for
// the enclosing "{" and "}"; stop_at_close ends the statements at a "}" without consuming it, so
// the two flags go together for a braced block.
PResult<VVal> parse_block(State& ps, bool arity, bool braces, bool stop_at_close) {
    if (braces) {
        if (!ps.is_on(U'{')) {
            ps.skip_ws_and_comments();
            return ps.fail(K::ExpectedToken{U'{', "block start"});
        }
        ps.consume_wsc();
    }
    VVal block = ps.syn(Syntax::Block);
    if (arity) {
        if (ps.is_on(U'|')) {
            auto a = parse_arity(ps);
            if (!a) return a;
            block.push(std::move(*a));
        } else {
            // An absent arity still fills its slot with none, so the statements start at the same
            // index either way.
            block.push(VVal());
        }
    }
    while (!ps.at_end() && !(stop_at_close && ps.is_on(U'}'))) {
        auto stmt = parse_stmt(ps);
        if (!stmt) return stmt;
        block.push(std::move(*stmt));
        // Takes a run of semicolons, so empty statements between them leave nothing in the block.
        while (ps.consume_if_eq_wsc(U';')) {
        }
    }
    if (braces) {
        // The end of input is tested first, so an unclosed block is reported as such and not as a
        // wrong character.
        if (ps.at_end()) return ps.fail(K::Eof{"parsing block"});
        if (!ps.consume_if_eq_wsc(U'}')) return ps.fail(K::ExpectedToken{U'}', "block end"});
    }
    return block;
}

// The first character decides: "!" defines, "!@" is a special statement, "." assigns, and anything
// else is an expression. The prefix is consumed here, so the functions called start behind it.
PResult<VVal> parse_stmt(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"statement"});
    switch (*ps.peek()) {
        case U'!':
            ps.consume_wsc();
            if (!ps.is_on(U'@')) return parse_assignment(ps, true);
            ps.consume_wsc();
            return parse_special_stmt(ps);
        case U'.': ps.consume_wsc(); return parse_assignment(ps, false);
        default: return parse_expr(ps);
    }
}

// Gives [kind, names, value], with a fourth element true after a list in parentheses. The names
// are a vector of symbols even when there is one. is_def tells a definition from an assignment to
// an existing variable.
PResult<VVal> parse_assignment(State& ps, bool is_def) {
    if (ps.at_end()) return ps.fail(K::Eof{"assignment"});
    VVal node = ps.syn(is_def ? Syntax::Def : Syntax::Assign);
    bool ref_assign = false;
    if (is_def && ps.is_on(U':')) {
        ps.consume_wsc();
        auto word = parse_identifier(ps);
        if (!word) return std::unexpected(word.error());
        if (*word == "const") {
            node = ps.syn(Syntax::DefConst);
        } else if (*word == "global") {
            node = ps.syn(Syntax::DefGlobRef);
        }
    } else if (!is_def && ps.is_on(U'*')) {
        // ".*x = v" assigns through the reference that x holds. ref_assign remembers this for the
        // compound form, whose read has to go through the reference as well.
        ps.consume_wsc();
        node = ps.syn(Syntax::AssignRef);
        ref_assign = true;
    } else {
        ps.skip_ws_and_comments();
    }

    if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
    VVal vars = VVal::vec();
    const bool destructure = ps.is_on(U'(');
    if (destructure) {
        ps.consume_wsc();
        // Stops at the first name without a comma behind it. Both "()" and a comma before the
        // closing parenthesis are accepted.
        while (!ps.at_end() && !ps.is_on(U')')) {
            auto name = parse_identifier(ps);
            if (!name) return std::unexpected(name.error());
            vars.push(VVal::new_sym(*name));
            if (!ps.consume_if_eq_wsc(U',')) break;
        }
        if (ps.at_end()) return ps.fail(K::Eof{"destructuring assignment"});
        if (!ps.consume_if_eq_wsc(U')')) {
            return ps.fail(K::ExpectedToken{U')', "destructuring assignment end"});
        }
    } else {
        auto name = parse_identifier(ps);
        if (!name) return std::unexpected(name.error());
        vars.push(VVal::new_sym(*name));
    }

    // ".x += 1" becomes the assignment of x + 1 to x. This needs one existing variable to read, so
    // definitions and destructuring skip it and must have a plain "=".
    if (!destructure && !is_def) {
        if (auto op = ps.peek_op_ws_la("=")) {
            const BinOp& info = binop_info(*op);
            VVal head = make_binop(ps, info);
            ps.consume_wsc_n(op->len());
            ps.consume_if_eq_wsc(U'=');
            // The name is read out of vars before vars is moved into the node below.
            VVal target = make_var(ps, node_elems(vars)[0].sym_text());
            if (ref_assign) target = push_to(ps.syn(Syntax::Deref), std::move(target));
            node.push(std::move(vars));
            auto rhs = parse_expr(ps);
            if (!rhs) return rhs;
            node.push(
                reform_binop(construct_op(std::move(head), std::move(target), std::move(*rhs))));
            return node;
        }
    }

    if (!ps.consume_if_eq_wsc(U'=')) return ps.fail(K::ExpectedToken{U'=', "assignment"});
    node.push(std::move(vars));
    auto value = parse_expr(ps);
    if (!value) return value;
    node.push(std::move(*value));
    // The flag is what tells "(a) = v" from "a = v", as both have a single name in the vector.
    if (destructure) node.push(VVal::new_bol(true));
    return node;
}

// Joins calls with pipes from left to right, each result becoming the left side of the next. "x |
// f a" adds x as the last argument, "x || f a" puts it first, and "x |> f" calls x with f as its
// argument.
PResult<VVal> parse_expr(State& ps) {
    auto first = parse_call(ps, false);
    if (!first) return first;
    VVal e = std::move(*first);
    while (ps.is_on(U'|')) {
        // "|>" and "||" must be looked for before a single "|" is assumed, since all three begin
        // with the same character.
        if (ps.lookahead("|>")) {
            ps.consume();
            ps.consume_wsc();
            auto arg = parse_call(ps, false);
            if (!arg) return arg;
            VVal call = push_to(ps.syn(Syntax::Call), std::move(e));
            e = push_to(std::move(call), std::move(*arg));
            continue;
        }
        const bool first_arg = ps.lookahead("||");
        ps.consume_wsc_n(first_arg ? 2 : 1);
        auto fn = parse_call(ps, false);
        if (!fn) return fn;
        VVal call = make_to_call(ps, std::move(*fn));
        if (first_arg) {
            auto& el = node_elems(call);
            // Index 0 is the Call head and 1 the function, so 2 is the first argument: [Call, f,
            // a] becomes [Call, f, x, a]. With no arguments yet, the minimum makes this an append.
            el.insert(el.begin() + std::min<size_t>(2, el.size()), std::move(e));
        } else {
            call.push(std::move(e));
        }
        e = std::move(call);
    }
    return e;
}

// Parses a value and the arguments that follow it without brackets. v is the newest term, still
// open to fields, brackets and operators; it is pushed when the next term starts. For "f a b", v
// is f, then a, then b, and the result is [Call, f, a, b]. With no_binop it stops before operators
// and bare arguments and so gives one operand.
PResult<VVal> parse_call(State& ps, bool no_binop) {
    // Line and indentation are noted before the first value is read, since that value may itself
    // span lines; the check on later arguments compares with the start of the call.
    const uint32_t call_line = ps.line();
    const uint32_t call_indent = ps.indent();
    auto first = parse_value(ps);
    if (!first) return first;
    VVal v = std::move(*first);
    if (ps.at_end() || ends_call(*ps.peek())) return v;

    std::optional<VVal> call;
    while (!ps.at_end()) {
        const char32_t c = *ps.peek();
        if (ends_call(c)) break;
        // "~" makes the whole rest of the expression the last argument, so "f a ~ g b" is f called
        // with a and with the result of g b. It needs no closing sign, which is why the call is
        // finished here.
        if (c == U'~') {
            if (no_binop) break;
            ps.consume_wsc();
            if (!call) call = ps.syn(Syntax::Call);
            call->push(std::move(v));
            auto rest = nested_expr(ps);
            if (!rest) return rest;
            call->push(std::move(*rest));
            return std::move(*call);
        }
        // Fields bind to the newest term and not to the call: "f a.b" passes a.b to f.
        if (c == U'.') {
            auto f = parse_field_access(ps, std::move(v));
            if (!f) return f;
            v = std::move(*f);
            continue;
        }
        if (c == U'[') {
            auto a = parse_arg_list(ps, push_to(ps.syn(Syntax::Call), std::move(v)));
            if (!a) return a;
            v = std::move(*a);
            continue;
        }
        // Operators bind tighter than bare arguments: "f a + 1" passes a + 1. The term already
        // read becomes the left operand, and power 0 lets the climb take operators of every
        // strength.
        if (ps.peek_op()) {
            if (no_binop) break;
            auto b = parse_binop(ps, std::move(v), 0);
            if (!b) return b;
            v = reform_binop(std::move(*b));
            continue;
        }
        if (c == U'=' || no_binop) break;

        // Anything else starts an argument.
        if (!call) {
            call = ps.syn(Syntax::Call);
        }
        // The term before is complete now that another begins. On the first pass it is the
        // function itself, later an argument.
        call->push(std::move(v));
        // An argument that begins a later line must be indented deeper than the line of the call.
        // This turns a forgotten semicolon into an error here, rather than making the next
        // statement an argument.
        if (ps.line() != call_line && ps.at_line_start() && ps.indent() <= call_indent) {
            return ps.fail(K::BadCallArgIndent{
                "Call argument does not belong to call, it needs a higher indentation."});
        }
        auto arg = parse_value(ps);
        if (!arg) return arg;
        v = std::move(*arg);
    }
    // With no second term there is no call: a lone value is returned as it is.
    if (!call) return v;
    call->push(std::move(v));
    return std::move(*call);
}

// Expects call to hold its head and function already and adds the arguments. The level taken by
// nest lasts until the return, so nested brackets count towards the depth limit.
PResult<VVal> parse_arg_list(State& ps, VVal call) {
    if (!ps.is_on(U'[')) {
        ps.skip_ws_and_comments();
        return ps.fail(K::ExpectedToken{U'[', "call arguments start"});
    }
    auto nest = ps.nest();
    if (!nest) return std::unexpected(nest.error());
    ps.consume_wsc();
    if (ps.is_on(U'[')) {
        ps.consume_wsc();
        // "f[[v]]" passes one expression that supplies all arguments. The Call head is replaced by
        // Apply with the same position info, so errors still point to the place of the call.
        auto& head = node_elems(call)[0];
        head = VVal::new_syn(SynPos(Syntax::Apply, head.get_syn_pos().info_rc()));
        auto args = parse_expr(ps);
        if (!args) return args;
        call.push(std::move(*args));
        if (!ps.consume_if_eq_wsc(U']')) {
            return ps.fail(K::ExpectedToken{U']', "apply arguments end"});
        }
        if (!ps.consume_if_eq_wsc(U']')) {
            return ps.fail(K::ExpectedToken{U']', "call arguments end"});
        }
        return call;
    }
    while (!ps.at_end() && !ps.is_on(U']')) {
        auto arg = parse_expr(ps);
        if (!arg) return arg;
        call.push(std::move(*arg));
        // A comma may stand before the closing bracket: the loop test then sees "]" and ends.
        if (!ps.consume_if_eq_wsc(U',')) break;
    }
    if (ps.at_end()) return ps.fail(K::Eof{"call args"});
    if (!ps.consume_if_eq_wsc(U']')) return ps.fail(K::ExpectedToken{U']', "call arguments end"});
    return call;
}

// Precedence climbing: takes operators while their left power is at least min_power and leaves
// weaker ones to the caller. In "a * b + c" the call that reads b stops at "+" if its left power
// is below the right power of "*", so a * b is built first. Without left, the first operand is
// read here.
PResult<VVal> parse_binop(State& ps, std::optional<VVal> left, uint8_t min_power) {
    VVal l;
    if (left) {
        l = std::move(*left);
    } else {
        auto operand = parse_call(ps, true);
        if (!operand) return operand;
        l = std::move(*operand);
    }
    while (auto op = ps.peek_op()) {
        const BinOp& info = binop_info(*op);
        if (info.left < min_power) break;
        VVal head = make_binop(ps, info);
        ps.consume_wsc_n(op->len());
        // The guard lives for one round of the loop, so a long flat chain of operators does not
        // add up levels; only right operands inside right operands do.
        auto nest = ps.nest();
        if (!nest) return std::unexpected(nest.error());
        // The operator's right power is the minimum for its right side. Whether an operator groups
        // to the left or the right comes from how its two powers in the table compare.
        auto right = parse_binop(ps, std::nullopt, info.right);
        if (!right) return right;
        l = construct_op(std::move(head), std::move(l), std::move(*right));
    }
    return l;
}

// The first character picks the rule. The numeric test comes first, so a leading "+" or "-"
// belongs to a number and cannot be applied to a name.
PResult<VVal> parse_value(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"Unexpected EOF"});
    const char32_t c = *ps.peek();
    if (c == U'+' || c == U'-' || is_digit(c)) return parse_num(ps);
    // These "$" forms are string literals and must be tested before the switch, whose "$" case
    // consumes the sign and hands over to parse_special_value.
    if (c == U'\'' || c == U'"' || ps.lookahead("$q") || ps.lookahead("$Q") || ps.lookahead("$b") ||
        ps.lookahead("$c")) {
        return parse_string_lit(ps);
    }
    switch (c) {
        case U'$': ps.consume_wsc(); return parse_special_value(ps);
        case U'(': {
            ps.consume_wsc();
            auto e = nested_expr(ps);
            if (!e) return e;
            if (!ps.consume_if_eq_wsc(U')')) {
                return ps.fail(K::ExpectedToken{U')', "sub expression end"});
            }
            return e;
        }
        // A symbol is a name or a quoted text after the colon. The quoted form is parsed as a
        // string node first, and the text in its second element becomes the symbol.
        case U':': {
            ps.consume_wsc();
            if (ps.is_on(U'"')) {
                auto s = parse_string(ps, false);
                if (!s) return s;
                return make_sym(ps, node_elems(*s)[1].str());
            }
            auto name = parse_identifier(ps);
            if (!name) return std::unexpected(name.error());
            return make_sym(ps, *name);
        }
        case U'\\': {
            ps.consume_wsc();
            // "\:name { ... }" is a block function with a label. The head is made before the label
            // and block are read, and block_to_func later puts it in place of the Block head.
            if (ps.consume_if_eq_wsc(U':')) {
                VVal head = ps.syn_raw(Syntax::Func);
                auto label = parse_identifier(ps);
                if (!label) return std::unexpected(label.error());
                ps.skip_ws_and_comments();
                auto nest = ps.nest();
                if (!nest) return std::unexpected(nest.error());
                auto block = parse_block(ps, true, true, true);
                if (!block) return block;
                return block_to_func(std::move(*block), std::move(head), VVal::new_sym(*label));
            }
            // "\" without a label takes a single statement as its body, so the node is [Func,
            // none, arity, statement]. The body is a statement and not just an expression, so it
            // may also define or assign.
            VVal func = push_to(ps.syn(Syntax::Func), VVal());
            if (ps.is_on(U'|')) {
                auto a = parse_arity(ps);
                if (!a) return a;
                func.push(std::move(*a));
            } else {
                func.push(VVal());
            }
            auto nest = ps.nest();
            if (!nest) return std::unexpected(nest.error());
            auto body = parse_stmt(ps);
            if (!body) return body;
            return push_to(std::move(func), std::move(*body));
        }
        // A bare block is a function without a label, built like the labelled form but with none
        // in the label slot.
        case U'{': {
            VVal head = ps.syn_raw(Syntax::Func);
            auto nest = ps.nest();
            if (!nest) return std::unexpected(nest.error());
            auto block = parse_block(ps, true, true, true);
            if (!block) return block;
            return block_to_func(std::move(*block), std::move(head), VVal());
        }
        default: break;
    }
    if (is_ident_start(c)) {
        auto name = parse_identifier(ps);
        if (!name) return std::unexpected(name.error());
        return make_var(ps, *name);
    }
    return ps.fail(VE::Expected{"literal value, sub expression, block, key or identifier"});
}

// Gives a pair of least and most arguments: "|2|" is (2, 2) and "|1<3|" is (1, 3). "||" gives
// (true, true) in place of numbers.
PResult<VVal> parse_arity(State& ps) {
    if (!ps.is_on(U'|')) {
        ps.skip_ws_and_comments();
        return ps.fail(K::ExpectedToken{U'|', "arity definition start"});
    }
    ps.consume_wsc();
    if (ps.at_end()) return ps.fail(K::Eof{"parsing arity definition"});
    VVal arity;
    if (ps.is_on(U'|')) {
        arity = VVal::vec2(VVal::new_bol(true), VVal::new_bol(true));
    } else {
        // A bound that is no number at all is reported like one that is no integer.
        auto bound = [&](ParseValueError not_int) -> PResult<VVal> {
            const auto c = ps.peek();
            if (!c || !(*c == U'+' || *c == U'-' || is_digit(*c))) {
                // At the end of the input the error is left to parse_num, so that it is not
                // reported as a wrong arity.
                if (!c) return parse_num(ps);
                return ps.fail(std::move(not_int));
            }
            auto n = parse_num(ps);
            if (!n) return n;
            if (!n->is_int()) return ps.fail(std::move(not_int));
            return n;
        };
        auto min = bound(VE::ExpectedMinArity{});
        if (!min) return min;
        // Copied, since min is still needed below; without "<" the copy stays and makes the count
        // exact.
        VVal max = *min;
        if (ps.consume_if_eq_wsc(U'<')) {
            auto m = bound(VE::ExpectedMaxArity{});
            if (!m) return m;
            max = std::move(*m);
        }
        arity = VVal::vec2(std::move(*min), std::move(max));
    }
    if (!ps.consume_if_eq_wsc(U'|')) {
        return ps.fail(K::ExpectedToken{U'|', "arity definition end"});
    }
    return arity;
}

// Reads a plain name or one in backquotes. The plain form does not test its first character, so
// callers that must tell a name from something else use is_ident_start before.
PResult<std::string> parse_identifier(State& ps) {
    if (ps.at_end()) return ps.fail(K::Eof{"identifier"});
    if (!ps.is_on(U'`')) return ps.take_while_wsc().to_string();
    ps.consume();
    std::string id;
    while (!ps.at_end() && !ps.is_on(U'`')) {
        char32_t c = *ps.peek();
        ps.consume();
        // A backslash makes the next character part of the name as it is, so a backquote or a
        // backslash can be included; no other escapes are translated.
        if (c == U'\\') {
            if (ps.at_end()) return ps.fail(K::Eof{"identifier escape"});
            c = *ps.peek();
            ps.consume();
        }
        addchr(id, c);
    }
    if (ps.at_end()) return ps.fail(K::ExpectedToken{U'`', "quoted identifier end"});
    ps.consume_wsc();
    return id;
}

}  // namespace qorla::parser
