// Support for the tests that load the built modules: the module paths, and a fixture that runs
// each test in a fresh temporary working directory (the instance reads "init.zvy" from there).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tools/zelvora-host/host.h"

namespace zelvora::host {

inline void PrintTo(Format f, std::ostream* os) { *os << (f == Format::Clap ? "CLAP" : "VST3"); }

}  // namespace zelvora::host

namespace zelvora::host::testing {

inline std::string module_path(Format f) {
    return f == Format::Clap ? ZELVORA_CLAP_MODULE : ZELVORA_VST3_BUNDLE;
}

inline std::string format_name(const ::testing::TestParamInfo<Format>& info) {
    return info.param == Format::Clap ? "Clap" : "Vst3";
}

class InTempDir : public ::testing::TestWithParam<Format> {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/zelvora-host-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace zelvora::host::testing
