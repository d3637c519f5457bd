/*
 * Tests the model methods by running short scripts against a starter patch and comparing the
 * printed results. ModelsHandle puts call_matrix_model_method behind the script variable m, and
 * the Models fixture owns both the matrix and the script context. Results that scripts cannot see,
 * such as whether a block was really moved, are read from the shared engine objects under their
 * own mutex.
 */
#include "zelvora/qoapi/bindings/zvdsp/matrix_models.h"

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/blockcode.h"

namespace zelvora::qoapi {
namespace {

// Stands in for the matrix handle: only the methods under test.
class ModelsHandle final : public qorla::UserDataOf<ModelsHandle> {
public:
    explicit ModelsHandle(zelv::MatrixRef m) : m_(std::move(m)) {}
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override {
        // Nullopt turns into the unknown-method result, which is what lets the tests cover names
        // that neither table has.
        if (auto r = call_matrix_model_method(m_, name, env)) return std::move(*r);
        return unknown_method(name);
    }

private:
    zelv::MatrixRef m_;
};

// The matrix member is declared before the script context, so it exists when the constructor body
// fills it and outlives the context when the fixture is torn down. The patch is placed and synced
// before scripts get their handle to it.
struct Models : ::testing::Test {
    Models() {
        zelv::place_starter_patch(m->matrix);
        EXPECT_TRUE(m->matrix.sync());
        sc.ctx.global()->set_var("m", qorla::VVal::new_usr(ModelsHandle(m)));
    }
    std::string run(std::string_view code) { return sc.run(code); }
    // Asks for both the word Panic and the given text, so an ordinary error value with the same
    // text does not pass. A mismatch is recorded here along with the real output, which is why the
    // tests can ignore the return value.
    bool panics_with(std::string_view code, std::string_view text) {
        const std::string out = run(code);
        const bool ok =
            out.find("Panic") != std::string::npos && out.find(text) != std::string::npos;
        if (!ok) ADD_FAILURE() << code << " gave " << out;
        return ok;
    }

