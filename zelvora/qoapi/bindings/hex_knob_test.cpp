/*
 * Checks that a copied knob value still leads to the same model, and which values convert back to
 * one.
 */
#include "zelvora/qoapi/bindings/hex_knob.h"

#include <gtest/gtest.h>

#include "zelvora/qoapi/models/testing/starter_matrix.h"

namespace zelvora::qoapi {
namespace {

using zelv::NodeId;
using zelv::NodeType;
using zelvtk::ChangeRes;

TEST(HexKnobValue, CopiesShareTheModel) {
    const zelv::MatrixRef m = testing::starter_matrix();
    // Dereferenced without a test, so the Amp node must have an input named gain.
    const qorla::VVal v = new_knob_model(m, *NodeId(NodeType::Amp).inp_param("gain"));
    EXPECT_EQ(v.s(), "$<UI::HexKnobModel>");
    auto a = vv2hex_knob_model(v);
    // Converts a temporary copy; the reference outlives it.
    auto b = vv2hex_knob_model(qorla::VVal(v));
    ASSERT_TRUE(a && b);
    (*a->borrow_mut())->change(0.5f, ChangeRes::Free);
    EXPECT_EQ((*b->borrow())->get(), 0.5f);
    EXPECT_FALSE(vv2hex_knob_model(qorla::VVal()));
    EXPECT_TRUE(vv2hex_knob_model(new_dummy_knob_model()));
}

}  // namespace
}  // namespace zelvora::qoapi
