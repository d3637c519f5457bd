// The node catalogue: identities, names, categories, port lookups and random node picks.
#include "zelvdsp/dsp/node_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::UICategory;

// Checks the node catalogue against a second, hand-written copy of it. The rows of CATALOGUE hold
// the expected texts and indices, and the first test walks them in type order, asking NodeId for
// the same facts by index and by name. The later tests use literal values for parsing, texts,
// ordering, hashing, category listings and random picks. Where a random test passes a generator,
// it seeds its own, so the tests share no changing state and can run in any order. Adding a node
// type means a new row here, at the position of its type index, and new counts and listings
// further down.
struct SettingRow {
    std::string_view name;
    // Settings are numbered after the inputs: Amp has inputs 0 to 2, so neg_att gets 3, and Sampl
    // has six inputs, so its settings run from 6 to 9.
    uint8_t param_idx;
};

// Expected facts of one node type. The position of a name in inputs or outputs is its index, so
// reordering these lists changes what the test demands. Settings carry their index explicitly,
// because their order does not have to follow it.
struct CatalogueRow {
    NodeType type;
    std::string_view label;
    std::string_view name;
    UICategory cat;
    std::vector<std::string_view> inputs;
    // The position in this list is what atom_param_by_idx takes, while param_idx is what
    // param_by_idx takes. For SMap, position 0 is clip with index 4 and position 1 is mode with
    // index 3.
    std::vector<SettingRow> settings;  // setting order
    std::vector<std::string_view> outputs;
};

