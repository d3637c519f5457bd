// Support for the tests that load the built modules: the module paths, a fixture that runs each
// test in a fresh temporary working directory (the instance reads "init.zvy" from there) and one
// that opens the module there too.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "plugin/host/host.h"
#include "plugin/host/module.h"
#include "testkit/temp_dir.h"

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
    const std::filesystem::path& dir() const { return cwd_.dir(); }

private:
    testkit::TempCwd cwd_{"zelvora-host-test"};
};

// The built module of the test's format, opened in the test's own working directory.
class InTempDirWithModule : public InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        auto m = Module::open(module_path(GetParam()));
        ASSERT_TRUE(m.has_value()) << m.error();
        module = std::move(*m);
    }
    std::unique_ptr<Module> module;
};

}  // namespace zelvora::host::testing
