/*
 * Tests the patch conversion both ways: a live Matrix goes through to_repr and serialize into
 * text, and deserialize and from_repr bring it back. The saved text is the main yardstick, so
 * equality of two matrices is mostly checked by comparing what they save. Reading happens in two
 * stages with different rules: deserialize turns text into plain values or a MatrixDeserError, and
 * from_repr then clamps values, drops cells outside the grid and syncs the engine. The file tests
 * add what lies around the text, namely which paths may be read or replaced and what a failed load
 * leaves behind. Tables of cases carry the input in their failure messages, so a failing row can
 * be told from its neighbours.
 */
#include "zelvdsp/matrix_repr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

#include "common/debug_text.h"
#include "testkit/temp_dir.h"
#include "testkit/watchdog.h"
#include "zelvdsp/testing/fake_matrix_recorder.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

namespace fs = std::filesystem;
using zelv::Cell;
using zelv::MatrixDeserError;
using zelv::MatrixRepr;
using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::SAtom;

// Serves inputs ("freq") and settings ("wtype", "mono") alike. The lookup is dereferenced without
// a check, so name must be one that the node type really has.
ParamId param(NodeType t, std::string_view name, uint8_t inst = 0) {
    return *NodeId(t, inst).inp_param(name);
}

// Builds the inside of a JSON list of n untouched entries: 3 gives null,null,null and 0 gives an
// empty text. The comma goes before each entry but the first, so none trails.
std::string nulls(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += i ? ",null" : "null";
    return s;
}

// serialize sorts the lists of the object it is called on. Here that is the temporary from
// to_repr, so the matrix itself stays const and unchanged.
std::string save_text(const zelv::Matrix& m) { return m.to_repr().serialize(); }

// Giving "ok" for a success lets accepted and refused texts share one table of expected strings.
std::string diag(const zelv::DeserResult<MatrixRepr>& r) {
    return r ? std::string("ok") : r.error().diagnostic();
}

// A directory of its own per test, removed afterwards.
class PatchFile : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return temp_.path(name); }
    // Binary mode keeps the bytes as they are, which the check for exactly one trailing newline
    // relies on. A file that cannot be opened reads as an empty string.
    static std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Replaces what the file held. The stream closes when the function returns, so the text has
    // been flushed before a test loads the path. Writing a std::string goes by its length, so
    // bytes such as 0xFF pass through unchanged.
    static void write(const std::string& p, const std::string& text) {
        std::ofstream f(p, std::ios::binary);
        f << text;
    }

    testkit::TempDir temp_{"zelvora-patch"};
    // Refers into temp_, so it has to stay declared after it: members are initialised in order of
    // declaration.
    const fs::path& dir_ = temp_.dir();
};

// A patch with something in every list: ports on several edges, modulation, settings of every
// atom form, properties, a pattern and a block function.
void place_rich_patch(zelv::Matrix& m) {
    zelv::place_starter_patch(m);
    // Port numbers are given per edge, with nullopt for an edge without a port. This cell uses the
    // first and third input edges and the middle output edge, so a mix-up of edges would change
    // the saved row.
    m.place(3, 3,
            Cell::empty(NodeId(NodeType::BOsc, 2))
                .input(1, std::nullopt, 0)
                .out(std::nullopt, 0, std::nullopt));
    m.place(5, 7, Cell::empty(NodeId(NodeType::TSeq)).out(0, 1, 2));
    const ParamId freq = param(NodeType::BOsc, "freq", 2);
    // The matrix holds normalised values while the patch text holds the input's own units, so 220
    // is normalised here and converted back by a save.
    m.set_param(freq, SAtom::param(freq.norm(220.0f)));
    (void)m.set_param_modamt(freq, 0.25f);
    m.set_param(param(NodeType::BOsc, "wtype", 2), SAtom::setting(3));
    m.set_prop("name", SAtom::str("A \"quoted\"\nname"));
    m.set_prop("micro", SAtom::micro(std::array{0.5f, -1.0f, 0.25f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f}));
    m.set_prop("sample", SAtom::audio_unloaded("missing.wav"));
    m.set_prop("count", SAtom::setting(-7));
    m.set_prop("level", SAtom::param(0.1f));
    {
        // The lock lives in its own block and is released before m.sync() below. The same holds
        // for the block function that follows.
        auto pd = m.get_pattern_data(3);
        std::lock_guard lock(pd->mutex);
        pd->data.set_col_gate_type(1);
        pd->data.set_cell_value(0, 1, 0xFFF);
        // The last row and last column of a pattern, so an index one too small in either direction
        // would show. The row also lies past the length of 16 set next.
        pd->data.set_cell_value(255, 5, 7);
        pd->data.set_rows(16);
        pd->data.set_cursor(4, 1);
        pd->data.set_edit_step(2);
    }
    {
        auto fun = m.get_block_function(2);
        std::lock_guard lock(fun->mutex);
        // The ASSERT macros return from this helper and not from the calling test, which is also
        // why the helper returns void. The two blocks placed here are what the later check of the
        // id generator counts.
        ASSERT_TRUE(fun->fun.instantiate_at(0, 1, 2, "value", "0.5"));
        ASSERT_TRUE(fun->fun.instantiate_at(0, 2, 2, "sin", std::nullopt));
    }
    ASSERT_TRUE(m.sync());
}

// Clearing drops cells, parameters and settings, but the lists for trackers and block functions
// keep their full length: 128 and 32 nulls, one per slot. VERSION comes first because upper case
// sorts before lower case in byte order.
TEST(MatrixReprSave, ClearedEngineGivesTheExactText) {
    zelv::Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    ASSERT_TRUE(m.sync());
    m.clear();
    const std::string expected = "{\"VERSION\":2,\"atoms\":[],\"block_funs\":[" + nulls(32) +
                                 "],\"cells\":[],\"params\":[],\"patterns\":[" + nulls(128) +
                                 "],\"props\":[]}";
    EXPECT_EQ(save_text(m), expected);
}

