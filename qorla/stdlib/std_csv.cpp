// CSV text to and from tables of strings.
#include "common/utf8.h"
#include "qorla/formats/csv.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// The first character of the delimiter argument; ',' for none and the empty text.
char32_t delimiter_arg(const VVal& v) {
    if (v.is_none()) return ',';
    const std::string s = v.s_raw();
    if (s.empty()) return ',';
    return zv::utf8::decode(s, 0).cp;
}

std::string row_separator_arg(const VVal& v) { return v.is_none() ? "\r\n" : v.s_raw(); }

}  // namespace

VResult deser_csv(Env& env, size_t) {
    const VVal data = env.arg(2);
    std::string buf;
    const std::string_view text = pattern::text_of(data, buf);
    auto table = parse_csv(delimiter_arg(env.arg(0)), row_separator_arg(env.arg(1)), text);
    if (!table) return env.new_err(table.error());
    return std::move(*table);
}

VResult ser_csv(Env& env, size_t) {
    return VVal::new_str(to_csv(delimiter_arg(env.arg(0)), row_separator_arg(env.arg(1)),
                                env.arg(2).b(), env.arg(3)));
}

}  // namespace qorla::stdlib
