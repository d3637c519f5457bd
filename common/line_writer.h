// Diagnostic lines on a stream shared by every thread of the process (standard error): a line is
// written whole, its text and line feed under the stream's lock, so that a line another thread
// writes at the same time never lands inside it.
#pragma once

#include <cstdio>
#include <string_view>

namespace zv {

// Writes text and a line feed, then flushes the stream.
void write_whole_line(std::FILE* stream, std::string_view text);

// The same on standard error.
void write_stderr_line(std::string_view text);

}  // namespace zv