    zelv::MatrixRef m = std::make_shared<zelv::SharedMatrix>(zelv::test::new_matrix());
    qorla::testing::ScriptContext sc;
};

TEST_F(Models, FactoriesMakeTheirModels) {
    // All cases run in order on one fixture, so they share the matrix. The id 1000 has nothing
    // behind it: the two getters give none for it, and check_pattern_data gives none for 0 and
    // 1000 alike.
    const qorla::testing::ScriptCase cases[] = {
        {"m.create_grid_model[]", "$<UI::HexGridModel>"},
        {"m.create_hex_knob_model $p($p(:amp, 0), :gain)", "$<UI::HexKnobModel>"},
        {"m.create_hex_knob_dummy_model[]", "$<UI::HexKnobModel>"},
        {"m.create_octave_keys_model $p($p(:quant, 0), :keys)", "$<UI::OctaveKeysAtomBind>"},
        {"m.create_graph_model $p(:ad, 0)", "$<UI::GraphModel>"},
        {"m.create_graph_model $p(:sin, 0)", "$n"},
        {"m.create_graph_minmax_monitor 3", "$<UI::GraphMinMaxModel>"},
        {"m.get_scope_handle $p(:scope, 0)", "$<UI::ScopeModel>"},
        {"m.create_pattern_data_model 0", "$<UI::PatModel>"},
        {"m.create_pattern_data_model 1000", "$n"},
        {"m.create_pattern_feedback_model $p(:tseq, 0)", "$<UI::PatEditFb>"},
        {"m.get_block_function 0", "$<RarurIDO::Code>"},
        {"m.get_block_function 1000", "$n"},
        {"m.check_pattern_data 0", "$n"},
        {"m.check_pattern_data 1000", "$n"},
        {"m.handle_graph_events[]", "$true"},
        {"m.check_block_function 0", "$true"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.code), c.want) << c.code;
}

// Covers two ways of being no parameter, a none value and a name that the amp node does not have,
// then argument counts that are too high and too low. The last line checks a name found in neither
// table.
TEST_F(Models, ParameterFactoriesRefuseWhatIsNoParameter) {
    panics_with("m.create_hex_knob_model $n",
                "matrix.create_hex_knob_model[param_id] requires a $<ZelvDSP::ParamId> as first "
                "argument.");
    panics_with("m.create_octave_keys_model $p($p(:amp, 0), :nothing)",
                "matrix.create_octave_keys_model[param_id] requires a $<ZelvDSP::ParamId> as "
                "first argument.");
    panics_with("m.create_grid_model 1",
                "matrix.create_grid_model[] called with wrong number of arguments");
    panics_with("m.get_block_function[]",
                "matrix.get_block_function[block_fun_id] called with wrong number of arguments");
    EXPECT_NE(run("m.nothing[]").find("Unknown method called: nothing"), std::string::npos);
}

TEST_F(Models, AHeldMatrixGivesTheLockError) {
    // Held across both runs below, so the first script finds the lock taken and the second shows
    // that a factory does not need it.
    std::lock_guard hold(m->mutex);
    const std::string out = run("m.handle_graph_events[]");
    EXPECT_NE(out.find("lock matrix!"), std::string::npos) << out;
    // The factories never take the lock.
    EXPECT_EQ(run("m.create_hex_knob_dummy_model[]"), "$<UI::HexKnobModel>");
}

TEST_F(Models, BlockFunctionsAreEditedThroughTheirScriptValue) {
    ASSERT_EQ(run("!f = m.get_block_function 0; f.instanciate_at 0 $i(1, 1) \"value\" \"0.5\"; "
                  "f.recalculate_area_sizes[]"),
              "$n");
    // The same shared function that the script handle refers to, so edits made by scripts show up
    // here.
    std::shared_ptr<zelv::SharedBlockFun> fun = m->matrix.get_block_function(0);
    // Both lambdas lock for a single look and let go again. A lock kept across a run would block
    // the script's own method call, which takes the same mutex.
    const auto block_at = [&](int64_t x, int64_t y) {
        std::lock_guard lock(fun->mutex);
        return fun->fun.block_ref(0, x, y) != nullptr;
    };
    const auto generation = [&] {
        std::lock_guard lock(fun->mutex);
        return fun->fun.generation();
    };
    EXPECT_TRUE(block_at(1, 1));
    // The scripts give $n for a refused edit as well as for a good one, so the generation is the
    // proof that nothing changed.
    const uint64_t gen = generation();
    // Nothing at that position: refused by the engine, nothing changes.
    EXPECT_EQ(run("(m.get_block_function 0).remove_at 0 5 5"), "$n");
    EXPECT_EQ(generation(), gen);
    // Pins the argument order, source first and target second: the block leaves (1, 1) and turns
    // up at (3, 2).
    EXPECT_EQ(run("(m.get_block_function 0).move_block_from_to 0 1 1 0 3 2"), "$n");
    EXPECT_FALSE(block_at(1, 1));
    EXPECT_TRUE(block_at(3, 2));
    EXPECT_EQ(run("(m.get_block_function 0).clone_block_from_to 0 3 2 0 6 6"), "$n");
    EXPECT_TRUE(block_at(6, 6));
    EXPECT_EQ(run("(m.get_block_function 0).remove_at 0 6 6"), "$n");
    EXPECT_FALSE(block_at(6, 6));
    // After all these edits the function must still compile.
    EXPECT_EQ(run("m.check_block_function 0"), "$true");

    // The usage text in the table says block_language although scripts call the method language,
    // so the message is looked up under that other name.
    panics_with("(m.get_block_function 0).language 1", "blockcode.block_language[]");
    panics_with("(m.get_block_function 0).remove_at 1 2",
                "blockcode.remove_at[id, x, y] called with wrong number of arguments");
    EXPECT_NE(run("(m.get_block_function 0).nothing[]").find("Unknown method called: nothing"),
              std::string::npos);
    // A value that is no block function handle gives nullopt, not a null pointer.
    EXPECT_EQ(vv2block_fun(qorla::VVal::new_int(0)), std::nullopt);
}

TEST_F(Models, ACompileErrorOfABlockFunctionIsAnErrorValue) {
    // A literal that is no number cannot be compiled.
    run("(m.get_block_function 0).instanciate_at 0 $i(1, 1) \"value\" \"x1\"");
    // Placing the block with the bad text is not where the error shows; it appears when the
    // function is checked. Just the prefix is compared, as the rest is the engine's diagnostic.
    const std::string out = run("m.check_block_function 0");
    EXPECT_NE(out.find("Block Function Compile Error: "), std::string::npos) << out;
}

TEST_F(Models, TheBlockLanguageListsAndDefinesTypes) {
    run("!lang = (m.get_block_function 0).language[]");
    const std::string list =
        run("!lang = (m.get_block_function 0).language[]; lang.get_type_list[]");
    EXPECT_NE(list.find("${category=\"literals\",name=\"value\",user_input=:float}"),
              std::string::npos)
        << list.substr(0, 400);
    // Defines "mine" twice and collects the listed types of that name. The first definition also
    // has a none among its inputs, to go through the empty-port case.
    const char* define =
        "!lang = (m.get_block_function 0).language[];"
        "lang.define ${category=\"x\", name=\"mine\", rows=2, inputs=$[\"a\", $n], "
        "outputs=$[\"o\"], user_input=\"integer\"};"
        "lang.define ${category=\"y\", name=\"mine\", rows=1, inputs=$[], outputs=$[]};"
        "$@v iter t (lang.get_type_list[]) { if t.name == \"mine\" { $+ t } }";
    // One entry is left, with category y: the second definition replaced the first instead of
    // being added beside it. It gave no user_input, so the first one's integer is gone and $n is
    // listed.
    EXPECT_EQ(run(define), "$[${category=\"y\",name=\"mine\",user_input=$n}]");
    panics_with("(m.get_block_function 0).language[].define[]",
                "block_code_language.define[block_type] called with wrong number of arguments");
}

}  // namespace
}  // namespace zelvora::qoapi
