// Zelvora's identity texts. The class id is the 16 ASCII bytes of its text; hosts store these
// values in projects, so they never change.
#include "zelvora/plug/identity.h"

namespace zelvora::plug {

namespace {

constexpr const char* kClapFeatures[] = {"instrument", "audio-effect", "stereo",
                                         "mono",       "utility",      nullptr};

constexpr std::array<char, 16> class_id(const char (&text)[17]) {
    std::array<char, 16> id{};
    for (size_t k = 0; k < 16; ++k) id[k] = text[k];
    return id;
}

constexpr PluginInfo kZelvora = {
    .name = "Zelvora",
    .vendor = "Ferrowind",
    .version = "0.0.1",
    .url = "https://ferrowind.example/zelvora",
    .email = "zelvora@ferrowind.example",
    .description = "A modular synthesizer plugin with hexagonal nodes",
    .clap_id = "com.ferrowind.zelvora",
    .clap_features = kClapFeatures,
    .vst3_class_id = class_id("ZvOrGuiZvTKAaAAa"),
    .vst3_subcategories = "Fx|Instrument",
    .main_input_name = "Input",
    .main_output_name = "Output",
    .note_input_name = "Note Input",
    .layout_names = {"Stereo out", "Stereo in/out"},
};

}  // namespace

const PluginInfo& zelvora_info() { return kZelvora; }

}  // namespace zelvora::plug
