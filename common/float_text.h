// Float-to-text: the shortest digits that read back to the same float (std::to_chars), in the
// layouts the system prints, and the reading of a typed-in number. Every subsystem that writes
// a float as text comes through here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// Plain positional notation, never an exponent; a whole number has no point ("1", "100",
// "0.0000001", "1000000000000000000000"); "-0" for negative zero, "NaN", "inf", "-inf".
void append_float_positional(std::string& out, double v);
std::string float_positional(double v);

// JSON number layout: "1.0", "0.1", "0.05999999865889549", exponents outside 1e-5..1e16 as
// "1e21", "1.5e-7". The caller handles non-finite values (JSON has none).
void append_float_json(std::string& out, double v);

// Shortest decimal that identifies the 32-bit float, in the JSON layout ("0.70710677", "1.0").
std::string float32_shortest(float v);

// Fixed point with exactly `prec` digits after the point, right-aligned in `width` characters and
// never cut; negative values (negative zero included) carry "-"; "NaN", "inf", "-inf" otherwise.
// The digits are those of append_float_fixed, except that a half is never rounded away from zero
// (0.5 at precision 0 gives "0").
void append_fixed(std::string& out, double v, int width, int prec);
std::string fixed(double v, int width, int prec);

// The exact binary value rounded to `prec` digits after the point, any number of them (digits
// past the binary expansion are zeros), never an exponent; "-" whenever the sign bit is set
// ("-0.00" for -0.001). An exact half rounds to the even digit, except where no digit is kept in
// front of it: 0.5 and -0.5 at precision 0 give "1" and "-1". "NaN", "inf", "-inf" otherwise.
void append_float_fixed(std::string& out, double v, size_t prec);

// Reads a whole text as a decimal number: an optional sign, digits with an optional point and
// exponent, or "inf", "infinity", "nan" in any case; no blanks. Independent of the C locale.
// A value too large for a double reads as infinity, one too small as zero.
std::optional<double> parse_float(std::string_view text);

}  // namespace zv
