// Whole lines on a shared stream.
#include "common/line_writer.h"

namespace zv {

void write_whole_line(std::FILE* stream, std::string_view text) {
    // The calls below take the stream's lock again; holding it across them keeps the line whole.
    flockfile(stream);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    funlockfile(stream);
}

void write_stderr_line(std::string_view text) { write_whole_line(stderr, text); }

}  // namespace zv
