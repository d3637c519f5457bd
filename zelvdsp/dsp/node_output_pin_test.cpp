// Every node type's output, pinned: each type at each value of its mode settings, with inputs held
// at their defaults, stepped once per block and moving every frame, rendered over blocks of
// several lengths and hashed bit for bit. Speed work on the node cases must keep every hash; a
// change of what a node computes shows here with its case. ZV_PIN_PRINT=1 prints the table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "zelvdsp/dsp/node_table.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::kBlockLen;
using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

// Stepped: every input holds a value for the block, a new one each block. Signal: the first input
// moves every frame, the others are stepped.
enum class Inputs { Defaults, Stepped, Moving, Signal };

// A running 64-bit FNV-1a hash. One instance takes in a whole render, and because each byte is
// mixed into the state left by the ones before it, the result depends on the order of the values
// as well as on the values themselves. Reordering the add calls in render_hash would therefore
// change the recorded hashes even if no node changed.
struct Fnv {
    // The standard FNV-1a 64-bit starting value. Starting from any other value would give
    // different hashes for the same audio and make kPins useless.
    uint64_t h = 14695981039346656037ull;
    // Takes the word one byte at a time, low byte first. The bytes come from shifts and not from
    // memory, so the hash is the same on little and big endian machines. For v = 0x11223344 the
    // order is 0x44, 0x33, 0x22, 0x11.
    void add(uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            // The xor comes before the multiplication, which is what makes this FNV-1a. Swapping
            // the two steps gives plain FNV-1, with other results.
            h ^= (v >> (8 * k)) & 0xffu;
            // The product is meant to wrap modulo 2^64. That is well defined here because h is
            // unsigned.
            h *= 1099511628211ull;
        }
    }
    // Hashes the bit pattern and not the numeric value, so a difference in the last bit counts,
    // and so does 0.0 against -0.0, which compare equal as floats. bit_cast yields a uint32_t, so
    // the call resolves to the overload above and does not recurse.
    void add(float v) { add(std::bit_cast<uint32_t>(v)); }
};

// Input k at frame t of the render: around its default, different for every input.
float moving_value(float def, size_t k, size_t t) {
    // The frame number goes to double before it is scaled. In stepped mode it gets as large as 97
    // * 1098 = 106506, and the sines need an accurate angle there.
    const double x = static_cast<double>(t);
    // The slow part differs in speed and in phase for each input: input k turns 0.0021 * (k + 1)
    // radians per frame, starting at k radians. Input 0 needs about 2992 frames for one cycle,
    // input 1 half of that, so the inputs drift against each other during a render.
    const double slow = std::sin(0.0021 * x * static_cast<double>(k + 1) + static_cast<double>(k));
    // The fast part has the same speed for all inputs, about 17 frames per cycle, and only its
    // phase depends on k. It makes the value change clearly from one frame to the next, even where
    // the slow part is near a turning point.
    const double fast = std::sin(0.37 * x + 0.7 * static_cast<double>(k));
    // The result stays within 0.7 of the default and is not clamped, so it can go below 0 or above
    // 1. For k = 0, t = 0 both sines are 0 and the default itself comes back; for k = 1, t = 0 it
    // is the default + 0.6 * 0.841 + 0.1 * 0.644, about 0.569 above it. The sum is rounded to
    // float once, at the end.
    return static_cast<float>(static_cast<double>(def) + 0.6 * slow + 0.1 * fast);
}

