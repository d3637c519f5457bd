// The script forms of directions, cells and matrix errors.
#include <gtest/gtest.h>

#include "zelvora/qoapi/bindings/testing/engine_scripts.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"

namespace zelvora::qoapi {
namespace {

using testing::expect_engine_scripts;
using zelv::CellDir;
using zelv::NodeId;
using zelv::NodeType;

// Checks the conversions of directions, errors and cells, partly by direct calls and partly
// through scripts. Direct tests keep a ScriptContext alive for as long as they hold script values;
// the script tests leave that to expect_engine_scripts. Errors and written cells are compared by
// their printed form, which pins names, order and nesting at once.
TEST(CellDirValue, NamesReadByExactText) {
    qorla::testing::ScriptContext keep;  // symbols and strings belong to a script thread
    using qorla::VVal;
    const struct {
        VVal v;
        CellDir want;
    } cases[] = {
        {VVal::new_str("TL"), CellDir::TL},
        {VVal::new_str("tl"), CellDir::TL},
        {VVal::new_sym("tl"), CellDir::TL},
        {VVal::new_str("Tl"), CellDir::C},
        {VVal::new_str("x"), CellDir::C},
        {VVal::new_str("top"), CellDir::C},
        {VVal(), CellDir::C},
        {VVal::new_char('b'), CellDir::B},
        {VVal::new_str("T"), CellDir::T},
        {VVal::new_sym("br"), CellDir::BR},
        {VVal::new_str("BL"), CellDir::BL},
        {VVal::new_str("tr"), CellDir::TR},
        {VVal::new_int(5), CellDir::C},
        {cell_dir2vv(CellDir::TR), CellDir::C},
    };
    // Mixed case, longer words, integers and none all end in C. So does a wrapped TR, because this
    // function reads just its text.
    for (const auto& c : cases) EXPECT_EQ(vv2cell_dir(c.v), c.want) << c.v.s();
    // The same wrapped TR keeps its direction here, as the value is unpacked before any text is
    // read.
    EXPECT_EQ(vv2cell_dir_or_usr(cell_dir2vv(CellDir::TR)), CellDir::TR);
}

TEST(CellDirValue, Methods) {
    // Flipping C gives T, so flipping twice doesn't lead back to C. TR from $i(1, 0) stays in row
    // 0, because neighbouring columns are shifted by half a cell. A step above row 0 gives none,
    // as does one from x = -1, which arrives as a huge unsigned number.
    expect_engine_scripts({
        {"zv:dir :tr", "$<CellDir::TR>"},
        {"(zv:dir :tr).flip[]", "$<CellDir::BL>"},
        {"(zv:dir :c).flip[]", "$<CellDir::T>"},
        {"(zv:dir :t).as_edge[]", "5"},
        {"(zv:dir :c).as_edge[]", "6"},
        {"$[(zv:dir :c).is_input[], (zv:dir :tl).is_input[], (zv:dir :b).is_input[]]",
         "$[$true,$true,$false]"},
        {"$[(zv:dir :c).is_output[], (zv:dir :br).is_output[]]", "$[$false,$true]"},
        {"(zv:dir :t).offs_pos $i(3, 0)", "$n"},
        {"(zv:dir :b).offs_pos $i(3, 0)", "$i(3,1)"},
        {"(zv:dir :tr).offs_pos $i(1, 0)", "$i(2,0)"},
        {"(zv:dir :tl).offs_pos $i(-1, 0)", "$n"},
        {"(zv:dir :t).flip 1",
         "Runtime error: Panic: \"cell_dir.flip[] called with wrong number of arguments\""},
        {"(zv:dir :t).offs_pos[]",
         "Runtime error: Panic: \"cell_dir.offs_pos[$i(x, y)] called with wrong number of "
         "arguments\""},
        {"(zv:dir :t).nope[]", "$e \"Unknown method called: nope\""},
        {"(zv:dir :t).x", "$n"},
    });
}

TEST(MatrixErrorValue, PayloadsNameTheFailure) {
    qorla::testing::ScriptContext keep;
    using E = zelv::MatrixError;
    const NodeId sin(NodeType::Sin);
    const NodeId out(NodeType::Out);
    const struct {
        E e;
        const char* want;
    } cases[] = {
        {E{E::CycleDetected{}}, "$e :cycle-detected"},
        {E{E::PosOutOfRange{}}, "$e :pos-out-of-range"},
        {E{E::TooManyNodes{}}, "$e :too-many-nodes"},
        // Out has no outputs: its output index shows as an integer.
        {E{E::DuplicatedInput{{sin, 0}, {out, 3}}}, "$e $[:duplicated-input,\"sig\",3]"},
        {E{E::NonEmptyCell{zelv::Cell::empty_at(sin, 2, 3).out(0, {}, {})}},
         "$e $p(:non-empty-cell,${node_id=$p(\"sin\",0),ports=$[\"sig\",$n,$n,$n,$n,$n],pos=$i(2,"
         "3)})"},
    };
    // The fourth case mixes both forms of an output: index 0 of sin has the name sig, while index
    // 3 of out has none and stays 3. The non-empty cell is printed whole, with its position.
    for (const auto& c : cases) EXPECT_EQ(matrix_error2vval_err(c.e).s(), c.want);
}

TEST(CellValue, ReadsWhatItCanAndSkipsTheRest) {
    qorla::testing::ScriptContext keep;
    using qorla::VVal;
    // A value without any entries gives the empty node at the origin with no ports.
    EXPECT_EQ(vv2cell(VVal()), zelv::Cell::empty(NodeId::nop()));
    // Coordinates keep their low 8 bits; port names are looked up in the cell's node type.
    VVal m = VVal::map();
    (void)m.set_key_str("node_id", node_id2vv(NodeId(NodeType::Amp, 1)));
    (void)m.set_key_str("pos", VVal::ivec2(258, 3));
    (void)m.set_key_str("ports", VVal::new_lst({VVal::new_str("sig"), VVal::new_int(0), VVal(),
                                                VVal::new_str("gain"), VVal::new_str("sig"),
                                                VVal::new_sym("inp")}));
    // Here 258 keeps its low 8 bits and becomes 2. Of the ports, the integer 0 is no output name,
    // and sig on edge 4 is skipped because amp has it as an output, not as an input.
    const zelv::Cell c = vv2cell(m);
    // What remains is output 0 on the first edge, input 0 (inp) on T and input 1 (gain) on BL.
    EXPECT_EQ(c,
              zelv::Cell::empty_at(NodeId(NodeType::Amp, 1), 2, 3).out(0, {}, {}).input(0, {}, 1));
    // Printing the cell again shows the skipped entries as none and the symbol :inp as a string.
    EXPECT_EQ(cell2vval(c).s(),
              "${node_id=$p(\"amp\",1),ports=$[\"sig\",$n,$n,\"gain\",$n,\"inp\"],pos=$i(2,3)}");
}

}  // namespace
}  // namespace zelvora::qoapi
