// The block runner's out-of-line parts.
#include "zelvdsp/nodes/block_runner.h"

#include <cstring>

namespace zelv::block_detail {

[[gnu::noipa]] void clear_samples(float* dst, size_t n) { std::memset(dst, 0, n * sizeof(float)); }

[[gnu::noipa]] void copy_samples(float* dst, const float* src, size_t n) {
    std::memcpy(dst, src, n * sizeof(float));
}

// Rare, so kept out of the chunk loop's way.
[[gnu::cold, gnu::noinline]] void deliver_injected(NodeExecutor& exec) {
    for (const ZvMidiEvent& ev : exec.injected_midi().items())
        deliver(exec, ZvTimedEvent::new_timed(0, ev));
    exec.clear_injected_midi();
}

}  // namespace zelv::block_detail
