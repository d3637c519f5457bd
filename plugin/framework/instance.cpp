// Instance lifecycle, the exclusive hold, and the state restore with its hand-over to the audio
// thread.
#include "plugin/framework/instance.h"

#include <algorithm>

#include "common/panic.h"

namespace zelvora::plug {

Instance::Instance(std::unique_ptr<Plugin> plugin) : plugin_(std::move(plugin)) {
    param_set_ = plugin_->params();
    for (ParamEntry& e : param_set_->param_list())
        params_.push_back({param_hash(e.id), std::move(e.id), e.param, std::move(e.group)});
    by_hash_.resize(params_.size());
    for (uint32_t k = 0; k < by_hash_.size(); ++k) by_hash_[k] = k;
    std::sort(by_hash_.begin(), by_hash_.end(),
              [&](uint32_t a, uint32_t b) { return params_[a].hash < params_[b].hash; });
    // Hosts address parameters by these ids alone, so a clash would make two parameters one.
    for (size_t k = 0; k < by_hash_.size(); ++k) {
        const uint32_t hash = params_[by_hash_[k]].hash;
        if (k > 0 && params_[by_hash_[k - 1]].hash == hash)
            zv::panic("instance: two parameter ids have the same numeric id");
        if (is_controller_param_id(hash))
            zv::panic("instance: a parameter's numeric id is one of the MIDI controller ids");
    }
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
    // A process call stays inside for one block at most (or for a restore this thread waits on
    // anyway), so a short sleep between tries is enough.
    int expected = kFree;
    while (!hold_.compare_exchange_weak(expected, kHeld, std::memory_order_acquire)) {
        expected = kFree;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void Instance::unlock_exclusive() { hold_.store(kFree, std::memory_order_release); }

ProcessStatus Instance::process(const AudioBuffer& buffer, ProcessContext& context) {
    audio_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    int expected = kFree;
    if (!hold_.compare_exchange_strong(expected, kProcessing, std::memory_order_acquire))
        return silence(buffer);
    ProcessStatus status;
    {
        ScopedFtz ftz;
        status = plugin_->process(buffer, context);
    }
    if (handover_.load(std::memory_order_acquire) == kOffered) take_offer();
    hold_.store(kFree, std::memory_order_release);
    return status;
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

ProcessStatus Instance::silence(const AudioBuffer& buffer) {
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
    const bool on_audio_thread =
        audio_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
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