// Pins the format literally, so a change to number formatting, port names or ordering shows here.
// Cells are not sorted by name: sin at x 0 comes before amp at x 1 and out at x 2. Parameters with
// one name are ordered by node type, so amp's gain comes before out's, while att, ch1 and det
// simply follow the alphabet.
TEST(MatrixReprSave, StarterPatchGivesTheExactText) {
    zelv::Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    ASSERT_TRUE(m.sync());
    // Keys in byte order, params and atoms by name, then node type; 0.06f widened to double.
    const std::string expected =
        "{\"VERSION\":2,"
        "\"atoms\":[[\"out\",0,\"mono\",[\"i\",0]],[\"amp\",0,\"neg_att\",[\"i\",1]]],"
        "\"block_funs\":[" +
        nulls(32) +
        "],"
        "\"cells\":[[\"sin\",0,0,1,[-1,-1,-1],[\"sig\",-1,-1]],"
        "[\"amp\",0,1,0,[-1,-1,\"inp\"],[\"sig\",-1,-1]],"
        "[\"out\",0,2,0,[-1,-1,\"ch1\"],[-1,-1,-1]]],"
        "\"params\":[[\"amp\",0,\"att\",1.0],[\"out\",0,\"ch1\",0.0],[\"out\",0,\"ch2\",0.0],"
        "[\"sin\",0,\"det\",0.0],[\"sin\",0,\"freq\",440.0],"
        "[\"amp\",0,\"gain\",0.05999999865889549],[\"out\",0,\"gain\",1.0],"
        "[\"amp\",0,\"inp\",0.0]],"
        "\"patterns\":[" +
        nulls(128) +
        "],"
        "\"props\":[]}";
    EXPECT_EQ(save_text(m), expected);
}

// Loads into a second, fresh matrix, so that nothing left over from the first can make the texts
// agree. Equal text alone would miss a value lost in both saves, hence the direct look at the
// loaded matrix afterwards.
TEST(MatrixReprSave, SaveLoadSaveGivesIdenticalText) {
    zelv::Matrix a = zelv::test::new_matrix();
    place_rich_patch(a);
    const std::string first = save_text(a);
    auto repr = MatrixRepr::deserialize(first);
    ASSERT_TRUE(repr) << repr.error().diagnostic();

    zelv::Matrix b = zelv::test::new_matrix();
    ASSERT_TRUE(b.from_repr(*repr));
    EXPECT_EQ(save_text(b), first);

    // What was stored came back, not only its text.
    EXPECT_EQ(*b.get(3, 3), *a.get(3, 3));
    EXPECT_EQ(b.get_prop("name"), SAtom::str("A \"quoted\"\nname"));
    EXPECT_EQ(b.get_prop("count"), SAtom::setting(-7));
    // 0.25 is exact in binary, so plain equality is right here.
    EXPECT_EQ(b.get_param_modamt(param(NodeType::BOsc, "freq", 2)), 0.25f);
    auto pd = b.get_pattern_data(3);
    std::lock_guard lock(pd->mutex);
    EXPECT_TRUE(pd->data.is_col_gate(1));
    EXPECT_EQ(pd->data.get_cell_value(0, 1), 0xFFF);
    EXPECT_EQ(pd->data.rows(), 16u);
    EXPECT_EQ(pd->data.get_cursor(), (std::pair<size_t, size_t>{4, 1}));
    auto fun = b.get_block_function(2);
    std::lock_guard flock(fun->mutex);
    ASSERT_NE(fun->fun.block_ref(0, 2, 2), nullptr);
    EXPECT_EQ(fun->fun.block_ref(0, 2, 2)->typ, "sin");
    // Two blocks were instantiated in the source patch. The generator has to come back at 2 as
    // well, not at its starting point, or later blocks could be given numbers already in use.
    EXPECT_EQ(fun->fun.id_generator()->current(), 2u);
}

// Uses a new pair of matrices per node type, so that one type's defaults cannot hide behind
// parameters left by another. The diagnostic in each message names the type that failed.
TEST(MatrixReprSave, EveryFreshNodeReSavesToTheSameText) {
    // A default outside its input's range would be moved by the load's clamp.
    for (const NodeId& id : zelv::node_type_list()) {
        // The reader refuses nop as a node name and answers UnknownNode("nop"), so it has no entry
        // to save and load.
        if (id.is_nop()) continue;
        zelv::Matrix a = zelv::test::new_matrix();
        a.place(1, 1, Cell::empty(id));
        ASSERT_TRUE(a.sync()) << id.diagnostic();
        const std::string first = save_text(a);
        auto repr = MatrixRepr::deserialize(first);
        ASSERT_TRUE(repr) << id.diagnostic();
        zelv::Matrix b = zelv::test::new_matrix();
        ASSERT_TRUE(b.from_repr(*repr)) << id.diagnostic();
        EXPECT_EQ(save_text(b), first) << id.diagnostic();
    }
}

// Sorting goes by parameter name, then node type, then instance: both sin freq entries stand
// between amp's att and amp's gain, with instance 0 (3.0) before instance 1 (1.0). Property keys
// compare by bytes without folding case, so Alpha, alpha and zeta is the order.
TEST(MatrixReprSave, EntryOrderDoesNotChangeTheText) {
    MatrixRepr r;
    r.params = {{param(NodeType::Sin, "freq", 1), 1.0f, std::nullopt},
                {param(NodeType::Amp, "gain", 0), 2.0f, 0.5f},
                {param(NodeType::Sin, "freq", 0), 3.0f, std::nullopt},
                {param(NodeType::Amp, "att", 0), 4.0f, std::nullopt}};
    r.atoms = {{param(NodeType::Out, "mono"), SAtom::setting(1)},
               {param(NodeType::Amp, "neg_att"), SAtom::setting(0)}};
    r.props = {{"zeta", SAtom::str("z")}, {"Alpha", SAtom::str("A")}, {"alpha", SAtom::str("a")}};
    // Copied before the first serialize, because that call sorts r's own lists and the copy would
    // otherwise start from the sorted order.
    MatrixRepr reversed = r;
    std::reverse(reversed.params.begin(), reversed.params.end());
    std::reverse(reversed.atoms.begin(), reversed.atoms.end());
    std::reverse(reversed.props.begin(), reversed.props.end());
    const std::string text = r.serialize();
    EXPECT_EQ(reversed.serialize(), text);
    EXPECT_EQ(text,
              "{\"VERSION\":2,"
              "\"atoms\":[[\"out\",0,\"mono\",[\"i\",1]],[\"amp\",0,\"neg_att\",[\"i\",0]]],"
              "\"block_funs\":[],\"cells\":[],"
              "\"params\":[[\"amp\",0,\"att\",4.0],[\"sin\",0,\"freq\",3.0],"
              "[\"sin\",1,\"freq\",1.0],[\"amp\",0,\"gain\",2.0,0.5]],"
              "\"patterns\":[],"
              "\"props\":[[\"Alpha\",[\"s\",\"A\"]],[\"alpha\",[\"s\",\"a\"]],"
              "[\"zeta\",[\"s\",\"z\"]]]}");
}

