// One plug-in instance as both format wrappers drive it: the plug-in object with its parameters
// and editor, activation, the audio thread's process call, and saving and restoring the state,
// including the hand-over of a restore to the audio thread while audio is processed.
//
// The instance is exclusive: the process call, the activation step and a restore never run at the
// same time. The audio thread only ever tries for it (a process call that finds the instance
// taken outputs silence); the main thread waits for it. No mutex is involved on the audio side.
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

    // The main thread's side of the exclusive hold: it waits for a process call in progress to
    // end, and the calls that begin while it holds output silence.
    void lock_exclusive();
    void unlock_exclusive();
    // Tells threads apart without a library call (the thread pointer is unique among live
    // threads).
    static uintptr_t thread_tag() {
        return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
    }
    // The audio thread's half of the ordering between its "in process" store and its load of the
    // main thread's flag: free when the main thread's barrier reaches every thread.
    static void light_fence(bool barrier) {
        if (barrier)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        else
            std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    // The process call's rare turns, out of its way: a block while the main thread holds the
    // instance, and a restore offered to the audio thread.
    [[gnu::cold, gnu::noinline]] ProcessStatus silence_while_held(const AudioBuffer& buffer);
    [[gnu::cold, gnu::noinline]] void take_offer();
    // Applies a read state; the instance is held exclusively by the caller.
    std::expected<void, StateError> apply_restore(const PluginState& state);

    std::unique_ptr<Plugin> plugin_;
    std::shared_ptr<Params> param_set_;
    std::unique_ptr<Editor> editor_;  // destroyed before the plug-in
    std::vector<HostParam> params_;
    std::vector<uint32_t> by_hash_;  // indices into params_, by ascending hash
    uint32_t direct_inputs_ = 0;

    // The audio side of the hold is two plain stores and a load; the main thread, which takes it
    // rarely, pays for the ordering between them with a barrier on every thread of the process.
    // barrier_: whether that process-wide barrier is there (both sides must agree). It, the two
    // flags, the hand-over state and the thread tag fill 16 aligned bytes: one cache line.
    alignas(16) const bool barrier_;
    std::atomic<bool> in_process_{false};
    std::atomic<bool> held_{false};
    // Next to the flags, which the process call touches in one line with these two.
    std::atomic<int> handover_{kIdle};
    std::atomic<uintptr_t> audio_thread_{0};  // a tag of the last thread that called process
    std::mutex hold_mutex_;  // between the main thread's holders (never taken by the audio thread)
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

// Inline, so that the wrappers' process callbacks and this make one call frame.
inline ProcessStatus Instance::process(const AudioBuffer& buffer, ProcessContext& context) {
    audio_thread_.store(thread_tag(), std::memory_order_relaxed);
    in_process_.store(true, std::memory_order_relaxed);
    light_fence(barrier_);
    if (held_.load(std::memory_order_acquire)) [[unlikely]]
        return silence_while_held(buffer);
    ProcessStatus status;
    {
        ScopedFtz ftz;
        status = plugin_->process(buffer, context);
    }
    // Read after the block, from the line the store below writes anyway.
    if (handover_.load(std::memory_order_acquire) == kOffered) [[unlikely]]
        take_offer();
    in_process_.store(false, std::memory_order_release);
    return status;
}

}  // namespace zelvora::plug
