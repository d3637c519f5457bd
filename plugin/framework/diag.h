// The framework's own diagnostic output: plain lines on standard error, from the host's main
// thread only (never from the audio thread's normal path).
#pragma once

#include <string_view>

namespace zelvora::plug {

// Turns the output on; the module entry points call it (safe to call more than once). Before it
// diagnostics are dropped, so code run outside a loaded module stays quiet.
void init_diagnostics();

// Writes "Zelvora: <message>" as one line.
void diag(std::string_view message);

}  // namespace zelvora::plug