// JSON has no number for NaN or infinity, and the two kinds of entry solve this differently. A
// parameter writes null, which reads back as 0.0 for the value and as no amount for the
// modulation. An atom writes 0.0, because the atom reader refuses null and the whole patch would
// then fail to load. The two-value micro sample also shows the padding with zeros to eight values.
TEST(MatrixReprSave, NonFiniteValuesStillLoad) {
    MatrixRepr r;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    r.params = {{param(NodeType::Sin, "freq"), nan, inf}};
    r.props = {{"a", SAtom::param(nan)},
               {"b", SAtom::param(-inf)},
               {"c", SAtom::micro(std::array{nan, 1.0f})}};
    const std::string text = r.serialize();
    EXPECT_EQ(text,
              "{\"VERSION\":2,\"atoms\":[],\"block_funs\":[],\"cells\":[],"
              "\"params\":[[\"sin\",0,\"freq\",null,null]],\"patterns\":[],"
              "\"props\":[[\"a\",[\"p\",0.0]],[\"b\",[\"p\",0.0]],"
              "[\"c\",[\"ms\",0.0,1.0,0.0,0.0,0.0,0.0,0.0,0.0]]]}");
    auto back = MatrixRepr::deserialize(text);
    ASSERT_TRUE(back) << back.error().diagnostic();
    EXPECT_EQ(back->params[0].value, 0.0f);
    EXPECT_EQ(back->params[0].modamt, std::nullopt);
    EXPECT_EQ(back->props[0].second, SAtom::param(0.0f));
}

// Covers both the refusals and the oddities that are let through. An unknown parameter name stops
// the load and quotes the whole entry, with object keys sorted, so b and a come out as a and b. An
// unknown setting name is skipped before its atom is read, which is why the malformed ["x"] beside
// "wtyp" does no harm.
TEST(MatrixReprLoad, ErrorsAreReportedWhereTheyArise) {
    struct Case {
        const char* text;
        const char* diagnostic;
    };
    // The boundary numbers matter. 18446744073709551615 cut to a signed 64-bit version would be
    // -1, and negative versions load, so it must be refused before narrowing. 9223372036854775808
    // is one past the largest int64_t. A setting written as 1.0 is refused although it is whole,
    // and a micro sample needs at least eight numbers.
    const Case cases[] = {
        {"{\"VERSION\":3}", "BadVersion"},
        {"{\"VERSION\":3.0}", "BadVersion"},
        {"{\"VERSION\":18446744073709551615}", "BadVersion"},
        {"{\"cells\":[[\"nop\",0,0,0,[],[]]]}", "UnknownNode(\"nop\")"},
        {"{\"cells\":[[\"Sin\",0,0,0,[],[]]]}", "UnknownNode(\"Sin\")"},
        {"{\"cells\":[[7,0,0,0]]}", "UnknownNode(\"???\")"},
        {"{\"cells\":[\"sin\"]}", "UnknownNode(\"???\")"},
        {"{\"params\":[[\"sin\",0,\"frq\",1.5]]}",
         "UnknownParamId(\"[\\\"sin\\\",0,\\\"frq\\\",1.5]\")"},
        {"{\"params\":[[\"sin\",0,{\"b\":1,\"a\":2},1.5]]}",
         "UnknownParamId(\"[\\\"sin\\\",0,{\\\"a\\\":2,\\\"b\\\":1},1.5]\")"},
        {"{\"params\":[[\"xyz\",0,\"freq\",1.5]]}", "UnknownNode(\"xyz\")"},
        {"{\"atoms\":[[\"bosc\",0,\"wtype\",[\"x\",1]]]}", "InvalidAtom(\"[\\\"x\\\",1]\")"},
        {"{\"atoms\":[[\"bosc\",0,\"wtype\",[\"i\",1.0]]]}", "InvalidAtom(\"[\\\"i\\\",1.0]\")"},
        {"{\"atoms\":[[\"bosc\",0,\"wtype\"]]}", "InvalidAtom(\"null\")"},
        {"{\"atoms\":[[\"nop\",0,\"wtype\",[\"i\",1]]]}", "UnknownNode(\"nop\")"},
        {"{\"props\":[[\"k\",[\"p\",null]]]}", "InvalidAtom(\"[\\\"p\\\",null]\")"},
        {"{\"props\":[[\"k\",[\"i\",9223372036854775808]]]}",
         "InvalidAtom(\"[\\\"i\\\",9223372036854775808]\")"},
        {"{\"props\":[[\"k\",[\"ms\",1,2,3,4,5,6,7]]]}",
         "InvalidAtom(\"[\\\"ms\\\",1,2,3,4,5,6,7]\")"},
        {"{\"props\":[[\"k\",[\"s\",1]]]}", "InvalidAtom(\"[\\\"s\\\",1]\")"},
        {"{\"props\":[[\"k\",[\"as\",null]]]}", "InvalidAtom(\"[\\\"as\\\",null]\")"},
        {"{\"props\":[[\"k\",[1,\"x\"]]]}", "InvalidAtom(\"[1,\\\"x\\\"]\")"},
        {"{\"props\":[[\"k\",\"s\"]]}", "InvalidAtom(\"\\\"s\\\"\")"},
        // The first error stops the read: cells come before params.
        {"{\"params\":[[\"sin\",0,\"frq\",1]],\"cells\":[[\"zz\",0,0,0]]}", "UnknownNode(\"zz\")"},
        // Nothing after a refused version is looked at.
        {"{\"VERSION\":5,\"cells\":[[\"zz\"]]}", "BadVersion"},
        // Accepted: a misspelt setting is skipped, not-arrays count as absent, other top levels
        // give an empty patch, a pattern or function that is not an object is an empty entry.
        {"{\"atoms\":[[\"bosc\",0,\"wtyp\",[\"x\"]]]}", "ok"},
        {"{\"cells\":5,\"params\":{},\"atoms\":null,\"props\":\"x\"}", "ok"},
        {"[1,2]", "ok"},
        {"{\"patterns\":[1,null,[]],\"block_funs\":[true]}", "ok"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diag(MatrixRepr::deserialize(c.text)), c.diagnostic) << c.text;
    }
}

