// What a host asks of the editor before and without a window (the window itself is tested in the
// test host, tools/zelvora-host/editor_mt_test.cpp).
#include "zelvora/plug/zelvora_editor.h"

#include <gtest/gtest.h>

#include <thread>

#include "testkit/temp_dir.h"
#include "zelvdsp/log.h"
#include "zelvora/plug/zelvora_plug.h"

namespace zelvora::plug {
namespace {

// ZelvoraPlug's constructor reads "init.zvy" from the working directory, so a fresh temporary one
// lets each instance start from the starter patch.
class ZelvoraEditorTest : public ::testing::Test {
protected:
    testkit::TempCwd cwd_{"zelvora-editor-test"};
};

TEST_F(ZelvoraEditorTest, SizeIsFixedWhateverTheScale) {
    ZelvoraPlug plug;
    std::unique_ptr<Editor> editor = plug.editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->size(), (EditorSize{1400, 800}));
    for (float factor : {2.0f, 0.5f, 1.0f}) {
        EXPECT_TRUE(editor->set_scale(factor)) << factor;
        EXPECT_EQ(editor->size(), (EditorSize{1400, 800})) << factor;
    }
    editor->params_changed();
    EXPECT_EQ(editor->size(), (EditorSize{1400, 800}));
}

TEST_F(ZelvoraEditorTest, EditorRegistersTheCallingThreadsLog) {
    ZelvoraPlug plug;
    // Both flags start at the opposite of what is expected, so a thread body that did nothing
    // would fail the test.
    bool had_log = true, has_log = false;
    // The test's own thread already has a log, registered as "init" by the constructor above; only
    // a new thread can show that editor() registers one.
    std::thread([&] {
        had_log = zelv::thread_log() != nullptr;
        auto editor = plug.editor();
        has_log = editor && zelv::thread_log() != nullptr;
    }).join();
    EXPECT_FALSE(had_log);
    EXPECT_TRUE(has_log);
}

TEST_F(ZelvoraEditorTest, NoWindowOpensWithoutAValidParent) {
    ZelvoraPlug plug;
    auto editor = plug.editor();
    EXPECT_EQ(editor->spawn(ParentWindow{0}), nullptr);
    // This value needs 33 bits; cut to 32 it would be 1 and no longer look like a null parent.
    EXPECT_EQ(editor->spawn(ParentWindow{0x1'0000'0001ul}), nullptr);
}

}  // namespace
}  // namespace zelvora::plug
