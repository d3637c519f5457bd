/*
 * Calls set_focus_cell from scripts on a matrix model and on a test model, then takes the matrix
 * model back out of its script value and reads the highlight. Script and C++ code work on one
 * model, so the script's move shows through the converted reference.
 */
#include "zelvora/qoapi/bindings/hex_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "qorla/testing/compiler_testing.h"
#include "zelvora/qoapi/models/testing/starter_matrix.h"

namespace zelvora::qoapi {
namespace {

using zelvtk::HexHLight;

using testing::starter_matrix;

// A cell without a label gives the value-initialised highlight, so the caller cannot tell the two
// apart.
HexHLight hlight_of(const zelvtk::HexGridModel& g, size_t x, size_t y) {
    std::array<char, zelvtk::kHexLabelLen> buf{};
    auto c = g.cell_label(x, y, buf);
    return c ? c->hlight : HexHLight{};
}

TEST(VValHexGridModel, SetFocusCellMovesTheMatrixModelsHighlight) {
    auto m = starter_matrix();
    ::testing::internal::CaptureStdout();
    qorla::testing::ScriptContext sc;
    sc.ctx.global()->set_var("g", new_matrix_grid_model(m));
    sc.ctx.global()->set_var("t", new_test_grid_model());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(sc.run("g.set_focus_cell $i(0, 1)"), "$n");
    // The test grid ignores the call but answers like the matrix grid.
    EXPECT_EQ(sc.run("t.set_focus_cell $i(0, 1)"), "$n");
    EXPECT_EQ(sc.run("g"), "$<UI::HexGridModel>");
    EXPECT_NE(
        sc.run("g.set_focus_cell[]")
            .find("hex_grid_model.set_focus_cell[$i(x, y)] called with wrong number of arguments"),
        std::string::npos);
    EXPECT_NE(sc.run("g.foo[]").find("Unknown method called: foo"), std::string::npos);

    auto ref = vv2hex_grid_model(sc.ctx.global()->get_var("g").value());
    ASSERT_TRUE(ref);
    EXPECT_EQ(hlight_of(**ref->borrow(), 0, 1), HexHLight::HLight);
    // A plain integer wraps no model, so the optional is empty.
    EXPECT_FALSE(vv2hex_grid_model(qorla::VVal::new_int(1)));
}

}  // namespace
}  // namespace zelvora::qoapi
