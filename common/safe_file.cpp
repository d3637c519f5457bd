// Whole-file replacement through an exclusive temporary and a rename; bounded whole-file reads.
#include "common/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zv {

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

namespace {

// The pid in a temporary's name after "PATH~" ("<pid>.<n>"), or 0 for any other name.
pid_t temp_owner(std::string_view rest) {
    const size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == rest.size()) return 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (i != dot && (rest[i] < '0' || rest[i] > '9')) return 0;
    }
    pid_t pid = 0;
    const auto [p, ec] = std::from_chars(rest.data(), rest.data() + dot, pid);
    if (ec != std::errc() || p != rest.data() + dot || pid <= 0) return 0;
    return pid;
}

// Removes the temporaries of path whose writer's process is gone (killed between creating its
// temporary and the rename). A live writer's, this process's own and every other name stay.
void remove_dead_temps(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + "~";
    if (prefix.size() == 1) return;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (!name.starts_with(prefix)) continue;
        const pid_t pid = temp_owner(name.substr(prefix.size()));
        if (pid == 0 || pid == self) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        (void)::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

struct TempFile {
    int fd;
    std::string name;
};

// A file of a fresh name beside path, created exclusively: calls at the same time, in this
// process or another, each get their own.
std::expected<TempFile, int> create_temp_beside(const std::string& path, mode_t mode) {
    static std::atomic<uint64_t> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + "~" + std::to_string(::getpid()) + "." +
                           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return TempFile{fd, std::move(name)};
        if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
}

}  // namespace

std::expected<void, SafeWriteError> write_file_safe(const std::string& path,
                                                    std::string_view content) {
    using Stage = SafeWriteError::Stage;
    mode_t mode = 0666;
    struct stat old{};
    const bool replaces = ::stat(path.c_str(), &old) == 0;
    if (replaces && !S_ISREG(old.st_mode))
        return std::unexpected(SafeWriteError{Stage::NotRegular, 0, {}});
    if (replaces) mode = old.st_mode & 07777;
    remove_dead_temps(path);
    auto tmp = create_temp_beside(path, mode);
    if (!tmp) return std::unexpected(SafeWriteError{Stage::Open, tmp.error(), {}});
    const auto fail = [&](Stage stage) {
        const int err = errno;
        ::close(tmp->fd);
        ::unlink(tmp->name.c_str());
        return std::unexpected(SafeWriteError{stage, err, tmp->name});
    };
    // The replaced file's permissions are kept (the umask only narrows a new file's).
    if (replaces) (void)::fchmod(tmp->fd, mode);
    // The content must be on disk before the rename makes it the file.
    if (!write_all(tmp->fd, content) || ::fsync(tmp->fd) != 0) return fail(Stage::Write);
    if (::rename(tmp->name.c_str(), path.c_str()) != 0) return fail(Stage::Rename);
    ::close(tmp->fd);
    return {};
}

std::string ReadFileError::message(size_t max_bytes) const {
    switch (kind) {
        case Kind::NotRegular: return "not a regular file";
        case Kind::TooLarge: return "larger than " + std::to_string(max_bytes) + " bytes";
        case Kind::Open:
        case Kind::Read: return std::strerror(os_error);
    }
    return std::strerror(os_error);
}

std::expected<int, ReadFileError> open_regular_file(const std::string& path, size_t max_bytes) {
    using Kind = ReadFileError::Kind;
    // Without O_NONBLOCK the open of a FIFO waits for a writer; a regular file ignores the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ReadFileError{Kind::Open, errno});
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(ReadFileError{Kind::Open, err});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(ReadFileError{Kind::NotRegular, 0});
    }
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return std::unexpected(ReadFileError{Kind::TooLarge, 0});
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::expected<std::string, ReadFileError> read_regular_file(const std::string& path,
                                                            size_t max_bytes) {
    using Kind = ReadFileError::Kind;
    auto fd = open_regular_file(path, max_bytes);
    if (!fd) return std::unexpected(fd.error());
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(*fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(*fd);
            return std::unexpected(ReadFileError{Kind::Read, err});
        }
        if (n == 0) break;
        // A file that grows while it is read (or a /proc file, whose size reads as 0).
        if (text.size() + static_cast<size_t>(n) > max_bytes) {
            ::close(*fd);
            return std::unexpected(ReadFileError{Kind::TooLarge, 0});
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(*fd);
    return text;
}

}  // namespace zv
