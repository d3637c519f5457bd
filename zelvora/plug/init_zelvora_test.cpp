// The script modules on the engine an instance starts with.
#include "zelvdsp/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "testkit/temp_dir.h"
#include "zelvora/qoapi/bindings/testing/engine_scripts.h"

namespace zelvora::plug {
namespace {

// Runs scripts against a shared matrix and then looks at the same matrix from C++, so an edit that
// stayed inside the script side would fail.
TEST(ZvModule, ScriptsEditTheEnginePatchOfThePlugIn) {
    testkit::TempCwd cwd;  // no init.zvy here: the starter patch
    auto shared = std::make_shared<zelv::SharedMatrix>(zelv::init_zelvora().matrix);
    qoapi::testing::EngineScript s(shared);
    const std::string prelude(qoapi::testing::kPrelude);
    const std::string filled = s.run(prelude + "len m.get_filled_positions[]");
    EXPECT_NE(filled, "0");
    // A position reported as filled must lead back to a cell with that position and a node.
    EXPECT_EQ(s.run(prelude + "!p = m.get_filled_positions[].0; !c = m.get p; "
                              "$[c.pos == p, is_some c.node_id]"),
              "$[$true,$true]");
    // The chain starts at (0,0) and runs along :b, so its second node lands on (0,1).
    EXPECT_EQ(s.run(prelude + "m.clear[]; m.place_chain $i(0, 0) :b ${chain = $[$[:sin, :sig], "
                              "$[:out, :ch1, $n]]}; $[m.sync[], m.get_filled_positions[]]"),
              "$[$true,$[$i(0,0),$i(0,1)]]");
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->matrix.get(0, 1)->node_id, zelv::NodeId(zelv::NodeType::Out));
}

}  // namespace
}  // namespace zelvora::plug
