// Regular expressions through RE2: first match, a kept compiled expression, a walk over every
// match and replacement of every match, steered by script callbacks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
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
// max_mem for deep nesting, and every capture group costs time at every match (255 nested empty
// groups take milliseconds per match, 254 and fewer microseconds: half of that for a margin).
constexpr size_t kMaxRegexGroups = 128;
// What one call may cost, as the subject's length times what every byte of it may cost. RE2's
// automaton gives up on some expressions (a long periodic literal) and walks the subject with
// all instructions at once: about 5 ns per byte and instruction. Capture groups cost about
// 0.1 us per byte and group when they match everywhere. Both limits are about half a second.
constexpr uint64_t kMaxSubjectTimesInstructions = uint64_t{1} << 27;
constexpr uint64_t kMaxSubjectTimesGroups = uint64_t{1} << 22;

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

std::string shown(const std::string& text) {
    return text.size() > 64 ? text.substr(0, 64) + "..." : text;
}

// The compiled expression, or the error value that names why it does not compile.
std::expected<Regex, VVal> compile(const Env& env, const VVal& expr) {
    const std::string text = expr.s_raw();
    if (group_count(text) > kMaxRegexGroups) {
        return std::unexpected(env.new_err("Regex '" + shown(text) +
                                           "' did not compile: more than " +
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

// The error value of a subject too long for the expression (see kMaxSubjectTimesInstructions),
// or nothing.
std::optional<VVal> refuse_subject(const Env& env, const re2::RE2& re, size_t len) {
    const auto refuse = [&](uint64_t per_byte, std::string_view what, uint64_t limit) {
        return env.new_err(fmt::format(
            "Regex '{}' refused on a subject of {} bytes: {} {} times the subject's length is past "
            "{}",
            shown(re.pattern()), len, per_byte, what, limit));
    };
    const auto instructions = static_cast<uint64_t>(std::max(re.ProgramSize(), 1));
    if (len > kMaxSubjectTimesInstructions / instructions)
        return refuse(instructions, "instructions", kMaxSubjectTimesInstructions);
    const auto groups = static_cast<uint64_t>(std::max(re.NumberOfCapturingGroups(), 0));
    if (groups > 0 && len > kMaxSubjectTimesGroups / groups)
        return refuse(groups, "capture groups", kMaxSubjectTimesGroups);
    return std::nullopt;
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
    if (auto refused = refuse_subject(env, re, text.size())) return *refused;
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
    if (auto refused = refuse_subject(env, **re, text.size())) return *refused;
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
    if (auto refused = refuse_subject(env, **re, text.size())) return *refused;
    // Anything but a function, also a value with a call meaning of its own, is literal text.
    const bool call = repl.is_fun();
    const std::string literal = call ? std::string() : repl.s_raw();
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    std::optional<StackAction> pending;
    VVal error;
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
        // An error value is the result, never text of the output.
        if (r && r->is_err()) {
            error = std::move(*r);
            return false;
        }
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
    if (error.is_err()) return error;
    out.append(text, copied, std::string::npos);
    return VVal::new_str(std::move(out));
}

}  // namespace qorla::stdlib
