// Fresh temporary directories for tests that read or write files: each test sees none of another
// test's files, and nothing is left behind.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testkit {

// A directory /tmp/<prefix>-XXXXXX, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zelvora-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
            return;
        }
        dir_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    // The path of a file in the directory.
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// A TempDir that is also the working directory for the object's lifetime (code that works with
// files relative to it, such as "init.zvy").
class TempCwd {
public:
    explicit TempCwd(const std::string& prefix = "zelvora-test") : temp_(prefix) {
        previous_ = std::filesystem::current_path();
        if (!temp_.dir().empty()) std::filesystem::current_path(temp_.dir());
    }
    ~TempCwd() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    const std::filesystem::path& dir() const { return temp_.dir(); }

private:
    std::filesystem::path previous_;
    TempDir temp_;  // removed after the working directory is put back
};

// The whole content of a file (empty when it cannot be read).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates or replaces a file with the content.
inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace testkit
