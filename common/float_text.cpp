// Float-to-text on std::to_chars: shortest round trip, and exact fixed precision.
#include "common/float_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

namespace zv {

namespace {

// Shortest digits and decimal exponent: v = 0.d1d2...dn * 10^point, digits without sign.
struct Decimal {
    char digits[32];
    int len;
    int point;
    bool neg;
};

template <typename F>
Decimal decompose(F v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::scientific);
    *res.ptr = '\0';
    Decimal d{};
    const char* p = buf;
    if (*p == '-') {
        d.neg = true;
        ++p;
    }
    // Scientific form: D[.DDD]e[+-]XX
    const char* e = p;
    while (e < res.ptr && *e != 'e') ++e;
    for (const char* q = p; q < e; ++q)
        if (*q != '.') d.digits[d.len++] = *q;
    int exp10 = std::atoi(e + 1);
    d.point = exp10 + 1;
    // Trailing zeros carry no digits (only "0" itself can have them).
    while (d.len > 1 && d.digits[d.len - 1] == '0') --d.len;
    return d;
}

void append_positional(std::string& out, const Decimal& d) {
    if (d.neg) out += '-';
    if (d.len == 1 && d.digits[0] == '0') {
        out += '0';
        return;
    }
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-d.point), '0');
        out.append(d.digits, static_cast<size_t>(d.len));
    } else if (d.point >= d.len) {
        out.append(d.digits, static_cast<size_t>(d.len));
        out.append(static_cast<size_t>(d.point - d.len), '0');
    } else {
        out.append(d.digits, static_cast<size_t>(d.point));
        out += '.';
        out.append(d.digits + d.point, static_cast<size_t>(d.len - d.point));
    }
}

void append_json_layout(std::string& out, const Decimal& d) {
    if (d.neg) out += '-';
    if (d.len == 1 && d.digits[0] == '0') {
        out += "0.0";
        return;
    }
    int len = d.len;
    int point = d.point;
    if (len <= point && point <= 16) {
        out.append(d.digits, static_cast<size_t>(len));
        out.append(static_cast<size_t>(point - len), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        out.append(d.digits, static_cast<size_t>(point));
        out += '.';
        out.append(d.digits + point, static_cast<size_t>(len - point));
    } else if (-5 < point && point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out.append(d.digits, static_cast<size_t>(len));
    } else {
        out += d.digits[0];
        if (len > 1) {
            out += '.';
            out.append(d.digits + 1, static_cast<size_t>(len - 1));
        }
        out += 'e';
        fmt::format_to(std::back_inserter(out), "{}", point - 1);
    }
}

bool append_non_finite(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

// Whether a decimal text that from_chars found out of range stands for a value of at least 1
// (overflow) rather than one below the smallest subnormal (underflow).
bool magnitude_at_least_one(std::string_view body) {
    // The value lies in [10^(p-1), 10^p), p given by the first non-zero digit and the exponent.
    int64_t int_digits = 0;
    int64_t frac_digits = 0;
    std::optional<int64_t> first_int;  // index of the first non-zero digit before the point
    std::optional<int64_t> p_frac;     // p when the first non-zero digit is after the point
    bool after_point = false;
    size_t i = 0;
    for (; i < body.size() && body[i] != 'e' && body[i] != 'E'; ++i) {
        const char c = body[i];
        const bool first = c != '0' && !first_int && !p_frac;
        if (c == '.') {
            after_point = true;
        } else if (!after_point) {
            if (first) first_int = int_digits;
            ++int_digits;
        } else {
            ++frac_digits;
            if (first) p_frac = 1 - frac_digits;
        }
    }
    if (!first_int && !p_frac) return false;  // only zeros
    const int64_t p = first_int ? int_digits - *first_int : *p_frac;
    int64_t exp = 0;
    bool exp_neg = false;
    if (i < body.size()) ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_neg = body[i++] == '-';
    for (; i < body.size(); ++i) {
        if (exp < 1'000'000'000) exp = exp * 10 + (body[i] - '0');
    }
    return p + (exp_neg ? -exp : exp) > 0;
}

}  // namespace

std::optional<double> parse_float(std::string_view text) {
    std::string_view body = text;
    bool neg = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        neg = body[0] == '-';
        body.remove_prefix(1);
    }
    // from_chars takes a minus of its own; a second sign is no number.
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
    double v = 0.0;
    const char* end = body.data() + body.size();
    auto res = std::from_chars(body.data(), end, v, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument || res.ptr != end) return std::nullopt;
    if (res.ec == std::errc::result_out_of_range) {
        v = magnitude_at_least_one(body) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return neg ? -v : v;
}

void append_float_positional(std::string& out, double v) {
    if (append_non_finite(out, v)) return;
    append_positional(out, decompose(v));
}

std::string float_positional(double v) {
    std::string s;
    append_float_positional(s, v);
    return s;
}

void append_float_json(std::string& out, double v) {
    if (append_non_finite(out, v)) return;
    append_json_layout(out, decompose(v));
}

std::string float32_shortest(float v) {
    std::string s;
    if (append_non_finite(s, v)) return s;
    append_json_layout(s, decompose(v));
    return s;
}

namespace {

// A double's exact binary expansion ends within 1074 digits after the point; digits asked beyond
// it are zeros, appended without to_chars so that any precision needs only this buffer.
constexpr size_t kExactFractionDigits = 1074;

// Finite values only: the correctly rounded digits of to_chars (ties to even), and the sign of
// negative zero.
void append_fixed_digits(std::string& out, double v, size_t prec, bool half_away_at_zero) {
    if (half_away_at_zero && prec == 0 && std::fabs(v) == 0.5) {
        out += v < 0 ? "-1" : "1";
        return;
    }
    const size_t exact = prec < kExactFractionDigits ? prec : kExactFractionDigits;
    // Sign, 309 integer digits, the point, the fraction.
    char buf[1 + 309 + 1 + kExactFractionDigits + 8];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, static_cast<int>(exact));
    out.append(buf, res.ptr);
    out.append(prec - exact, '0');
}

}  // namespace

void append_float_fixed(std::string& out, double v, size_t prec) {
    if (append_non_finite(out, v)) return;
    append_fixed_digits(out, v, prec, true);
}

void append_fixed(std::string& out, double v, int width, int prec) {
    std::string body;
    if (!append_non_finite(body, v)) {
        append_fixed_digits(body, v, prec < 0 ? 0 : static_cast<size_t>(prec), false);
    }
    if (static_cast<int>(body.size()) < width)
        out.append(static_cast<size_t>(width) - body.size(), ' ');
    out += body;
}

std::string fixed(double v, int width, int prec) {
    std::string s;
    append_fixed(s, v, width, prec);
    return s;
}

}  // namespace zv
