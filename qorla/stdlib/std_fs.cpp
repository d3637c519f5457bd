// Files and directories: a directory walk that lets a script function decide where to descend,
// and copy, rename and the three removals.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "qorla/core/stack_action.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// Closes a descriptor when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Closes a directory listing when it goes.
struct Dir {
    DIR* d = nullptr;
    explicit Dir(DIR* p) : d(p) {}
    Dir(Dir&& o) noexcept : d(o.d) { o.d = nullptr; }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (d) ::closedir(d);
    }
};

// Whole seconds since 1970, the fraction dropped toward zero (times before 1970 are negative).
VVal whole_seconds(const statx_timestamp& t) {
    int64_t s = t.tv_sec;
    if (s < 0 && t.tv_nsec > 0) ++s;
    return VVal::new_int(s);
}

// The map a walk hands to its function for the entry `name` of the directory dir (open as
// dir_fd, its path dir_path). For a directory, sub_dir gets its path as the platform's bytes:
// the map's text replaces invalid UTF-8, which would not name the directory again.
VVal dir_entry_to_vval(Env& env, int dir_fd, const std::string& dir_path, const char* name,
                       std::optional<std::string>& sub_dir) {
    std::string path = dir_path;
    if (!path.ends_with('/')) path += '/';
    path += name;
    struct statx st{};
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
        const int err = errno;
        return env.new_err("Couldn't read entry metadata '" + zv::utf8::to_valid_lossy(path) +
                           "': " + os_error_text(err));
    }
    const char* type = S_ISDIR(st.stx_mode) ? "d" : S_ISLNK(st.stx_mode) ? "l" : "f";
    if (S_ISDIR(st.stx_mode)) sub_dir = path;
    VVal m = VVal::map();
    (void)m.set_key_str("name", VVal::new_str(zv::utf8::to_valid_lossy(name)));
    (void)m.set_key_str("path", VVal::new_str(zv::utf8::to_valid_lossy(path)));
    (void)m.set_key_str("type", VVal::new_sym(type));
    (void)m.set_key_str("len", VVal::new_int(static_cast<int64_t>(st.stx_size)));
    if (st.stx_mask & STATX_ATIME) (void)m.set_key_str("atime", whole_seconds(st.stx_atime));
    if (st.stx_mask & STATX_MTIME) (void)m.set_key_str("mtime", whole_seconds(st.stx_mtime));
    if (st.stx_mask & STATX_BTIME) (void)m.set_key_str("ctime", whole_seconds(st.stx_btime));
    (void)m.set_key_str("read_only", VVal::new_bol((st.stx_mode & 0222) == 0));
    return m;
}

// Removes everything inside the open directory fd and then the directory itself (the entry
// name of parent_fd). Entries are unlinked where they are; a sub-directory is entered through
// its descriptor, opened without following links, so nothing outside the tree is touched even
// when it changes meanwhile. Depth is bounded by descriptors, not by the call stack.
int remove_tree_at(int parent_fd, const std::string& name) {
    struct Level {
        Dir dir;
        std::string name;  // in the level above (parent_fd for the first)
        bool removed_any = false;
    };
    std::vector<Level> levels;
    auto enter = [&](int at, const std::string& n) {
        const int fd = ::openat(at, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        DIR* d = ::fdopendir(fd);
        if (!d) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
        levels.push_back(Level{Dir(d), n});
        return true;
    };
    if (!enter(parent_fd, name)) return errno;
    while (!levels.empty()) {
        Level& top = levels.back();
        const int fd = ::dirfd(top.dir.d);
        errno = 0;
        const dirent* e = ::readdir(top.dir.d);
        if (e) {
            const std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            if (::unlinkat(fd, n.c_str(), 0) == 0) {
                top.removed_any = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM) return errno;
            top.removed_any = true;
            if (!enter(fd, n)) return errno;
            continue;
        }
        if (errno != 0) return errno;
        // Entries removed while listing may hide others from the same pass: list again until a
        // pass finds nothing more.
        if (top.removed_any) {
            top.removed_any = false;
            ::rewinddir(top.dir.d);
            continue;
        }
        const std::string done = std::move(top.name);
        levels.pop_back();
        const int above = levels.empty() ? parent_fd : ::dirfd(levels.back().dir.d);
        if (::unlinkat(above, done.c_str(), AT_REMOVEDIR) != 0) return errno;
    }
    return 0;
}

// The source and the destination path of a copy or a rename.
std::expected<std::pair<std::string, std::string>, VVal> two_paths(Env& env) {
    auto from = path_arg(env, 0);
    if (!from) return std::unexpected(std::move(from.error()));
    auto to = path_arg(env, 1);
    if (!to) return std::unexpected(std::move(to.error()));
    return std::pair(std::move(*from), std::move(*to));
}

}  // namespace