// The row order must equal the order of the type indices, since the test compares type_idx() with
// the row's position. There are 39 rows: Nop at 0 and the 38 types that node_type_list returns.
const CatalogueRow CATALOGUE[] = {
    {NodeType::Nop, "Nop", "nop", UICategory::None, {}, {}, {}},
    {NodeType::Amp,
     "Amp",
     "amp",
     UICategory::Signal,
     {"inp", "gain", "att"},
     {{"neg_att", 3}},
     {"sig"}},
    {NodeType::Mix3,
     "Mix3",
     "mix3",
     UICategory::NtoM,
     {"ch1", "ch2", "ch3", "gain1", "gain2", "gain3", "ogain"},
     {},
     {"sig"}},
    {NodeType::Mux9,
     "Mux9",
     "mux9",
     UICategory::NtoM,
     {"slct", "t_rst", "t_up", "t_down", "in_1", "in_2", "in_3", "in_4", "in_5", "in_6", "in_7",
      "in_8", "in_9"},
     {{"in_cnt", 13}},
     {"sig"}},
    {NodeType::SMap,
     "SMap",
     "smap",
     UICategory::Ctrl,
     {"inp", "min", "max"},
     {{"clip", 4}, {"mode", 3}},
     {"sig"}},
    {NodeType::Map,
     "Map",
     "map",
     UICategory::Ctrl,
     {"inp", "atv", "offs", "imin", "imax", "min", "max"},
     {{"clip", 7}},
     {"sig"}},
    {NodeType::Quant,
     "Quant",
     "quant",
     UICategory::Ctrl,
     {"freq", "oct"},
     {{"keys", 2}},
     {"sig", "t"}},
    {NodeType::CQnt,
     "CQnt",
     "cqnt",
     UICategory::Ctrl,
     {"inp", "oct"},
     {{"keys", 2}, {"omin", 3}, {"omax", 4}},
     {"sig", "t"}},
    {NodeType::TSeq,
     "TSeq",
     "tseq",
     UICategory::Mod,
     {"clock", "trig"},
     {{"cmode", 2}},
     {"trk1", "trk2", "trk3", "trk4", "trk5", "trk6", "gat1", "gat2", "gat3", "gat4", "gat5",
      "gat6"}},
    {NodeType::Code,
     "Code",
     "code",
     UICategory::Signal,
     {"in1", "in2", "alpha", "beta", "delta", "gamma"},
     {},
     {"sig", "sig1", "sig2"}},
    {NodeType::Sampl,
     "Sampl",
     "sampl",
     UICategory::Osc,
     {"freq", "trig", "offs", "len", "dcms", "det"},
     {{"sample", 6}, {"pmode", 7}, {"dclick", 8}, {"dir", 9}},
     {"sig"}},
    {NodeType::Sin, "Sin", "sin", UICategory::Osc, {"freq", "det"}, {}, {"sig"}},
    {NodeType::BOsc,
     "BOsc",
     "bosc",
     UICategory::Osc,
     {"freq", "det", "pw"},
     {{"wtype", 3}},
     {"sig"}},
    {NodeType::VOsc,
     "VOsc",
     "vosc",
     UICategory::Osc,
     {"freq", "det", "d", "v", "vs", "damt"},
     {{"dist", 6}, {"ovrsmpl", 7}},
     {"sig"}},
    {NodeType::BowStri,
     "BowStri",
     "bowstri",
     UICategory::Osc,
     {"freq", "det", "vel", "force", "pos"},
     {},
     {"sig"}},
    {NodeType::MidiP,
     "MidiP",
     "midip",
     UICategory::IOUtil,
     {"det", "glen"},
     {{"chan", 2}, {"gmode", 3}},
     {"freq", "gate", "vel"}},
    {NodeType::MidiCC,
     "MidiCC",
     "midicc",
     UICategory::IOUtil,
     {"slew"},
     {{"chan", 1}, {"cc1", 2}, {"cc2", 3}, {"cc3", 4}},
     {"sig1", "sig2", "sig3"}},
    {NodeType::ExtA,
     "ExtA",
     "exta",
     UICategory::IOUtil,
     {"slew", "atv1", "atv2", "atv3"},
     {},
     {"sig1", "sig2", "sig3"}},
    {NodeType::ExtB,
     "ExtB",
     "extb",
     UICategory::IOUtil,
     {"slew", "atv1", "atv2", "atv3"},
     {},
     {"sig1", "sig2", "sig3"}},
    {NodeType::ExtC,
     "ExtC",
     "extc",
     UICategory::IOUtil,
     {"slew", "atv1", "atv2", "atv3"},
     {},
     {"sig1", "sig2", "sig3"}},
    {NodeType::ExtD,
     "ExtD",
     "extd",
     UICategory::IOUtil,
     {"slew", "atv1", "atv2", "atv3"},
     {},
     {"sig1", "sig2", "sig3"}},
    {NodeType::ExtE,
     "ExtE",
     "exte",
     UICategory::IOUtil,
     {"slew", "atv1", "atv2", "atv3"},
     {},
     {"sig1", "sig2", "sig3"}},
    {NodeType::ExtF,
     "ExtF",
     "extf",
     UICategory::IOUtil,
     {"slew", "atv1", "atv2", "atv3"},
     {},
     {"sig1", "sig2", "sig3"}},
    {NodeType::Out, "Out", "out", UICategory::IOUtil, {"ch1", "ch2", "gain"}, {{"mono", 3}}, {}},
    {NodeType::FbWr, "FbWr", "fbwr", UICategory::IOUtil, {"inp"}, {}, {}},
    {NodeType::FbRd, "FbRd", "fbrd", UICategory::IOUtil, {"atv"}, {}, {"sig"}},
    {NodeType::Scope,
     "Scope",
     "scope",
     UICategory::IOUtil,
     {"in1", "in2", "in3", "time", "trig", "thrsh", "off1", "off2", "off3", "gain1", "gain2",
      "gain3"},
     {{"tsrc", 12}},
     {}},
    {NodeType::Ad,
     "Ad",
     "ad",
     UICategory::Mod,
     {"inp", "trig", "atk", "dcy", "ashp", "dshp"},
     {{"mult", 6}},
     {"sig", "eoet"}},
    {NodeType::TsLFO, "TsLFO", "tslfo", UICategory::Mod, {"time", "trig", "rev"}, {}, {"sig"}},
    {NodeType::RndWk,
     "RndWk",
     "rndwk",
     UICategory::Mod,
     {"trig", "step", "offs", "min", "max", "slew"},
     {},
     {"sig"}},
    {NodeType::Delay,
     "Delay",
     "delay",
     UICategory::Signal,
     {"inp", "trig", "time", "fb", "mix"},
     {{"mode", 5}},
     {"sig"}},
    {NodeType::AllP, "AllP", "allp", UICategory::Signal, {"inp", "time", "g"}, {}, {"sig"}},
    {NodeType::Comb,
     "Comb",
     "comb",
     UICategory::Signal,
     {"inp", "time", "g"},
     {{"mode", 3}},
     {"sig"}},
    {NodeType::Noise, "Noise", "noise", UICategory::Osc, {"atv", "offs"}, {{"mode", 2}}, {"sig"}},
    {NodeType::RiduRE,
     "RiduRE",
     "ridure",
     UICategory::Osc,
     {"freq", "det", "form", "side", "peak"},
     {},
     {"sig"}},
    {NodeType::SFilter,
     "SFilter",
     "sfilter",
     UICategory::Signal,
     {"inp", "freq", "res"},
     {{"ftype", 3}},
     {"sig"}},
    {NodeType::BiqFilt,
     "BiqFilt",
     "biqfilt",
     UICategory::Signal,
     {"inp", "freq", "q", "gain"},
     {{"ftype", 4}, {"order", 5}},
     {"sig"}},
    {NodeType::PVerb,
     "PVerb",
     "pverb",
     UICategory::Signal,
     {"in_l", "in_r", "predly", "size", "dcy", "ilpf", "ihpf", "dif", "dmix", "mspeed", "mshp",
      "mdepth", "rlpf", "rhpf", "mix"},
     {},
     {"sig_l", "sig_r"}},
    {NodeType::Test,
     "Test",
     "test",
     UICategory::IOUtil,
     {"f"},
     {{"p", 1}, {"trig", 2}},
     {"sig", "tsig", "out2", "out3", "out4", "outc"}},
};