// Renders one node on its own and returns the hash of what it put out. A new rig is built per
// call, so no node state passes from one case or input mode to the next. A setting index equal to
// or beyond the number of settings means that none is changed, and value is then ignored.
uint64_t render_hash(NodeId id, size_t setting, int64_t value, Inputs mode) {
    const zelv::NodeTypeDef& def = zelv::node_type_def(id.type());
    NodeRig rig{id};
    // Only this one setting is changed; the others stay as the rig sets them up. Combinations of
    // two changed settings are thus not rendered. It is set before the first block, so the whole
    // render runs with it.
    if (setting < def.settings.size()) rig.set_setting(def.settings[setting].name, value);
    std::vector<float> defaults;
    for (const zelv::InputDef& in : def.inputs) {
        // Collected in the order of def.inputs, so that defaults[k] belongs to def.inputs[k] in
        // the fill loop below. The lookup result is used directly, so each input name in the node
        // table has to resolve to a parameter of the same id.
        defaults.push_back(id.inp_param(in.name)->norm_def());
        // In the Defaults mode nothing is connected and no buffer is written below, so the node
        // runs on what the rig gives unconnected inputs. In the other three modes every input is
        // connected, since each of them is written in every block.
        if (mode != Inputs::Defaults) rig.connect(in.name);
    }
    // Short blocks stand between the 128 frame ones so that state carried over a block border is
    // exercised at uneven positions, down to a block of a single frame. The lengths add up to 1226
    // frames. Changing the list changes the rendered frames and the input steps, so the table
    // would have to be recorded again.
    constexpr size_t kBlocks[] = {128, 128, 37, 128, 1, 64, 128, 128, 100, 128, 128, 128};
    Fnv fnv;
    // The number of frames rendered before the current block. It is the time base of the inputs
    // and runs on across blocks.
    size_t t = 0;
    for (size_t n : kBlocks) {
        for (size_t k = 0; k < def.inputs.size(); ++k) {
            // The buffer is filled to its full kBlockLen, also when fewer frames are run. After a
            // short block the unused tail is simply written again: the 37 frame block starts at t
            // = 256 and the next one at t = 293, so in moving mode frame 0 of the next block gets
            // the value that stood at frame 37 before.
            auto buf = rig.input(def.inputs[k].name);
            for (size_t i = 0; i < kBlockLen; ++i) {
                // In Signal mode input 0 fails this test and falls through to the moving branch,
                // while inputs from 1 on are held per block. For a node with just one input,
                // Signal therefore feeds the same values as Moving.
                if (mode == Inputs::Stepped || (mode == Inputs::Signal && k > 0)) {
                    // Does not depend on i, so the input is constant within the block. The factor
                    // 97 makes even the shortest block a real step: the one frame block starts at
                    // t = 421 and the next at t = 422, yet the argument goes from 40837 to 40934,
                    // which turns the slow sine of input 0 by about 0.2 radians.
                    buf[i] = moving_value(defaults[k], k, 97 * t);
                } else if (mode != Inputs::Defaults) {
                    // t + i is the absolute frame, so the curve goes on smoothly over block
                    // borders whatever their lengths. A jump seen by the node at a border would
                    // not come from the input.
                    buf[i] = moving_value(defaults[k], k, t + i);
                }
            }
        }
        // The inputs have to be in place before this call, and the outputs are read straight after
        // it, before the next block is run.
        rig.run(n);
        // Outputs are hashed one after the other in the order of the node table, block by block.
        // Reordering a node's outputs in the table thus changes its hash, even if each output
        // still carries the same samples.
        for (const std::string_view out : def.outputs) {
            for (float v : rig.out(out)) fnv.add(v);
        }
        // The two host channels are hashed for every node type, not just for those meant to write
        // to them. A node that reaches the host output is pinned this way, and so is one that
        // starts to do so by mistake.
        for (size_t ch = 0; ch < 2; ++ch) {
            for (float v : rig.host_out(ch)) fnv.add(v);
        }
        // The LED and phase values are taken once per block, after it has run. They are pinned
        // like audio, so a change that leaves the samples alone but alters one of these displays
        // still fails.
        fnv.add(rig.led());
        fnv.add(rig.phase());
        // Advances by the frames actually run and not by kBlockLen; otherwise the moving inputs
        // would skip ahead after each short block.
        t += n;
    }
    return fnv.h;
}

// One recorded row, with the hash of the same case under each of the four input modes. The rows
// are filled by position from the text that the test prints, so the field order has to match the
// printf in the test.
struct Pin {
    // The key that a row is found by. It has to equal Case::name character for character: the bare
    // label for the defaults, or label, space, setting=value, as in "Delay mode=1".
    const char* name;
    // In the same order as the enumerators of Inputs and the h array in the test. All four are of
    // one type, so the compiler would not notice two of them being swapped.
    uint64_t defaults, stepped, moving, signal;
};

