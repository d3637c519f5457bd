// The print builtins' writers: the running call's arguments as literal or raw text on the
// Env's output.
#include "qorla/runtime/print.h"

#include "qorla/runtime/env.h"

namespace qorla {

// The whole line is built in one string and goes to the writer in a single call. The empty call
// has to return early, since argc - 1 at the end would wrap round to a huge index.
VVal print_value(Env& env, size_t argc, bool raw) {
    StdWriter& w = *env.stdio.write;
    if (argc == 0) {
        w.write("\n");
        return VVal();
    }
    std::string out;
    for (size_t i = 0; i < argc; ++i) {
        if (i > 0) out += ' ';
        const VVal a = env.arg(i);
        out += raw ? a.s_raw() : a.s();
    }
    out += '\n';
    w.write(out);
    return env.arg(argc - 1);
}

VVal debug_print_value(Env& env, size_t argc, std::string_view prefix) {
    StdWriter& w = *env.stdio.write;
    std::string out(prefix);
    out += " DEBUG: ";
    if (argc == 0) {
        out += '\n';
        w.write(out);
        return VVal();
    }
    bool raw_next = false;
    for (size_t i = 0; i < argc; ++i) {
        const VVal a = env.arg(i);
        const bool last = i + 1 == argc;
        // A symbol whose text is one backslash prints nothing itself; it makes the next argument
        // raw and drops its type name. Testing !raw_next first lets a second backslash in a row
        // print as that raw argument.
        if (!raw_next && a.is_sym() && a.sym_text() == "\\") {
            raw_next = true;
            continue;
        }
        if (raw_next) {
            // With the marker at index 0, the value at index 1 is the first thing printed, and the
            // prefix already ends in a blank.
            if (i > 1) out += ' ';
            out += a.s_raw();
            raw_next = false;
        } else {
            if (i > 0) out += ' ';
            out += a.s();
            out += '(';
            out += a.type_name();
            out += ')';
        }
        if (last) out += '\n';
    }
    w.write(out);
    return env.arg(argc - 1);
}

}  // namespace qorla
