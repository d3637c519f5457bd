// zelvora-host: loads a .clap or .vst3 module as a host does and runs one scripted session.
//
//   zelvora-host MODULE [--rate HZ] [--no-input] [--wav OUT]
//   zelvora-host --editor MODULE [--rate HZ] [--seconds S] [--reopen N] [--hide-after H]
//                [-- ARGS...]
//
// Prints the module's identity, ports and parameters, then processes blocks of 1, 127, 128, 129,
// 300 and 4096 frames with note, controller and parameter events, saves the state and restores
// it into a fresh instance. --wav writes what was rendered as 32-bit float stereo. Exits with 1
// when anything failed.
//
// --editor instead opens the plug-in's editor in a window of the host's while an audio thread
// plays the instance, until the window is closed or S seconds have passed. --reopen opens and
// closes it N times over, printing the live heap and the resident memory after each closing.
// --hide-after hides the editor after H seconds, as a host does (CLAP gui hide and the host's
// window unmapped; VST3 only the window), for the rest of the time.
// What follows "--" is handed to the editor's scripts (through ZELVORA_EDITOR_ARGS, one argument
// per line; an argument holding a line break is refused).
#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin/host/module.h"
#include "tools/zelvora-host/editor_session.h"
#include "tools/zelvora-host/run.h"
#include "zelvdsp/wav_writer.h"

// Mesa keeps a few hundred bytes per GL context in its driver until the process ends; the
// sanitizer's leak check looks past them in an editor session (see run_editor_mode). Unused in
// builds without the sanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libGL.so\n";
}

// Mesa's software rasteriser threads synchronise with the drawing thread in ways the race checker
// cannot see into (the driver is not built with it): it reports the destruction of a frame's
// fence against the rasteriser's last use of it. Unused in builds without the checker.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }

