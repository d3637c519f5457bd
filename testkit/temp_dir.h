// A fresh temporary directory as the working directory for the lifetime of the object: tests of
// code that reads or writes files relative to it ("init.zvy") see none of another test's files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace testkit {

class TempCwd {
public:
    // The directory is /tmp/<prefix>-XXXXXX.
    explicit TempCwd(const std::string& prefix = "zelvora-test") {
        previous_ = std::filesystem::current_path();
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
            return;
        }
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    ~TempCwd() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace testkit
