// The "node_id" module and the catalogue wrappers, run through scripts.
#include <gtest/gtest.h>

#include "zelvora/qoapi/bindings/testing/engine_scripts.h"
#include "zelvora/qoapi/bindings/zvdsp/node_info.h"

namespace zelvora::qoapi {
namespace {

using testing::EngineScript;
using testing::expect_engine_scripts;

// The list has 7 categories and the map 6, because the map has no key for "none". The unknown name
// `:nope` turns into Nop, whose category is `:none`.
TEST(NodeIdModule, ListsTheCatalogueWithoutNop) {
    expect_engine_scripts({
        {"len node_id:list_all[]", "38"},
        {"node_id:list_all[].0", "\"amp\""},
        {"node_id:ui_category_list[].0", "$p(:none,17)"},
        {"len node_id:ui_category_list[]", "7"},
        {"len node_id:ui_category_node_id_map[]", "6"},
        {"is_none (node_id:ui_category_node_id_map[]).none", "$true"},
        {"(node_id:ui_category_node_id_map[]).Osc.0", "$p(\"sampl\",0)"},
        {"node_id:ui_category $p(:sin, 2)", ":Osc"},
        {"node_id:ui_category $p(:nope, 0)", ":none"},
    });
}

// Instances keep their low 8 bits, so 300 reads as 44 and -1 as 255. A bare string is no pair and
// gives Nop, and an unknown name drops its instance, 3 becoming 0. The two `eq_variant` cases show
// that the type counts and the instance does not.
TEST(NodeIdModule, ReadsNodeIdsFromPairs) {
    expect_engine_scripts({
        {"node_id:instance $p(\"sin\", 300)", "44"},
        {"node_id:instance $p(:sin, -1)", "255"},
        {"node_id:name $p(:bowstri, 1)", "\"bowstri\""},
        {"node_id:label $p(:bowstri, 1)", "\"BowStri\""},
        {"node_id:name \"sin\"", "\"nop\""},
        {"node_id:instance $p(:nope, 3)", "0"},
        {"node_id:eq_variant $p(:sin, 1) $p(:sin, 4)", "$true"},
        {"node_id:eq_variant $p(:sin, 1) $p(:amp, 1)", "$false"},
    });
}

// The first half compares addresses, since two separate infos with equal texts would print the
// same. The scripts after it check the printed form and how bad calls end: a wrong argument count
// is a runtime panic, while an unknown method gives an error value that the script can handle.
TEST(NodeIdModule, InfoIsOneSharedValuePerType) {
    EngineScript s;
    auto r = s.ctx.ctx.eval_string(
        "!@import node_id; $[node_id:info $p(:sin, 3), node_id:info $p(:sin, 0)]", "t.qo");
    // Stops the test on a failed evaluation, because `r` is dereferenced below.
    ASSERT_TRUE(r);
    // Copies of a user-data value are new wrappers; they share the one NodeInfo.
    const auto info_of = [](const qorla::VVal& v) {
        return qorla::with_usr_ref<VValNodeInfo>(v, [](VValNodeInfo& n) { return &n.info(); });
    };
    // Needed before the comparison: if neither element held a VValNodeInfo, both results would be
    // empty and would compare equal.
    ASSERT_TRUE(info_of(r->v_(0)));
    EXPECT_EQ(info_of(r->v_(0)), info_of(r->v_(1)));
    // amp has 3 inputs and 1 setting, yet `in_help 3` still has a text: the help index runs on
    // past the inputs 0 to 2. Index 9 is beyond the texts and -1 is refused, so both give none.
    expect_engine_scripts({
        {"node_id:info $p(:sin, 3)",
         "$<ZelvDSP::NodeInfo node=sin, at_cnt=0, in_cnt=2, out_cnt=1>"},
        {"node_id:info $p(:amp, 0)",
         "$<ZelvDSP::NodeInfo node=amp, at_cnt=1, in_cnt=3, out_cnt=1>"},
        {"node_id:info $p(:nop, 0)", "$n"},
        {"node_id:info $p(:nope, 0)", "$n"},
        {"(node_id:info $p(:amp, 0)).in_help 9", "$n"},
        {"(node_id:info $p(:amp, 0)).in_help -1", "$n"},
        {"std:str:len[(node_id:info $p(:amp, 0)).in_help 3] > 0", "$true"},
        {"std:str:len[(node_id:info $p(:amp, 0)).desc[]] > 0", "$true"},
        {"(node_id:info $p(:amp, 0)).help 1",
         "Runtime error: Panic: \"$<ZelvDSP::NodeInfo>.help[] "
         "called with wrong number of arguments\""},
        {"(node_id:info $p(:amp, 0)).nope[]", "$e \"Unknown method called: nope\""},
    });
}

// For amp, parameter indices 0 to 2 are the inputs and 3 is the setting "neg_att", so 4 gives
// none. The port functions know the inputs alone, which is why `inp_name2idx` finds "att" at 2 but
// not "neg_att". The indices 256 and 257 would be the valid ports 0 and 1 if they were cut to 8
// bits, so they must give none.
TEST(NodeIdModule, PortsAndParameters) {
    expect_engine_scripts({
        {"node_id:param_by_idx $p(:amp, 1) 3",
         "$<ZelvDSP::ParamId node_id=Amp 1, idx=3, name=neg_att>"},
        {"node_id:param_by_idx $p(:amp, 1) 4", "$n"},
        {"node_id:param_by_idx $p(:amp, 1) -1", "$n"},
        {"(node_id:param_by_idx $p(:sin, 0) 0).as_parts[]", "$p($p(\"sin\",0),0)"},
        {"(node_id:inp_param $p(:amp, 0) :gain).index[]", "1"},
        {"node_id:inp_param $p(:amp, 0) :nope", "$n"},
        {"$[(node_id:param_list $p(:amp, 0)).atoms.0.name[], len (node_id:param_list $p(:amp, "
         "0)).inputs]",
         "$[\"neg_att\",3]"},
        {"node_id:out_list $p(:sin, 0)", "$[$p(0,\"sig\")]"},
        {"node_id:inp_name2idx $p(:amp, 0) \"att\"", "2"},
        {"node_id:inp_name2idx $p(:amp, 0) :neg_att", "$n"},
        {"node_id:out_name2idx $p(:sin, 0) :sig", "0"},
        {"node_id:inp_idx2name $p(:amp, 0) 1", "\"gain\""},
        {"node_id:inp_idx2name $p(:amp, 0) 257", "$n"},
        {"node_id:out_idx2name $p(:sin, 0) 1", "$n"},
        {"node_id:out_idx2name $p(:sin, 0) 256", "$n"},
    });
}

// One call has an argument too few and the other one too many, which covers both ends of the count
// check. Just the words "Runtime error" are looked for, so the rest of the message may change.
TEST(NodeIdModule, ArgumentCountsAreChecked) {
    EngineScript s;
    EXPECT_NE(s.run("!@import node_id; node_id:name[]").find("Runtime error"), std::string::npos);
    EXPECT_NE(s.run("!@import node_id; node_id:list_all 1").find("Runtime error"),
              std::string::npos);
}

// The counts cover both ends of the clamp: -5 gives 0 ids and the huge count gives 256. `:x`
// stands for any text other than `only_useful`.
TEST(NodeIdModule, RandomIdsAreBoundedAndFiltered) {
    expect_engine_scripts({
        {"len ~ node_id:get_random 6 :only_useful", "6"},
        {"len ~ node_id:get_random 0 :x", "0"},
        {"len ~ node_id:get_random -5 :x", "0"},
        {"len ~ node_id:get_random 1000000000000 :x", "256"},
    });
    // Out, FbRd and Test never come with the filter; Nop only fills places the draws left.
    for (int round = 0; round < 20; ++round) {
        EngineScript s;
        const std::string got = s.run("!@import node_id; node_id:get_random 60 :only_useful");
        // The quotes are part of the search text, so a type whose name merely contains "out" would
        // not match.
        for (const char* banned : {"\"out\"", "\"fbrd\"", "\"test\""}) {
            EXPECT_EQ(got.find(banned), std::string::npos) << got;
        }
    }
}

// "gain" is an input and "neg_att" a setting, and the setting-specific methods tell them apart:
// `setting_min_max` and `atom_ui` give none for "gain". The frequency is rounded because norm
// followed by denorm in float need not return exactly 220.
TEST(ParamIdValue, MethodsAndTexts) {
    expect_engine_scripts({
        {"!p = node_id:inp_param $p(:amp, 0) :gain; p.name[]", "\"gain\""},
        {"!p = node_id:inp_param $p(:sin, 0) :freq; std:num:round[p.denorm ~ p.norm 220.0]", "220"},
        {"!p = node_id:inp_param $p(:amp, 0) :neg_att; p.format 1.0", "\"Clip\""},
        {"!p = node_id:inp_param $p(:amp, 0) :neg_att; p.setting_min_max[]", "$p(0,1)"},
        {"!p = node_id:inp_param $p(:amp, 0) :gain; p.setting_min_max[]", "$n"},
        {"!p = node_id:inp_param $p(:amp, 0) :neg_att; p.default_value[]",
         "$<ZelvDSP::SAtom type=setting, i=1, f=  1.0000>"},
        {"!p = node_id:inp_param $p(:amp, 0) :gain; p.atom_ui[]", "$n"},
        {"!p = node_id:inp_param $p(:amp, 0) :neg_att; p.atom_ui[]", ":mode"},
        {"!p = node_id:inp_param $p(:amp, 0) :gain; p.name 1",
         "Runtime error: Panic: \"param_id.name[] called with wrong number of arguments\""},
        {"!p = node_id:inp_param $p(:amp, 0) :gain; p.format[]",
         "Runtime error: Panic: \"param_id.format[float] called with wrong number of "
         "arguments\""},
        {"!p = node_id:inp_param $p(:amp, 0) :gain; p.foo[]", "$e \"Unknown method called: foo\""},
    });
}

// The kind of the script value picks the kind of atom: a float becomes a param, an integer a
// setting, and a string or symbol a str. A pair is an audio sample when it starts with
// "audio_sample"; `$p(1, 2)` is read as two sample values. Converting an atom again keeps its
// value. The iterator offers 100000 values, but a micro sample stops at 4096.
TEST(AtomValue, ConversionsByKind) {
    expect_engine_scripts({
        {"zv:to_atom 0.5", "$<ZelvDSP::SAtom type=param, i=0, f=  0.5000>"},
        {"zv:to_atom 3", "$<ZelvDSP::SAtom type=setting, i=3, f=  3.0000>"},
        {"(zv:to_atom \"x\").s[]", "\"x\""},
        {"(zv:to_atom :sym).type_str[]", ":str"},
        {"(zv:to_atom $p(\"audio_sample\", \"a.wav\")).audio_sample_name[]", "\"a.wav\""},
        {"(zv:to_atom $p(\"audio_sample\", \"a.wav\")).type_str[]", ":audio_sample"},
        {"(zv:to_atom $[0.25, 0.5]).micro_sample[]", "$[0.25,0.5]"},
        {"(zv:to_atom $p(1, 2)).micro_sample[]", "$[1,2]"},
        {"(zv:to_atom $n).micro_sample[]", "$[]"},
        {"(zv:to_atom 0.25).micro_sample[]", "$[0.25]"},
        {"(zv:to_atom 0.25).is_continous[]", "$true"},
        {"(zv:to_atom 7).audio_sample_name[]", "$n"},
        {"(zv:to_atom 7).default_of[]", "$<ZelvDSP::SAtom type=setting, i=0, f=  0.0000>"},
        {"(zv:to_atom (zv:to_atom 7)).i[]", "7"},
        {"len (zv:to_atom $iter 0 => 100000).micro_sample[]", "4096"},
        {"len (zv:to_atom $[1, 2, 3]).micro_sample[]", "3"},
        {"(zv:to_atom 7).i 1",
         "Runtime error: Panic: \"atom.i[] called with wrong number of arguments\""},
    });
}

}  // namespace
}  // namespace zelvora::qoapi
