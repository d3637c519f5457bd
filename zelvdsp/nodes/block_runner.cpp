// The block runner's out-of-line parts.
#include "zelvdsp/nodes/block_runner.h"

namespace zelv::block_detail {

void deliver_injected(NodeExecutor& exec) {
    for (const ZvMidiEvent& ev : exec.injected_midi().items())
        deliver(exec, ZvTimedEvent::new_timed(0, ev));
    exec.clear_injected_midi();
}

}  // namespace zelv::block_detail
