// The one safe way to replace a file's content, and the one bounded way to read a whole file from
// outside input: regular files only, never a device, a FIFO or a directory.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace zv {

// Writes all of data to fd, again after an interrupted or short write; false with errno set from
// the failed write.
bool write_all(int fd, std::string_view data);

struct SafeWriteError {
    enum class Stage : unsigned char { Open, NotRegular, Write, Rename };
    Stage stage;
    int os_error = 0;       // errno of the failed call; 0 for NotRegular
    std::string temp_name;  // the temporary file of a failed Rename
};

// Writes content to a temporary file of a fresh name beside path (created with O_EXCL and
// O_NOFOLLOW, so a link or a file planted there is never followed or reused), syncs it and
// renames it over path: the file at path is always either the old one or a new one whole,
// whatever other writers do meanwhile. Only a regular file (or nothing) at path is replaced.
// A replaced file's permissions are kept. On failure the temporary file is removed. Before it
// writes, it removes the temporaries that writers of path in processes that have ended left.
std::expected<void, SafeWriteError> write_file_safe(const std::string& path,
                                                    std::string_view content);

struct ReadFileError {
    enum class Kind : unsigned char { Open, NotRegular, TooLarge, Read };
    Kind kind;
    int os_error = 0;  // errno of Open and Read

    // The reason in words ("not a regular file", "larger than N bytes", the system's message).
    std::string message(size_t max_bytes) const;
};

// The whole content of a regular file of at most max_bytes. The open never blocks (a FIFO or a
// terminal is refused, not waited on), and a file that grows past the bound while it is read is
// refused too.
std::expected<std::string, ReadFileError> read_regular_file(const std::string& path,
                                                            size_t max_bytes);

// Opens path for reading when it is a regular file of at most max_bytes: the descriptor, blocking
// reads, the file position at 0.
std::expected<int, ReadFileError> open_regular_file(const std::string& path, size_t max_bytes);

}  // namespace zv