// Recorded from the node cases before the per-block work on constant inputs; VOsc's after its
// table cosine, which stays within its tolerance of the library's (oscillators_test.cpp), and its
// oversampled rows after the downsampler's factored form, within its tolerance of the direct
// form biquads (biquad_test.cpp); the resonator's after a bandwidth below 0 became silence
// instead of a block of NaN.
// clang-format off
const Pin kPins[] = {
    {"Amp", 0x6ded6d6abfd4e605ull, 0x7648f80225c59d0full, 0x657f8d77a7487dd1ull, 0x554a815192ec78a9ull},
    {"Amp neg_att=0", 0x6ded6d6abfd4e605ull, 0x7648f80225c59d0full, 0x657f8d77a7487dd1ull, 0x554a815192ec78a9ull},
    {"Amp neg_att=1", 0x6ded6d6abfd4e605ull, 0x7648f80225c59d0full, 0x657f8d77a7487dd1ull, 0x554a815192ec78a9ull},
    {"Mix3", 0x6ded6d6abfd4e605ull, 0x53d70bc77dcb05cbull, 0xed8d591bab97e4d3ull, 0xd6d3e593bd0844f8ull},
    {"Mux9", 0x6ded6d6abfd4e605ull, 0x8d98762843c7a305ull, 0x9e9d9d70c1a4518eull, 0x0b4387846c8a0ad2ull},
    {"Mux9 in_cnt=0", 0x6ded6d6abfd4e605ull, 0x9ed65917e3f7692eull, 0x10b7245c81690a22ull, 0x9ed65917e3f7692eull},
    {"Mux9 in_cnt=1", 0x6ded6d6abfd4e605ull, 0x5163e31d542df262ull, 0xd2062ab4c3cefc7bull, 0x0415e7b6114aec86ull},
    {"Mux9 in_cnt=2", 0x6ded6d6abfd4e605ull, 0x34acaab19275d002ull, 0x3b212fe2e9744ec3ull, 0x357ea21ff8a73201ull},
    {"Mux9 in_cnt=3", 0x6ded6d6abfd4e605ull, 0x8d98762843c7a305ull, 0x9e9d9d70c1a4518eull, 0x0b4387846c8a0ad2ull},
    {"Mux9 in_cnt=4", 0x6ded6d6abfd4e605ull, 0xdeacfea9b7060fa5ull, 0xf2f59310d5c1122bull, 0xaffd4ca33816d2b1ull},
    {"Mux9 in_cnt=5", 0x6ded6d6abfd4e605ull, 0xc0e622e37dba0bd2ull, 0x416a17e8b855f2e1ull, 0xf2e57c1aeffea888ull},
    {"Mux9 in_cnt=6", 0x6ded6d6abfd4e605ull, 0xc0e622e37dba0bd2ull, 0xc1b058800c28ad16ull, 0xbeb28a4574c0f525ull},
    {"Mux9 in_cnt=7", 0x6ded6d6abfd4e605ull, 0x2ee102c1c47ada73ull, 0x826c53be863b3b14ull, 0xdb3fad3688426363ull},
    {"Mux9 in_cnt=8", 0x6ded6d6abfd4e605ull, 0x2812ab1499abfa1aull, 0x12bd137c812cdd36ull, 0x6b678c00577974f3ull},
    {"SMap", 0x6e39ddd4484a2c15ull, 0x468266a824763613ull, 0xe2fa9f31f0cf68f4ull, 0x36760303cb6ee677ull},
    {"SMap clip=0", 0x6e39ddd4484a2c15ull, 0x468266a824763613ull, 0xe2fa9f31f0cf68f4ull, 0x36760303cb6ee677ull},
    {"SMap clip=1", 0x6e39ddd4484a2c15ull, 0xf2d48d6cb906032bull, 0x5772200aada6da7dull, 0xbc25d94b70e0656dull},
    {"SMap mode=0", 0x6e39ddd4484a2c15ull, 0x468266a824763613ull, 0xe2fa9f31f0cf68f4ull, 0x36760303cb6ee677ull},
    {"SMap mode=1", 0x510b0fabc9a57645ull, 0x0095612f0643d3f2ull, 0xbed51c5f7bb35f4aull, 0x67482de8b6595db8ull},
    {"SMap mode=2", 0x7b999b221142e095ull, 0x1d7b97548cbe7484ull, 0x8ffc4378dd9ad8d5ull, 0x08cb8c8eb127366bull},
    {"SMap mode=3", 0x510b0fabc9a57645ull, 0xdb2a7134b321bf16ull, 0xfcf80bdd59cea643ull, 0x79434643ec31001dull},
    {"Map", 0x510b0fabc9a57645ull, 0xf6a83793bc545ea3ull, 0x57d5a39a4b67a3e5ull, 0xc44cfb115bcc767full},
    {"Map clip=0", 0x510b0fabc9a57645ull, 0xf6a83793bc545ea3ull, 0x57d5a39a4b67a3e5ull, 0xc44cfb115bcc767full},
    {"Map clip=1", 0x510b0fabc9a57645ull, 0xbe1152febbce28a3ull, 0x280aa6faa81d8c2cull, 0x5a2d46c766c9ab96ull},
    {"Quant", 0xeec245e3e0594498ull, 0xe91efaed231a7457ull, 0x11e869d24031a0beull, 0xad443554cefe4832ull},
    {"CQnt", 0x05a03342bd8b8a90ull, 0xc4b8438bd2d18b59ull, 0x8e2c4d576e57a136ull, 0x74f1ee6f3f835706ull},
    {"CQnt omin=0", 0x05a03342bd8b8a90ull, 0xc4b8438bd2d18b59ull, 0x8e2c4d576e57a136ull, 0x74f1ee6f3f835706ull},
    {"CQnt omin=1", 0x27ef3aae578f0550ull, 0x9e1a4db76074994cull, 0xe85ae4fdaacd18daull, 0x05c16fec36d0fa73ull},
    {"CQnt omin=2", 0xa96e8d9c9546f4ecull, 0x51e8da81229e663bull, 0x387695d33e71344full, 0xfc5d7ea9c332fa3aull},
    {"CQnt omin=3", 0x3a07cbf7f62feb98ull, 0x715109514d6ab55cull, 0x59c63fd3e284cd96ull, 0xff3b93de987004ebull},
    {"CQnt omin=4", 0xb00f3a3efb0298d0ull, 0x909f35ca8fa2331dull, 0x9779b500d3603cb1ull, 0xb351298f5e20b51dull},
    {"CQnt omax=0", 0x05a03342bd8b8a90ull, 0xc4b8438bd2d18b59ull, 0x8e2c4d576e57a136ull, 0x74f1ee6f3f835706ull},
    {"CQnt omax=1", 0x05a03342bd8b8a90ull, 0xc161a7bd12a67b4cull, 0x30ea4d85cc8f4105ull, 0x5c4b2ab59fbf3cefull},
    {"CQnt omax=2", 0x05a03342bd8b8a90ull, 0xe0858f6e8988cfe4ull, 0x41478e382d665d68ull, 0x621fe22be1cc5e55ull},
    {"CQnt omax=3", 0x05a03342bd8b8a90ull, 0x5b70cb6816cf30e1ull, 0x5e79738059de7423ull, 0x171383cb7c25ff1bull},
    {"CQnt omax=4", 0x05a03342bd8b8a90ull, 0xc16b4c6ced894963ull, 0x172282f0fa6ddeadull, 0xb783ca647cdfe7feull},
    {"TSeq", 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull},
    {"TSeq cmode=0", 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull},
    {"TSeq cmode=1", 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull},
    {"TSeq cmode=2", 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull, 0x409ba42ab4bf9e65ull},
    {"Code", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"Sampl", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Sampl pmode=0", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Sampl pmode=1", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Sampl dclick=0", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Sampl dclick=1", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Sampl dir=0", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Sampl dir=1", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Sin", 0xc9715e7600d20966ull, 0x7e0a2a847c7b8cd1ull, 0xaea367e4c7e71debull, 0x1cad586c6284f496ull},
    {"BOsc", 0xc9715e7600d20966ull, 0x7e0a2a847c7b8cd1ull, 0xaea367e4c7e71debull, 0x1cad586c6284f496ull},
    {"BOsc wtype=0", 0xc9715e7600d20966ull, 0x7e0a2a847c7b8cd1ull, 0xaea367e4c7e71debull, 0x1cad586c6284f496ull},
    {"BOsc wtype=1", 0x3cae76ec1045e8b9ull, 0x4c6f38f09230362bull, 0x10dd18eacb90524bull, 0xa6dc68348bf911bdull},
    {"BOsc wtype=2", 0x6bc33b2566d7fd2cull, 0x1329cf0d4113208full, 0x892bd31a315fe87cull, 0x0ea0bb6146f68435ull},
    {"BOsc wtype=3", 0x6a299b2523a9df60ull, 0x68e3fc807351d5eeull, 0x51932efcec93fe25ull, 0x9fcd39838c703407ull},
    {"VOsc", 0xef42920b98fc84f7ull, 0x5468fd358f63dd1bull, 0x20573e7a1ec4c553ull, 0x738918cb0e31ce44ull},
    {"VOsc dist=0", 0xef42920b98fc84f7ull, 0x5468fd358f63dd1bull, 0x20573e7a1ec4c553ull, 0x738918cb0e31ce44ull},
    {"VOsc dist=1", 0x70f2a556a2a242d7ull, 0x556a0bfc16fb8f97ull, 0xa5248f86ceea85b8ull, 0xd85e2c0d33d88c2cull},
    {"VOsc dist=2", 0x64e4f93f3439225dull, 0xb4351e6fd8ba3e64ull, 0x5cfbe3aca41a2a90ull, 0x38189bf621156976ull},
    {"VOsc dist=3", 0xef42920b98fc84f7ull, 0x063f04868f024c45ull, 0xf4059fd31cee2adcull, 0x4a3b89a3b5a8c7d9ull},
    {"VOsc ovrsmpl=0", 0x84d784972a303c95ull, 0x919bd8c5b3bd50a7ull, 0x29256f0854ae19eaull, 0xa4d97c9b73ab988eull},
    {"VOsc ovrsmpl=1", 0xef42920b98fc84f7ull, 0x5468fd358f63dd1bull, 0x20573e7a1ec4c553ull, 0x738918cb0e31ce44ull},
    {"BowStri", 0xd51e142f38f76904ull, 0x50421b3f6698871bull, 0xa30fb03704490c43ull, 0x5eec81d0df1c1bcdull},
    {"MidiP", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=0", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=1", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=2", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=3", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=4", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=5", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=6", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=7", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=8", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=9", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=10", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=11", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=12", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=13", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=14", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP chan=15", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP gmode=0", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP gmode=1", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiP gmode=2", 0xfe1057e9c6d8b025ull, 0xf2db743b473c20f8ull, 0x6ae1fe63641876fdull, 0x6ae1fe63641876fdull},
    {"MidiCC", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=0", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=1", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=2", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=3", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=4", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=5", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=6", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=7", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=8", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=9", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=10", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=11", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=12", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=13", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=14", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC chan=15", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=0", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=1", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=2", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=3", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=4", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=5", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=6", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=7", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=8", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=9", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=10", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=11", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=12", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=13", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=14", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc1=15", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=0", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=1", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=2", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=3", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=4", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=5", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=6", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=7", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=8", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=9", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=10", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=11", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=12", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=13", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=14", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc2=15", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=0", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=1", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=2", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=3", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=4", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=5", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=6", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=7", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=8", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=9", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=10", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=11", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=12", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=13", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=14", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"MidiCC cc3=15", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"ExtA", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"ExtB", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"ExtC", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"ExtD", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"ExtE", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"ExtF", 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull, 0x61d45e315f3ddc45ull},
    {"Out", 0x14a5abc815c118e5ull, 0xffce8d04a7bd5016ull, 0x2a7aafdd419f4ba9ull, 0xa27085c764f89984ull},
    {"Out mono=0", 0x14a5abc815c118e5ull, 0xffce8d04a7bd5016ull, 0x2a7aafdd419f4ba9ull, 0xa27085c764f89984ull},
    {"Out mono=1", 0x14a5abc815c118e5ull, 0xec44eaee0736b921ull, 0x3102523c974a069cull, 0xed1bf4969f02768cull},
    {"FbWr", 0x14a5abc815c118e5ull, 0x11ec2d9441b05655ull, 0x45180b500d94af6cull, 0x45180b500d94af6cull},
    {"FbRd", 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull, 0x6ded6d6abfd4e605ull},
    {"Scope", 0x14a5abc815c118e5ull, 0x3adae58ef4f1dc3eull, 0x4190524bb151843cull, 0x0f03a3d94f30124eull},
    {"Scope tsrc=0", 0x14a5abc815c118e5ull, 0x3adae58ef4f1dc3eull, 0x4190524bb151843cull, 0x0f03a3d94f30124eull},
    {"Scope tsrc=1", 0x14a5abc815c118e5ull, 0x3adae58ef4f1dc3eull, 0x4190524bb151843cull, 0x0f03a3d94f30124eull},
    {"Scope tsrc=2", 0x14a5abc815c118e5ull, 0x3adae58ef4f1dc3eull, 0x4190524bb151843cull, 0x0f03a3d94f30124eull},
    {"Ad", 0x120ea083bba3a725ull, 0xfde9bf5859a208c3ull, 0x91e8b4f9606f6de2ull, 0xcdf7b4bd144aea73ull},
    {"Ad mult=0", 0x120ea083bba3a725ull, 0xfde9bf5859a208c3ull, 0x91e8b4f9606f6de2ull, 0xcdf7b4bd144aea73ull},
    {"Ad mult=1", 0x120ea083bba3a725ull, 0xda3beac7f8e46f37ull, 0xe79255cb3c4bdd37ull, 0x8fed083c00241a3eull},
    {"Ad mult=2", 0x120ea083bba3a725ull, 0x33471c0fe799801dull, 0xfa5ef13484232febull, 0xf5a8c3fb88b0c5b1ull},
    {"TsLFO", 0x02d6a4e02a722457ull, 0xe2f5cc29077d82a5ull, 0xe3faad962d62b940ull, 0xfe2fcae8385662c9ull},
    {"RndWk", 0x6ded6d6abfd4e605ull, 0xa3257a59fd8e6466ull, 0x87a78aef315e50b0ull, 0xdf0a928c6090c037ull},
    {"Delay", 0x6ded6d6abfd4e605ull, 0x5b1fcd89d0b5a0ebull, 0x90b68d64a16591b3ull, 0x5c269a59229f843dull},
    {"Delay mode=0", 0x6ded6d6abfd4e605ull, 0x5b1fcd89d0b5a0ebull, 0x90b68d64a16591b3ull, 0x5c269a59229f843dull},
    {"Delay mode=1", 0x6ded6d6abfd4e605ull, 0x31980402e0fa034aull, 0x26af9e53eef7c420ull, 0x5186af67281a0e07ull},
    {"AllP", 0x6ded6d6abfd4e605ull, 0x9d7b2cbf7ee94e95ull, 0xe1e1299ff09b1462ull, 0x565327f6311eddecull},
    {"Comb", 0x6ded6d6abfd4e605ull, 0xa1649b75a8ff9254ull, 0x35ec2413ca6258e4ull, 0xc52a99b7f9658b53ull},
    {"Comb mode=0", 0x6ded6d6abfd4e605ull, 0xa1649b75a8ff9254ull, 0x35ec2413ca6258e4ull, 0xc52a99b7f9658b53ull},
    {"Comb mode=1", 0x6ded6d6abfd4e605ull, 0x1e0e2dd96502807full, 0x17939a7178268e6aull, 0x87df13ab819e89deull},
    {"Noise", 0x24468c8933f41a87ull, 0x0a36af219dd84a3full, 0x892d2435124017b9ull, 0x09433593f62a2934ull},
    {"Noise mode=0", 0x24468c8933f41a87ull, 0x0a36af219dd84a3full, 0x892d2435124017b9ull, 0x09433593f62a2934ull},
    {"Noise mode=1", 0x45da038e8f0bfe58ull, 0x1752c44d2da35d47ull, 0x016dc1ce1b6eade0ull, 0xbd3196dbf7384da3ull},
    {"RiduRE", 0x8c20b698a047bbb2ull, 0xdd8e376b510bed3cull, 0x02648706392b6bf1ull, 0x2986bf6d23513866ull},
    {"SFilter", 0x6ded6d6abfd4e605ull, 0x4ceadc050ea2653eull, 0xf9755ad2557d4e50ull, 0x89b3a3171a8c97b6ull},
    {"SFilter ftype=0", 0x6ded6d6abfd4e605ull, 0xc95a2ba6da116f38ull, 0x7e14eb4db5c08a7full, 0xfeb2fd43ea740846ull},
    {"SFilter ftype=1", 0x6ded6d6abfd4e605ull, 0xfbed5c19b9f836e1ull, 0x81fa5abd8e7fc7eeull, 0x4aa863b50ca175a2ull},
    {"SFilter ftype=2", 0x6ded6d6abfd4e605ull, 0x487e94dcb62c7448ull, 0xa2c02f163c3f3b16ull, 0x609f024f867852b8ull},
    {"SFilter ftype=3", 0x6ded6d6abfd4e605ull, 0x4b5b8d1867218a4dull, 0x030bb70668745fddull, 0x7a8c362974be1701ull},
    {"SFilter ftype=4", 0x6ded6d6abfd4e605ull, 0x2e84373d515573a0ull, 0xcd4203112bca2ea3ull, 0x5de7d39f6ccec883ull},
    {"SFilter ftype=5", 0x6ded6d6abfd4e605ull, 0xfbc16a69e17b39bdull, 0x3310dcb66d4c8fc7ull, 0x802fbbd95e491726ull},
    {"SFilter ftype=6", 0x6ded6d6abfd4e605ull, 0xa2ac808b583b91e9ull, 0x2a4bf03dd3b86e1cull, 0x10718bf9b99f85d6ull},
    {"SFilter ftype=7", 0x6ded6d6abfd4e605ull, 0x2d9e83263f0d1cfeull, 0x373042de0e9c3e49ull, 0x13865d280b2ae880ull},
    {"SFilter ftype=8", 0x6ded6d6abfd4e605ull, 0x4ceadc050ea2653eull, 0xf9755ad2557d4e50ull, 0x89b3a3171a8c97b6ull},
    {"SFilter ftype=9", 0x6ded6d6abfd4e605ull, 0xe5c45d1b985c9fd3ull, 0xbd3e0f609ee3539full, 0x3bf399c2f964be21ull},
    {"SFilter ftype=10", 0x6ded6d6abfd4e605ull, 0x6453d805a308f23cull, 0x67ed2ea8e13c5fb5ull, 0xac15ec5f441544c7ull},
    {"SFilter ftype=11", 0x6ded6d6abfd4e605ull, 0xa6a8de8b537abb20ull, 0xe85c0ed43a9677faull, 0xf6faa7786f1bb021ull},
    {"SFilter ftype=12", 0x6ded6d6abfd4e605ull, 0xeede7d623bc17be9ull, 0xa9a346f6af52fae9ull, 0xe4e69d23a9dda921ull},
    {"SFilter ftype=13", 0x6ded6d6abfd4e605ull, 0x92a5953e5929223aull, 0x31e3e86f60d81671ull, 0xa9eebcbcd3e79994ull},
    {"BiqFilt", 0x6ded6d6abfd4e605ull, 0x159f7b204aa662ffull, 0x29fe16e93e1c3f39ull, 0x69409946770204bdull},
    {"BiqFilt ftype=0", 0x6ded6d6abfd4e605ull, 0x159f7b204aa662ffull, 0x29fe16e93e1c3f39ull, 0x69409946770204bdull},
    {"BiqFilt ftype=1", 0x6ded6d6abfd4e605ull, 0x1a0793f3af87291bull, 0xb35f7b4af9cf6c31ull, 0x81bfe070e3f61c5aull},
    {"BiqFilt order=0", 0x6ded6d6abfd4e605ull, 0x159f7b204aa662ffull, 0x29fe16e93e1c3f39ull, 0x69409946770204bdull},
    {"BiqFilt order=1", 0x6ded6d6abfd4e605ull, 0x7fbc175bcee3d919ull, 0x07741604699be8e2ull, 0x4271d449bb897754ull},
    {"BiqFilt order=2", 0x6ded6d6abfd4e605ull, 0x9f71395a7495cb81ull, 0x03e28c3c22903425ull, 0xd40f563f548e9608ull},
    {"BiqFilt order=3", 0x6ded6d6abfd4e605ull, 0x77add539d5771489ull, 0x11076bac843e848cull, 0x7c5268744a7c1120ull},
    {"PVerb", 0x120ea083bba3a725ull, 0xcad666b98ec9391aull, 0x1035b241b35c5c9bull, 0x02f2a4006a8e2ecdull},
    {"Test", 0xa8b06d3cf92633a5ull, 0x0b42fa6503947ca5ull, 0x0b42fa6503947ca5ull, 0x0b42fa6503947ca5ull},
};
// clang-format on

struct Case {
    // Both the lookup key into kPins and the text shown on failure. Renaming a node label or a
    // setting changes it, and the case then no longer finds its row.
    std::string name;
    NodeId id;
    // An index into the settings of the node type, or the number of settings when the case leaves
    // them all alone.
    size_t setting;
    // The value given to that setting. It has no effect in a defaults case, where 0 is only a
    // filler.
    int64_t value;
};

// Every type with its defaults, then each mode setting at each of its values (at most 16).
std::vector<Case> cases() {
    std::vector<Case> r;
    // Starts at 1, so the type numbered 0 is neither rendered nor expected in the table. A type
    // added to the enum is picked up here by itself and fails the test until its rows are
    // recorded.
    for (size_t t = 1; t < zelv::NODE_TYPE_COUNT; ++t) {
        const NodeId id(static_cast<NodeType>(t));
        const zelv::NodeTypeDef& def = zelv::node_type_def(id.type());
        // An owned string, because the names below are built by appending to it.
        const std::string label(id.label());
        // The index one past the last setting tells render_hash to set nothing. For a type with
        // two settings that is 2; for a type without settings it is 0, which is also past the end.
        r.push_back({label, id, def.settings.size(), 0});
        for (size_t s = 0; s < def.settings.size(); ++s) {
            const zelv::SettingDef& sd = def.settings[s];
            // Settings with any other kind of control get no cases of their own; they are rendered
            // at their defaults only.
            if (sd.ui != zelv::AtomUi::Mode) continue;
            // max is included, and the second condition caps the count at 16. A setting from 0 to
            // 2 gives three cases, while one from 0 to 127 would give only the values 0 to 15.
            // Values beyond the cap are not pinned.
            for (int64_t v = sd.min; v <= sd.max && v < sd.min + 16; ++v) {
                // The default value of a setting is not left out, so it repeats the defaults case
                // under another name. In the table, "Mux9" and "Mux9 in_cnt=3" carry the same four
                // hashes for that reason. When just one of two such rows fails, the setting's
                // default has probably moved.
                r.push_back(
                    {label + " " + std::string(sd.name) + "=" + std::to_string(v), id, s, v});
            }
        }
    }
    return r;
}

// Renders every case in the four input modes and either prints the rows or compares them with
// kPins. Comparison works in both directions: a case without a row stops the test, and a row
// without a case shows up in the count at the end.
TEST(NodeOutputPins, EveryNodeTypeRendersWhatItRenderedBefore) {
    // Only the presence of the variable counts. Any value switches to printing, even 0 or an empty
    // one; to compare, it has to be unset.
    const bool print = std::getenv("ZV_PIN_PRINT") != nullptr;
    const std::vector<Case> all = cases();
    // Counts the cases that were compared, for the check against the table size after the loop.
    size_t checked = 0;
    for (const Case& c : all) {
        // Four separate renders, each from a new node. The index fixes the meaning: 0 defaults, 1
        // stepped, 2 moving, 3 signal, the same order as in Pin and in the printed row.
        const uint64_t h[4] = {render_hash(c.id, c.setting, c.value, Inputs::Defaults),
                               render_hash(c.id, c.setting, c.value, Inputs::Stepped),
                               render_hash(c.id, c.setting, c.value, Inputs::Moving),
                               render_hash(c.id, c.setting, c.value, Inputs::Signal)};
        if (print) {
            // Prints a row in the exact form of the kPins initializer, so the output can be pasted
            // in as it is. The width of 016 keeps leading zeros, as in 0x0095612f0643d3f2, and the
            // casts are needed because uint64_t is not unsigned long long on every platform, which
            // %llx requires.
            std::printf("{\"%s\", 0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull},\n",
                        c.name.c_str(), static_cast<unsigned long long>(h[0]),
                        static_cast<unsigned long long>(h[1]),
                        static_cast<unsigned long long>(h[2]),
                        static_cast<unsigned long long>(h[3]));
            // Skips the lookup and all comparisons, so a printing run says nothing about whether
            // the hashes still match. It also lets new cases without a row be printed instead of
            // stopping the test.
            continue;
        }
        // Stays null when no row carries the name, which the assertion below turns into a failure.
        const Pin* pin = nullptr;
        for (const Pin& p : kPins) {
            // Compares the text, not the pointers, since c.name is a std::string. The scan does
            // not stop at a match, so if a name stood in the table twice the later row would be
            // used.
            if (c.name == p.name) pin = &p;
        }
        // This has to be an ASSERT: it leaves the test function, so the lines below never
        // dereference a null pin. It also means that the cases after the first missing one are not
        // compared in that run.
        ASSERT_NE(pin, nullptr) << c.name << " has no recorded output";
        // These four are EXPECTs, so one run reports every mode and every case that differs. Which
        // of them fail narrows the search: if the stepped hash differs and the moving one holds,
        // the change lies in how the node treats inputs that are constant over a block.
        EXPECT_EQ(h[0], pin->defaults) << c.name << ", inputs at their defaults";
        EXPECT_EQ(h[1], pin->stepped) << c.name << ", inputs stepped per block";
        EXPECT_EQ(h[2], pin->moving) << c.name << ", inputs moving";
        EXPECT_EQ(h[3], pin->signal) << c.name << ", a moving signal, the other inputs stepped";
        // Reached once for each case that has a row, also when its hashes differ, so the count is
        // about coverage and not about success.
        ++checked;
    }
    // In a printing run nothing was compared and checked is still 0, so the count would fail for
    // no reason.
    if (!print) {
        // The loop above goes from cases to rows and cannot notice a row that no case asks for.
        // The count does: if a setting loses one of its values, its row stays behind and checked
        // ends up one below the table size. A row entered twice is caught in the same way.
        EXPECT_EQ(checked, std::size(kPins)) << "a recorded case is no longer rendered";
    }
}

}  // namespace
