// Regular expressions through RE2: first match, a kept compiled expression, a walk over every
// match and replacement of every match, steered by script callbacks.
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "qorla/core/stack_action.h"
#include "qorla/core/vval_fun.h"
#include "qorla/stdlib/re_matches.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

using Regex = std::shared_ptr<const re2::RE2>;

// The memory RE2 may give one compiled expression; a larger one fails to compile.
constexpr int64_t kRegexMaxMem = int64_t{8} << 20;
// The most groups (capturing or not) an expression may open: RE2's parser costs far more than
// max_mem for deep nesting, and every capture group costs time at every match.
constexpr size_t kMaxRegexGroups = 256;

// The groups an expression opens: every "(" that is neither escaped nor inside a class (an
// over-count for "\Q...\E" quotes, which only refuses earlier).
size_t group_count(std::string_view text) {
    size_t n = 0;
    bool in_class = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (in_class) {
            in_class = c != ']';
        } else if (c == '[') {
            in_class = true;
            // A "]" right after "[" or "[^" is a member.
            if (i + 1 < text.size() && text[i + 1] == '^') ++i;
            if (i + 1 < text.size() && text[i + 1] == ']') ++i;
        } else if (c == '(') {
            ++n;
        }
    }
    return n;
}

// The compiled expression, or the error value that names why it does not compile.
std::expected<Regex, VVal> compile(const Env& env, const VVal& expr) {
    const std::string text = expr.s_raw();
    if (group_count(text) > kMaxRegexGroups) {
        const std::string shown = text.size() > 64 ? text.substr(0, 64) + "..." : text;
        return std::unexpected(env.new_err("Regex '" + shown + "' did not compile: more than " +
                                           std::to_string(kMaxRegexGroups) + " groups"));
    }
    re2::RE2::Options opts;
    // The failure goes back to the script; nothing is printed.
    opts.set_log_errors(false);
    opts.set_max_mem(kRegexMaxMem);
    auto re = std::make_shared<const re2::RE2>(text, opts);
    if (!re->ok()) {
        return std::unexpected(env.new_err("Regex '" + text + "' did not compile: " + re->error()));
    }
    return re;
}

VVal captures(const std::vector<re2::StringPiece>& groups) {
    std::vector<VVal> items;
    items.reserve(groups.size());
    for (const re2::StringPiece& g : groups) {
        items.push_back(g.data() ? VVal::new_str(std::string_view(g.data(), g.size())) : VVal());
    }
    return VVal::new_lst(std::move(items));
}

// The first match handed to f; none (f not called) without a match.
VResult first_match(Env& env, const re2::RE2& re, const VVal& subject, const VVal& f) {
    const std::string text = subject.s_raw();
    VVal caps;
    bool found = false;
    for_each_match(re, text, [&](const std::vector<re2::StringPiece>& g) {
        caps = captures(g);
        found = true;
        return false;
    });
    if (!found) return VVal();
    return f.call(env, {caps});
}

}  // namespace

VResult re_match(Env& env, size_t) {
    auto re = compile(env, env.arg(0));
    if (!re) return std::move(re.error());
    return first_match(env, **re, env.arg(1), env.arg(2));
}

VResult re_match_compile(Env& env, size_t) {
    auto re = compile(env, env.arg(0));
    if (!re) return std::move(re.error());
    return VValFun::new_fun(
        [re = std::move(*re)](Env& e, size_t) { return first_match(e, *re, e.arg(0), e.arg(1)); },
        2, 2, false);
}

VResult re_map(Env& env, size_t) {
    auto re = compile(env, env.arg(0));
    if (!re) return std::move(re.error());
    const VVal f = env.arg(1);
    const std::string text = env.arg(2).s_raw();
    VVal result;
    std::optional<StackAction> exit;
    for_each_match(**re, text, [&](const std::vector<re2::StringPiece>& g) {
        return loop_goes_on(f.call(env, {captures(g)}), result, exit);
    });
    if (exit) return std::unexpected(std::move(*exit));
    return result;
}

VResult re_replace_all(Env& env, size_t) {
    auto re = compile(env, env.arg(0));
    if (!re) return std::move(re.error());
    const VVal repl = env.arg(1);
    const std::string text = env.arg(2).s_raw();
    // Anything but a function, also a value with a call meaning of its own, is literal text.
    const bool call = repl.is_fun();
    const std::string literal = call ? std::string() : repl.s_raw();
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    std::optional<StackAction> pending;
    for_each_match(**re, text, [&](const std::vector<re2::StringPiece>& g) {
        const size_t start = static_cast<size_t>(g[0].data() - text.data());
        const size_t end = start + g[0].size();
        out.append(text, copied, start - copied);
        copied = end;
        if (!call) {
            out += literal;
            return true;
        }
        VResult r = repl.call(env, {captures(g)});
        if (r) {
            out += r->s_raw();
            return true;
        }
        // Once the function breaks or leaves, every later match stays as it is.
        switch (r.error().kind()) {
            case StackAction::Kind::Next:
                out += std::string_view(g[0].data(), g[0].size());
                return true;
            case StackAction::Kind::Break: out += r.error().value().s_raw(); return false;
            default:
                out += std::string_view(g[0].data(), g[0].size());
                pending = std::move(r.error());
                return false;
        }
    });
    if (pending) return std::unexpected(std::move(*pending));
    out.append(text, copied, std::string::npos);
    return VVal::new_str(std::move(out));
}

}  // namespace qorla::stdlib
