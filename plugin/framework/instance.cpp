// Instance lifecycle, the exclusive hold, and the state restore with its hand-over to the audio
// thread.
#include "plugin/framework/instance.h"

#include <algorithm>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "common/panic.h"

namespace zelvora::plug {

namespace {

// Whether the process-wide barrier is available; without it both sides of the hold use a full
// fence of their own.
bool process_barrier() {
#if defined(__linux__) && defined(__NR_membarrier)
    static const bool registered =
        syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered;
#else
    return false;
#endif
}

void heavy_fence(bool barrier) {
    if (!barrier) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return;
    }
#if defined(__linux__) && defined(__NR_membarrier)
    // It cannot fail once registered; a failure would leave the audio side unordered.
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        zv::panic("instance hold: the process-wide barrier failed");
#endif
}

}  // namespace

Instance::Instance(std::unique_ptr<Plugin> plugin)
    : plugin_(std::move(plugin)), barrier_(process_barrier()) {
    param_set_ = plugin_->params();
    for (ParamEntry& e : param_set_->param_list())
        params_.push_back({param_hash(e.id), std::move(e.id), e.param, std::move(e.group)});
    by_hash_.resize(params_.size());
    for (uint32_t k = 0; k < by_hash_.size(); ++k) by_hash_[k] = k;
    std::sort(by_hash_.begin(), by_hash_.end(),
              [&](uint32_t a, uint32_t b) { return params_[a].hash < params_[b].hash; });
    editor_ = plugin_->editor();
    direct_inputs_ = std::min(plugin_->direct_inputs(), AudioBuffer::kDirectInputs);
}

Instance::~Instance() = default;

const HostParam* Instance::find_param(uint32_t hash) const {
    auto it = std::lower_bound(by_hash_.begin(), by_hash_.end(), hash,
                               [&](uint32_t idx, uint32_t h) { return params_[idx].hash < h; });
    if (it == by_hash_.end() || params_[*it].hash != hash) return nullptr;
    return &params_[*it];
}

bool Instance::set_param_from_host(uint32_t hash, double plain) {
    const HostParam* p = find_param(hash);
    if (!p) return false;
    p->param->set_from_host(plain);
    return true;
}

void Instance::lock_exclusive() {
    hold_mutex_.lock();
    held_.store(true, std::memory_order_relaxed);
    // Either the audio thread sees the flag as it enters, or this thread sees it inside.
    heavy_fence(barrier_);
    // It stays inside for one process call at most (or for a restore this thread waits on
    // anyway), so a short sleep between looks is enough.
    while (in_process_.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void Instance::unlock_exclusive() {
    held_.store(false, std::memory_order_release);
    hold_mutex_.unlock();
}

bool Instance::activate(const AudioLayout& layout, const BufferConfig& config) {
    lock_exclusive();
    const bool ok = plugin_->activate(layout, config);
    if (ok) activation_ = std::pair{layout, config};
    active_ = ok;
    unlock_exclusive();
    return ok;
}

void Instance::deactivate() {
    active_ = false;
    processing_.store(false, std::memory_order_release);
}

void Instance::set_processing(bool processing) {
    processing_.store(processing, std::memory_order_release);
}

ProcessStatus Instance::silence_while_held(const AudioBuffer& buffer) {
    in_process_.store(false, std::memory_order_release);
    // The main thread is activating or restoring: this block stays silent.
    for (uint32_t c = 0; c < buffer.channels(); ++c)
        std::fill_n(buffer.channel(c), buffer.frames(), 0.0f);
    return ProcessStatus::Normal;
}

void Instance::take_offer() {
    int expected = kOffered;
    if (handover_.compare_exchange_strong(expected, kTaken, std::memory_order_acq_rel)) {
        pending_result_ = apply_restore(*pending_);
        handover_.store(kDone, std::memory_order_release);
    }
}

std::string Instance::save_state() {
    std::lock_guard guard(state_mutex_);
    PluginState state;
    state.params.reserve(params_.size());
    for (const HostParam& p : params_) state.params.emplace_back(p.id, p.param->value());
    state.fields = param_set_->save_fields();
    return write_state(state);
}

std::expected<void, StateError> Instance::load_state(std::string_view text) {
    std::lock_guard guard(state_mutex_);
    auto state = read_state(text);
    if (!state) return std::unexpected(state.error());

    std::expected<void, StateError> result;
    const bool on_audio_thread = audio_thread_.load(std::memory_order_relaxed) == thread_tag();
    bool applied = false;
    if (processing_.load(std::memory_order_acquire) && !on_audio_thread) {
        // Hand the state to the audio thread, which applies it after its next block. A host that
        // stops calling process while it says it is processing must not hang here: past the
        // deadline the offer is withdrawn and the restore runs on this thread instead.
        pending_ = &*state;
        handover_.store(kOffered, std::memory_order_release);
        const auto deadline = std::chrono::steady_clock::now() + handover_timeout_;
        for (;;) {
            const int h = handover_.load(std::memory_order_acquire);
            if (h == kDone) {
                result = std::move(pending_result_);
                applied = true;
                break;
            }
            if (h == kOffered && std::chrono::steady_clock::now() >= deadline) {
                int expected = kOffered;
                if (handover_.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel))
                    break;
                continue;  // the audio thread took it just now: wait for it to finish
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        handover_.store(kIdle, std::memory_order_release);
        pending_ = nullptr;
    }
    if (!applied) {
        lock_exclusive();
        result = apply_restore(*state);
        unlock_exclusive();
    }
    if (result && editor_) editor_->params_changed();
    return result;
}

std::expected<void, StateError> Instance::apply_restore(const PluginState& state) {
    // A failed restore changes nothing: the parameter values are put back as well.
    std::vector<float> before;
    before.reserve(params_.size());
    for (const HostParam& p : params_) before.push_back(p.param->value());
    for (const auto& [id, value] : state.params) {
        auto it = std::find_if(params_.begin(), params_.end(),
                               [&](const HostParam& p) { return p.id == id; });
        if (it != params_.end()) it->param->set_value(value);
    }
    auto loaded = param_set_->load_fields(state.fields);
    if (!loaded) {
        for (size_t k = 0; k < params_.size(); ++k) params_[k].param->set_value(before[k]);
        return loaded;
    }
    if (activation_) plugin_->activate(activation_->first, activation_->second);
    return {};
}

}  // namespace zelvora::plug
