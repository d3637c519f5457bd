// The drop thread: frees the node states, programs and setting values that the audio thread took
// out of use, so that the audio thread never frees memory itself.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "zelvdsp/nodes/messages.h"

namespace zelv {

class DropThread {
public:
    // Starts the thread on the consumer end of the drop queue.
    explicit DropThread(std::shared_ptr<DropRing> drops);
    // Asks the thread to stop and waits for it; an idle thread wakes at once.
    ~DropThread();
    DropThread(DropThread&&) noexcept = default;
    DropThread& operator=(DropThread&&) = delete;
    DropThread(const DropThread&) = delete;
    DropThread& operator=(const DropThread&) = delete;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
    };

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace zelv