TEST(NodeCatalogue, EveryTypeHasItsNamesCategoryAndPorts) {
    // ASSERT stops the test here when a row is missing or extra, before the positions below are
    // compared with type indices that would be shifted from there on.
    ASSERT_EQ(std::size(CATALOGUE), zelv::NODE_TYPE_COUNT);
    for (size_t t = 0; t < std::size(CATALOGUE); ++t) {
        const CatalogueRow& row = CATALOGUE[t];
        // A non-zero instance goes into the looked-up ids as well as the expected ParamIds, so the
        // lookups run with something other than the default. For the Nop row the 5 is dropped.
        const NodeId id(row.type, 5);
        SCOPED_TRACE(row.label);
        EXPECT_EQ(id.type_idx(), t);
        EXPECT_EQ(id.label(), row.label);
        EXPECT_EQ(id.name(), row.name);
        // The name is the label in lower case, so the two lengths have to agree.
        EXPECT_EQ(id.name().size(), id.label().size());
        EXPECT_EQ(id.ui_category(), row.cat);

        // For an input, the input index and the parameter index are the same number, so the
        // lookups by input index, by parameter index and by name must agree on one ParamId. The
        // ASSERT guards the dereference that follows it.
        for (size_t i = 0; i < row.inputs.size(); ++i) {
            auto p = id.inp_param_by_idx(i);
            ASSERT_TRUE(p);
            EXPECT_EQ(*p, ParamId(row.inputs[i], id, static_cast<uint8_t>(i)));
            EXPECT_EQ(id.inp(row.inputs[i]), i);
            EXPECT_EQ(id.inp_param(row.inputs[i]), p);
            EXPECT_EQ(id.param_by_idx(i), p);
            EXPECT_EQ(id.inp_name_by_idx(i), row.inputs[i]);
            EXPECT_FALSE(p->is_atom());
        }
        // One past the last input must give nothing, even when a setting has that parameter index:
        // for Amp, index 3 is neg_att to param_by_idx but empty here.
        EXPECT_FALSE(id.inp_param_by_idx(row.inputs.size()));

        // Each setting is reached in three ways, by its position s, by its parameter index and by
        // its name, and all three must give the same ParamId.
        for (size_t s = 0; s < row.settings.size(); ++s) {
            const SettingRow& at = row.settings[s];
            const ParamId expected(at.name, id, at.param_idx);
            EXPECT_EQ(id.atom_param_by_idx(s), expected);
            EXPECT_EQ(id.param_by_idx(at.param_idx), expected);
            EXPECT_EQ(id.inp_param(at.name), expected);
            EXPECT_EQ(id.inp_name_by_idx(at.param_idx), at.name);
            // inp() searches signal inputs and nothing else, so it finds no setting, although
            // inp_param() does find one under the same name.
            EXPECT_FALSE(id.inp(at.name));
            EXPECT_TRUE(expected.is_atom());
        }
        EXPECT_FALSE(id.atom_param_by_idx(row.settings.size()));
        // The first index past inputs and settings together. CQnt has two inputs and three
        // settings, so index 5 must be empty.
        const size_t n_params = row.inputs.size() + row.settings.size();
        EXPECT_FALSE(id.param_by_idx(n_params));
        EXPECT_FALSE(id.inp_name_by_idx(n_params));

        for (size_t o = 0; o < row.outputs.size(); ++o) {
            EXPECT_EQ(id.out(row.outputs[o]), o);
            EXPECT_EQ(id.out_name_by_idx(o), row.outputs[o]);
        }
        EXPECT_FALSE(id.out_name_by_idx(row.outputs.size()));
        EXPECT_FALSE(id.out("nope"));
        EXPECT_FALSE(id.inp_param("nope"));
    }
}

