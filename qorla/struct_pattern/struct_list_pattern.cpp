// List structure patterns: each item is compiled with the matcher of the items after it, and
// repetition items try several splits by running that rest at different positions.
#include <string>
#include <utility>
#include <vector>

#include "qorla/struct_pattern/struct_pattern.h"

namespace qorla::struct_pattern {

namespace {

using ListResult = std::expected<StructListMatcher, CompileError>;

// An index outside the vector reads as the none value, so callers that must tell a missing element
// from a real one compare `i` with `vec.len()` first.
VVal elem_at(const VVal& vec, size_t i) { return vec.at(i).value_or(VVal()); }

// Elements [from, to) as a new vector.
VVal run_of(const VVal& vec, size_t from, size_t to) {
    // `from == to` gives an empty vector, which is how a repetition that took nothing is reported.
    const VVal out = VVal::vec();
    for (size_t i = from; i < to; ++i) out.push(elem_at(vec, i));
    return out;
}

void report(const StructBind& set, const std::optional<Symbol>& bind, const VVal& v) {
    // The repetition items call this after the rest has accepted, so names bound by later items
    // reach the callback before this item's own name. With a repeated name, that order decides
    // which value arrives last.
    if (bind) set(*bind, v);
}

// `_*` and `_+`: the longest run first.
StructListMatcher any_run(bool at_least_one, std::optional<Symbol> bind, ListRest rest) {
    return [at_least_one, bind, rest](const VVal& vec, size_t i, const StructBind& set) {
        const size_t n = vec.len();
        // With no elements left the only possible run is the empty one, so `_+` fails at once and
        // `_*` depends on the rest alone.
        if (i >= n) {
            if (at_least_one || !(*rest)(vec, i, set)) return false;
            if (bind) set(*bind, VVal::vec());
            return true;
        }
        const size_t lowest = at_least_one ? i + 1 : i;
        // `k` is the index where the rest starts, tried from the end of the vector downwards. With
        // n = 3 and i = 0, `_*` tries 3, 2, 1, 0 and `_+` tries 3, 2, 1. The comparison happens
        // before the decrement, so the unsigned counter is never used after it wraps at zero.
        for (size_t k = n + 1; k-- > lowest;) {
            if (!(*rest)(vec, k, set)) continue;
            // The run is copied only when there is a name to receive it; going through report()
            // would build the vector either way.
            if (bind) set(*bind, run_of(vec, i, k));
            return true;
        }
        return false;
    };
}

// `_?`: one element first, then none.
StructListMatcher maybe_one(std::optional<Symbol> bind, ListRest rest) {
    return [bind, rest](const VVal& vec, size_t i, const StructBind& set) {
        // Element i is not tested here, it is only skipped to see whether the rest fits behind it.
        // The bound value is an option in both outcomes: one holding the element, or the empty
        // one.
        if (i < vec.len() && (*rest)(vec, i + 1, set)) {
            report(set, bind, VVal::new_opt(elem_at(vec, i)));
            return true;
        }
        if (!(*rest)(vec, i, set)) return false;
        report(set, bind, VVal::opt_none());
        return true;
    };
}

// '(_* p)' and '(_+ p)': every prefix of elements matching p, shortest first; the longest
// that the rest accepts is taken.
StructListMatcher sub_run(bool at_least_one, StructPatternMatcher p, std::optional<Symbol> bind,
                          ListRest rest) {
    return [at_least_one, p = std::move(p), bind, rest](const VVal& vec, size_t i,
                                                        const StructBind& set) {
        const size_t n = vec.len();
        // Holds the end of the longest prefix accepted so far and stays empty while the rest has
        // refused every position.
        std::optional<size_t> split;
        size_t j = i;
        if (at_least_one) {
            if (!p(elem_at(vec, i), set)) return false;
            if ((*rest)(vec, i + 1, set)) split = i + 1;
            j = i + 1;
        } else if ((*rest)(vec, i, set)) {
            split = i;
        }
        // Prefixes can only grow while p matches, so the loop stops at the first element p
        // refuses. For elements 1, 2, :a with p matching integers and one free item after it, the
        // rest fails at 0 and 1 and accepts at 2, so split is 2 and the run is [1, 2]. The rest
        // runs for every prefix, so the callback may also see names from splits that are passed
        // over later.
        for (; j < n && p(elem_at(vec, j), set); ++j) {
            if ((*rest)(vec, j + 1, set)) split = j + 1;
        }
        if (!split) return false;
        if (bind) set(*bind, run_of(vec, i, *split));
        return true;
    };
}

// '(_? p)': element i when it matches p and the rest follows, else nothing taken.
StructListMatcher sub_maybe(StructPatternMatcher p, std::optional<Symbol> bind, ListRest rest) {
    return [p = std::move(p), bind, rest](const VVal& vec, size_t i, const StructBind& set) {
        if (i < vec.len() && p(elem_at(vec, i), set) && (*rest)(vec, i + 1, set)) {
            // The bare element is bound here, not an option as in maybe_one. When nothing is
            // taken, the name is not reported at all.
            report(set, bind, elem_at(vec, i));
            return true;
        }
        return (*rest)(vec, i, set);
    };
}

ListResult binding_call(const VVal& item, const std::string& name, const VVal& var_map,
                        std::optional<Symbol> bind, ListRest rest) {
    if (name != "?") (void)var_map.set_key_sym(s2sym(name), VVal::new_bol(true));
    const std::optional<Symbol> own = name == "?" ? std::nullopt : std::optional(s2sym(name));
    std::vector<StructListMatcher> alts;
    for (size_t i = 2; i < item.len(); ++i) {
        // Every alternative is compiled as a list item in front of the same shared rest, so it may
        // take any number of elements. In `(rest _*)` the name `rest` becomes the bind of `_*` and
        // so receives the whole run.
        auto alt = compile_struct_list_pattern(item.v_(i), var_map, own, rest);
        if (!alt) return alt;
        alts.push_back(std::move(*alt));
    }
    return [alts = std::move(alts), bind](const VVal& vec, size_t i, const StructBind& set) {
        for (const auto& a : alts) {
            if (a(vec, i, set)) {
                report(set, bind, vec);
                return true;
            }
        }
        return false;
    };
}

}  // namespace

std::expected<StructListMatcher, CompileError> compile_struct_list_pattern(
    const VVal& item, const VVal& var_map, const std::optional<Symbol>& bind, ListRest rest) {
    // The bare repetition markers must be caught before the general path, where
    // compile_struct_pattern would treat them as ordinary variables, enter them in var_map and
    // match exactly one element.
    if (auto name = var_name(item)) {
        if (*name == "_*") return any_run(false, bind, std::move(rest));
        if (*name == "_+") return any_run(true, bind, std::move(rest));
        if (*name == "_?") return maybe_one(bind, std::move(rest));
    }
    const auto callee = kind_of(item) == Syntax::Call ? var_name(item.v_(1)) : std::nullopt;
    if (callee && (*callee == "_*" || *callee == "_+" || *callee == "_?")) {
        if (item.len() > 3) {
            return std::unexpected(item.compile_err(
                *callee + " takes only 1 argument in list structure pattern: " + item.s()));
        }
        auto p = compile_struct_pattern(item.v_(2), var_map, std::nullopt);
        if (!p) return std::unexpected(std::move(p.error()));
        if (*callee == "_?") return sub_maybe(std::move(*p), bind, std::move(rest));
        return sub_run(*callee == "_+", std::move(*p), bind, std::move(rest));
    }
    // Calls whose name starts with an underscore fall through to compile_struct_pattern, where
    // call_form accepts `_type?` and rejects other such names of two or more characters.
    if (callee && !callee->empty() && callee->front() != '_')
        return binding_call(item, *callee, var_map, bind, std::move(rest));
    auto p = compile_struct_pattern(item, var_map, bind);
    if (!p) return std::unexpected(std::move(p.error()));
    // An ordinary item takes exactly one element. The length check comes first because elem_at
    // would otherwise hand p a none value that a variable pattern accepts.
    return [p = std::move(*p), rest](const VVal& vec, size_t i, const StructBind& set) {
        return i < vec.len() && p(elem_at(vec, i), set) && (*rest)(vec, i + 1, set);
    };
}

}  // namespace qorla::struct_pattern
