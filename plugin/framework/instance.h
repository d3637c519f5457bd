// One plug-in instance as both format wrappers drive it: the plug-in object with its parameters
// and editor, activation, the audio thread's process call, and saving and restoring the state,
// including the hand-over of a restore to the audio thread while audio is processed.
//
// The instance is exclusive: the process call, the activation step and a restore never run at the
// same time. One atomic state says who holds it. The audio thread enters with one compare-exchange
// and outputs silence when it finds the instance held; the main thread retries with a short sleep
// while a process call is inside. No mutex is involved on the audio side.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "plugin/framework/ftz.h"
#include "plugin/framework/plugin.h"
#include "plugin/framework/plugin_state.h"

namespace zelvora::plug {

struct HostParam {
    uint32_t hash;  // the id both formats show the host
    std::string id;
    FloatParam* param;
    std::string group;
};

class Instance {
public:
    explicit Instance(std::unique_ptr<Plugin> plugin);
    ~Instance();

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    Editor* editor() const { return editor_.get(); }
    // The plug-in's `direct_inputs`, limited to AudioBuffer::kDirectInputs.
    uint32_t direct_inputs() const { return direct_inputs_; }
    const std::vector<HostParam>& params() const { return params_; }
    // Any thread; no allocation.
    const HostParam* find_param(uint32_t hash) const;
    // A host's change: clamped and rounded to the step. False for an unknown id. Any thread.
    bool set_param_from_host(uint32_t hash, double plain);

    // Host's main thread.
    bool activate(const AudioLayout& layout, const BufferConfig& config);
    void deactivate();
    bool is_active() const { return active_; }
    // Whether the host is processing audio (restores are then handed to the audio thread).
    void set_processing(bool processing);

    // Audio thread. The buffer's channels hold the inputs already; the context is at the block's
    // first event.
    ProcessStatus process(const AudioBuffer& buffer, ProcessContext& context);

    // Host's main thread (or the thread that runs the audio, for an offline host).
    std::string save_state();
    std::expected<void, StateError> load_state(std::string_view text);

    // How long a restore waits for the audio thread before it runs on the calling thread.
    void set_handover_timeout(std::chrono::milliseconds timeout) { handover_timeout_ = timeout; }

private:
    enum HandOver : int { kIdle, kOffered, kTaken, kDone };
    enum Hold : int { kFree, kProcessing, kHeld };

    // The main thread's side of the exclusive hold: it waits for a process call in progress to
    // end, and the calls that begin while it holds output silence.
    void lock_exclusive();
    void unlock_exclusive();
    ProcessStatus silence(const AudioBuffer& buffer);
    // On the audio thread at the end of a block: applies a restore the main thread offered.
    void take_offer();
    // Applies a read state; the instance is held exclusively by the caller.
    std::expected<void, StateError> apply_restore(const PluginState& state);

    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> param_set_;
    std::unique_ptr<Editor> editor_;  // destroyed before the plug-in
    std::vector<HostParam> params_;
    std::vector<uint32_t> by_hash_;  // indices into params_, by ascending hash
    uint32_t direct_inputs_ = 0;

    std::atomic<int> hold_{kFree};
    std::atomic<int> handover_{kIdle};
    // The thread of the last process call: a restore made on it cannot be handed to it.
    std::atomic<std::thread::id> audio_thread_{};
    std::atomic<bool> processing_{false};
    bool active_ = false;
    // The last successful activation, repeated after each restore. Written and read only while
    // the instance is held exclusively.
    std::optional<std::pair<AudioLayout, BufferConfig>> activation_;

    std::mutex state_mutex_;  // one save or restore at a time (never taken by the audio thread)
    const PluginState* pending_ = nullptr;
    std::expected<void, StateError> pending_result_;
    std::chrono::milliseconds handover_timeout_{500};
};

}  // namespace zelvora::plug