// Parsing takes the exact lower-case name, with no trimming, case folding or prefix matching, and
// gives an id at instance 0.
TEST(NodeId, ParsesOnlyExactNames) {
    EXPECT_EQ(NodeId::from_str("amp"), NodeId(NodeType::Amp, 0));
    EXPECT_EQ(NodeId::from_str("bowstri"), NodeId(NodeType::BowStri, 0));
    EXPECT_EQ(NodeId::from_str("test"), NodeId(NodeType::Test, 0));
    for (std::string_view bad : {"Amp", "AMP", "amp ", " amp", "", "nop", "Nop", "am", "ampx"}) {
        // Failure is reported as the default id, which is Nop. The text "nop" gives that same
        // value, so a caller cannot tell it from an unknown name.
        EXPECT_EQ(NodeId::from_str(bad), NodeId()) << bad;
    }
    // Round trip: the list holds its ids at instance 0, which is also what from_str gives, so
    // plain equality is enough.
    for (NodeId id : zelv::node_type_list()) EXPECT_EQ(NodeId::from_str(id.name()), id);
}

// The two forms differ in how the instance is written, "Amp 3" against "Amp(3)". Nop has no
// instance, so both forms shrink to its label.
TEST(NodeId, DisplayAndDiagnosticTexts) {
    EXPECT_EQ(NodeId().to_string(), "Nop");
    EXPECT_EQ(NodeId().diagnostic(), "Nop");
    EXPECT_EQ(NodeId(NodeType::Amp, 3).to_string(), "Amp 3");
    EXPECT_EQ(NodeId(NodeType::Amp, 3).diagnostic(), "Amp(3)");
    EXPECT_EQ(NodeId(NodeType::BowStri, 12).to_string(), "BowStri 12");
    EXPECT_EQ(NodeId(NodeType::TsLFO, 255).diagnostic(), "TsLFO(255)");
}

// There is a single Nop value: the constructor and to_instance both drop the instance, so 9 and 7
// become 0. Code can therefore compare with NodeId() to detect Nop.
TEST(NodeId, NopCarriesNoInstance) {
    EXPECT_EQ(NodeId(NodeType::Nop, 9), NodeId());
    EXPECT_EQ(NodeId().instance(), 0u);
    EXPECT_EQ(NodeId().to_instance(7), NodeId());
    EXPECT_EQ(NodeId().to_instance(7).instance(), 0u);
    // Equal ids must hash equally, or an unordered container could hold Nop twice.
    EXPECT_EQ(std::hash<NodeId>()(NodeId(NodeType::Nop, 9)), std::hash<NodeId>()(NodeId()));
}