VResult fs_read_dir(Env& env, size_t) {
    const VVal f = env.arg(1);
    auto root = path_arg(env, 0);
    if (!root) return root.error();
    VVal result;
    std::vector<std::string> pending = {std::move(*root)};
    while (!pending.empty()) {
        const std::string dir_path = std::move(pending.back());
        pending.pop_back();
        Dir dir(::opendir(dir_path.c_str()));
        if (!dir.d) {
            const int err = errno;
            return env.new_err("Couldn't read directory '" + zv::utf8::to_valid_lossy(dir_path) +
                               "': " + os_error_text(err));
        }
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir.d);
            if (!e && errno == 0) break;
            if (!e) {
                const int err = errno;
                // A listing that fails stays failed: the error goes to the function, and the
                // walk goes on with the next directory.
                VVal failed =
                    env.new_err("Couldn't directory read entry '" +
                                zv::utf8::to_valid_lossy(dir_path) + "': " + os_error_text(err));
                if (CallStep s = call_step(env, f, std::move(failed), result)) return std::move(*s);
                break;
            }
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            // Whether the entry is a directory is settled before the function runs, so what
            // it does to the map cannot change the walk.
            std::optional<std::string> sub;
            VVal entry = dir_entry_to_vval(env, ::dirfd(dir.d), dir_path, e->d_name, sub);
            if (CallStep s = call_step(env, f, std::move(entry), result)) return std::move(*s);
            if (sub && result.b()) pending.push_back(std::move(*sub));
        }
    }
    return result;
}

VResult fs_copy(Env& env, size_t) {
    const auto paths = two_paths(env);
    if (!paths) return paths.error();
    const auto& [from, to] = *paths;
    auto fail = [&](int err) {
        return env.new_err("Couldn't copy file '" + from + "' to file '" + to +
                           "': " + os_error_text(err));
    };
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return fail(errno);
    struct stat src{};
    if (::fstat(in.fd, &src) != 0) return fail(errno);
    if (S_ISDIR(src.st_mode)) return fail(EISDIR);
    // Opened without truncating: when both names lead to one file (the same path, a link, a
    // hard link), truncating would destroy the source before it is read.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, src.st_mode & 07777));
    if (out.fd < 0) return fail(errno);
    struct stat dst{};
    if (::fstat(out.fd, &dst) != 0) return fail(errno);
    if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) {
        return env.new_err("Couldn't copy file '" + from + "' to file '" + to +
                           "': the source and the destination are the same file");
    }
    // Only a regular destination is cut and takes the source's permissions (a device such as
    // /dev/null keeps its own).
    if (S_ISREG(dst.st_mode)) {
        if (::ftruncate(out.fd, 0) != 0) return fail(errno);
        if (::fchmod(out.fd, src.st_mode & 07777) != 0) return fail(errno);
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return fail(errno);
            done += w;
        }
    }
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return fail(errno);
    }
    out.fd = -1;
    return VVal::new_bol(true);
}

VResult fs_rename(Env& env, size_t) {
    const auto paths = two_paths(env);
    if (!paths) return paths.error();
    const auto& [from, to] = *paths;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int err = errno;
        return env.new_err("Couldn't rename file '" + from + "' to file '" + to +
                           "': " + os_error_text(err));
    }
    return VVal::new_bol(true);
}

// One operation on one path: true, or the error value of the message and the cause.
VResult on_path(Env& env, int (*op)(const char*), std::string_view what) {
    const auto arg = path_arg(env, 0);
    if (!arg) return arg.error();
    const std::string& path = *arg;
    if (op(path.c_str()) != 0) {
        const int err = errno;
        return env.new_err(std::string(what) + " '" + path + "': " + os_error_text(err));
    }
    return VVal::new_bol(true);
}

VResult fs_remove_file(Env& env, size_t) { return on_path(env, ::unlink, "Couldn't remove file"); }
VResult fs_remove_dir(Env& env, size_t) { return on_path(env, ::rmdir, "Couldn't remove dir"); }

VResult fs_remove_dir_all(Env& env, size_t) {
    const auto arg = path_arg(env, 0);
    if (!arg) return arg.error();
    const std::string& path = *arg;
    auto fail = [&](int err) {
        return env.new_err("Couldn't remove dir (recursively) '" + path +
                           "': " + os_error_text(err));
    };
    // Without trailing slashes, which would make the last component resolve through a link.
    std::string target = path;
    while (target.size() > 1 && target.ends_with('/')) target.pop_back();
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0) return fail(errno);
    // A link given as the tree is removed itself, its target left alone.
    if (S_ISLNK(st.st_mode)) {
        if (::unlink(target.c_str()) != 0) return fail(errno);
        return VVal::new_bol(true);
    }
    if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    if (const int err = remove_tree_at(AT_FDCWD, target)) return fail(err);
    return VVal::new_bol(true);
}

}  // namespace qorla::stdlib