// Compares with the parser's own diagnostic instead of a fixed string, so a new wording in the
// parser does not break this test. What is pinned is that the message arrives quoted inside
// Deserialization.
TEST(MatrixReprLoad, TextThatIsNotJsonGivesTheReadersMessage) {
    const auto r = MatrixRepr::deserialize("{\"cells\":[}");
    ASSERT_FALSE(r);
    const auto parse = zv::json::parse("{\"cells\":[}");
    ASSERT_FALSE(parse);
    EXPECT_EQ(r.error().diagnostic(),
              "Deserialization(" + zv::debug_quoted(parse.error().diagnostic()) + ")");
}

// A missing key and a present but unusable one differ: no VERSION, or a top level that is an
// array, counts as the current version 2, while null, a string or 1.5 reads as 0. A whole float
// such as 2.0 is accepted. The difference matters because versions below 2 have their parameter
// values read as already normalised.
TEST(MatrixReprLoad, VersionReading) {
    struct Case {
        const char* text;
        int64_t version;
    };
    const Case cases[] = {
        {"{}", 2},
        {"{\"VERSION\":1}", 1},
        {"{\"VERSION\":2.0}", 2},
        {"{\"VERSION\":1.5}", 0},
        {"{\"VERSION\":\"2\"}", 0},
        {"{\"VERSION\":-4}", -4},
        {"{\"VERSION\":null}", 0},
        {"[]", 2},
    };
    for (const Case& c : cases) {
        auto r = MatrixRepr::deserialize(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(r->version, c.version) << c.text;
    }
}

// Reads each form and writes it again. Where the two texts differ, the atom holds less than the
// text did or the number is written in another style: 2 becomes 2.0, 0.1 becomes the nearest float
// widened to double, 1e300 overflows to infinity and is written as 0.0, and the ninth micro value
// is dropped.
TEST(MatrixReprLoad, AtomForms) {
    struct Case {
        const char* json;
        SAtom atom;
        const char* written;  // null: written as read
    };
    const Case cases[] = {
        {"[\"s\",\"x\\u00e9\"]", SAtom::str("x\xc3\xa9"), "[\"s\",\"x\xc3\xa9\"]"},
        {"[\"i\",-3]", SAtom::setting(-3), nullptr},
        {"[\"i\",9223372036854775807]", SAtom::setting(INT64_MAX), nullptr},
        {"[\"p\",0.5]", SAtom::param(0.5f), nullptr},
        {"[\"p\",2]", SAtom::param(2.0f), "[\"p\",2.0]"},
        {"[\"p\",0.1]", SAtom::param(0.1f), "[\"p\",0.10000000149011612]"},
        {"[\"p\",1e300]", SAtom::param(std::numeric_limits<float>::infinity()), "[\"p\",0.0]"},
        {"[\"as\",\"kick.wav\"]", SAtom::audio_unloaded("kick.wav"), nullptr},
        {"[\"ms\",1,2,3,4,5,6,7,8,9]",
         SAtom::micro(std::array{1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f}),
         "[\"ms\",1.0,2.0,3.0,4.0,5.0,6.0,7.0,8.0]"},
    };
    for (const Case& c : cases) {
        auto v = zv::json::parse(c.json);
        ASSERT_TRUE(v) << c.json;
        auto a = zelv::deserialize_atom(*v);
        ASSERT_TRUE(a) << c.json;
        EXPECT_EQ(*a, c.atom) << c.json;
        EXPECT_EQ(zv::json::write_compact(zelv::serialize_atom(*a)),
                  c.written ? c.written : c.json);
    }
}

// Reading a cell entry is lenient apart from the node name: a mistyped or missing element becomes
// 0 or no port instead of an error. For amp the names inp, gain and att resolve to 0, 1 and 2, and
// an unknown name such as "gian" to -1.
TEST(MatrixReprLoad, CellEntries) {
    struct Case {
        const char* json;
        NodeId id;
        // Unsigned and 64 bits wide, so a y of -1 in the text appears as UINT64_MAX and is later
        // seen to lie outside the grid.
        uint64_t x, y;
        std::array<int16_t, 3> inp, out;
    };
    const NodeId amp(NodeType::Amp);
    const Case cases[] = {
        {"[\"amp\",0,1,2,[\"inp\",\"gain\",\"att\"],[\"sig\",-1,-1]]",
         amp,
         1,
         2,
         {0, 1, 2},
         {0, -1, -1}},
        // Integers are indices as they stand; names the node lacks and anything else are none.
        {"[\"amp\",0,1,2,[1,\"gian\",null],[2,\"sig\",true]]", amp, 1, 2, {1, -1, -1}, {2, 0, -1}},
        // Low 16 bits: 65535 is -1 (none), 65536 + 3 is 3, -2 is refused.
        {"[\"amp\",0,0,0,[65535,65539,-2],[]]", amp, 0, 0, {-1, 3, -1}, {-1, -1, -1}},
        // The instance keeps its low 8 bits; missing and mistyped elements are 0 or none.
        {"[\"amp\",258]", NodeId(NodeType::Amp, 2), 0, 0, {-1, -1, -1}, {-1, -1, -1}},
        {"[\"amp\",1.0,\"3\",null,5,5]", amp, 0, 0, {-1, -1, -1}, {-1, -1, -1}},
        // Positions keep their full width.
        {"[\"amp\",0,259,-1,[],[]]", amp, 259, UINT64_MAX, {-1, -1, -1}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        auto v = zv::json::parse(c.json);
        ASSERT_TRUE(v) << c.json;
        auto cell = zelv::CellRepr::deserialize(*v);
        ASSERT_TRUE(cell) << c.json;
        EXPECT_EQ(cell->node_id, c.id) << c.json;
        EXPECT_EQ(cell->x, c.x) << c.json;
        EXPECT_EQ(cell->y, c.y) << c.json;
        EXPECT_EQ(cell->inp, c.inp) << c.json;
        EXPECT_EQ(cell->out, c.out) << c.json;
    }
}

// The positions are chosen to catch narrowing that happens too early. Cut to 8 bits, 259 and -253
// both become 3 and 256 becomes 0, so three of the entries would land on cell 3, 0. The x of 16
// fits in 8 bits but is past the grid. Such entries are dropped without failing the load.
TEST(MatrixReprLoad, CellsOutsideTheGridAreDroppedAndLaterEntriesWin) {
    auto repr = MatrixRepr::deserialize(
        "{\"cells\":[[\"sin\",0,259,0,[],[]],[\"sin\",1,3,256,[],[]],[\"sin\",2,16,0,[],[]],"
        "[\"sin\",3,-253,0,[],[]],[\"amp\",0,4,4,[],[]],[\"sin\",4,4,4,[],[\"sig\"]]]}");
    ASSERT_TRUE(repr);
    zelv::Matrix m = zelv::test::new_matrix();
    ASSERT_TRUE(m.from_repr(*repr));
    size_t occupied = 0;
    m.for_each([&](size_t, size_t, const Cell& c) { occupied += c.is_empty() ? 0 : 1; });
    EXPECT_EQ(occupied, 1u);
    EXPECT_TRUE(m.get(3, 0)->is_empty());
    // The amp listed earlier for this position is gone. The output list holds a single name, so
    // sig goes to the first edge and the other two stay empty.
    EXPECT_EQ(*m.get(4, 4),
              Cell::empty_at(NodeId(NodeType::Sin, 4), 4, 4).out(0, std::nullopt, std::nullopt));
}

// The plain form still holds 300 in its 16 bits; the cut happens in from_repr, where 300 - 256
// leaves 44. Whether amp has such a port is not asked at this point.
TEST(MatrixReprLoad, PortIndicesAreCutToEightBits) {
    auto repr = MatrixRepr::deserialize("{\"cells\":[[\"amp\",0,0,0,[300],[]]]}");
    ASSERT_TRUE(repr);
    zelv::Matrix m = zelv::test::new_matrix();
    ASSERT_TRUE(m.from_repr(*repr));
    EXPECT_EQ(m.get(0, 0)->in1, uint8_t{44});
}

// The same number means two things: from version 2 on, 0.5 is in the input's own units and is
// normalised on loading, while in versions 0 and 1 it is the normalised value and is stored as it
// stands. A text without a version follows the newer rule.
TEST(MatrixReprLoad, ValuesAreNormalisedFromVersionTwoOn) {
    const ParamId freq = param(NodeType::Sin, "freq");
    struct Case {
        const char* version;
        float stored;
    };
    const Case cases[] = {{"", freq.norm(0.5f)},
                          {"\"VERSION\":2,", freq.norm(0.5f)},
                          {"\"VERSION\":1,", 0.5f},
                          {"\"VERSION\":0,", 0.5f}};
    for (const Case& c : cases) {
        const std::string text =
            std::string("{") + c.version + "\"params\":[[\"sin\",0,\"freq\",0.5]]}";
        auto repr = MatrixRepr::deserialize(text);
        ASSERT_TRUE(repr) << text;
        zelv::Matrix m = zelv::test::new_matrix();
        ASSERT_TRUE(m.from_repr(*repr));
        EXPECT_EQ(m.get_param(freq), SAtom::param(c.stored)) << text;
    }
}

// Two rules are told apart here. A finite value outside the range goes to the nearer end, so an
// out gain of 7 becomes 2 and -1e30 becomes 0. A number too large for a float turns infinite and
// gives the default, 1, not the upper end. An infinite modulation amount is dropped while its
// value, 1.5, is kept.
TEST(MatrixReprLoad, OutOfRangeValuesAreClampedAndNonFiniteOnesTakeTheDefault) {
    struct Case {
        const char* entry;  // a parameter entry as a patch holds it
        NodeType type;
        const char* name;
        float loaded;  // in the input's own units; what a save writes
        std::optional<float> modamt;
    };
    const Case cases[] = {
        // Out gain: 0..2, default 1; 1e308 and 1e39 are infinite as floats.
        {R"(["out",0,"gain",1e308])", NodeType::Out, "gain", 1.0f, std::nullopt},
        {R"(["out",0,"gain",1e39])", NodeType::Out, "gain", 1.0f, std::nullopt},
        {R"(["out",0,"gain",-1e30])", NodeType::Out, "gain", 0.0f, std::nullopt},
        {R"(["out",0,"gain",7])", NodeType::Out, "gain", 2.0f, std::nullopt},
        {R"(["out",0,"gain",1.5,1e308])", NodeType::Out, "gain", 1.5f, std::nullopt},
        {R"(["out",0,"gain",1.5,0.25])", NodeType::Out, "gain", 1.5f, 0.25f},
        {R"(["midip",0,"glen",0.06])", NodeType::MidiP, "glen", 0.1f, std::nullopt},
        {R"(["pverb",0,"ihpf",0.0])", NodeType::PVerb, "ihpf", 0.0f, std::nullopt},
        {R"(["sin",0,"freq",-1e38])", NodeType::Sin, "freq", 0.4296875f, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(R"({"VERSION":2,"params":[)") + c.entry + "]}";
        auto repr = MatrixRepr::deserialize(text);
        ASSERT_TRUE(repr) << text;
        zelv::Matrix m = zelv::test::new_matrix();
        ASSERT_TRUE(m.from_repr(*repr)) << text;
        const ParamId p = param(c.type, c.name);
        EXPECT_EQ(m.get_param(p), SAtom::param(p.norm(c.loaded))) << text;
        EXPECT_EQ(m.get_param_modamt(p), c.modamt) << text;
        // The patch has no cells, yet the parameter is saved: parameters do not depend on their
        // node being placed. The exact comparison shows that a clamped value survives normalising
        // and converting back without drift.
        const MatrixRepr saved = m.to_repr();
        ASSERT_EQ(saved.params.size(), 1u) << text;
        EXPECT_EQ(saved.params[0].value, c.loaded) << text;
    }
}

// In version 1 the gain of 5.0 is a normalised value, so it is limited to 1.0 and not to the 2 of
// the input's own units. Atoms of the "p" form given to settings are brought into range as well:
// both 1e308 and 3.0 end as 0.0.
TEST(MatrixReprLoad, OldVersionsClampTheirNormalisedValuesAndSettingsTheirParamAtoms) {
    const std::string text =
        R"({"VERSION":1,"params":[["out",0,"gain",5.0],["out",0,"ch1",-1e39]],)"
        R"("atoms":[["test",0,"p",["p",1e308]],["test",0,"trig",["p",3.0]],)"
        R"(["out",0,"mono",["i",7]]]})";
    auto repr = MatrixRepr::deserialize(text);
    ASSERT_TRUE(repr) << repr.error().diagnostic();
    zelv::Matrix m = zelv::test::new_matrix();
    ASSERT_TRUE(m.from_repr(*repr));
    EXPECT_EQ(m.get_param(param(NodeType::Out, "gain")), SAtom::param(1.0f));
    EXPECT_EQ(m.get_param(param(NodeType::Out, "ch1")), SAtom::param(0.0f));
    EXPECT_EQ(m.get_param(param(NodeType::Test, "p")), SAtom::param(0.0f));
    EXPECT_EQ(m.get_param(param(NodeType::Test, "trig")), SAtom::param(0.0f));
    // Past the setting's two labels: its default.
    EXPECT_EQ(m.get_param(param(NodeType::Out, "mono")),
              param(NodeType::Out, "mono").as_atom_def());
}

// An amount may reach as far as the input's normalised range is wide, in either direction, so 1e30
// becomes span and -1e30 becomes -span. Whole-number settings behave differently: one outside its
// range takes the default, not the nearest end, as -5 does for neg_att.
TEST(MatrixReprLoad, AmountsAndWholeNumberSettingsAreClampedToTheirRange) {
    const ParamId inp = param(NodeType::Amp, "inp");
    const auto range = inp.param_min_max();
    ASSERT_TRUE(range);
    const float span = range->second - range->first;
    const ParamId p = param(NodeType::Test, "p");
    const ParamId neg_att = param(NodeType::Amp, "neg_att");
    struct Case {
        std::string params;
        std::string atoms;
        ParamId param;
        std::optional<float> modamt;  // for an input
        SAtom setting;                // for a setting
    };
    const Case cases[] = {
        {R"(["amp",0,"inp",0.5,1e30])", "", inp, span, SAtom::setting(0)},
        {R"(["amp",0,"inp",0.5,-1e30])", "", inp, -span, SAtom::setting(0)},
        {R"(["amp",0,"inp",0.5,0.125])", "", inp, 0.125f, SAtom::setting(0)},
        {"", R"(["test",0,"p",["i",9223372036854775807]])", p, {}, p.as_atom_def()},
        {"", R"(["test",0,"p",["i",3]])", p, {}, SAtom::setting(3)},
        {"", R"(["amp",0,"neg_att",["i",-5]])", neg_att, {}, neg_att.as_atom_def()},
        {"", R"(["amp",0,"neg_att",["i",0]])", neg_att, {}, SAtom::setting(0)},
    };
    for (const Case& c : cases) {
        const std::string text =
            R"({"VERSION":2,"params":[)" + c.params + R"(],"atoms":[)" + c.atoms + "]}";
        auto repr = MatrixRepr::deserialize(text);
        ASSERT_TRUE(repr) << text;
        zelv::Matrix m = zelv::test::new_matrix();
        ASSERT_TRUE(m.from_repr(*repr)) << text;
        // An empty atoms text marks a row about an input. Its setting field is then a filler that
        // is not compared.
        if (c.atoms.empty()) {
            EXPECT_EQ(m.get_param_modamt(c.param), c.modamt) << text;
        } else {
            EXPECT_EQ(m.get_param(c.param), c.setting) << text;
        }
    }
}

// Fields are cut to their width and the rest is filled in. Column type 259 keeps its low 8 bits
// and becomes 3, "x" becomes 0, and the seventh entry is dropped. A cell of 4294967297 keeps its
// low 32 bits and becomes 1. Rows that are missing, empty or not a list hold -1 throughout, the
// mark for an empty cell.
TEST(MatrixReprLoad, PatternObjects) {
    auto v = zv::json::parse(
        "{\"col_types\":[1,259,\"x\",3,0,2,1],\"rows\":300,\"edit_step\":-1,"
        "\"cursor_row\":5,\"data\":[[1,2,3,4,5,6,7],5,[],[4294967297,null,-1]]}");
    ASSERT_TRUE(v);
    const zelv::PatternRepr p = zelv::deserialize_pattern(*v);
    EXPECT_EQ(p.col_types, (std::array<int64_t, 6>{1, 3, 0, 3, 0, 2}));
    EXPECT_EQ(p.rows, 300);
    EXPECT_EQ(p.edit_step, -1);
    EXPECT_EQ(p.cursor_row, 5);
    EXPECT_EQ(p.cursor_col, 0);
    EXPECT_EQ(p.data[0], (std::array<int32_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(p.data[1], (std::array<int32_t, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(p.data[2], (std::array<int32_t, 6>{-1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(p.data[3], (std::array<int32_t, 6>{1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(p.data[4], (std::array<int32_t, 6>{-1, -1, -1, -1, -1, -1}));

    // The live pattern limits what the file overstates.
    zelv::PatternData live(256);
    // Limits are applied here and not in the reader: the 300 rows kept above become 256, and the
    // edit step of -1 becomes 0.
    live.from_repr(p);
    EXPECT_EQ(live.rows(), 256u);
    EXPECT_EQ(live.get_edit_step(), 0u);
}

// The lists are cut while reading, so a long list in a file cannot make the plain form larger than
// the engine's 128 trackers and 32 block functions.
TEST(MatrixReprLoad, EntriesPastTheTrackersAndFunctionsAreIgnored) {
    std::string text = "{\"patterns\":[";
    for (size_t i = 0; i < 5000; ++i) text += i ? ",{}" : "{}";
    text += "],\"block_funs\":[";
    for (size_t i = 0; i < 40; ++i) text += i ? ",{}" : "{}";
    text += "]}";
    auto r = MatrixRepr::deserialize(text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->patterns.size(), 128u);
    EXPECT_EQ(r->block_funs.size(), 32u);
}

// A null entry and a missing one mean the same: leave the engine's data alone. Tracker 3 has a
// null here and block function 2 lies past the end of an empty list, and both keep their content.
// Cells are treated the other way round, so leaving out their list empties the grid.
TEST(MatrixReprLoad, EmptyPatternAndFunctionEntriesKeepWhatTheEngineHas) {
    zelv::Matrix m = zelv::test::new_matrix();
    place_rich_patch(m);
    auto repr = MatrixRepr::deserialize("{\"patterns\":[null,null,null,null],\"block_funs\":[]}");
    ASSERT_TRUE(repr);
    ASSERT_TRUE(m.from_repr(*repr));
    {
        auto pd = m.get_pattern_data(3);
        std::lock_guard lock(pd->mutex);
        EXPECT_EQ(pd->data.get_cell_value(0, 1), 0xFFF);
    }
    auto fun = m.get_block_function(2);
    std::lock_guard lock(fun->mutex);
    EXPECT_NE(fun->fun.block_ref(0, 2, 2), nullptr);
    // The cells themselves are gone.
    EXPECT_TRUE(m.get(3, 3)->is_empty());
}

TEST(MatrixReprLoad, UntouchedTrackersAndFunctionsAreSavedAsNull) {
    zelv::Matrix m = zelv::test::new_matrix();
    {
        // Rows and cursor alone do not make a pattern worth saving.
        auto pd = m.get_pattern_data(0);
        std::lock_guard lock(pd->mutex);
        pd->data.set_rows(8);
        pd->data.set_cursor(1, 1);
    }
    {
        auto pd = m.get_pattern_data(1);
        std::lock_guard lock(pd->mutex);
        // Changing a column's type is enough to make a pattern count as touched, even with no cell
        // value set. It is saved as type 1 below.
        pd->data.set_col_note_type(0);
    }
    MatrixRepr r = m.to_repr();
    ASSERT_EQ(r.patterns.size(), 128u);
    ASSERT_EQ(r.block_funs.size(), 32u);
    EXPECT_FALSE(r.patterns[0]);
    ASSERT_TRUE(r.patterns[1]);
    EXPECT_EQ(r.patterns[1]->col_types[0], 1);
    for (const auto& f : r.block_funs) EXPECT_FALSE(f);
}

// The observer has to hear of the whole reload last, after the finer events, and also when the
// sync refuses the patch. Otherwise a view could go on showing the old cells although the matrix
// already holds the new ones.
TEST(MatrixReprLoad, FromReprTellsTheObserverOfTheWholeReload) {
    zelv::Matrix m = zelv::test::new_matrix();
    auto rec = std::make_shared<zelv::FakeMatrixRecorder>();
    m.set_observer(rec);
    auto ok = MatrixRepr::deserialize("{\"cells\":[[\"sin\",0,0,0,[],[]]]}");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(m.from_repr(*ok));
    auto kinds = rec->take_kinds();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), zelv::FakeMatrixRecorder::Kind::All);

    // Two Amps feeding each other through a linked copy: the sync refuses, the cells stay,
    // update_all still comes.
    auto cycle = MatrixRepr::deserialize(
        "{\"cells\":[[\"amp\",0,0,0,[],[-1,-1,\"sig\"]],"
        "[\"amp\",1,0,1,[\"inp\"],[-1,-1,\"sig\"]],[\"amp\",0,0,2,[\"inp\"],[]]]}");
    ASSERT_TRUE(cycle);
    // Amp 0 feeds amp 1 below it, which feeds the cell at 0, 2. That cell carries the same node id
    // as the first, so the signal returns to where it began. The refusal comes after the cells
    // were placed, which the last check confirms.
    auto res = m.from_repr(*cycle);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().diagnostic(), "CycleDetected");
    EXPECT_EQ(rec->take_kinds().back(), zelv::FakeMatrixRecorder::Kind::All);
    EXPECT_EQ(m.get(0, 1)->node_id, NodeId(NodeType::Amp, 1));
}

// Text inside a diagnostic is quoted and escaped, so a message with a line break still gives one
// line. The variants that carry a JSON entry are covered by the table of load errors.
TEST(MatrixDeserErrorText, Variants) {
    struct Case {
        MatrixDeserError e;
        const char* text;
    };
    const Case cases[] = {
        {{MatrixDeserError::BadVersion{}}, "BadVersion"},
        {{MatrixDeserError::UnknownNode{"a\"b\\c"}}, "UnknownNode(\"a\\\"b\\\\c\")"},
        {{MatrixDeserError::IO{"No such file or directory"}}, "IO(\"No such file or directory\")"},
        {{MatrixDeserError::Deserialization{"line\nbreak"}}, "Deserialization(\"line\\nbreak\")"},
        {{MatrixDeserError::MatrixError{{zelv::MatrixError::CycleDetected{}}}},
         "MatrixError(CycleDetected)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.e.diagnostic(), c.text);
}

// The trailing newline belongs to the file and not to the patch text, and loading accepts it. No
// file with the "~" suffix may be left next to the saved one.
TEST_F(PatchFile, SavedFileIsTheTextAndOneNewline) {
    zelv::Matrix m = zelv::test::new_matrix();
    place_rich_patch(m);
    const std::string p = path("init.zvy");
    ASSERT_TRUE(zelv::save_patch_to_file(m, p));
    EXPECT_EQ(read(p), save_text(m) + "\n");
    EXPECT_FALSE(fs::exists(p + "~"));

    zelv::Matrix b = zelv::test::new_matrix();
    auto loaded = zelv::load_patch_from_file(b, p);
    ASSERT_TRUE(loaded) << loaded.error().diagnostic();
    EXPECT_EQ(save_text(b), save_text(m));
}

// Replacing is limited to regular files because a save to a directory, pipe or device would
// destroy or feed something that is not a patch. The link's target is relative and so resolves to
// the victim file in the same directory.
TEST_F(PatchFile, SavesReplaceOnlyRegularFilesAndFollowNoPlantedLink) {
    zelv::Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    ASSERT_TRUE(m.sync());
    const std::string p = path("patch.zvy");
    write(p, "old");
    // A link where the old fixed temporary name was is neither followed nor replaced.
    write(path("victim"), "keep");
    fs::create_symlink("victim", p + "~");
    ASSERT_TRUE(zelv::save_patch_to_file(m, p));
    EXPECT_EQ(read(p), save_text(m) + "\n");
    EXPECT_EQ(read(path("victim")), "keep");
    EXPECT_TRUE(fs::is_symlink(p + "~"));

    // A directory, a FIFO or a device at the path is refused and left as it is.
    const std::string d = path("dir.zvy");
    fs::create_directories(fs::path(d) / "keep");
    const std::string fifo = path("fifo.zvy");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& target : {d, fifo, std::string("/dev/null")}) {
        auto r = zelv::save_patch_to_file(m, target);
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error().message(), "not a regular file") << target;
    }
    EXPECT_TRUE(fs::is_directory(fs::path(d) / "keep"));
    EXPECT_TRUE(fs::is_fifo(fifo));

    auto missing_dir = zelv::save_patch_to_file(m, path("no/such/dir/patch.zvy"));
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(missing_dir.error().value(), ENOENT);
    // The five entries are patch.zvy, its "~" link, victim, dir.zvy and fifo.zvy. A sixth would be
    // a temporary file left by one of the saves, or a directory made for the path that does not
    // exist.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 5);
}

// Reading and checking finish before the matrix is touched. The patch with the misspelt parameter
// shows this best: its cell list is valid and comes first, yet no sin may appear in the matrix.
TEST_F(PatchFile, FailedLoadsLeaveTheMatrixAsItWas) {
    zelv::Matrix m = zelv::test::new_matrix();
    place_rich_patch(m);
    const std::string before = save_text(m);

    const std::string bad_utf8 = path("bad_utf8.zvy");
    // The byte 0xFF cannot occur in UTF-8. It stands after 21 bytes of valid text, which gives the
    // position 21, counted from zero, in the expected message.
    write(bad_utf8, "{\"props\":[[\"k\",[\"s\",\"\xff\"]]]}");
    const std::string bad_version = path("v3.zvy");
    write(bad_version, "{\"VERSION\":3}\n");
    const std::string bad_param = path("param.zvy");
    write(bad_param, "{\"cells\":[[\"sin\",0,0,0,[],[]]],\"params\":[[\"sin\",0,\"fre\",1]]}");
    // A FIFO would block the load for good, a device or a huge file fill the memory.
    testkit::Watchdog watchdog(30);
    const std::string fifo = path("fifo.zvy");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = path("huge.zvy");
    write(huge, "{");
    // Extends the one-byte file to a single byte over the limit of 16777216, so the test sits
    // right at the boundary without having to build a text of that size.
    fs::resize_file(huge, zelv::kMaxPatchFileBytes + 1);
    struct Case {
        std::string path;
        std::string diagnostic;
    };
    const Case cases[] = {
        {path("missing.zvy"), "IO(\"No such file or directory\")"},
        {dir_.string(), "IO(\"not a regular file\")"},
        {fifo, "IO(\"not a regular file\")"},
        {"/dev/zero", "IO(\"not a regular file\")"},
        {huge, "IO(\"larger than 16777216 bytes\")"},
        {bad_utf8, "Deserialization(\"invalid UTF-8 at byte 21\")"},
        {bad_version, "BadVersion"},
        {bad_param, "UnknownParamId(\"[\\\"sin\\\",0,\\\"fre\\\",1]\")"},
    };
    // The same matrix goes through the whole table and is compared after each load, so damage is
    // reported with the path that caused it.
    for (const Case& c : cases) {
        auto r = zelv::load_patch_from_file(m, c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().diagnostic(), c.diagnostic);
        EXPECT_EQ(save_text(m), before) << c.path;
    }
}

// A sample that cannot be read is not a load error: the patch loads, its cell stays in place and
// the failure waits in the matrix until pop_error collects it. Opening a pipe without a writer or
// reading an endless device would not return, hence the check of the file's kind.
TEST_F(PatchFile, ASampleThatIsNoRegularFileIsReportedAndThePatchPlays) {
    // Each of these used to block the load for good or read until memory ran out.
    testkit::Watchdog watchdog(30);
    const std::string fifo = path("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& sample : {fifo, std::string("/dev/zero"), dir_.string()}) {
        const std::string p = path("sampled.zvy");
        // The sample path is pasted into the JSON without escaping, which works because these
        // paths hold no quotes or backslashes.
        write(p, R"({"cells":[["sampl",0,0,0,[],[]]],"atoms":[["sampl",0,"sample",["as",")" +
                     sample + R"("]]]})");
        zelv::Matrix m = zelv::test::new_matrix();
        auto r = zelv::load_patch_from_file(m, p);
        ASSERT_TRUE(r) << r.error().diagnostic();
        EXPECT_EQ(m.pop_error(), "Sample Loading Error\nCouldn't load sample '" + sample +
                                     "':\nLoadError(IoError(\"not a regular file\"))");
        ASSERT_NE(m.get(0, 0), nullptr);
        EXPECT_EQ(m.get(0, 0)->node_id, NodeId(NodeType::Sampl));
    }
}

// The text is valid and the cycle shows up when the matrix syncs, so the error arrives wrapped as
// MatrixError. Unlike the errors found while reading, this one comes after the new cells have
// replaced the old ones.
TEST_F(PatchFile, RefusedSyncIsReportedAsMatrixError) {
    const std::string p = path("cycle.zvy");
    write(p,
          "{\"cells\":[[\"amp\",0,0,0,[],[-1,-1,\"sig\"]],"
          "[\"amp\",1,0,1,[\"inp\"],[-1,-1,\"sig\"]],[\"amp\",0,0,2,[\"inp\"],[]]]}");
    zelv::Matrix m = zelv::test::new_matrix();
    auto r = zelv::load_patch_from_file(m, p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().diagnostic(), "MatrixError(CycleDetected)");
}

// An empty object is a valid patch of the current version with no entries. Loading it removes
// cells, properties and parameters, and it is no error.
TEST_F(PatchFile, EmptyObjectClearsThePatch) {
    zelv::Matrix m = zelv::test::new_matrix();
    place_rich_patch(m);
    const std::string p = path("empty.zvy");
    write(p, "{}");
    ASSERT_TRUE(zelv::load_patch_from_file(m, p));
    m.for_each([](size_t, size_t, const Cell& c) { EXPECT_TRUE(c.is_empty()); });
    EXPECT_TRUE(m.properties().empty());
    EXPECT_TRUE(m.to_repr().params.empty());
}

}  // namespace
