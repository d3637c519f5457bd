// Formatter compilation: each placeholder's options choose, once, a part writer (raw or literal
// text, integer or float, with or without width, precision and zero padding); the function value
// runs the parts in order into one buffer.
#include <charconv>
#include <memory>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "common/float_text.h"
#include "qorla/core/value_limit.h"
#include "qorla/core/vval_fun.h"
#include "qorla/formatter/format_parts.h"
#include "qorla/formatter/formatter.h"
#include "qorla/runtime/env.h"

namespace qorla {

namespace {

using namespace fmt_parts;

class FormatPart {
public:
    virtual ~FormatPart() = default;
    // False for a formatting failure (a count that cannot be given).
    virtual bool run(FormatState& st, Args args) const = 0;
    virtual bool is_placeholder() const { return true; }
};

using Parts = std::vector<std::unique_ptr<FormatPart>>;

class TextPart final : public FormatPart {
public:
    explicit TextPart(std::string t) : text_(std::move(t)) {}
    bool run(FormatState& st, Args) const override {
        st.out += text_;
        return true;
    }
    bool is_placeholder() const override { return false; }

private:
    std::string text_;
};

// --- Scalar writers ------------------------------------------------------------------------------

// Appends the raw text of a value: strings and symbols as they are, a byte string as characters
// of its byte codes (raw bytes into a byte formatter), numbers as the value printer writes them.
void append_raw(FormatState& st, const VVal& v) {
    std::string& out = st.out;
    switch (v.tag()) {
        case VTag::None: break;
        case VTag::Str:
            check_value_size(out.size() + v.str().size());
            out += v.str();
            break;
        case VTag::Sym: out += v.sym_text(); break;
        case VTag::Chr: zv::utf8::append(out, v.chr().c()); break;
        case VTag::Byt:
            check_value_size(out.size() + v.byt().size());
            if (st.bytes) {
                out.append(v.byt().begin(), v.byt().end());
            } else {
                append_latin1(out, v.byt());
            }
            break;
        case VTag::Int: {
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, v.int_val());
            out.append(buf, r.ptr);
            break;
        }
        case VTag::Flt: zv::append_float_positional(out, v.flt()); break;
        default: {
            const std::string raw = v.s_raw();
            check_value_size(out.size() + raw.size());
            out += raw;
            break;
        }
    }
}

// Raw text (Literal false) or literal syntax, padded by the alignment function. A writer's
// `bind` prepares it for one run, evaluating the counts that the run uses for every scalar.
template <bool Literal>
struct TextWriter {
    AlignFun align;

    struct Bound {
        const AlignFun& align;
        Args args;
        bool operator()(FormatState& st, const VVal& v) const {
            const size_t before = st.out.size();
            if constexpr (Literal) {
                const std::string text = v.s();
                check_value_size(st.out.size() + text.size());
                st.out += text;
            } else {
                append_raw(st, v);
            }
            return align(st, args, st.out.size() - before);
        }
    };
    std::optional<Bound> bind(Args args, FormatState&) const { return Bound{align, args}; }
    static constexpr bool kLiteral = Literal;
};

// Pads the number text that starts at `start` (sign included) to the width: zeros after the
// sign, or blanks by the alignment code (1 before, 2 around with the odd one after, else after).
bool pad_number(FormatState& st, size_t start, size_t width, bool zero, int64_t align) {
    const size_t len = st.out.size() - start;
    if (width <= len) return true;
    const size_t pad = width - len;
    if (!st.spend_padding(pad)) return false;
    if (zero) {
        const size_t at = start + (st.out[start] == '-' ? 1 : 0);
        st.out.insert(at, pad, '0');
    } else if (align == 1) {
        st.out.insert(start, pad, ' ');
    } else if (align == 2) {
        st.out.insert(start, pad / 2, ' ');
        st.out.append(pad - pad / 2, ' ');
    } else {
        st.out.append(pad, ' ');
    }
    return true;
}

void append_int(std::string& out, int64_t n, int type) {
    char buf[72];
    std::to_chars_result r;
    const auto u = static_cast<uint64_t>(n);
    switch (type) {
        case 1: r = std::to_chars(buf, buf + sizeof buf, u, 16); break;
        case 2: r = std::to_chars(buf, buf + sizeof buf, u, 8); break;
        case 3: r = std::to_chars(buf, buf + sizeof buf, u, 2); break;
        default: r = std::to_chars(buf, buf + sizeof buf, n); break;
    }
    out.append(buf, r.ptr);
}

struct IntDigits {
    int type = 0;
    void operator()(std::string& out, const VVal& v, size_t) const { append_int(out, v.i(), type); }
};

template <bool Prec>
struct FloatDigits {
    void operator()(std::string& out, const VVal& v, size_t prec) const {
        if constexpr (Prec) {
            zv::append_float_fixed(out, v.f(), prec);
        } else {
            zv::append_float_positional(out, v.f());
        }
    }
};

// A number writer: the digits, then (with a width) the padding around them. Which counts it
// has is fixed when the formatter is compiled; their values are taken once per run.
template <class Digits, bool Width, bool Prec, bool Zero>
struct NumberWriter {
    Digits digits;
    int64_t align = 1;
    Count width;
    Count precision;

