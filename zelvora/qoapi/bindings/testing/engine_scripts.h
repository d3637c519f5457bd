// Test support: scripts run against an empty 16 x 16 engine matrix with the "zv" and "node_id"
// modules registered, as the editor registers them.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/qoapi/bindings/zv_module.h"

namespace zelvora::qoapi::testing {

using qorla::testing::ScriptCase;

inline qorla::Rc<qorla::GlobalEnv> engine_global(const zelv::MatrixRef& matrix) {
    qorla::Rc<qorla::GlobalEnv> g = qorla::GlobalEnv::new_default();
    register_engine_modules(*g, matrix);
    return g;
}

struct EngineScript {
    explicit EngineScript(
        zelv::MatrixRef m = std::make_shared<zelv::SharedMatrix>(zelv::test::new_matrix()))
        : matrix(std::move(m)), ctx(engine_global(matrix)) {}

    // The outcome's literal text, as qorla::testing::run gives it.
    std::string run(std::string_view code) { return ctx.run(code); }

    zelv::MatrixRef matrix;
    qorla::testing::ScriptContext ctx;
};

// The imports every case starts with.
inline constexpr std::string_view kPrelude =
    "!@import zv; !@import node_id; !m = zv:get_main_matrix_handle[]; ";

// The first line of an outcome: a panic's text without its backtrace.
inline std::string first_line(const std::string& outcome) {
    return outcome.substr(0, outcome.find('\n'));
}

// Each case in a fresh engine, after kPrelude; compares the outcome's first line.
inline void expect_engine_scripts(std::initializer_list<ScriptCase> cases) {
    for (const ScriptCase& c : cases) {
        EngineScript s;
        EXPECT_EQ(first_line(s.run(std::string(kPrelude) + c.code)), c.want) << c.code;
    }
}

}  // namespace zelvora::qoapi::testing
