/*
 * Checks the model values from the script side and from the C++ side. One value of each kind is
 * stored as a script global, printed and called with methods, then read back and unwrapped by
 * type.
 */
#include "zelvora/qoapi/bindings/graph.h"

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "zelvora/qoapi/models/testing/starter_matrix.h"

namespace zelvora::qoapi {
namespace {

using zelv::NodeId;
using zelv::NodeType;

using testing::starter_matrix;

TEST(ModelValues, WrappersShareTheirModelAndAnswerMethodsWithNone) {
    auto m = starter_matrix();
    qorla::testing::ScriptContext sc;
    sc.ctx.global()->set_var("g", new_graph_model(m, NodeId(NodeType::Ad)));
    sc.ctx.global()->set_var("mm", new_monitor_model(m, 1));
    // The parameter lookup is dereferenced unchecked, so the Quant node must have an input named
    // keys.
    sc.ctx.global()->set_var("k",
                             new_octave_keys_model(m, *NodeId(NodeType::Quant).inp_param("keys")));
    sc.ctx.global()->set_var("s", new_scope_model(m, NodeId(NodeType::Scope)));
    EXPECT_EQ(sc.run("$[g, mm, k, s]"),
              "$[$<UI::GraphModel>,$<UI::GraphMinMaxModel>,$<UI::OctaveKeysAtomBind>,"
              "$<UI::ScopeModel>]");
    // These three have no methods of their own, so an unknown name gives none, with or without
    // arguments.
    EXPECT_EQ(sc.run("$[g.foo[], mm.bar[1], k.baz[]]"), "$[$n,$n,$n]");
    EXPECT_EQ(sc.run("s.set_node_id $p(:scope, 2)"), "$true");
    EXPECT_NE(sc.run("s.set_node_id[]")
                  .find("scope_model.set_node_id[node_id] called with wrong number of arguments"),
              std::string::npos);
    // The scope value looks names up in a method table, so here an unknown name is reported as an
    // error.
    EXPECT_NE(sc.run("s.foo[]").find("Unknown method called: foo"), std::string::npos);

    const auto get = [&](const char* n) { return sc.ctx.global()->get_var(n).value(); };
    EXPECT_TRUE(vv2graph_model(get("g")));
    // A value that holds a model of another kind must not unwrap, and neither must a plain
    // integer, as the last check shows.
    EXPECT_FALSE(vv2graph_model(get("mm")));
    EXPECT_TRUE(vv2graph_minmax_model(get("mm")));
    EXPECT_TRUE(vv2octave_keys_model(get("k")));
    EXPECT_TRUE(vv2scope_model(get("s")));
    EXPECT_FALSE(vv2scope_model(qorla::VVal::new_int(3)));
}

}  // namespace
}  // namespace zelvora::qoapi