    struct Bound {
        const NumberWriter& w;
        size_t width;
        size_t prec;
        bool operator()(FormatState& st, const VVal& v) const {
            // Digits past a double's binary expansion are zeros: they count as padding.
            if constexpr (Prec) {
                if (prec > kExactFractionDigits && !st.spend_padding(prec - kExactFractionDigits))
                    return false;
            }
            const size_t start = st.out.size();
            w.digits(st.out, v, prec);
            if constexpr (Width) return pad_number(st, start, width, Zero, w.align);
            return true;
        }
    };
    std::optional<Bound> bind(Args args, FormatState& st) const {
        size_t wn = 0;
        size_t pn = 0;
        if constexpr (Width) {
            const auto c = width.eval(args, st, "width");
            if (!c) return std::nullopt;
            wn = *c;
        }
        if constexpr (Prec) {
            const auto c = precision.eval(args, st, "precision");
            if (!c) return std::nullopt;
            pn = *c;
        }
        return Bound{*this, wn, pn};
    }
    static constexpr bool kLiteral = false;
};

template <bool Width, bool Zero>
using IntText = NumberWriter<IntDigits, Width, false, Zero>;
template <bool Width, bool Prec, bool Zero>
using FloatText = NumberWriter<FloatDigits<Prec>, Width, Prec, Zero>;

// Evaluates the counts, fetches the argument and writes it through write_vval.
template <class Writer>
class ValuePart final : public FormatPart {
public:
    ValuePart(ArgRef arg, Writer w) : arg_(std::move(arg)), writer_(std::move(w)) {}
    bool run(FormatState& st, Args args) const override {
        const auto bound = writer_.bind(args, st);
        if (!bound) return false;
        return write_vval(arg_.fetch(args), st, Writer::kLiteral, *bound);
    }

private:
    ArgRef arg_;
    Writer writer_;
};

template <class Writer>
std::unique_ptr<FormatPart> part(ArgRef arg, Writer w) {
    return std::make_unique<ValuePart<Writer>>(std::move(arg), std::move(w));
}

// --- Compilation ---------------------------------------------------------------------------------

// The reference of an argument description; raises the argument count n to cover it.
ArgRef compile_arg(const VVal& desc, size_t& n) {
    ArgRef r;
    if (desc.v_(0).s_raw() == "index") {
        // The parser bounds indexes to 31 bits.
        r.index = static_cast<size_t>(std::max<int64_t>(desc.v_(1).i(), 0));
        n = std::max(n, r.index + 1);
    } else {
        r.key = s2sym(desc.v_(1).s_raw());
        n = std::max<size_t>(n, 1);
    }
    return r;
}

Count compile_count(const VVal& desc, size_t& n) {
    Count c;
    if (desc.v_(0).s_raw() == "count") {
        c.constant = static_cast<size_t>(desc.v_(1).i());
    } else {
        c.arg = compile_arg(desc, n);
    }
    return c;
}

std::unique_ptr<FormatPart> compile_format(const VVal& arg_desc, const VVal& opts, size_t& n) {
    const ArgRef arg = compile_arg(arg_desc, n);
    auto entry = [&](std::string_view key) {
        return opts.is_map() ? opts.get_key(key).value_or(VVal()) : VVal();
    };
    const VVal width_desc = entry("width");
    const VVal prec_desc = entry("precision");
    const bool has_width = width_desc.is_some();
    const bool has_prec = prec_desc.is_some();
    const Count width = has_width ? compile_count(width_desc, n) : Count{};
    const Count prec = has_prec ? compile_count(prec_desc, n) : Count{};
    const int64_t align = entry("align").i();
    std::string fill = entry("fill").s_raw();
    if (fill.empty()) fill = " ";
    int type = static_cast<int>(entry("type").i());
    if (type < 0 || type > 3) type = 0;
    const int64_t cast = entry("cast_type").i();
    const bool zero = entry("pad0").i() > 0;
    const int64_t num_align = align == 0 ? 1 : align;

    if (cast == 1) {
        const IntDigits d{type};
        if (!has_width) return part(arg, IntText<false, false>{d, num_align, {}, {}});
        if (zero) return part(arg, IntText<true, true>{d, num_align, width, {}});
        return part(arg, IntText<true, false>{d, num_align, width, {}});
    }
    if (cast == 2) {
        if (!has_width && !has_prec) return part(arg, FloatText<false, false, false>{});
        if (!has_width) return part(arg, FloatText<false, true, false>{{}, num_align, {}, prec});
        if (!has_prec) {
            if (zero) return part(arg, FloatText<true, false, true>{{}, num_align, width, {}});
            return part(arg, FloatText<true, false, false>{{}, num_align, width, {}});
        }
        if (zero) return part(arg, FloatText<true, true, true>{{}, num_align, width, prec});
        return part(arg, FloatText<true, true, false>{{}, num_align, width, prec});
    }
    const AlignFun align_fun{has_width, align, width, std::move(fill)};
    if (cast == 4) return part(arg, TextWriter<true>{align_fun});
    return part(arg, TextWriter<false>{align_fun});
}

constexpr std::string_view kFormatFailure =
    "Formatter error: an error occurred when formatting an argument";

// The failure with what went wrong and the placeholder (counted from 1) it happened at.
std::string failure(const FormatState& st, size_t placeholder) {
    if (st.why.empty()) return std::string(kFormatFailure);
    return fmt::format("{} (placeholder {}): {}", kFormatFailure, placeholder, st.why);
}

}  // namespace

