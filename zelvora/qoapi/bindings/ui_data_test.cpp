// The widget data wrappers: their methods through scripts and their converters.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zelvdsp/dsp/pattern_data.h"
#include "zelvora/qoapi/bindings/connector.h"
#include "zelvora/qoapi/bindings/glimtext.h"
#include "zelvora/qoapi/bindings/hex_knob.h"
#include "zelvora/qoapi/bindings/pattern_editor.h"
#include "zelvora/qoapi/bindings/testing/engine_scripts.h"

namespace zelvora::qoapi {
namespace {

using qorla::VVal;
using testing::EngineScript;
using testing::first_line;

// One script value of each widget data type under a global name, with the C++ side kept as members
// so that a test can compare what a script did with what the widget would read.
struct UiData {
    // The body runs after all members are built, so the globals wrap finished objects.
    UiData() {
        const auto& g = s.ctx.ctx.global();
        // The wrapper receives a copy of the handle, yet both lead to one record; the tests depend
        // on this when they look at connector after a script has edited it.
        g->set_var("cd", VVal::new_usr(VValConnectorData(connector)));
        g->set_var("gt", VVal::new_usr(VValGlimTextSimpleDataStore(store)));
        g->set_var("pm", VVPatModel::new_vv(pattern));
        g->set_var("fb", VVPatEditFb::new_vv(feedback));
        g->set_var("kn", VVal::new_usr(VValHexKnobModel(knob)));
    }
    std::string run(const char* code) { return first_line(s.run(code)); }

    EngineScript s;
    zelvtk::ConnectorData connector;
    zelvtk::GlimTextSimpleDataStore store;
    // The 16 given here is the row count that the pattern test reads back.
    zelvtk::PatternModelRef pattern = zelvtk::PatternModelRef::make(
        std::unique_ptr<zelv::UIPatternModel>(std::make_unique<zelv::PatternData>(16)));
    zelvtk::PatternFeedbackRef feedback =
        zelvtk::PatternFeedbackRef::make(std::unique_ptr<zelvtk::PatternEditorFeedback>(
            std::make_unique<zelvtk::PatternEditorFeedbackDummy>()));
    zelvtk::ParamModelRef knob = zelvtk::ParamModelRef::make(
        std::unique_ptr<zelvtk::ParamModel>(std::make_unique<zelvtk::DummyParamModel>()));
};

TEST(ConnectorDataValue, EditsTheSharedRecord) {
    UiData d;
    EXPECT_EQ(d.run("cd"), "$<UI::ConnectorData>");
    // Names are accepted as symbols and as strings, and an inactive entry is added with the same
    // $true as an active one.
    EXPECT_EQ(d.run("$[cd.add_output :sig $t, cd.add_input \"inp\" $f, cd.add_input :gain $t]"),
              "$[$true,$true,$true]");
    // A script pair and a Connection convert both ways: $p(0, 1) is stored as {0, 1} and read back
    // as the same pair.
    EXPECT_EQ(d.run("cd.set_connection $p(0, 1); cd.get_connection[]"), "$p(0,1)");
    EXPECT_EQ(d.connector.get_connection(), (zelvtk::Connection{0, 1}));
    // Two of the three calls above added inputs; the output is kept in its own list.
    EXPECT_EQ(d.connector.borrow()->inputs.size(), 2u);
    EXPECT_EQ(d.run("cd.clear_connection[]; cd.get_connection[]"), "$n");
    // One argument where exactly two are required is a panic, while the unknown name below comes
    // back as an ordinary error value.
    EXPECT_EQ(d.run("cd.add_input :x"),
              "Runtime error: Panic: \"$<UI::ConnectorData>.add_input[name, active] called with "
              "wrong number of arguments\"");
    EXPECT_EQ(d.run("cd.nope[]"), "$e \"Unknown method called: nope\"");
    // Reading a field that does not exist gives none rather than an error.
    EXPECT_EQ(d.run("cd.clear[]; cd.x"), "$n");
    EXPECT_TRUE(d.connector.borrow()->inputs.empty());

    // The converted handle still leads to the same record: clear has emptied the outputs, so the
    // one added through back makes the count 1.
    auto back = vv2connector_data(*d.s.ctx.ctx.get_global_var("cd"));
    ASSERT_TRUE(back);
    back->add_output("o", true);
    EXPECT_EQ(d.connector.borrow()->outputs.size(), 1u);
    EXPECT_FALSE(vv2connector_data(VVal::new_int(1)));
    // Another widget value is refused just like a plain integer.
    EXPECT_FALSE(vv2connector_data(*d.s.ctx.ctx.get_global_var("gt")));
}

TEST(GlimTextStoreValue, SetsTheText) {
    UiData d;
    EXPECT_EQ(d.run("gt.set_text \"[c3:x]y\""), "$true");
    EXPECT_EQ(d.store.text(), "[c3:x]y");
    // The refused call must leave the store alone; the model converted below still has the earlier
    // text.
    EXPECT_EQ(d.run("gt.set_text[]"),
              "Runtime error: Panic: \"$<UI::GlimTextSimpleDataStore>.set_text[text] called with "
              "wrong number of arguments\"");
    auto model = vv2glimtext_data(*d.s.ctx.ctx.get_global_var("gt"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->text(), "[c3:x]y");
    EXPECT_FALSE(vv2glimtext_data(*d.s.ctx.ctx.get_global_var("cd")));
}

TEST(PatternValues, HaveNoMethodsAndGiveTheirSourcesBack) {
    UiData d;
    EXPECT_EQ(d.run("pm"), "$<UI::PatModel>");
    // The C++ model does have rows, but scripts are not offered it.
    EXPECT_EQ(d.run("pm.rows[]"), "$e \"Unknown method called: rows\"");
    // The arguments make no difference: the name is refused before any count could matter.
    EXPECT_EQ(d.run("fb.get_phase 1 2"), "$e \"Unknown method called: get_phase\"");
    auto pm = vv2pat_model(*d.s.ctx.ctx.get_global_var("pm"));
    ASSERT_TRUE(pm);
    EXPECT_EQ((*pm->borrow())->rows(), 16u);
    EXPECT_TRUE(vv2pat_edit_feedback(*d.s.ctx.ctx.get_global_var("fb")));
    EXPECT_FALSE(vv2pat_edit_feedback(*d.s.ctx.ctx.get_global_var("pm")));
    EXPECT_FALSE(vv2pat_model(VVal()));
}

// VValHexKnobModel does not override call_method, so the base class answers and a call gives none,
// where the pattern values give an error value.
TEST(HexKnobModelValue, MethodsGiveNone) {
    UiData d;
    EXPECT_EQ(d.run("$[kn, kn.get[]]"), "$[$<UI::HexKnobModel>,$n]");
    EXPECT_TRUE(vv2hex_knob_model(*d.s.ctx.ctx.get_global_var("kn")));
    EXPECT_FALSE(vv2hex_knob_model(*d.s.ctx.ctx.get_global_var("cd")));
}

}  // namespace
}  // namespace zelvora::qoapi
