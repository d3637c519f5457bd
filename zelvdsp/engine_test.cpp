/*
 * Starts an engine once per table row, with no file, a good one, a missing one or a broken one,
 * and checks what the matrix holds afterwards. Each row's file has the row's own name in a
 * temporary directory, so no row reads another's patch. A refused file must leave the starter
 * patch in place and synced.
 */
#include "zelvdsp/engine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "testkit/temp_dir.h"

namespace zelv {
namespace {

// Compares the nodes of three cells, not their wiring.
bool holds_starter_patch(const Matrix& m) {
    return m.get(0, 1)->node_id == NodeId(NodeType::Sin) &&
           m.get(1, 0)->node_id == NodeId(NodeType::Amp) &&
           m.get(2, 0)->node_id == NodeId(NodeType::Out);
}

TEST(StartEngine, LoadsThePatchFileOverTheStarterPatchOrKeepsTheStarterPatch) {
    const testkit::TempDir dir;
    struct Case {
        const char* what;
        bool given;                       // a patch file is named
        std::optional<std::string> text;  // written to it; none: it does not exist
        std::string error;                // the start of the load error's text; empty for none
        bool starter;
    } cases[] = {
        {"no file given", false, std::nullopt, "", true},
        {"a patch", true, R"({"VERSION":2,"cells":[["amp",0,5,5,[-1,-1,-1],[-1,-1,-1]]]})", "",
         false},
        {"no such file", true, std::nullopt, "IO(\"No such file or directory\")", true},
        {"cut short", true, R"({"VERSION":2,"cells":[)", "Deserialization(", true},
        {"a patch that does not run", true,
         R"({"VERSION":2,"cells":[["sin",0,0,0,[-1,-1,-1],[-1,-1,"sig"]],)"
         R"(["sin",0,0,1,["freq",-1,-1],[-1,-1,"sig"]]]})",
         "MatrixError(CycleDetected)", true},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path(std::string(c.what) + ".zvy");
        if (c.text) std::ofstream(path) << *c.text;
        StartedEngine e = start_engine(c.given ? std::optional(path) : std::nullopt);
        // Only the start of the text is compared, so the details after "Deserialization(" are left
        // open. In the cycle row both cells name Sin 0, so the wire between them feeds the node
        // back into itself.
        EXPECT_EQ(e.load_error ? e.load_error->diagnostic().substr(0, c.error.size()) : "", c.error)
            << c.what;
        EXPECT_EQ(holds_starter_patch(e.matrix), c.starter) << c.what;
        EXPECT_TRUE(e.synced.has_value()) << c.what;
        // Synced: the engine knows every node the grid shows.
        e.matrix.for_each([&](size_t, size_t, const Cell& cell) {
            if (!cell.is_empty())
                EXPECT_NE(e.matrix.info_for(cell.node_id), std::nullopt) << c.what;
        });
    }
}

}  // namespace
}  // namespace zelv
