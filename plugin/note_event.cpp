// Event storage and ordering.
#include "plugin/note_event.h"

#include <algorithm>

namespace zelvora::plug {

EventBuffer::EventBuffer(size_t capacity)
    : capacity_(capacity),
      events_(std::make_unique<NoteEvent[]>(capacity ? capacity : 1)),
      scratch_(std::make_unique<NoteEvent[]>(capacity ? capacity : 1)) {}

bool EventBuffer::push(const NoteEvent& e) {
    if (size_ >= capacity_) return false;
    events_[size_++] = e;
    return true;
}

void EventBuffer::sort_by_time() {
    auto earlier = [](const NoteEvent& a, const NoteEvent& b) { return a.timing < b.timing; };
    if (std::is_sorted(events_.get(), events_.get() + size_, earlier)) return;
    // Bottom-up merge sort through the scratch array: stable and without allocation (merged
    // runs are the VST3 note list and one sorted run per controller queue).
    NoteEvent* src = events_.get();
    NoteEvent* dst = scratch_.get();
    for (size_t width = 1; width < size_; width *= 2) {
        for (size_t lo = 0; lo < size_; lo += 2 * width) {
            const size_t mid = std::min(lo + width, size_);
            const size_t hi = std::min(lo + 2 * width, size_);
            std::merge(src + lo, src + mid, src + mid, src + hi, dst + lo, earlier);
        }
        std::swap(src, dst);
    }
    if (src != events_.get()) std::copy(src, src + size_, events_.get());
}

}  // namespace zelvora::plug
