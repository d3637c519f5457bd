// Selector steps: key lookups, key patterns, captures, the recursive walk and the conditions.
#include "qorla/pattern/selector.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "qorla/core/iter.h"
#include "qorla/core/vval_fun.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/pattern/selector_parser.h"
#include "qorla/runtime/env.h"

namespace qorla::pattern {

namespace {

// Turns a selector tree into a chain of steps and runs it over nested data. The chain is built
// from its last step to its first, so a step owns the one after it and calls it for the values it
// selects; the collector at the end pushes them into the out vector. Conditions are steps too,
// used only for their true or false. One SelectorState goes through a whole evaluation and carries
// the stack of captures, the budget of the pattern being matched and the too_complex mark, which
// create_selector checks after the run.
bool is_sym(const VVal& v, std::string_view name) { return v.is_sym() && v.sym_text() == name; }

// Whether the pattern covers the whole text.
bool full_match(const Matcher& m, std::string_view text, SelectorState& st) {
    // The state needs the text and a new budget before each match, since the same state serves all
    // keys and values of a walk. The budget therefore counts per text and not for the whole
    // selector.
    st.set_text(text);
    st.budget_for(text.size());
    const PatResult r = m.run(RxBuf::over(text), st);
    // A match of the beginning is not enough: the pattern ab matches "abc" with length 2, and 2 is
    // not 3.
    return r.matched && r.len == text.size();
}

bool full_match(const Matcher& m, const VVal& v, SelectorState& st) {
    // buf has to live until the match is over, as the view from text_of may point into it.
    std::string buf;
    return full_match(m, text_of(v, buf), st);
}

// Holds a lambda by its own type. The lambdas own their next step through a unique_ptr, so they
// can't be copied and would not fit into a std::function.
template <class F>
class FnStep final : public SelectorStep {
public:
    explicit FnStep(F f) : f_(std::move(f)) {}
    bool run(const VVal& v, SelectorState& st, const VVal& out) const override {
        return f_(v, st, out);
    }

private:
    F f_;
};

template <class F>
StepPtr step(F f) {
    return std::make_unique<FnStep<F>>(std::move(f));
}

StepPtr collector(bool no_collect) {
    return step([no_collect](const VVal& v, SelectorState& st, const VVal& out) {
        if (no_collect) return true;
        // With captures on the stack the captured values are the result and v itself is not added.
        // They are put into a vector of their own now, because the capture steps pop them again on
        // the way back.
        if (st.selector_captures.empty()) {
            out.push(v);
        } else {
            out.push(VVal::vec_from(st.selector_captures));
        }
        return true;
    });
}

// Compiled without the search wrapper, so a match is tried at the start of the text only, as
// full_match needs.
PatternMatcher pattern_of(const VVal& tree) { return compile_pattern(tree, end_continuation()); }

StepPtr compile_node_cond(const VVal& cond);

// Calls `next` for every child of a collection (with its key text when `keyed`), giving
// whether any call returned true. Vector elements are keyed by their position.
template <class F>
bool each_child(const VVal& v, F&& visit) {
    if (!v.iter_over_vvals()) return false;
    ValueIter it = v.iter();
    bool any = false;
    size_t pos = 0;
    while (auto item = it.next()) {
        // A hit does not end the loop: the later children may be selected too, and the call on
        // each of them does the collecting.
        if (visit(item->value, item->key, pos++)) any = true;
    }
    return any;
}

// Picks the cheapest way to find the children a key names. An integer is an index, a key of one
// literal is looked up directly, a lone "*" takes all children without matching, and only other
// patterns are run against each key.
StepPtr compile_key(const VVal& key, StepPtr next) {
    if (key.is_int()) {
        const int64_t i = key.int_val();
        return step([i, next = std::move(next)](const VVal& v, SelectorState& st, const VVal& out) {
            if (i < 0) return false;
            auto e = v.at(static_cast<size_t>(i));
            return e && next->run(*e, st, out);
        });
    }
    // The single item of the key, or none when it has more or fewer; the two short cuts below need
    // a key of exactly one item.
    const VVal only = key.len() == 1 ? key.v_(0) : VVal();
    if (!is_sym(key.v_(0), "Alt") && only.is_pair() && is_sym(only.pair_box().a, "I")) {
        const Symbol sym = only.pair_box().b.sym();
        return step(
            [sym, next = std::move(next)](const VVal& v, SelectorState& st, const VVal& out) {
                auto e = v.get_key_sym(sym);
                return e && next->run(*e, st, out);
            });
    }
    if (!is_sym(key.v_(0), "Alt") && is_sym(only, "Glob")) {
        return step([next = std::move(next)](const VVal& v, SelectorState& st, const VVal& out) {
            return each_child(v, [&](const VVal& child, const auto&, size_t) {
                return next->run(child, st, out);
            });
        });
    }
    return step([m = pattern_of(key), next = std::move(next)](const VVal& v, SelectorState& st,
                                                              const VVal& out) {
        return each_child(v, [&](const VVal& child, const std::optional<VVal>& k, size_t pos) {
            // Elements without a key are matched by the text of their position: over twelve
            // elements the key 1* selects 1, 10 and 11.
            const bool hit = k ? full_match(*m, *k, st) : full_match(*m, std::to_string(pos), st);
            return hit && next->run(child, st, out);
        });
    });
}

// The identity of a collection's payload, looked through optionals and references.
const void* payload_of(const VVal& v) {
    const VVal inner = v.looked_through();
    return inner.head();
}

// Walks a value and the collections below it, running the next step on each. Slot 1 of the node
// names keys not to enter and slot 3 is a condition on the children to enter; slot 2 has already
// been put in front of next by compile_node, so it filters what is selected but does not stop the
// walk.
StepPtr rec_glob(const VVal& node, StepPtr next) {
    const VVal not_key = node.v_(1);
    PatternMatcher key_m;
    if (not_key.is_vec() && is_sym(not_key.v_(0), "NotKey")) key_m = pattern_of(not_key.v_(1));
    StepPtr value_cond;
    if (node.v_(3).is_some()) value_cond = compile_node_cond(node.v_(3));
    return step([key_m, value_cond = std::move(value_cond), next = std::move(next)](
                    const VVal& v, SelectorState& st, const VVal& out) {
        if (!v.iter_over_vvals()) return false;
        // Data may hold itself: every payload is walked once.
        std::unordered_set<const void*> seen;
        std::vector<VVal> work{v};
        bool any = false;
        while (!work.empty()) {
            const VVal cur = std::move(work.back());
            work.pop_back();
            if (!seen.insert(payload_of(cur)).second) continue;
            if (next->run(cur, st, out)) any = true;
            const VVal none;
            each_child(cur, [&](const VVal& child, const std::optional<VVal>& k, size_t) {
                // Only children with a key can be left out this way; vector elements carry none
                // and are entered whatever their position.
                if (k && key_m && full_match(*key_m, *k, st)) return false;
                if (value_cond && !value_cond->run(child, st, none)) return false;
                // Plain values are not walked themselves. The next step still reaches them as
                // children of the collection that holds them.
                if (child.iter_over_vvals()) work.push_back(child);
                return false;
            });
        }
        return any;
    });
}

StepPtr compile_node(const VVal& node, StepPtr next) {
    // The condition is placed in front of the next step, so it is tested on the value this node
    // selected, before any later step sees it.
    if (node.v_(2).is_some()) {
        StepPtr cond = compile_node_cond(node.v_(2));
        next = step([cond = std::move(cond), next = std::move(next)](
                        const VVal& v, SelectorState& st, const VVal& out) {
            return cond->run(v, st, VVal()) && next->run(v, st, out);
        });
    }
    const VVal head = node.v_(0);
    if (is_sym(head, "NK")) return compile_key(node.v_(1), std::move(next));
    if (is_sym(head, "NCap")) {
        StepPtr capture =
            step([next = std::move(next)](const VVal& v, SelectorState& st, const VVal& out) {
                // The capture is on the stack only while the later steps run. The pop must follow
                // whatever they return, or the next sibling would be collected with the captures
                // of this one.
                st.selector_captures.push_back(v);
                const bool r = next->run(v, st, out);
                st.selector_captures.pop_back();
                return r;
            });
        return compile_node(node.v_(1), std::move(capture));
    }
    return rec_glob(node, std::move(next));
}

// True when some child under the key has a value that the pattern covers completely. With a key
// pattern such as a* one fitting child is enough.
StepPtr compile_kv(const VVal& pair) {
    PatternMatcher value_m = pattern_of(pair.v_(1));
    StepPtr check = step([value_m](const VVal& v, SelectorState& st, const VVal&) {
        return full_match(*value_m, v, st);
    });
    return compile_key(pair.v_(0), std::move(check));
}

// Compiles a condition into a step that is asked only for its truth. Pairs in braces must all
// hold, and the last case below serves both :Str, matched against the text of the value, and
// :Type, matched against its type name.
StepPtr compile_node_cond(const VVal& cond) {
    const VVal head = cond.v_(0);
    if (is_sym(head, "KV")) {
        std::vector<StepPtr> pairs;
        for (size_t i = 1; i < cond.len(); ++i) pairs.push_back(compile_kv(cond.v_(i)));
        return step([pairs = std::move(pairs)](const VVal& v, SelectorState& st, const VVal& out) {
            for (const StepPtr& p : pairs) {
                if (!p->run(v, st, out)) return false;
            }
            return true;
        });
    }
    if (is_sym(head, "LA")) {
        // Compiled with no_collect, so the look-ahead reports whether it would select something
        // but adds nothing to out.
        return step([sub = compile_selector(cond.v_(1), true)](const VVal& v, SelectorState& st,
                                                               const VVal& out) {
            return sub->run(v, st, out);
        });
    }
    if (is_sym(head, "And") || is_sym(head, "Or")) {
        const bool conj = is_sym(head, "And");
        return step([conj, a = compile_node_cond(cond.v_(1)), b = compile_node_cond(cond.v_(2))](
                        const VVal& v, SelectorState& st, const VVal& out) {
            const bool left = a->run(v, st, out);
            // The right side runs only when the left one has not decided: after true for And,
            // after false for Or. Otherwise left is already the answer.
            return left == conj ? b->run(v, st, out) : left;
        });
    }
    if (is_sym(head, "Not")) {
        return step(
            [a = compile_node_cond(cond.v_(1))](const VVal& v, SelectorState& st, const VVal& out) {
                return !a->run(v, st, out);
            });
    }
    const bool type = is_sym(head, "Type");
    return step([type, m = pattern_of(cond.v_(1))](const VVal& v, SelectorState& st, const VVal&) {
        return type ? full_match(*m, v.type_name(), st) : full_match(*m, v, st);
    });
}

}  // namespace

StepPtr compile_selector(const VVal& path, bool no_collect) {
    StepPtr cur = collector(no_collect);
    // From the last node to the first, since each step takes ownership of the one after it. Slot 0
    // is the :Path head, so a path of two nodes compiles slot 2, then slot 1.
    for (size_t i = path.len(); i-- > 1;) cur = compile_node(path.v_(i), std::move(cur));
    return cur;
}

parser::PResult<SelectorFn> create_selector(std::string_view selector, const VVal& cell) {
    auto tree = parse_selector_text(selector);
    if (!tree) return std::unexpected(std::move(tree.error()));
    // Shared, because a std::function must be copyable and the unique_ptr of the chain is not. The
    // chain is constant; what changes in a run is in the state made for each call.
    std::shared_ptr<const SelectorStep> compiled = compile_selector(*tree, false);
    return SelectorFn([compiled, cell](const VVal& v) -> std::optional<VVal> {
        SelectorState st;
        const VVal out = VVal::vec();
        compiled->run(v, st, out);
        // Leaves before anything is stored: the cell keeps its former value, and a selection cut
        // short is not given out as a result.
        if (st.too_complex) return std::nullopt;
        VVal result = out.len() > 0 ? out : VVal();
        store_result(cell, result);
        return result;
    });
}

}  // namespace qorla::pattern

namespace qorla {

parser::PResult<VVal> create_selector_function(std::string_view selector, const VVal& cell) {
    auto eval = pattern::create_selector(selector, cell);
    if (!eval) return std::unexpected(std::move(eval.error()));
    return VValFun::new_fun(
        [eval = std::move(*eval), cell](Env& env, size_t argc) -> VResult {
            if (argc == 0) {
                pattern::store_result(cell, VVal());
                return VVal();
            }
            std::optional<VVal> r = eval(env.arg(0));
            if (!r) return env.new_err(std::string(pattern::kPatternTooComplex) + " in selector");
            return std::move(*r);
        },
        1, 1, false);
}

}  // namespace qorla
