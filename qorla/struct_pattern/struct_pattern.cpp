// The forms of structure patterns; list patterns are in struct_list_pattern.cpp.
#include "qorla/struct_pattern/struct_pattern.h"

#include <string>
#include <utility>
#include <vector>

#include "qorla/core/iter.h"
#include "qorla/core/vval_fun.h"
#include "qorla/core/vval_payload.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/pattern/selector.h"
#include "qorla/runtime/env.h"

namespace qorla::struct_pattern {

Syntax kind_of(const VVal& node) {
    // Only a vector whose first element is a syntax value counts as a syntax node. Plain constants
    // and pairs therefore come out as Block and reach constant_form through the default case of
    // compile_struct_pattern.
    if (auto head = node.is_vec() ? node.at(0) : std::nullopt; head && head->is_syn())
        return head->syn_kind();
    return Syntax::Block;
}

std::optional<std::string> var_name(const VVal& node) {
    // Callers use the empty result as the test for "not a variable", so a Call node's callee can
    // be examined without checking its kind first.
    if (kind_of(node) != Syntax::Var) return std::nullopt;
    return node.v_(1).s_raw();
}

namespace {

using Result = std::expected<StructPatternMatcher, CompileError>;

// Returns the unexpected part alone, which converts to Result in the return statement of whichever
// form failed.
std::unexpected<CompileError> fail(const VVal& at, std::string msg) {
    return std::unexpected(at.compile_err(std::move(msg)));
}

// Runs while the pattern is compiled, not when it matches, so the names are known before any value
// is tested. A name used twice is simply set to true again.
void enter_var(const VVal& var_map, const std::string& name) {
    (void)var_map.set_key_sym(s2sym(name), VVal::new_bol(true));
}

// Reports `bind` with the value the form binds, after the form's own test succeeded.
void report(const StructBind& set, const std::optional<Symbol>& bind, const VVal& v) {
    if (bind) set(*bind, v);
}

Result equal_to(VVal constant, std::optional<Symbol> bind) {
    return [constant = std::move(constant), bind](const VVal& v, const StructBind& set) {
        // The comparison looks through references, but the value reported is `v` as it was passed
        // in, so a bound name keeps the reference. Forms that report `d` instead bind the
        // looked-through value.
        if (!constant.eqv(v.deref())) return false;
        report(set, bind, v);
        return true;
    };
}

Result nvec_form(const VVal& node, const VVal& var_map, std::optional<Symbol> bind, bool ints) {
    // Slot 0 holds the syntax head, so the component count is one less than the length: a node of
    // length 3 describes a two-component vector. Anything outside 2 to 4 components is refused at
    // compile time.
    const size_t n = node.len() - 1;
    if (n < 2 || n > 4) return fail(node, "invalid structure pattern: " + node.s());
    std::vector<StructPatternMatcher> parts;
    for (size_t i = 0; i < n; ++i) {
        auto p = compile_struct_pattern(node.v_(i + 1), var_map, std::nullopt);
        if (!p) return p;
        parts.push_back(std::move(*p));
    }
    return [parts = std::move(parts), bind, ints](const VVal& v, const StructBind& set) {
        const VVal d = v.deref();
        // Integer and float vectors are kept apart with no conversion: an integer vector pattern
        // refuses a float vector even when the numbers are equal.
        if (ints ? d.tag() != VTag::IVec : d.tag() != VTag::FVec) return false;
        const int dims = ints ? d.ivec().dims() : d.fvec().dims();
        // The dimensions must agree before the loop, since the loop reads one component for each
        // part.
        if (static_cast<size_t>(dims) != parts.size()) return false;
        for (size_t i = 0; i < parts.size(); ++i) {
            // Each component is wrapped as a value of its own so that any pattern can be used for
            // it, including a variable that binds just that component.
            const VVal c = ints ? VVal::new_int((&d.ivec().x)[i]) : VVal::new_flt((&d.fvec().x)[i]);
            if (!parts[i](c, set)) return false;
        }
        report(set, bind, d);
        return true;
    };
}

Result opt_form(const VVal& node, const VVal& var_map, std::optional<Symbol> bind) {
    // A node with nothing after its head stands for the empty option, so it matches only an option
    // without a box. With a sub-pattern, the option must hold a value and that value must match.
    if (node.len() < 2) {
        return [bind](const VVal& v, const StructBind& set) {
            if (!v.is_opt() || v.opt_box()) return false;
            report(set, bind, v);
            return true;
        };
    }
    auto inner = compile_struct_pattern(node.v_(1), var_map, std::nullopt);
    if (!inner) return inner;
    return [inner = std::move(*inner), bind](const VVal& v, const StructBind& set) {
        // The order of the tests matters: the box is read only once the value is known to be an
        // option that has one.
        if (!v.is_opt() || !v.opt_box() || !inner(v.opt_box()->v, set)) return false;
        report(set, bind, v);
        return true;
    };
}

Result map_form(const VVal& node, const VVal& var_map, std::optional<Symbol> bind) {
    bool plain_keys = true;
    // A single key that is not a plain symbol sends the whole pattern down the general path. A
    // pattern without entries stays plain and matches any map, since there is nothing left to
    // check.
    for (size_t i = 1; i < node.len(); ++i) plain_keys = plain_keys && node.v_(i).v_(0).is_sym();
    std::vector<std::pair<StructPatternMatcher, StructPatternMatcher>> general;
    std::vector<std::pair<Symbol, StructPatternMatcher>> plain;
    for (size_t i = 1; i < node.len(); ++i) {
        const VVal entry = node.v_(i);
        auto value = compile_struct_pattern(entry.v_(1), var_map, std::nullopt);
        if (!value) return value;
        // Plain keys are kept as symbols for a direct lookup when matching. Otherwise every key,
        // symbols included, is compiled as a pattern; a bare symbol then becomes an equality test
        // through constant_form.
        if (plain_keys) {
            plain.emplace_back(entry.v_(0).sym(), std::move(*value));
            continue;
        }
        auto key = compile_struct_pattern(entry.v_(0), var_map, std::nullopt);
        if (!key) return key;
        general.emplace_back(std::move(*key), std::move(*value));
    }
    if (plain_keys) {
        return [plain = std::move(plain), bind](const VVal& v, const StructBind& set) {
            const VVal d = v.deref();
            if (!d.is_map()) return false;
            for (const auto& [key, value] : plain) {
                // A missing key fails the match, while keys of the value that the pattern does not
                // mention are ignored.
                auto found = d.get_key_sym(key);
                if (!found || !value(*found, set)) return false;
            }
            report(set, bind, d);
            return true;
        };
    }
    return [general = std::move(general), bind](const VVal& v, const StructBind& set) {
        const VVal d = v.deref();
        if (!d.is_map()) return false;
        // Each pattern entry searches the map from its beginning, so two entries may be satisfied
        // by the same map item. When several items fit, the first one in iteration order is used,
        // and a failed try may already have reported names from its key pattern.
        for (const auto& [key, value] : general) {
            bool fits = false;
            ValueIter it = d.iter();
            while (auto item = it.next()) {
                const VVal k = item->key ? *item->key : VVal();
                // Key patterns are tested against symbols. A key of another type is turned into a
                // symbol from its text, so an integer key 1 is seen by the pattern as the symbol
                // `1`.
                const VVal ks = k.is_sym() ? k : VVal::new_sym(k.s_raw());
                if (key(ks, set) && value(item->value, set)) {
                    fits = true;
                    break;
                }
            }
            if (!fits) return false;
        }
        report(set, bind, d);
        return true;
    };
}

Result err_form(const VVal& node, const VVal& var_map, std::optional<Symbol> bind) {
    auto inner = compile_struct_pattern(node.v_(1), var_map, std::nullopt);
    if (!inner) return inner;
    return [inner = std::move(*inner), bind](const VVal& v, const StructBind& set) {
        const VVal d = v.deref();
        // The inner pattern is applied to the value carried by the error, while `bind` receives
        // the error itself.
        if (!d.is_err() || !inner(d.err_box().v, set)) return false;
        report(set, bind, d);
        return true;
    };
}

// Alternatives tried in order; the first that matches decides.
Result any_of(std::vector<StructPatternMatcher> alts, std::optional<Symbol> bind) {
    return [alts = std::move(alts), bind](const VVal& v, const StructBind& set) {
        // Without alternatives the loop never runs and the form matches nothing. After a success
        // the remaining alternatives are not run, so they report no names.
        for (const auto& a : alts) {
            if (a(v, set)) {
                report(set, bind, v);
                return true;
            }
        }
        return false;
    };
}

Result call_form(const VVal& node, const VVal& var_map, std::optional<Symbol> bind) {
    const VVal callee = node.v_(1);
    const auto name = var_name(callee);
    // The callee has to be a variable, because it serves either as the name to bind or as the name
    // of a built-in test.
    if (!name) return fail(node, "invalid variable binding in structure pattern: " + callee.s());
    if (*name != "?") enter_var(var_map, *name);
    std::vector<StructPatternMatcher> alts;
    // An underscore name of two or more characters is a test and not a binding. A lone `_` is too
    // short for this branch and is handled as an ordinary name.
    if (name->size() >= 2 && name->front() == '_') {
        if (*name != "_type?")
            return fail(node, "invalid test function in structure pattern: " + *name);
        for (size_t i = 2; i < node.len(); ++i) {
            const VVal arg = node.v_(i);
            if (kind_of(arg) != Syntax::Key) {
                return fail(node,
                            "invalid type test in structure pattern, must be a symbol: " + arg.s());
            }
            // The type name is copied into the closure, so matching needs no access to the syntax
            // tree. The value is asked for its type as passed in, without looking through
            // references as most other forms do.
            alts.push_back([type = arg.v_(1).s_raw()](const VVal& v, const StructBind&) {
                return v.type_name() == type;
            });
        }
        return any_of(std::move(alts), bind);
    }
    const std::optional<Symbol> own = *name == "?" ? std::nullopt : std::optional(s2sym(*name));
    for (size_t i = 2; i < node.len(); ++i) {
        // Alternatives start at slot 2, after the head and the callee, so `(n :a :b)` has length 4
        // and yields two matchers. Each receives the name as its own `bind`, so the name gets what
        // that alternative reports: a selector alternative delivers what it found, not the value
        // it searched.
        auto alt = compile_struct_pattern(node.v_(i), var_map, own);
        if (!alt) return alt;
        alts.push_back(std::move(*alt));
    }
    return any_of(std::move(alts), bind);
}

Result both_form(const VVal& node, const VVal& var_map, std::optional<Symbol> bind, bool conj) {
    // Both sides are compiled even for an "or", so the names of either side end up in var_map
    // although matching may run only one of them.
    auto a = compile_struct_pattern(node.v_(1), var_map, std::nullopt);
    if (!a) return a;
    auto b = compile_struct_pattern(node.v_(2), var_map, std::nullopt);
    if (!b) return b;
    return
        [a = std::move(*a), b = std::move(*b), bind, conj](const VVal& v, const StructBind& set) {
            // The left side runs first and short-circuits. For "and" both sides test the same
            // value, and names reported on the left stay reported when the right side fails.
            const bool ok = conj ? a(v, set) && b(v, set) : a(v, set) || b(v, set);
            if (ok) report(set, bind, v);
            return ok;
        };
}

// Selector and string-pattern forms: the value (looked through) matches when they find
// something, and what they found is the bound value. They never write `\`. A search given up
// past its budget of steps finds nothing.
Result finder_form(const VVal& node, std::optional<Symbol> bind) {
    const std::string text = node.v_(1).s_raw();
    // Selector, single search and global search are reduced to one signature, so the matcher at
    // the end need not know which kind it holds. Errors in the text surface here, while compiling,
    // and not at the first match.
    std::function<std::optional<VVal>(const VVal&)> find;
    if (kind_of(node) == Syntax::Selector) {
        auto sel = pattern::create_selector(text, VVal());
        if (!sel) return fail(node, "bad pattern: " + sel.error().diagnostic());
        find = std::move(*sel);
    } else {
        auto m = pattern::parse_and_compile_regex(text);
        if (!m) return fail(node, "bad pattern: " + m.error().diagnostic());
        // Slot 2 carries the flags. Only the exact text "g" selects the collecting search; with
        // anything else the first match is the result.
        if (node.v_(2).s_raw() == "g") {
            find = [m = std::move(*m)](const VVal& v) -> std::optional<VVal> {
                std::string buf;
                // `buf` is handed to text_of and has to stay in scope for as long as `all` is
                // still searching the returned text.
                pattern::FindAllState all(*m, pattern::text_of(v, buf));
                const VVal found = VVal::vec();
                while (auto match = all.next()) found.push(std::move(match->value));
                // This check must follow the loop: a search that gave up also ends the loop, and
                // the matches gathered up to then must not pass for a complete result.
                if (all.too_complex()) return std::nullopt;
                // An empty vector would count as a find in the test below, so no matches are
                // turned into none.
                return found.len() > 0 ? found : VVal();
            };
        } else {
            find = [m = std::move(*m)](const VVal& v) {
                std::string buf;
                return pattern::find_first(*m, pattern::text_of(v, buf));
            };
        }
    }
    return [find = std::move(find), bind](const VVal& v, const StructBind& set) {
        const std::optional<VVal> found = find(v.deref());
        // None counts as not found, so a selector that reaches a none value does not match either.
        if (!found || found->is_none()) return false;
        report(set, bind, *found);
        return true;
    };
}

Result pair_form(const VVal& tree, const VVal& var_map, std::optional<Symbol> bind) {
    auto a = compile_struct_pattern(tree.pair_box().a, var_map, std::nullopt);
    if (!a) return a;
    auto b = compile_struct_pattern(tree.pair_box().b, var_map, std::nullopt);
    if (!b) return b;
    return [a = std::move(*a), b = std::move(*b), bind](const VVal& v, const StructBind& set) {
        const VVal d = v.deref();
        // The pair check guards both reads of the box. The left half is tested before the right
        // one, so its names are reported first.
        if (!d.is_pair() || !a(d.pair_box().a, set) || !b(d.pair_box().b, set)) return false;
        report(set, bind, d);
        return true;
    };
}

Result list_form(const VVal& node, const VVal& var_map, std::optional<Symbol> bind) {
    // The chain ends in a matcher that accepts only the position just behind the last element, so
    // leftover elements make the whole list fail. For an empty list pattern this is the entire
    // test, and only an empty vector matches.
    ListRest rest = std::make_shared<const StructListMatcher>(
        [](const VVal& vec, size_t pos, const StructBind&) { return pos == vec.len(); });
    // Items are compiled from last to first because each one needs the finished matcher of
    // everything after it. With two items the node has length 3 and `i` takes 2, then 1; slot 0 is
    // the head and is skipped.
    for (size_t i = node.len(); i-- > 1;) {
        auto item = compile_struct_list_pattern(node.v_(i), var_map, std::nullopt, rest);
        if (!item) return std::unexpected(std::move(item.error()));
        rest = std::make_shared<const StructListMatcher>(std::move(*item));
    }
    return [rest, bind](const VVal& v, const StructBind& set) {
        const VVal d = v.deref();
        // Starting the first item at position 0 runs the whole chain, since every item calls the
        // one behind it.
        if (!d.is_vec() || !(*rest)(d, 0, set)) return false;
        report(set, bind, d);
        return true;
    };
}

Result constant_form(const VVal& tree, const VVal& var_map, std::optional<Symbol> bind) {
    // Reached for every kind without a form of its own. Simple values are compared for equality,
    // and a pair is taken apart because its halves may contain patterns.
    switch (tree.tag()) {
        case VTag::None:
        case VTag::Bol:
        case VTag::Sym:
        case VTag::Chr:
        case VTag::Int:
        case VTag::Flt:
        case VTag::Syn: return equal_to(tree, bind);
        case VTag::Pair: return pair_form(tree, var_map, bind);
        default: break;
    }
    // An empty option is a constant like the simple values above. One that holds a value falls
    // through to the error, as does any other container, so an unsupported syntax node is reported
    // while compiling.
    if (tree.is_opt() && !tree.opt_box()) return equal_to(tree, bind);
    return fail(tree, "invalid structure pattern: " + tree.s());
}

}  // namespace

std::expected<StructPatternMatcher, CompileError> compile_struct_pattern(
    const VVal& tree, const VVal& var_map, const std::optional<Symbol>& bind) {
    switch (kind_of(tree)) {
        case Syntax::Var: {
            const std::string name = tree.v_(1).s_raw();
            enter_var(var_map, name);
            const std::optional<Symbol> own =
                name == "?" ? std::nullopt : std::optional(s2sym(name));
            // A variable accepts every value. It can report twice: in `(y x)` the call passes `y`
            // as `bind` and the variable adds `x`, both with the same value.
            return [bind, own](const VVal& v, const StructBind& set) {
                report(set, bind, v);
                report(set, own, v);
                return true;
            };
        }
        case Syntax::Key:
        // Slot 1 holds the literal itself, and the constant comparison is made against that and
        // not against the syntax node.
        case Syntax::Str: return equal_to(tree.v_(1), bind);
        case Syntax::Lst: return list_form(tree, var_map, bind);
        case Syntax::IVec: return nvec_form(tree, var_map, bind, true);
        case Syntax::FVec: return nvec_form(tree, var_map, bind, false);
        case Syntax::Opt: return opt_form(tree, var_map, bind);
        case Syntax::Map: return map_form(tree, var_map, bind);
        case Syntax::Err: return err_form(tree, var_map, bind);
        case Syntax::Call: return call_form(tree, var_map, bind);
        case Syntax::And: return both_form(tree, var_map, bind, true);
        case Syntax::Or: return both_form(tree, var_map, bind, false);
        case Syntax::Selector:
        case Syntax::Pattern: return finder_form(tree, bind);
        default: return constant_form(tree, var_map, bind);
    }
}

}  // namespace qorla::struct_pattern

