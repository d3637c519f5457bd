// VST3 host objects of the test host.
#include "plugin/host/vst3_host.h"

#include <algorithm>
#include <cstring>

#include "plugin/abi/abi_strings.h"

namespace zelvora::host {

using vst3::tresult;

namespace {

// Implements the objects a VST3 plug-in calls back into: the host context, a byte stream for
// state, and the parameter changes and events of a block. Their queryInterface methods share this
// helper, which accepts the base interface's id and that of I, and refuses others with a null
// result. It takes self as an I*, so the pointer handed out is the interface's and not the
// concrete class's. The host fills the change and event lists through add, add_note_on and
// add_note_off, and the plug-in reads them back by index.
template <typename I>
tresult answer(I* self, const char* iid, void** obj) {
    if (!obj) return vst3::kInvalidArgument;
    if (vst3::uid_equals(iid, vst3::FUnknown::iid) || vst3::uid_equals(iid, I::iid)) {
        *obj = self;
        // The caller receives its own reference and is expected to release it.
        self->addRef();
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

}  // namespace

tresult Vst3HostApplication::queryInterface(const char* iid, void** obj) {
    return answer<vst3::IHostApplication>(this, iid, obj);
}

tresult Vst3HostApplication::getName(char16_t* name) {
    if (!name) return vst3::kInvalidArgument;
    // The name goes into a buffer of 128 UTF-16 units, the size VST3 fixes for this string, so the
    // caller must provide that much room.
    plug::copy_utf16(name, 128, "zelvora-host");
    return vst3::kResultOk;
}

// The host makes no objects for the plug-in, and clears the result so that the caller isn't left
// with a stale pointer.
tresult Vst3HostApplication::createInstance(char*, char*, void** obj) {
    if (obj) *obj = nullptr;
    return vst3::kNotImplemented;
}

tresult Vst3MemoryStream::queryInterface(const char* iid, void** obj) {
    return answer<vst3::IBStream>(this, iid, obj);
}

tresult Vst3MemoryStream::read(void* buffer, int32_t num_bytes, int32_t* num_read) {
    if (num_read) *num_read = 0;
    if (fail) return vst3::kInternalError;
    if (num_bytes < 0 || (!buffer && num_bytes > 0)) return vst3::kInvalidArgument;
    // The inner min keeps the subtraction from wrapping when pos lies past the end. With 10 bytes
    // and pos 8, a request for 4 gives 2; with pos 15 it gives 0, which still counts as success.
    size_t n =
        std::min<size_t>(static_cast<size_t>(num_bytes), data.size() - std::min(pos, data.size()));
    // A short read is reported through num_read, so a plug-in has to loop until it has all its
    // bytes.
    if (max_chunk_ > 0) n = std::min(n, max_chunk_);
    // A null buffer is allowed for zero bytes, and memcpy must not be given one.
    if (n) std::memcpy(buffer, data.data() + pos, n);
    pos += n;
    if (num_read) *num_read = static_cast<int32_t>(n);
    return vst3::kResultOk;
}

tresult Vst3MemoryStream::write(void* buffer, int32_t num_bytes, int32_t* num_written) {
    if (num_written) *num_written = 0;
    if (fail) return vst3::kInternalError;
    if (num_bytes < 0 || (!buffer && num_bytes > 0)) return vst3::kInvalidArgument;
    size_t n = static_cast<size_t>(num_bytes);
    if (max_chunk_ > 0) n = std::min(n, max_chunk_);
    // Writing inside the data overwrites it and keeps the tail. Writing past the end fills the gap
    // with zero bytes: with 4 bytes stored, pos 6 and n 2, the size becomes 8 and bytes 4 and 5
    // are zero.
    if (data.size() < pos + n) data.resize(pos + n);
    if (n) std::memcpy(data.data() + pos, buffer, n);
    pos += n;
    if (num_written) *num_written = static_cast<int32_t>(n);
    return vst3::kResultOk;
}

tresult Vst3MemoryStream::seek(int64_t offset, int32_t mode, int64_t* result) {
    int64_t base = 0;
    if (mode == vst3::kIBSeekCur)
        base = static_cast<int64_t>(pos);
    else if (mode == vst3::kIBSeekEnd)
        base = static_cast<int64_t>(data.size());
    else if (mode != vst3::kIBSeekSet)
        return vst3::kInvalidArgument;
    // With 10 bytes stored, an offset of -4 from the end gives position 6. A position past the end
    // is accepted, and a refused seek leaves pos as it was.
    const int64_t to = base + offset;
    if (to < 0) return vst3::kInvalidArgument;
    pos = static_cast<size_t>(to);
    if (result) *result = to;
    return vst3::kResultOk;
}

tresult Vst3MemoryStream::tell(int64_t* p) {
    if (!p) return vst3::kInvalidArgument;
    *p = static_cast<int64_t>(pos);
    return vst3::kResultOk;
}

tresult Vst3ParamQueue::queryInterface(const char* iid, void** obj) {
    return answer<vst3::IParamValueQueue>(this, iid, obj);
}

tresult Vst3ParamQueue::getPoint(int32_t index, int32_t& offset, vst3::ParamValue& value) {
    if (index < 0 || static_cast<size_t>(index) >= points_.size()) return vst3::kInvalidArgument;
    offset = points_[static_cast<size_t>(index)].offset;
    value = points_[static_cast<size_t>(index)].value;
    return vst3::kResultOk;
}

tresult Vst3ParamQueue::addPoint(int32_t offset, vst3::ParamValue value, int32_t& index) {
    // Points stay in the order they were added, without sorting by offset.
    points_.push_back({offset, value});
    index = static_cast<int32_t>(points_.size() - 1);
    return vst3::kResultOk;
}

tresult Vst3ParamChanges::queryInterface(const char* iid, void** obj) {
    return answer<vst3::IParameterChanges>(this, iid, obj);
}

vst3::IParamValueQueue* Vst3ParamChanges::getParameterData(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= queues_.size()) return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

// Each id has one queue: adding ids 7, 9 and 7 again leaves two queues, and the third call gives
// index 0. The returned pointer stays valid as the vector grows, because the queues are held by
// unique_ptr, but clear() ends it.
vst3::IParamValueQueue* Vst3ParamChanges::addParameterData(const vst3::ParamID& id,
                                                           int32_t& index) {
    for (size_t k = 0; k < queues_.size(); ++k) {
        if (queues_[k]->getParameterId() == id) {
            index = static_cast<int32_t>(k);
            return queues_[k].get();
        }
    }
    queues_.push_back(std::make_unique<Vst3ParamQueue>(id));
    index = static_cast<int32_t>(queues_.size() - 1);
    return queues_.back().get();
}

void Vst3ParamChanges::add(vst3::ParamID id, int32_t offset, double normalized) {
    int32_t index = 0;
    int32_t point = 0;
    addParameterData(id, index)->addPoint(offset, normalized, point);
}

tresult Vst3EventList::queryInterface(const char* iid, void** obj) {
    return answer<vst3::IEventList>(this, iid, obj);
}

tresult Vst3EventList::getEvent(int32_t index, vst3::Event& e) {
    if (index < 0 || static_cast<size_t>(index) >= events_.size()) return vst3::kInvalidArgument;
    e = events_[static_cast<size_t>(index)];
    return vst3::kResultOk;
}

tresult Vst3EventList::addEvent(vst3::Event& e) {
    events_.push_back(e);
    return vst3::kResultOk;
}

void Vst3EventList::add_note_on(int32_t offset, int16_t channel, int16_t pitch, float velocity,
                                int32_t bus) {
    vst3::Event e{};
    e.busIndex = bus;
    e.sampleOffset = offset;
    e.type = vst3::kNoteOnEvent;
    // The last value is the note id, where -1 means none; notes are then matched by channel and
    // pitch.
    e.noteOn = vst3::NoteOnEvent{channel, pitch, 0.0f, velocity, 0, -1};
    events_.push_back(e);
}

void Vst3EventList::add_note_off(int32_t offset, int16_t channel, int16_t pitch, float velocity,
                                 int32_t bus) {
    vst3::Event e{};
    e.busIndex = bus;
    e.sampleOffset = offset;
    e.type = vst3::kNoteOffEvent;
    // Velocity is the third value here but the fourth in the note-on structure, so the two lists
    // can't be copied from one another.
    e.noteOff = vst3::NoteOffEvent{channel, pitch, velocity, -1, 0.0f};
    events_.push_back(e);
}

}  // namespace zelvora::host