namespace {

using namespace zelvora::host;

// The plug-in's editor reads its scripts' arguments from it.
constexpr const char* kEditorArgsVariable = "ZELVORA_EDITOR_ARGS";

int usage() {
    fmt::print(stderr,
               "usage: zelvora-host MODULE [--rate HZ] [--no-input] [--wav OUT]\n"
               "       zelvora-host --editor MODULE [--rate HZ] [--seconds S] [--reopen N] "
               "[--hide-after H] [-- ARGS...]\n");
    return 2;
}

std::string printable_id(const Identity& id) {
    if (id.format == Format::Clap) return id.id;
    std::string out;
    for (char c : id.id) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

void print_identity(const Module& m) {
    const Identity& id = m.identity();
    const bool clap = id.format == Format::Clap;
    fmt::print("format:      {}\n", clap ? "CLAP" : "VST3");
    fmt::print("library:     {}\n", m.library_path());
    fmt::print("name:        {}\n", id.name);
    fmt::print("vendor:      {}\n", id.vendor);
    fmt::print("version:     {}\n", id.version);
    fmt::print("id:          {}\n", printable_id(id));
    fmt::print("url:         {}\n", id.url);
    if (clap) {
        fmt::print("clap:        {}.{}.{}\n", id.clap_version[0], id.clap_version[1],
                   id.clap_version[2]);
        fmt::print("description: {}\n", id.description);
        fmt::print("features:    {}\n", fmt::join(id.features, ", "));
    } else {
        fmt::print("e-mail:      {}\n", id.email);
        fmt::print("category:    {} ({})\n", id.category, id.subcategories);
        fmt::print("sdk:         {}\n", id.sdk_version);
        fmt::print("class flags: {}  cardinality: {:#x}  factory flags: {:#x}\n", id.class_flags,
                   id.cardinality, id.factory_flags);
    }
}

void print_ports(const Ports& p) {
    for (const PortDesc& d : p.audio_inputs)
        fmt::print("audio in:    {} ({} channels{})\n", d.name, d.channels, d.main ? ", main" : "");
    for (const PortDesc& d : p.audio_outputs)
        fmt::print("audio out:   {} ({} channels{})\n", d.name, d.channels, d.main ? ", main" : "");
    for (const PortDesc& d : p.note_inputs) fmt::print("note in:     {}\n", d.name);
    for (const PortDesc& d : p.note_outputs) fmt::print("note out:    {}\n", d.name);
    for (const LayoutDesc& l : p.layouts)
        fmt::print("layout {}:    {} ({} in / {} out channels)\n", l.id, l.name, l.input_channels,
                   l.output_channels);
    fmt::print("latency:     {}  tail: {}\n", p.latency, p.tail);
}

int run_editor_mode(const std::string& path, const EditorOptions& options) {
    // The software GL driver stays loaded (it would go with the editor's display), so that the
    // leak check can name its frames.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
    auto module = Module::open(path);
    if (!module) {
        fmt::print(stderr, "zelvora-host: {}\n", module.error());
        return 1;
    }
    auto report = run_editor(**module, options);
    module->reset();
    if (!report) {
        fmt::print(stderr, "zelvora-host: editor: {}\n", report.error());
        return 1;
    }
    fmt::print("editor:      {} x {}, {}\n", report->size.width, report->size.height,
               report->closed_by_window ? "closed by the window" : "time is up");
    if (options.openings > 1)
        for (size_t i = 0; i < report->after_close.size(); ++i)
            fmt::print("closed {:>3}:  live heap {} bytes, resident {} kB\n", i + 1,
                       report->after_close[i].live_heap, report->after_close[i].rss / 1024);
    fmt::print("processed:   {} blocks of 128 frames, {} failed\n", report->blocks,
               report->failed_blocks);
    return report->failed_blocks == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // The pixel library under the plug-in's drawing library comes with the module and keeps what
    // it sets up when loaded; unloaded with the module, that is lost, and the leak check would
    // report it, from frames it can no longer name, as the plug-in's. This host keeps it loaded.
    dlopen("libpixman-1.so.0", RTLD_LAZY | RTLD_NODELETE);
    std::string path;
    std::string wav;
    RunOptions options;
    bool editor = false;
    EditorOptions editor_options;
    std::string editor_args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // The rest is for the editor's scripts, one per line of the variable they read.
            for (int k = i + 1; k < argc; ++k) {
                const std::string_view a = argv[k];
                if (a.find('\n') != std::string_view::npos) return usage();
                if (k > i + 1) editor_args += '\n';
                editor_args += a;
            }
            break;
        }
        if (arg == "--editor") {
            editor = true;
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            const double s = std::strtod(argv[++i], &end);
            if (!end || *end || !(s >= 0.0) || !std::isfinite(s)) return usage();
            editor_options.seconds = s;
        } else if (arg == "--hide-after" && i + 1 < argc) {
            char* end = nullptr;
            const double s = std::strtod(argv[++i], &end);
            if (!end || *end || !(s >= 0.0) || !std::isfinite(s)) return usage();
            editor_options.hide_after = s;
        } else if (arg == "--reopen" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || argv[i][0] == '-' || n == 0 || n > 100000) return usage();
            editor_options.openings = static_cast<uint32_t>(n);
        } else if (arg == "--rate" && i + 1 < argc) {
            char* end = nullptr;
            options.sample_rate = std::strtod(argv[++i], &end);
            if (!end || *end || !(options.sample_rate > 0.0)) return usage();
        } else if (arg == "--wav" && i + 1 < argc) {
            wav = argv[++i];
        } else if (arg == "--no-input") {
            options.with_input = false;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (path.empty()) {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty()) return usage();
    editor_options.sample_rate = options.sample_rate;
    if (editor) {
        if (!wav.empty() || !options.with_input) return usage();
        // Set in our own process before the module is loaded, and only here: no other host hands
        // its command line to the scripts.
        setenv(kEditorArgsVariable, editor_args.c_str(), 1);
        return run_editor_mode(path, editor_options);
    }
    if (editor_options.seconds || editor_options.hide_after || editor_options.openings != 1)
        return usage();

    auto module = Module::open(path);
    if (!module) {
        fmt::print(stderr, "zelvora-host: {}\n", module.error());
        return 1;
    }
    print_identity(**module);
    bool ok = true;
    for (const std::string& p : (*module)->problems()) {
        fmt::print(stderr, "problem: {}\n", p);
        ok = false;
    }

    auto report = run_session(**module, options);
    if (!report) {
        fmt::print(stderr, "zelvora-host: {}\n", report.error());
        return 1;
    }
    print_ports(report->ports);
    size_t visible = 0;
    for (const ParamDesc& p : report->params) {
        if (p.hidden) continue;
        ++visible;
        fmt::print("param {:>10}: {} [{} .. {}] default {}{}\n", p.id, p.name, p.min, p.max,
                   p.default_value, p.automatable ? " automatable" : "");
    }
    fmt::print("parameters:  {} shown, {} hidden\n", visible, report->params.size() - visible);
    float peak = 0.0f;
    for (size_t i = 0; i < report->left.size(); ++i)
        peak = std::max({peak, std::abs(report->left[i]), std::abs(report->right[i])});
    fmt::print("rendered:    {} frames, peak {}\n", report->left.size(), peak);
    fmt::print("state:       {} bytes, {}\n", report->state.size(),
               report->state == report->restored_state ? "restores to the same bytes"
                                                       : "restores DIFFERENTLY");
    for (const std::string& p : report->problems) {
        fmt::print(stderr, "problem: {}\n", p);
        ok = false;
    }
    if (!wav.empty()) {
        auto w = zelv::write_wav(wav, static_cast<uint32_t>(options.sample_rate), report->left,
                                 report->right);
        if (!w) {
            fmt::print(stderr, "zelvora-host: {}\n", w.error());
            ok = false;
        } else {
            fmt::print("wav:         {}\n", wav);
        }
    }
    module->reset();
    return ok ? 0 : 1;
}