TEST(NodeId, EqualityOrderingAndHashCoverTypeAndInstance) {
    const NodeId amp0(NodeType::Amp, 0), amp1(NodeType::Amp, 1), sin0(NodeType::Sin, 0);
    EXPECT_NE(amp0, amp1);
    EXPECT_TRUE(amp0.eq_variant(amp1));
    EXPECT_FALSE(amp0.eq_variant(sin0));
    EXPECT_LT(amp0, amp1);
    EXPECT_LT(amp1, sin0);  // type index first
    // Nop has type index 0, so it sorts before the other types.
    EXPECT_LT(NodeId(), amp0);
    EXPECT_EQ(amp1.instance(), 1u);
    // The instance wraps instead of saturating: 258 - 256 = 2.
    EXPECT_EQ(amp0.to_instance(258), NodeId(NodeType::Amp, 2));  // modulo 256

    std::unordered_set<NodeId> ids;
    // Inserts each of the 38 types at 256 instances. The set reaches 38 * 256 = 9728 entries when
    // no two of these ids compare equal, which would fail if type or instance were left out of the
    // comparison.
    for (NodeId id : zelv::node_type_list())
        for (size_t i = 0; i < 256; ++i) ids.insert(id.to_instance(i));
    EXPECT_EQ(ids.size(), 38u * 256u);
    EXPECT_TRUE(ids.contains(NodeId(NodeType::Scope, 200)));
}

// Fixed examples of the two numberings: Amp's neg_att is setting 0 and parameter 3 at once. SMap
// is the case where both orders differ, so mixing up the two indices shows there first.
TEST(NodeId, LookupsMixInputsAndSettingsAsTheyShould) {
    const NodeId amp(NodeType::Amp, 0);
    EXPECT_FALSE(amp.inp("neg_att"));
    EXPECT_EQ(amp.inp_param("neg_att"), ParamId("neg_att", amp, 3));
    EXPECT_EQ(amp.inp_name_by_idx(3), "neg_att");
    EXPECT_FALSE(amp.inp_param_by_idx(3));
    EXPECT_EQ(amp.atom_param_by_idx(0), ParamId("neg_att", amp, 3));

    const NodeId smap(NodeType::SMap, 0);
    EXPECT_EQ(smap.atom_param_by_idx(0)->name(), "clip");
    EXPECT_EQ(smap.atom_param_by_idx(0)->inp(), 4);
    EXPECT_EQ(smap.atom_param_by_idx(1)->name(), "mode");
    EXPECT_EQ(smap.atom_param_by_idx(1)->inp(), 3);
    EXPECT_EQ(smap.param_by_idx(3)->name(), "mode");

    const NodeId sin7(NodeType::Sin, 7);
    // The ParamId is built from the id that was asked, here instance 7, and not from the bare
    // type.
    EXPECT_EQ(sin7.inp_param_by_idx(1), ParamId("det", sin7, 1));
}

TEST(NodeId, OutputlessNodesHaveNoOutputs) {
    for (NodeType t : {NodeType::Out, NodeType::FbWr, NodeType::Scope, NodeType::Nop}) {
        const NodeId id(t);
        // 16 goes past the longest output list in the catalogue, the 12 outputs of TSeq.
        for (size_t i = 0; i < 16; ++i) EXPECT_FALSE(id.out_name_by_idx(i));
        // "ch1" is an input of Out, so this also shows that out() does not search the inputs.
        for (std::string_view n : {"sig", "sig1", "", "ch1"}) EXPECT_FALSE(id.out(n));
    }
}

