// Event storage and ordering.
#include "plugin/framework/note_event.h"

#include <algorithm>

namespace zelvora::plug {

EventBuffer::EventBuffer(size_t capacity)
    : capacity_(capacity),
      events_(std::make_unique<NoteEvent[]>(capacity ? capacity : 1)),
      scratch_(std::make_unique<NoteEvent[]>(capacity ? capacity : 1)),
      runs_(std::make_unique<size_t[]>(capacity + 2)) {}

void EventBuffer::merge_runs() {
    // A natural merge sort through the scratch array: stable, without allocation, and linear for
    // what hosts send (sorted lists; VST3 gives a sorted note list and sorted controller queues,
    // which are merged run by run).
    auto earlier = [](const NoteEvent& a, const NoteEvent& b) { return a.timing < b.timing; };
    size_t runs = 0;
    runs_[runs++] = 0;
    for (size_t i = 1; i < size_; ++i)
        if (events_[i].timing < events_[i - 1].timing) runs_[runs++] = i;
    if (runs == 1) return;
    runs_[runs] = size_;
    NoteEvent* src = events_.get();
    NoteEvent* dst = scratch_.get();
    while (runs > 1) {
        size_t merged = 0;
        for (size_t r = 0; r < runs; r += 2) {
            const size_t lo = runs_[r];
            const size_t mid = runs_[std::min(r + 1, runs)];
            const size_t hi = runs_[std::min(r + 2, runs)];
            std::merge(src + lo, src + mid, src + mid, src + hi, dst + lo, earlier);
            runs_[merged++] = lo;
        }
        runs_[merged] = size_;
        runs = merged;
        std::swap(src, dst);
    }
    if (src != events_.get()) std::copy(src, src + size_, events_.get());
}

}  // namespace zelvora::plug
