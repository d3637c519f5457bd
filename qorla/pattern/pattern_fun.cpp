// The three pattern function bodies and the iteration over successive matches.
#include "qorla/pattern/pattern_fun.h"

#include <utility>

#include <fmt/format.h>

#include "qorla/core/stack_action.h"
#include "qorla/core/vval_fun.h"
#include "qorla/pattern/pattern_parser.h"
#include "qorla/runtime/env.h"

namespace qorla {

namespace pattern {

// The tree is compiled from its end towards its start, with the end matcher as the last link. The
// wrapper then decides where a match may begin: only at the start of the window, or at successive
// positions.
parser::PResult<PatternMatcher> parse_and_compile_regex(std::string_view text) {
    auto tree = parse_pattern_text(text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    PatternMatcher m = compile_pattern(*tree, end_continuation());
    return starts_anchored(*tree) ? compile_match_pattern(std::move(m))
                                  : compile_find_pattern(std::move(m));
}

// The view borrows from v or from buf, so callers keep both alive as locals for as long as they
// use the text.
std::string_view text_of(const VVal& v, std::string& buf) {
    if (v.is_str()) return v.str();
    if (v.is_sym()) return v.sym_text();
    buf = v.s_raw();
    return buf;
}

void store_result(const VVal& cell, const VVal& v) {
    if (cell.is_ref()) VVal old = cell.set_ref(v);
}

std::optional<VVal> find_first(const Matcher& m, std::string_view text) {
    SelectorState st;
    st.input_len = text.size();
    // The case mappings compare their window with st.text by address, so the state must hold the
    // same view that is searched.
    st.set_text(text);
    st.budget_for(text.size());
    const PatResult r = m.run(RxBuf::over(text), st);
    // A search that gives up also comes back unmatched, so this test has to come before the result
    // is read as "no match".
    if (st.too_complex) return std::nullopt;
    return r.to_vval(text);
}

std::optional<FindAllState::Match> FindAllState::next() {
    if (done_) return std::nullopt;
    const std::string_view window = text_.substr(pos_);
    // Each search sees only the window, so r.offs counts from pos_. st_ is kept between calls,
    // which carries the steps already spent and the case mappings over.
    PatResult r = m_.run(RxBuf::over(window), st_);
    if (!r.matched || st_.too_complex) {
        done_ = true;
        return std::nullopt;
    }
    // With pos_ 4 and a match of 3 bytes at window offset 2, at is 6 and the next search starts at
    // 9.
    const size_t at = pos_ + r.offs;
    if (r.len > 0) {
        pos_ = at + r.len;
    } else if (at >= text_.size()) {
        done_ = true;
    } else {
        // An empty match must still move on, by a whole character: before "ä" that is 2 bytes.
        // Otherwise the same empty match would come again without end.
        pos_ = at + char_len(text_, at);
    }
    // The value is cut from the window, since the result's offsets count from there, while the
    // reported offset counts from the start of the whole text.
    return Match{r.to_vval(window), at, r.len};
}

}  // namespace pattern

namespace {

using pattern::FindAllState;

// Calls the callback with (match, offset, length) on the value stack.
VResult call_back(Env& env, const VVal& callback, const FindAllState::Match& m) {
    env.push(m.value);
    env.push(VVal::new_int(static_cast<int64_t>(m.offs)));
    env.push(VVal::new_int(static_cast<int64_t>(m.len)));
    VResult r = callback.call_internal(env, 3);
    // The three arguments come off the stack whether the call succeeded or not.
    env.popn(3);
    return r;
}

VVal too_complex(Env& env, std::string_view subject) {
    return env.new_err(fmt::format("{}: gave up after {} steps over {} bytes",
                                   pattern::kPatternTooComplex,
                                   pattern::pattern_budget(subject.size()), subject.size()));
}

VVal callback_arg(Env& env, size_t argc) {
    return argc >= 2 ? env.arg(1).disable_function_arity() : VVal();
}

VResult for_each_match(Env& env, size_t argc, const pattern::Matcher& m, const VVal& cell) {
    const VVal callback = callback_arg(env, argc);
    const VVal subject = env.arg(0);
    std::string buf;
    const std::string_view text = pattern::text_of(subject, buf);
    FindAllState all(m, text);
    VVal result;
    while (auto match = all.next()) {
        // The match is stored before the callback runs, so the callback finds it in the cell. With
        // no match at all the cell keeps its earlier value.
        pattern::store_result(cell, match->value);
        if (auto end = loop_outcome(call_back(env, callback, *match), result)) {
            return std::move(*end);
        }
    }
    // The loop ends in the same way after the last match and after giving up; only this flag tells
    // them apart.
    if (all.too_complex()) return too_complex(env, text);
    return result;
}

// A `next` from the callback leaves the match's own text in place: the end mark stays, so the
// text is copied once, with the unmatched stretch after it.
VResult replace_matches(Env& env, size_t argc, const pattern::Matcher& m, const VVal& cell) {
    const VVal callback = callback_arg(env, argc);
    const VVal subject = env.arg(0);
    std::string buf;
    const std::string_view text = pattern::text_of(subject, buf);
    FindAllState all(m, text);
    std::string out;
    // Everything before this offset is already in out. Replacing "an" by "X" in "banana" appends
    // "b" and "X" (end 3), then "X" (end 5), then the tail "a", giving "bXXa".
    size_t end = 0;
    auto append_value = [&out](const VVal& v) {
        std::string tmp;
        out += pattern::text_of(v, tmp);
    };
    while (auto match = all.next()) {
        pattern::store_result(cell, match->value);
        VResult r = call_back(env, callback, *match);
        if (!r && r.error().kind() == StackAction::Kind::Next) continue;
        // Any other action goes to the caller and the output built so far is dropped. A break
        // carries the replacement for this match, after which the rest of the text is copied
        // unchanged.
        if (!r && r.error().kind() != StackAction::Kind::Break) return r;
        const VVal& replacement = r ? *r : r.error().value();
        // An error value is the result, never text of the output.
        if (replacement.is_err()) return replacement;
        out.append(text.substr(end, match->offs - end));
        append_value(replacement);
        end = match->offs + match->len;
        if (!r) break;
    }
    if (all.too_complex()) return too_complex(env, text);
    out.append(text.substr(end));
    return VVal::new_str(std::move(out));
}

}  // namespace

parser::PResult<VVal> create_regex_find_function(std::string_view text, const VVal& cell,
                                                 RegexMode mode) {
    auto compiled = pattern::parse_and_compile_regex(text);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    // The functions below capture the compiled matcher and the cell, so the pattern is parsed once
    // and not at each call.
    pattern::PatternMatcher m = std::move(*compiled);
    switch (mode) {
        case RegexMode::Find:
            return VValFun::new_fun(
                [m, cell](Env& env, size_t argc) -> VResult {
                    // Reached only when the arity check has been switched off, as the function
                    // otherwise demands one argument.
                    if (argc == 0) {
                        pattern::store_result(cell, VVal());
                        return VVal();
                    }
                    const VVal subject = env.arg(0);
                    std::string buf;
                    const std::string_view text = pattern::text_of(subject, buf);
                    std::optional<VVal> v = pattern::find_first(*m, text);
                    if (!v) return too_complex(env, text);
                    // A failed search stores none here, unlike the other two modes, which leave
                    // the cell alone when nothing matches.
                    pattern::store_result(cell, *v);
                    return *v;
                },
                1, 1, false);
        case RegexMode::ForEach:
            return VValFun::new_fun(
                [m, cell](Env& env, size_t argc) { return for_each_match(env, argc, *m, cell); }, 2,
                2, false);
        default:
            return VValFun::new_fun(
                [m, cell](Env& env, size_t argc) { return replace_matches(env, argc, *m, cell); },
                2, 2, false);
    }
}

}  // namespace qorla
