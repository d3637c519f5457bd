// Fuzz entry points of the pattern reader, the matcher and the selectors. Any bytes read as a
// pattern text give a tree or a parse error; a pattern and a subject (split at the first zero byte)
// are matched in all three modes, and every match must lie within the subject on character
// boundaries. No crash, hang or leak either way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "qorla/core/global_env.h"
#include "qorla/core/vval_fun.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/pattern/pattern_parser.h"
#include "qorla/pattern/selector.h"
#include "qorla/pattern/selector_parser.h"
#include "qorla/runtime/env.h"

namespace {

using qorla::VVal;

bool on_boundary(std::string_view text, size_t at) {
    for (size_t i = 0; i < text.size(); i += zv::utf8::decode(text, i).len) {
        if (i == at) return true;
        if (i > at) return false;
    }
    return at == text.size();
}

// Every search is bounded by its budget of steps; long inputs only make the fuzzer slower.
bool too_slow(std::string_view pattern, std::string_view subject) {
    return pattern.size() > 160 || subject.size() > 40;
}

bool gave_up(const VVal& r) {
    return r.is_err() && r.s().find(qorla::pattern::kPatternTooComplex) != std::string::npos;
}

}  // namespace

int fuzz_pattern_parser(std::string_view text) {
    auto tree = qorla::pattern::parse_pattern_text(text);
    if (!tree) return tree.error().diagnostic().empty() ? -1 : 0;
    return tree->is_vec() ? 0 : -1;
}

int fuzz_pattern_matcher(std::string_view input) {
    const size_t split = input.find('\0');
    const std::string_view pattern = input.substr(0, split);
    const std::string_view subject =
        split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
    if (too_slow(pattern, subject)) return 0;
    auto m = qorla::pattern::parse_and_compile_regex(pattern);
    if (!m) return 0;
    qorla::pattern::FindAllState all(**m, subject);
    size_t last = 0;
    size_t count = 0;
    while (auto match = all.next()) {
        if (match->offs < last || match->offs + match->len > subject.size()) return -1;
        if (!on_boundary(subject, match->offs) || !on_boundary(subject, match->offs + match->len))
            return -1;
        for (size_t i = 0; i < match->value.len(); ++i) {
            const VVal part = match->value.v_(i);
            if (part.is_some() && !part.is_str()) return -1;
        }
        last = match->offs + match->len;
        if (++count > subject.size() + 1) return -1;
    }
    qorla::Env env(qorla::Rc<qorla::GlobalEnv>::make());
    const VVal cell = VVal::new_ref(VVal());
    const VVal callback = qorla::VValFun::new_fun(
        [](qorla::Env& e, size_t) -> qorla::VResult { return e.arg(0).v_(0); }, std::nullopt,
        std::nullopt, false);
    const VVal text = VVal::new_str(subject);
    for (auto mode :
         {qorla::RegexMode::Find, qorla::RegexMode::ForEach, qorla::RegexMode::Substitute}) {
        auto f = qorla::create_regex_find_function(pattern, cell, mode);
        if (!f) return -1;
        auto r =
            mode == qorla::RegexMode::Find ? f->call(env, {text}) : f->call(env, {text, callback});
        if (!r) return -1;
        if (gave_up(*r)) continue;
        // Replacing every match by itself gives the subject back.
        if (mode == qorla::RegexMode::Substitute && r->str() != subject) return -1;
    }
    return 0;
}

// Any bytes read as a selector give a tree or a parse error; a selector that reads is run over
// data with nesting, every kind of key, and a vector that holds itself.
int fuzz_selector(std::string_view text) {
    auto tree = qorla::pattern::parse_selector_text(text);
    if (!tree) return tree.error().diagnostic().empty() ? -1 : 0;
    if (text.size() > 160) return 0;
    const VVal cell = VVal::new_ref(VVal());
    auto f = qorla::pattern::create_selector(text, cell);
    if (!f) return -1;
    VVal inner = VVal::map();
    (void)inner.set_key_str("x", VVal::new_int(1));
    (void)inner.set_key_str("name", VVal::new_str("\xC3\xA4"
                                                  "b"));
    const VVal loop = VVal::vec2(VVal::new_int(10), inner);
    loop.push(loop);
    VVal data = VVal::map();
    (void)data.set_key_str("a", loop);
    (void)data.set_key_str("b", VVal::new_opt(VVal::vec1(VVal::new_str("s"))));
    (void)data.set_key_str("0", VVal::new_ref(inner));
    const std::optional<VVal> r = (*f)(data);
    const bool ok = !r || r->is_none() || r->is_vec();
    // Break the cycle so that the leak checker sees only real leaks.
    loop.set_at(2, VVal());
    (void)cell.set_ref(VVal());
    return ok ? 0 : -1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: return fuzz_pattern_parser(text);
        case 1: return fuzz_pattern_matcher(text);
        default: return fuzz_selector(text);
    }
}
