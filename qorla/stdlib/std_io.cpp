// Text output and line input through the Env's handles, whole-file reading, writing and
// appending, and the two pure text helpers of printing (literal text, a function's upvalues).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/safe_file.h"
#include "common/utf8.h"
#include "qorla/core/io.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/print.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// Shared by next_line and io_file_read_text, so bad input from a stream and from a file is
// reported in the same words, each behind its own prefix.
constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Writes text to the output handle; the error value names the builtin on failure.
VResult write_out(Env& env, std::string_view text, std::string_view builtin, VVal result) {
    StdWriter* w = env.stdio.write.get();
    // Without an output handle the text is dropped and the call still counts as a success.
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
    // An empty inner value means the end of input and becomes none. A blank line cannot be
    // mistaken for it, since it still carries its "\n".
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
    // The number 42 is written as the two characters 42, and none as empty text, which leaves an
    // empty file.
    return data.s_raw();
}

// The whole content of the file at path, or the error value of the open or the read.
std::expected<std::string, VVal> read_whole(Env& env, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(env.new_err(open_error(path, errno)));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any byte has arrived; nothing is lost, so the
        // read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The close below may change errno, so the cause is saved first.
            const int err = errno;
            ::close(fd);
            // A directory can be opened for reading and fails only at the read, so it is reported
            // here and not as an open error.
            return std::unexpected(
                env.new_err("Couldn't read text from file '" + path + "': " + os_error_text(err)));
        }
        // A read may return fewer bytes than asked for, so a short count does not end the loop;
        // only zero means the end of the file.
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

// Calls f with item as its one argument. The argument is popped before the outcome is examined, so
// the stack is balanced after a failed call too. An empty step tells the caller to go on, with
// result updated; a set step holds what the caller must return at once.
CallStep call_step(Env& env, const VVal& f, VVal item, VVal& result) {
    env.push(std::move(item));
    VResult r = f.call_internal(env, 1);
    env.popn(1);
    return loop_outcome(std::move(r), result);
}

std::string open_error(const std::string& path, int err) {
    return "Couldn't open file '" + path + "': " + os_error_text(err);
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::expected<std::string, VVal> path_arg(Env& env, size_t i) {
    std::string path = env.arg(i).s_raw();
    if (!has_nul(path)) return path;
    std::string shown;
    // Each NUL is shown as a backslash and a zero, which keeps the message itself free of NUL
    // bytes.
    for (char c : path) shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
    return std::unexpected(
        env.new_err("Couldn't use path '" + shown + "': it contains a NUL byte"));
}

VResult displayln(Env& env, size_t argc) { return print_value(env, argc, true); }
VResult writeln(Env& env, size_t argc) { return print_value(env, argc, false); }

VResult write_str(Env& env, size_t) { return VVal::new_str(env.arg(0).s()); }

VResult dump_upvals(Env& env, size_t) {
    // The function may sit behind a reference, as in "!f = $&& { x }", so the argument is
    // dereferenced before its type is tested.
    const VVal f = env.arg(0).deref();
    if (!f.is_fun()) return VVal();
    return VVal::new_lst(std::vector<VVal>(f.fun().upvalues));
}

VResult io_line(Env& env, size_t) {
    auto line = next_line(env);
    if (!line) return env.new_err("IO-Error on std:io:line: " + line.error());
    return std::move(*line);
}

// Without an argument the lines are gathered in a new vector, which is returned. A given vector is
// appended to and the result is none. Anything else is called once per line, and the result is
// that of the last call, or none if there was no line.
VResult io_lines(Env& env, size_t argc) {
    const VVal target = argc > 0 ? env.arg(0) : VVal::vec();
    VVal result = argc > 0 ? VVal() : target;
    for (;;) {
        auto line = next_line(env);
        // Lines already pushed stay in a vector the caller passed in, although the call returns
        // just the error.
        if (!line) return env.new_err("IO-Error on std:io:lines: " + line.error());
        if (line->is_none()) return result;
        if (target.is_vec()) {
            target.push(std::move(*line));
            continue;
        }
        // The line has been fully read before the call, so the function may itself read from the
        // same handle; the loop then goes on after the lines it took.
        if (CallStep s = call_step(env, target, std::move(*line), result)) return std::move(*s);
    }
}

VResult io_stdout_flush(Env& env, size_t) {
    StdWriter* w = env.stdio.write.get();
    // Written text may wait in a buffer, so the failure of an earlier print can first show up
    // here.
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
    const auto arg = path_arg(env, 0);
    if (!arg) return arg.error();
    const std::string& path = *arg;
    auto text = read_whole(env, path);
    if (!text) return std::move(text.error());
    if (!zv::utf8::is_valid(*text)) {
        return env.new_err("Couldn't read text from file '" + path + "': " + std::string(kNotUtf8));
    }
    return VVal::new_str(std::move(*text));
}

VResult io_file_read(Env& env, size_t) {
    const auto path = path_arg(env, 0);
    if (!path) return path.error();
    auto bytes = read_whole(env, *path);
    if (!bytes) return std::move(bytes.error());
    // The bytes are taken as they are, so a file that io_file_read_text rejects can still be read
    // here.
    return VVal::new_byt(Bytes(bytes->begin(), bytes->end()));
}

// The file at path is always either the old one or a new one whole, whatever other calls do
// meanwhile; a directory or a device at path is refused and left alone (zv::write_file_safe).
VResult io_file_write_safe(Env& env, size_t) {
    const auto arg = path_arg(env, 0);
    if (!arg) return arg.error();
    const std::string& path = *arg;
    auto done = zv::write_file_safe(path, write_content(env.arg(1)));
    if (done) return VVal::new_bol(true);
    const zv::SafeWriteError& e = done.error();
    using Stage = zv::SafeWriteError::Stage;
    switch (e.stage) {
        case Stage::Open: return env.new_err(open_error(path, e.os_error));
        case Stage::NotRegular:
            return env.new_err("Couldn't write to file '" + path + "': not a regular file");
        case Stage::Write:
            return env.new_err("Couldn't write to file '" + path +
                               "': " + os_error_text(e.os_error));
        // Only this stage has a temporary name to report, so it leaves the switch for the message
        // below.
        case Stage::Rename: break;
    }
    return env.new_err("Couldn't rename file '" + e.temp_name + "' to file '" + path +
                       "': " + os_error_text(e.os_error));
}

VResult io_file_append(Env& env, size_t) {
    const auto arg = path_arg(env, 0);
    if (!arg) return arg.error();
    const std::string& path = *arg;
    const std::string content = write_content(env.arg(1));
    // O_APPEND puts each write at the current end of the file, and a missing file is created with
    // mode 0666 less the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return env.new_err(open_error(path, errno));
    // This writes to the file itself, so a failure midway can leave part of the content appended,
    // unlike io_file_write_safe.
    if (!zv::write_all(fd, content)) {
        const int err = errno;
        ::close(fd);
        return env.new_err("Couldn't write to file '" + path + "': " + os_error_text(err));
    }
    ::close(fd);
    return VVal::new_bol(true);
}

}  // namespace qorla::stdlib
