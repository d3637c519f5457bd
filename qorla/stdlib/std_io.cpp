// Text output and line input through the Env's handles, whole-file reading, writing and
// appending, and the two pure text helpers of printing (literal text, a function's upvalues).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "qorla/core/io.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/print.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Writes text to the output handle; the error value names the builtin on failure.
VResult write_out(Env& env, std::string_view text, std::string_view builtin, VVal result) {
    StdWriter* w = env.stdio.write.get();
    if (w && !w->write(text)) {
        return env.new_err("IO-Error on " + std::string(builtin) + ": " + w->error_text());
    }
    return result;
}

// The next input line: a string, none at the end of input, or the error text.
std::expected<VVal, std::string> next_line(Env& env) {
    StdReader* r = env.stdio.read.get();
    if (!r) return VVal();
    auto line = r->read_line();
    if (!line) return std::unexpected(std::move(line.error()));
    if (!*line) return VVal();
    if (!zv::utf8::is_valid(**line)) return std::unexpected(std::string(kNotUtf8));
    return VVal::new_str(std::move(**line));
}

// What a data argument writes: a byte string its bytes, anything else its raw text in UTF-8.
std::string write_content(const VVal& data) {
    if (data.is_byt()) {
        const Bytes& b = data.byt();
        return std::string(b.begin(), b.end());
    }
    return data.s_raw();
}

// Writes all of data to fd; errno is left from a failed write.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The whole content of the file at path, or the error value of the open or the read.
std::expected<std::string, VVal> read_whole(Env& env, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(env.new_err(open_error(path, errno)));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return std::unexpected(
                env.new_err("Couldn't read text from file '" + path + "': " + os_error_text(err)));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

CallStep call_step(Env& env, const VVal& f, VVal item, VVal& result) {
    env.push(std::move(item));
    VResult r = f.call_internal(env, 1);
    env.popn(1);
    return loop_outcome(std::move(r), result);
}

std::string open_error(const std::string& path, int err) {
    return "Couldn't open file '" + path + "': " + os_error_text(err);
}

VResult displayln(Env& env, size_t argc) { return print_value(env, argc, true); }
VResult writeln(Env& env, size_t argc) { return print_value(env, argc, false); }

VResult write_str(Env& env, size_t) { return VVal::new_str(env.arg(0).s()); }

VResult dump_upvals(Env& env, size_t) {
    const VVal f = env.arg(0).deref();
    if (!f.is_fun()) return VVal();
    return VVal::new_lst(std::vector<VVal>(f.fun().upvalues));
}

VResult io_line(Env& env, size_t) {
    auto line = next_line(env);
    if (!line) return env.new_err("IO-Error on std:io:line: " + line.error());
    return std::move(*line);
}

VResult io_lines(Env& env, size_t argc) {
    const VVal target = argc > 0 ? env.arg(0) : VVal::vec();
    VVal result = argc > 0 ? VVal() : target;
    for (;;) {
        auto line = next_line(env);
        if (!line) return env.new_err("IO-Error on std:io:lines: " + line.error());
        if (line->is_none()) return result;
        if (target.is_vec()) {
            target.push(std::move(*line));
            continue;
        }
        if (CallStep s = call_step(env, target, std::move(*line), result)) return std::move(*s);
    }
}

VResult io_stdout_flush(Env& env, size_t) {
    StdWriter* w = env.stdio.write.get();
    if (w && !w->flush()) return env.new_err("IO-Error on std:io:stdout:flush: " + w->error_text());
    return VVal::new_bol(true);
}

VResult io_stdout_newline(Env& env, size_t) {
    return write_out(env, "\n", "std:io:stdout:newline", VVal::new_bol(true));
}

VResult io_stdout_write(Env& env, size_t) {
    const VVal v = env.arg(0);
    return write_out(env, v.s(), "std:io:stdout:write", v);
}

VResult io_stdout_print(Env& env, size_t) {
    const VVal v = env.arg(0);
    return write_out(env, v.s_raw(), "std:io:stdout:print", v);
}

VResult io_file_read_text(Env& env, size_t) {
    const std::string path = env.arg(0).s_raw();
    auto text = read_whole(env, path);
    if (!text) return std::move(text.error());
    if (!zv::utf8::is_valid(*text)) {
        return env.new_err("Couldn't read text from file '" + path + "': " + std::string(kNotUtf8));
    }
    return VVal::new_str(std::move(*text));
}

VResult io_file_read(Env& env, size_t) {
    auto bytes = read_whole(env, env.arg(0).s_raw());
    if (!bytes) return std::move(bytes.error());
    return VVal::new_byt(Bytes(bytes->begin(), bytes->end()));
}

// The new content goes to path + "~" first and replaces the file by a rename, so the file at
// path is always either the old one or the new one whole. The "~" file is made afresh (a link
// or a file left under that name is removed first, never followed or written through) and
// synced before the rename, so that a crash cannot leave a renamed but empty file behind.
VResult io_file_write_safe(Env& env, size_t) {
    const std::string path = env.arg(0).s_raw();
    const std::string tmp = path + "~";
    const std::string content = write_content(env.arg(1));
    mode_t mode = 0666;
    struct stat old{};
    const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replaces) mode = old.st_mode & 07777;
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        return env.new_err(open_error(path, errno));
    }
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return env.new_err(open_error(path, errno));
    // The replaced file's permissions are kept (the umask only narrows a new file's).
    if (replaces) (void)::fchmod(fd, mode);
    if (!write_all(fd, content) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return env.new_err("Couldn't write to file '" + tmp + "': " + os_error_text(err));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::close(fd);
        return env.new_err("Couldn't rename file '" + tmp + "' to file '" + path +
                           "': " + os_error_text(err));
    }
    ::close(fd);
    return VVal::new_bol(true);
}

VResult io_file_append(Env& env, size_t) {
    const std::string path = env.arg(0).s_raw();
    const std::string content = write_content(env.arg(1));
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return env.new_err(open_error(path, errno));
    if (!write_all(fd, content)) {
        const int err = errno;
        ::close(fd);
        return env.new_err("Couldn't write to file '" + path + "': " + os_error_text(err));
    }
    ::close(fd);
    return VVal::new_bol(true);
}

}  // namespace qorla::stdlib
