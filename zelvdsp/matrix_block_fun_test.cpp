#include <gtest/gtest.h>

#include "zelvdsp/matrix.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::NodeId;
using zelv::NodeType;

// Runs a check with the compiler's tree dumps captured; true when it compiled something.
bool compiled_on_check(zelv::Matrix& m, size_t idx,
                       std::expected<void, zelv::BlkJITCompileError>* result = nullptr) {
    ::testing::internal::CaptureStdout();
    auto r = m.check_block_function(idx);
    const bool compiled = !::testing::internal::GetCapturedStdout().empty();
    if (result) *result = r;
    return compiled;
}

void place_block(zelv::Matrix& m, size_t idx, int64_t x, int64_t y, std::string_view typ,
                 std::optional<std::string_view> input = std::nullopt) {
    auto fun = m.get_block_function(idx);
    std::lock_guard lock(fun->mutex);
    ASSERT_TRUE(fun->fun.instantiate_at(0, x, y, typ, input));
}

TEST(MatrixBlockFunctions, OnlyThirtyTwo) {
    zelv::Matrix m = zelv::test::new_matrix();
    EXPECT_EQ(m.get_block_function(32), nullptr);
    ASSERT_NE(m.get_block_function(31), nullptr);
    EXPECT_TRUE(m.check_block_function(32));
    // Every function is written in the one language of the engine.
    EXPECT_EQ(m.get_block_function(0)->fun.block_language(),
              m.config().resources().block_language());
    EXPECT_NE(m.config().resources().block_language()->get_type("sin"), nullptr);
}

TEST(MatrixBlockFunctions, UnchangedFunctionIsNotCompiledAgain) {
    zelv::Matrix m = zelv::test::new_matrix();
    EXPECT_FALSE(compiled_on_check(m, 0));
    place_block(m, 0, 0, 0, "value", "0.5");
    std::expected<void, zelv::BlkJITCompileError> r;
    EXPECT_TRUE(compiled_on_check(m, 0, &r));
    EXPECT_TRUE(r);
    EXPECT_FALSE(compiled_on_check(m, 0, &r));
    EXPECT_TRUE(r);
}

TEST(MatrixBlockFunctions, FailedCompileIsNotRetriedUntilTheFunctionChanges) {
    zelv::Matrix m = zelv::test::new_matrix();
    place_block(m, 3, 0, 0, "if");
    std::expected<void, zelv::BlkJITCompileError> r;
    EXPECT_TRUE(compiled_on_check(m, 3, &r));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().diagnostic(), "UnknownError");
    EXPECT_FALSE(compiled_on_check(m, 3, &r));
    EXPECT_TRUE(r);
    place_block(m, 3, 0, 3, "value", "1");
    EXPECT_TRUE(compiled_on_check(m, 3));
}

TEST(MatrixBlockFunctions, NewCodeNodeGetsItsFunctionAgain) {
    zelv::Matrix m = zelv::test::new_matrix();
    place_block(m, 1, 0, 0, "value", "0.5");
    EXPECT_TRUE(compiled_on_check(m, 1));
    // The Code node's back end is made when the node is; what was uploaded before is gone.
    m.place(0, 0, zelv::Cell::empty(NodeId(NodeType::Code, 1)));
    ASSERT_TRUE(m.sync());
    EXPECT_TRUE(compiled_on_check(m, 1));
    EXPECT_FALSE(compiled_on_check(m, 1));
    // Code 0 was made with it, so even the empty function 0 goes to its new back end; functions
    // without a new node are untouched.
    EXPECT_TRUE(compiled_on_check(m, 0));
    EXPECT_FALSE(compiled_on_check(m, 2));
    // After a clear the node is made anew on the next sync.
    m.clear();
    m.place(0, 0, zelv::Cell::empty(NodeId(NodeType::Code, 1)));
    ASSERT_TRUE(m.sync());
    EXPECT_TRUE(compiled_on_check(m, 1));
}

}  // namespace
