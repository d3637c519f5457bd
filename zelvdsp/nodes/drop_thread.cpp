// Drop thread body: drain the queue, then sleep 250 ms, until stopped.
#include "zelvdsp/nodes/drop_thread.h"

#include <chrono>

namespace zelv {

DropThread::DropThread(std::shared_ptr<DropRing> drops) : shared_(std::make_shared<Shared>()) {
    thread_ = std::thread([shared = shared_, drops = std::move(drops)] {
        std::unique_lock lock(shared->mutex);
        while (!shared->stop) {
            lock.unlock();
            // Each popped message is destroyed here, freeing what it holds.
            while (drops->pop()) {
            }
            lock.lock();
            shared->wake.wait_for(lock, std::chrono::milliseconds(250),
                                  [&] { return shared->stop; });
        }
    });
}

DropThread::~DropThread() {
    if (!shared_) return;  // moved from
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    if (thread_.joinable()) thread_.join();
}

}  // namespace zelv
