// Literal text of values (what the runtime shows a person and the parser reads back), cycle
// labels for payloads reached more than once, escapes, and the print builtins' writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qorla/core/vval.h"

namespace qorla {

struct IdHash {
    // FNV-1a over the eight bytes of the identity number, lowest byte first.
    size_t operator()(int64_t id) const;
};

// The record of one printing run: identity number -> label (0 seen once, N > 0 to be printed
// with label N, -N printed already).
class CycleCheck {
public:
    CycleCheck() { labels.reserve(2); }
    // Walks v, giving a label to every payload reached a second time.
    void touch_walk(const VVal& v);

    std::unordered_map<int64_t, int64_t, IdHash> labels;
    int64_t next_label = 1;
};

// Appends the escape of one character; byte mode for bytes and byte strings.
void format_escape_char(std::string& out, char32_t c, bool byte_mode);
std::string format_escape_char(char32_t c, bool byte_mode);
// A double-quoted text, every character escaped in the mode.
std::string format_vval_str(std::string_view text, bool byte_mode);
// The quoted body of a byte string (without "$b").
std::string format_vval_byt(const Bytes& bytes);

// Float text as the language writes it (positional, "-0", "NaN", "inf").
void append_float_text(std::string& out, double v);
// Diagnostic float text: as above, whole numbers with ".0".
std::string debug_float_text(double v);

class Env;
// Writes the argc arguments of the running call, literal (raw false) or raw, separated by
// blanks and ended by a line feed; gives the last argument (none for none).
VVal print_value(Env& env, size_t argc, bool raw);
// Writes prefix, " DEBUG: " and the arguments with their type names.
VVal debug_print_value(Env& env, size_t argc, std::string_view prefix);

}  // namespace qorla
