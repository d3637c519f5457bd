// Fuzz entry point of the formatter: any bytes, read as a format string and as a byte-string
// format, give a formatter or a parse error, never a crash, a hang or a leak; a formatter that
// takes few arguments is also run over values of several kinds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "qorla/core/global_env.h"
#include "qorla/formatter/formatter.h"
#include "qorla/runtime/env.h"

namespace {

// Long digit runs ask for megabytes of padding, which the formatter allows but a fuzzer run
// should not spend its time on.
bool has_long_number(std::string_view s) {
    size_t run = 0;
    for (char c : s) {
        run = (c >= '0' && c <= '9') ? run + 1 : 0;
        if (run > 4) return true;
    }
    return false;
}

int run_format(const qorla::VVal& format, bool call) {
    auto f = qorla::create_formatter_fun(format);
    if (!f) return f.error().diagnostic().empty() ? -1 : 0;
    const size_t n = f->fun().min_args.value_or(0);
    if (!call || n > 4) return 0;
    using qorla::VVal;
    VVal m = VVal::map();
    (void)m.set_key_str("w", VVal::new_int(3));
    (void)m.set_key_str("name", VVal::new_str("ä"));
    const VVal kinds[] = {
        m,
        VVal::new_int(-42),
        VVal::new_flt(2.5),
        VVal::vec2(VVal::new_str("a"), VVal::new_flt(-0.0)),
        VVal::new_byt(qorla::Bytes{0x61, 0xE4}),
    };
    qorla::Env env(qorla::Rc<qorla::GlobalEnv>::make());
    for (size_t shift = 0; shift < 2; ++shift) {
        std::vector<VVal> args;
        for (size_t i = 0; i < n; ++i) args.push_back(kinds[(i + shift) % std::size(kinds)]);
        auto r = f->call(env, args);
        if (!r || !(r->is_str() || r->is_byt() || r->is_err())) return -1;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool call = !has_long_number(text);
    if (run_format(qorla::VVal::new_str(text), call) != 0) return -1;
    return run_format(qorla::VVal::new_byt(qorla::Bytes(data, data + size)), call);
}
