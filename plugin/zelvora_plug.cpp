// The placeholder instance (see the header).
#include "plugin/zelvora_plug.h"

#include <algorithm>

namespace zelvora::plug {

ZelvoraPlug::ZelvoraPlug() : params_(std::make_shared<ZelvoraPlugParams>()) {}

std::unique_ptr<Plugin> ZelvoraPlug::create() { return std::make_unique<ZelvoraPlug>(); }

// No editor is offered to the host until the application shell exists.
std::unique_ptr<Editor> ZelvoraPlug::editor() { return nullptr; }

bool ZelvoraPlug::activate(const AudioLayout&, const BufferConfig&) { return true; }

ProcessStatus ZelvoraPlug::process(AudioBuffer& buffer, ProcessContext& context) {
    while (context.next_event()) {
    }
    for (uint32_t c = 0; c < std::min(buffer.channels(), 2u); ++c)
        std::fill_n(buffer.channel(c), buffer.frames(), 0.0f);
    return ProcessStatus::Normal;
}

}  // namespace zelvora::plug
