/*
 * Checks a built plug-in module from the host's side: its identity, ports, parameters and raw ABI
 * answers. The fixture supplies the opened module, and each TEST_P body runs once for CLAP and
 * once for VST3, with GetParam() choosing the expectations where the formats differ. Identity is
 * read from the module itself, while the port and parameter tests first create an instance from
 * it. The interface test goes below those wrappers to the factories and their reference counts.
 * The last test stands outside the fixture and opens paths itself, most of which must be refused.
 */
#include "plugin/host/module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "plugin/framework/param.h"
#include "plugin/host/clap_hosted.h"
#include "plugin/host/vst3_hosted.h"
#include "tools/zelvora-host/testing/test_support.h"

namespace zelvora::host {
namespace {

using testing::InTempDirWithModule;

// Adds nothing to its base; the separate name is what the instantiation below binds the two
// formats to.
class ZelvoraModule : public InTempDirWithModule {};

TEST_P(ZelvoraModule, ReportsZelvorasIdentity) {
    const Identity& id = module->identity();
    // The message operand is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(module->problems().empty()) << module->problems().front();
    EXPECT_EQ(id.name, "Zelvora");
    EXPECT_EQ(id.vendor, "Ferrowind");
    EXPECT_EQ(id.version, "0.0.1");
    EXPECT_EQ(id.class_count, 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(id.url.rfind("https://", 0), 0u) << id.url;
    if (GetParam() == Format::Clap) {
        EXPECT_EQ(id.id, "com.ferrowind.zelvora");
        EXPECT_EQ(id.description, "A modular synthesizer plugin with hexagonal nodes");
        EXPECT_EQ(id.features, (std::vector<std::string>{"instrument", "audio-effect", "stereo",
                                                         "mono", "utility"}));
        EXPECT_EQ(id.manual_url, id.url);
        EXPECT_EQ(id.support_url, id.url);
        EXPECT_EQ(id.clap_version[0], 1u);
        EXPECT_EQ(id.clap_version[1], 0u);
        EXPECT_EQ(id.clap_version[2], 3u);
    } else {
        EXPECT_EQ(id.id, "ZvOrGuiZvTKAaAAa");
        EXPECT_EQ(id.category, "Audio Module Class");
        EXPECT_EQ(id.subcategories, "Fx|Instrument");
        EXPECT_EQ(id.class_flags, 2u);
        EXPECT_EQ(id.cardinality, 0x7FFFFFFF);
        EXPECT_EQ(id.sdk_version, "VST 3.6.14");
        EXPECT_EQ(id.factory_flags, 0x10);
        EXPECT_NE(id.email.find('@'), std::string::npos) << id.email;
    }
}

TEST_P(ZelvoraModule, ReportsItsPortsAndLayouts) {
    auto plugin = module->create();
    // Dereferencing an expected that holds an error is undefined, so this must be an ASSERT, which
    // leaves the test, and not an EXPECT.
    ASSERT_TRUE(plugin.has_value()) << plugin.error();
    const Ports p = (*plugin)->ports();
    ASSERT_EQ(p.audio_inputs.size(), 1u);
    ASSERT_EQ(p.audio_outputs.size(), 1u);
    ASSERT_EQ(p.note_inputs.size(), 1u);
    EXPECT_TRUE(p.note_outputs.empty());
    EXPECT_EQ(p.audio_inputs[0].name, "Input");
    EXPECT_EQ(p.audio_outputs[0].name, "Output");
    EXPECT_EQ(p.audio_inputs[0].channels, 2u);
    EXPECT_EQ(p.audio_outputs[0].channels, 2u);
    EXPECT_TRUE(p.audio_inputs[0].main && p.audio_outputs[0].main);
    EXPECT_EQ(p.note_inputs[0].name, "Note Input");
    EXPECT_EQ(p.latency, 0u);
    EXPECT_EQ(p.tail, 0u);
    if (GetParam() == Format::Clap) {
        EXPECT_EQ(p.audio_inputs[0].type, "stereo");
        EXPECT_EQ(p.audio_outputs[0].type, "stereo");
        // The dialects form a bit mask, so both must be set and no others; the preferred one is a
        // single bit of it.
        EXPECT_EQ(p.note_dialects, plug::clap::kNoteDialectClap | plug::clap::kNoteDialectMidi);
        EXPECT_EQ(p.preferred_dialect, plug::clap::kNoteDialectClap);
        ASSERT_EQ(p.layouts.size(), 2u);
        EXPECT_EQ(p.layouts[0].name, "Stereo out");
        EXPECT_EQ(p.layouts[0].input_ports, 0u);
        EXPECT_EQ(p.layouts[0].output_channels, 2u);
        EXPECT_EQ(p.layouts[1].name, "Stereo in/out");
        EXPECT_EQ(p.layouts[1].input_ports, 1u);
        EXPECT_EQ(p.layouts[1].input_channels, 2u);
        EXPECT_EQ(p.layouts[1].output_channels, 2u);
    } else {
        EXPECT_EQ(p.note_inputs[0].channels, 16u);
    }
    // Both layouts activate: with the stereo input and without one.
    ASSERT_TRUE((*plugin)->activate(44100.0, 512, false).has_value());
    // The instance is deactivated before the second activation because the input layout is chosen
    // by activate's last argument and holds until then.
    EXPECT_TRUE((*plugin)->process(512, {}));
    (*plugin)->deactivate();
    ASSERT_TRUE((*plugin)->activate(44100.0, 512, true).has_value());
    EXPECT_TRUE((*plugin)->process(512, {}));
}

// Splits the instance's list into shown and hidden parameters and then checks the shown ones by
// position, so their order is part of what is tested.
TEST_P(ZelvoraModule, HasTheEighteenHostParameters) {
    auto plugin = module->create();
    ASSERT_TRUE(plugin.has_value()) << plugin.error();
    const char* ids[] = {"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3",
                         "d1", "d2", "d3", "e1", "e2", "e3", "f1", "f2", "f3"};
    std::vector<ParamDesc> shown;
    size_t hidden = 0;
    for (const ParamDesc& d : (*plugin)->params()) {
        if (d.hidden)
            ++hidden;
        else
            shown.push_back(d);
    }
    ASSERT_EQ(shown.size(), 18u);
    // VST3 passes MIDI controllers as parameter changes, so that build carries 16 * 130 = 2080
    // hidden parameters, 130 for each of 16 channels. CLAP takes MIDI as events and needs none.
    EXPECT_EQ(hidden, GetParam() == Format::Vst3 ? 16u * 130u : 0u);
    for (size_t k = 0; k < 18; ++k) {
        std::string name = ids[k];
        // Upper-cases the first letter only: "a1" gives 'a' - 'a' + 'A', so the shown name is
        // "A1".
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        EXPECT_EQ(shown[k].name, name);
        // The numeric id is the hash of the lower-case id, not of the shown name.
        EXPECT_EQ(shown[k].id, plug::param_hash(ids[k])) << ids[k];
        EXPECT_EQ(shown[k].min, 0.0);
        EXPECT_EQ(shown[k].max, 1.0);
        EXPECT_EQ(shown[k].default_value, 0.0);
        EXPECT_TRUE(shown[k].automatable);
        // Nothing has set a value yet, so the instance must report the default checked above.
        EXPECT_EQ((*plugin)->param_value(shown[k].id), 0.0);
    }
}

TEST_P(ZelvoraModule, AnswersInterfaceQueriesAsTheAbiSays) {
    if (GetParam() == Format::Clap) {
        const plug::clap::PluginEntry* e = module->clap_entry();
        const void* f = e->get_factory("clap.plugin-factory");
        EXPECT_EQ(f, module->clap_factory());
        // Asking again gives the same pointer, unlike the VST3 entry point below.
        EXPECT_EQ(e->get_factory("clap.plugin-factory"), f);
        // Near misses, both longer and shorter than the real id, show that the whole string is
        // compared and not a prefix.
        for (const char* other : {"clap.plugin-factory2", "clap.plugin-factory.x", "clap.plugin",
                                  "", "clap.preset-discovery-factory/2"})
            EXPECT_EQ(e->get_factory(other), nullptr) << other;
        EXPECT_EQ(e->get_factory(nullptr), nullptr);
        const auto* factory = module->clap_factory();
        ClapHost host;
        // A leading part of the real plug-in id must not create an instance.
        EXPECT_EQ(factory->create_plugin(factory, host.get(), "com.ferrowind"), nullptr);
        // With one plug-in the only valid index is 0, so 1 is the first one past the end.
        EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
        // Created through ClapHosted and not module->create(), because the checks below need the
        // raw plugin pointer.
        auto plugin = ClapHosted::create(factory, "com.ferrowind.zelvora");
        ASSERT_TRUE(plugin.has_value());
        const plug::clap::Plugin* p = (*plugin)->plugin();
        for (const char* ext : {"clap.audio-ports", "clap.audio-ports-config", "clap.note-ports",
                                "clap.params", "clap.state", "clap.latency", "clap.tail"})
            EXPECT_NE(p->get_extension(p, ext), nullptr) << ext;
        // The editor, embedded in an X11 window only.
        const auto* gui =
            static_cast<const plug::clap::PluginGui*>(p->get_extension(p, "clap.gui"));
        ASSERT_NE(gui, nullptr);
        EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
        // The last argument asks for a floating window, which is refused even for the supported
        // API.
        EXPECT_FALSE(gui->is_api_supported(p, "x11", true));
        EXPECT_FALSE(gui->is_api_supported(p, "wayland", false));
    } else {
        namespace vst3 = plug::vst3;
        vst3::IPluginFactory* f = module->vst3_factory();
        EXPECT_EQ(f->countClasses(), 1);
        vst3::PClassInfo info{};
        EXPECT_EQ(f->getClassInfo(1, &info), vst3::kInvalidArgument);
        // Starts as a non-null dummy, so the null check below proves that the failed call cleared
        // it.
        void* obj = reinterpret_cast<void*>(1);
        // Differs from the real class id in its last character only; the 17th element holds the
        // terminator.
        const char other[17] = "ZvOrGuiZvTKAaAAb";
        EXPECT_EQ(f->createInstance(other, vst3::IComponent::iid.data(), &obj), vst3::kNoInterface);
        EXPECT_EQ(obj, nullptr);
        // A null class id counts as a bad argument, whereas an unknown one gives kNoInterface.
        EXPECT_EQ(f->createInstance(nullptr, vst3::IComponent::iid.data(), &obj),
                  vst3::kInvalidArgument);
        void* f3 = nullptr;
        ASSERT_EQ(f->queryInterface(vst3::IPluginFactory3::iid.data(), &f3), vst3::kResultOk);
        EXPECT_EQ(static_cast<vst3::IPluginFactory3*>(f3)->setHostContext(nullptr),
                  vst3::kResultOk);
        // Gives back the reference that queryInterface added.
        static_cast<vst3::IPluginFactory3*>(f3)->release();

        // A new factory per call; the entry points answer true.
        auto get =
            reinterpret_cast<vst3::GetPluginFactoryFn>(dlsym(module->handle(), "GetPluginFactory"));
        ASSERT_NE(get, nullptr);
        vst3::IPluginFactory* second = get();
        EXPECT_NE(second, f);
        // A count of 0 shows that the caller held the sole reference to the second factory, so
        // releasing it leaves the module's own factory alone.
        EXPECT_EQ(second->release(), 0u);

        auto plugin = module->create();
        ASSERT_TRUE(plugin.has_value());
        // The cast holds because this branch runs only for the VST3 module.
        auto* v = static_cast<Vst3Hosted*>(plugin->get());
        vst3::IPlugView* view = v->controller()->createView("editor");
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultTrue);
        // createView hands its reference to the caller, so the view is released here, before the
        // instance goes.
        view->release();
        EXPECT_EQ(v->controller()->createView("other"), nullptr);
        EXPECT_NE(v->midi_mapping(), nullptr);
        vst3::SpeakerArrangement mono = vst3::kArrMono, stereo = vst3::kArrStereo;
        // Stereo in with mono out is refused; no input with stereo out is accepted, which is how
        // the plug-in runs as an instrument.
        EXPECT_EQ(v->processor()->setBusArrangements(&stereo, 1, &mono, 1), vst3::kResultFalse);
        EXPECT_EQ(v->processor()->setBusArrangements(nullptr, 0, &stereo, 1), vst3::kResultTrue);
    }
}

// format_name turns the format into the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraModule, ::testing::Values(Format::Clap, Format::Vst3),
                         testing::format_name);

// Each case pairs a path with a fragment of the expected error, so the rest of the wording may
// change freely. The suffix decides the first two: both paths are missing, yet one fails in dlopen
// and the other for not being a directory.
TEST(ModuleOpen, RefusesWhatIsNoModule) {
    struct Case {
        std::string path;
        const char* what;
    } cases[] = {
        {"/nonexistent/Zelvora.clap", "dlopen failed"},
        {"/nonexistent/Zelvora.vst3", "must be a directory"},
        {"/tmp", "neither"},
        {std::string(ZELVORA_VST3_BUNDLE) + "/Contents", "neither"},
    };
    for (const Case& c : cases) {
        auto m = Module::open(c.path);
        // Must stop here on success, since error() may be read only when there is no value.
        ASSERT_FALSE(m.has_value()) << c.path;
        EXPECT_NE(m.error().find(c.what), std::string::npos) << m.error();
    }
    // The library inside the bundle is not a CLAP module.
    auto wrong = Module::open(ZELVORA_CLAP_MODULE);
    ASSERT_TRUE(wrong.has_value());
    // dlsym returns null for a symbol it can't find, so the CLAP build exposes neither of these
    // VST3 entry points.
    EXPECT_EQ(dlsym((*wrong)->handle(), "GetPluginFactory"), nullptr);
    EXPECT_EQ(dlsym((*wrong)->handle(), "ModuleEntry"), nullptr);
}

}  // namespace
}  // namespace zelvora::host