// Collects the types in index order, so the expected vector has to be in that order too. A type
// that gains or loses its preview function changes the list.
TEST(NodeId, PreviewCurvesExistForFiveTypes) {
    std::vector<NodeType> with;
    for (size_t t = 0; t < zelv::NODE_TYPE_COUNT; ++t) {
        const NodeId id(static_cast<NodeType>(t));
        if (id.has_graph_fun()) with.push_back(id.type());
    }
    EXPECT_EQ(with, (std::vector<NodeType>{NodeType::BOsc, NodeType::VOsc, NodeType::Ad,
                                           NodeType::TsLFO, NodeType::Test}));
}

// Gathers what get_node_ids hands to its callback, so that a listing can be compared as a whole,
// order included. skip drops that many entries of the category from the front.
std::vector<NodeId> listing(UICategory cat, size_t skip) {
    std::vector<NodeId> ids;
    zelv::get_node_ids(cat, skip, [&](NodeId id) { ids.push_back(id); });
    return ids;
}

// Builds the expected side of a listing at instance 0, the instance under which categories list
// their types.
std::vector<NodeId> ids_of(std::initializer_list<NodeType> types) {
    std::vector<NodeId> ids;
    for (NodeType t : types) ids.push_back(NodeId(t, 0));
    return ids;
}

// Within a category the order is that of the type indices. The six listings have 7, 4, 2, 8, 4 and
// 13 entries, together the 38 types without Nop.
TEST(UICategory, ListsItsNodeTypesInOrder) {
    using T = NodeType;
    EXPECT_EQ(listing(UICategory::Osc, 0),
              ids_of({T::Sampl, T::Sin, T::BOsc, T::VOsc, T::BowStri, T::Noise, T::RiduRE}));
    EXPECT_EQ(listing(UICategory::Mod, 0), ids_of({T::TSeq, T::Ad, T::TsLFO, T::RndWk}));
    EXPECT_EQ(listing(UICategory::NtoM, 0), ids_of({T::Mix3, T::Mux9}));
    EXPECT_EQ(listing(UICategory::Signal, 0), ids_of({T::Amp, T::Code, T::Delay, T::AllP, T::Comb,
                                                      T::SFilter, T::BiqFilt, T::PVerb}));
    EXPECT_EQ(listing(UICategory::Ctrl, 0), ids_of({T::SMap, T::Map, T::Quant, T::CQnt}));
    EXPECT_EQ(listing(UICategory::IOUtil, 0),
              ids_of({T::MidiP, T::MidiCC, T::ExtA, T::ExtB, T::ExtC, T::ExtD, T::ExtE, T::ExtF,
                      T::Out, T::FbWr, T::FbRd, T::Scope, T::Test}));
    // Nop's category is None, yet listing None gives nothing, so Nop is not offered through a
    // category either.
    EXPECT_TRUE(listing(UICategory::None, 0).empty());

    // Osc has seven types, so skipping 5 leaves the last two. A skip of 7 or more gives an empty
    // list and does not wrap around.
    EXPECT_EQ(listing(UICategory::Osc, 5), ids_of({T::Noise, T::RiduRE}));
    EXPECT_TRUE(listing(UICategory::Osc, 7).empty());
    EXPECT_TRUE(listing(UICategory::Osc, 1000).empty());
}

TEST(UICategory, DefaultColourIndices) {
    const std::pair<UICategory, uint8_t> cases[] = {
        {UICategory::None, 17},   {UICategory::Osc, 0},    {UICategory::Mod, 7},
        {UICategory::NtoM, 4},    {UICategory::Signal, 2}, {UICategory::Ctrl, 12},
        {UICategory::IOUtil, 10},
    };
    for (auto [cat, idx] : cases) EXPECT_EQ(zelv::default_color_idx(cat), idx);
}

TEST(NodeTypeList, HoldsEveryTypeButNopAtInstanceZero) {
    auto list = zelv::node_type_list();
    ASSERT_EQ(list.size(), 38u);
    EXPECT_EQ(list.front(), NodeId(NodeType::Amp, 0));
    EXPECT_EQ(list.back(), NodeId(NodeType::Test, 0));
    // With Nop left out, list position i holds type index i + 1: Amp with index 1 stands at 0 and
    // Test with index 38 at 37.
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].type_idx(), i + 1);
}