namespace qorla {

std::expected<StructPatternsCtor, CompileError> create_struct_patterns_direct_fun(
    const VVal& patterns, const VVal& var_map) {
    // Shared ownership lets every function made by the constructor below use the same compiled
    // matchers, so compiling happens once however many callbacks are attached.
    auto matchers = std::make_shared<std::vector<struct_pattern::StructPatternMatcher>>();
    for (size_t i = 0; i < patterns.len(); ++i) {
        auto m = struct_pattern::compile_struct_pattern(patterns.v_(i), var_map, std::nullopt);
        // The first pattern that fails to compile ends the whole construction, so no constructor
        // ever exists for a partly compiled set.
        if (!m) return std::unexpected(std::move(m.error()));
        matchers->push_back(std::move(*m));
    }
    return StructPatternsCtor([matchers](StructBind set, StructClear clear) {
        return DirectFun::Fn(
            [matchers, set = std::move(set), clear = std::move(clear)](VVal v, Env&) {
                for (size_t i = 0; i < matchers->size(); ++i) {
                    // Clearing before each try is what keeps names reported by a failed pattern
                    // out of the next one's bindings. If the second of three patterns matches,
                    // clear() has run twice and the result is 1.
                    clear();
                    if ((*matchers)[i](v, set)) return VVal::new_int(static_cast<int64_t>(i));
                }
                return VVal::new_int(-1);
            });
    });
}

std::expected<VVal, CompileError> create_struct_pattern_function(const VVal& pattern,
                                                                 const VVal& var_map,
                                                                 const VVal& cell) {
    auto ctor = create_struct_patterns_direct_fun(VVal::vec1(pattern), var_map);
    if (!ctor) return std::unexpected(std::move(ctor.error()));
    return VValFun::new_fun(
        [ctor = std::move(*ctor), cell](Env& env, size_t) -> VResult {
            // A new map for every call, so results returned earlier are not changed by later
            // calls. This also explains the clearing callback that does nothing: there is one
            // pattern, and its map starts out empty.
            const VVal bound = VVal::map();
            // The callback refers to the local `bound`, so `run` must not outlive this call.
            // Setting by key means that a name reported again replaces its earlier value.
            DirectFun::Fn run = ctor(
                [&bound](const Symbol& k, const VVal& v) { (void)bound.set_key_sym(k, v); }, [] {});
            // With a single pattern the index is 0 or -1. On -1 the function returns before the
            // cell is written, and names gathered by the failed try are dropped with `bound`. A
            // match that binds no names still returns an empty map, which the caller can tell from
            // none.
            if (run(env.arg(0), env).i() < 0) return VVal();
            pattern::store_result(cell, bound);
            return bound;
        },
        1, 1, true);
}

}  // namespace qorla
