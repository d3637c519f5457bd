// The scripted session.
#include "tools/zelvora-host/run.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvora::host {

// With the default block sizes the blocks start at frames 0, 1, 128, 256, 385 and 685, so the
// events fall at the start of a block, inside one and in the long last one. The number after a
// Param event is its param_index; the id is filled in by run_session.
std::vector<ScriptedEvent> default_script() {
    using K = HostEvent::Kind;
    return {
        {0, {K::Param, 0, 0, 0, 0.5}, 0},   {130, {K::NoteOn, 0, 0, 69, 0.8}},
        {300, {K::MidiCC, 0, 0, 1, 0.5}},   {700, {K::Param, 0, 0, 0, 0.25}, 1},
        {1000, {K::NoteOn, 0, 0, 72, 0.6}}, {2000, {K::NoteOff, 0, 0, 69, 0.0}},
        {2500, {K::Choke, 0, 0, 72, 0.0}},  {3000, {K::MidiCC, 0, 0, 7, 1.0}},
    };
}

// A step the session can't go on without returns an error at once. A failed block, a bad script
// entry or a failed restore is noted in problems and the run continues, so callers must check
// both.
std::expected<RunReport, std::string> run_session(Module& module, const RunOptions& options) {
    RunReport report;
    auto created = module.create();
    if (!created) return std::unexpected(created.error());
    std::unique_ptr<HostedPlugin> plugin = std::move(*created);
    report.params = plugin->params();
    report.ports = plugin->ports();

    // block_sizes must hold at least one entry, because the result of max_element is dereferenced.
    // The floor of 1 covers a list of zeros.
    const uint32_t max_frames = std::max<uint32_t>(
        1, *std::max_element(options.block_sizes.begin(), options.block_sizes.end()));
    if (auto r = plugin->activate(options.sample_rate, max_frames, options.with_input); !r)
        return std::unexpected(r.error());

    std::vector<ScriptedEvent> script = options.events;
    // The loop below walks the script once, so it needs ascending frames; a stable sort keeps
    // events of the same frame in the order given.
    std::stable_sort(
        script.begin(), script.end(),
        [](const ScriptedEvent& a, const ScriptedEvent& b) { return a.frame < b.frame; });
    size_t next = 0;
    uint64_t start = 0;
    const double phase_step = 2.0 * std::numbers::pi * 440.0 / options.sample_rate;
    std::vector<HostEvent> block_events;
    for (const uint32_t frames : options.block_sizes) {
        block_events.clear();
        // The block's end is exclusive: an event at start + frames waits for the next block and
        // gets offset 0 there. Events past the last block are never sent.
        while (next < script.size() && script[next].frame < start + frames) {
            HostEvent e = script[next].event;
            // Turns the session frame into an offset in the block: frame 130 in the block starting
            // at 128 becomes 2. It can't go below zero, as earlier blocks took all earlier events.
            e.frame = static_cast<uint32_t>(script[next].frame - start);
            if (e.kind == HostEvent::Kind::Param) {
                if (script[next].param_index >= report.params.size()) {
                    report.problems.push_back("the script names a parameter the plug-in lacks");
                    // Must advance before continue, or the loop would meet the same entry forever.
                    ++next;
                    continue;
                }
                e.param_id = report.params[script[next].param_index].id;
            }
            block_events.push_back(e);
            ++next;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            // The phase comes from the session frame, so the sine runs on unbroken across blocks.
            const float s =
                options.input_level *
                static_cast<float>(std::sin(phase_step * static_cast<double>(start + i)));
            plugin->input(0)[i] = s;
            plugin->input(1)[i] = s;
        }
        if (!plugin->process(frames, block_events))
            report.problems.push_back("process failed for a block of " + std::to_string(frames));
        // Appended even after a failed block, so both channels keep the summed length of the
        // blocks.
        report.left.insert(report.left.end(), plugin->output(0), plugin->output(0) + frames);
        report.right.insert(report.right.end(), plugin->output(1), plugin->output(1) + frames);
        start += frames;
    }

    auto saved = plugin->save_state();
    if (!saved) return std::unexpected(saved.error());
    report.state = *saved;
    plugin->deactivate();
    // The first instance is gone before the second exists, so the restored state can come only
    // from the saved bytes.
    plugin.reset();

    auto fresh = module.create();
    if (!fresh) return std::unexpected(fresh.error());
    if (auto r = (*fresh)->load_state(report.state); !r)
        report.problems.push_back("restoring the saved state failed: " + r.error());
    auto again = (*fresh)->save_state();
    if (!again) return std::unexpected(again.error());
    report.restored_state = *again;
    if (report.restored_state != report.state)
        report.problems.push_back("the restored instance saves a different state");
    return report;
}

}  // namespace zelvora::host