// Two generators with the same seed: one goes through the function, the other replays the expected
// draws here.
TEST(RandomNodeIds, DrawFromTheTypeListWithTheGivenGenerator) {
    sorvix::SplitMix64 rng(42);
    sorvix::SplitMix64 ref(42);
    auto ids = zelv::get_rand_node_id(5, false, rng);
    ASSERT_EQ(ids.size(), 5u);
    // Nothing is rejected without the filter, so every draw lands in order.
    for (NodeId id : ids) EXPECT_EQ(id, zelv::node_type_list()[ref.next_u64() % 38]);
    // Equal states show that five results took five draws, so a caller sharing a generator can
    // predict how far it moves.
    EXPECT_EQ(rng.state(), ref.state());

    sorvix::SplitMix64 again(42);
    EXPECT_EQ(zelv::get_rand_node_id(5, false, again), ids);
}

// At most 100 draws are made per call. A request for 150 therefore gives real nodes at 0 to 99 and
// Nop at 100 to 149, and the result still has the requested length.
TEST(RandomNodeIds, StopAfterOneHundredDrawsAndFillWithNop) {
    sorvix::SplitMix64 rng(7);
    auto ids = zelv::get_rand_node_id(150, false, rng);
    ASSERT_EQ(ids.size(), 150u);
    for (size_t i = 0; i < 100; ++i) EXPECT_FALSE(ids[i].is_nop()) << i;
    for (size_t i = 100; i < 150; ++i) EXPECT_TRUE(ids[i].is_nop()) << i;
    for (NodeId id : ids) EXPECT_EQ(id.instance(), 0u);

    // A count of zero returns before the first draw, so the generator still holds its seed.
    sorvix::SplitMix64 rng0(7);
    EXPECT_TRUE(zelv::get_rand_node_id(0, true, rng0).empty());
    EXPECT_EQ(rng0.state(), 7u);  // no draw at all
}

// The result is padded to the requested count, so the count itself has to be capped. Otherwise
// SIZE_MAX would ask for more memory than there can be.
TEST(RandomNodeIds, AHugeCountGivesAtMostTheCap) {
    sorvix::SplitMix64 rng(3);
    const auto ids = zelv::get_rand_node_id(SIZE_MAX, true, rng);
    EXPECT_EQ(ids.size(), zelv::kMaxRandNodeIds);
}

// A rejected draw still uses up one of the 100, so a request for 120 gets at most 100 real nodes
// and at least 20 Nops. Twenty seeds give rejections many chances to occur.
TEST(RandomNodeIds, OnlyUsefulRejectsOutFbRdAndTestButCountsTheDraws) {
    for (uint64_t seed = 0; seed < 20; ++seed) {
        sorvix::SplitMix64 rng(seed);
        auto ids = zelv::get_rand_node_id(120, true, rng);
        ASSERT_EQ(ids.size(), 120u);
        size_t real = 0;
        bool seen_nop = false;
        for (NodeId id : ids) {
            EXPECT_NE(id.type(), NodeType::Out);
            EXPECT_NE(id.type(), NodeType::FbRd);
            EXPECT_NE(id.type(), NodeType::Test);
            if (id.is_nop()) {
                seen_nop = true;
            } else {
                // Once a Nop has been seen, no real node may follow, because the padding is added
                // after the drawing has ended.
                EXPECT_FALSE(seen_nop) << "Nop only fills the end";
                ++real;
            }
        }
        EXPECT_LE(real, 100u);
    }
}

// No generator is passed, so the picks are not predictable. The length is, since Nop fills
// whatever the draws leave open.
TEST(RandomNodeIds, TimeSeededVariantGivesTheCount) {
    EXPECT_EQ(zelv::get_rand_node_id(12, true).size(), 12u);
}

}  // namespace