VVal compile_formatter(const VVal& descriptions, bool bytes) {
    Parts parts;
    size_t n = 0;
    size_t literal_size = 0;
    for (size_t i = 0; i < descriptions.len(); ++i) {
        const VVal d = descriptions.v_(i);
        if (d.v_(0).s_raw() == "text") {
            std::string text = d.v_(1).s_raw();
            literal_size += text.size();
            parts.push_back(std::make_unique<TextPart>(std::move(text)));
        } else {
            parts.push_back(compile_format(d.v_(1), d.v_(2), n));
        }
    }
    const size_t reserve = literal_size + 16 * parts.size();
    auto body = [parts = std::move(parts), bytes, reserve](Env& env, size_t argc) -> VResult {
        FormatState st(bytes);
        st.out.reserve(reserve);
        const Args args(argc > 0 ? env.arg_ref(0) : nullptr, argc);
        size_t placeholder = 0;
        for (const auto& p : parts) {
            if (p->is_placeholder()) ++placeholder;
            if (!p->run(st, args)) return env.new_err(failure(st, placeholder));
            // Padding and repeated parts grow the text too.
            check_value_size(st.out.size());
        }
        if (bytes) return VVal::new_byt(Bytes(st.out.begin(), st.out.end()));
        return VVal::new_str(std::move(st.out));
    };
    return VValFun::new_fun(std::move(body), n, n, false);
}

}  // namespace qorla
