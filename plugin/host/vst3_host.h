// The host side of VST3 as the test host implements it: the host application context, an
// in-memory stream, parameter change queues and an event list. These objects belong to the host
// code that creates them; reference counts are kept for the plug-in's sake but never delete.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/abi/vst3_abi.h"

namespace zelvora::host {

namespace vst3 = zelvora::plug::vst3;

// obj's interface I, with a reference the caller releases; null where obj is null or lacks it.
template <typename I>
I* query(vst3::FUnknown* obj) {
    void* out = nullptr;
    if (!obj || obj->queryInterface(I::iid.data(), &out) != vst3::kResultOk) return nullptr;
    return static_cast<I*>(out);
}

class Vst3HostApplication final : public vst3::IHostApplication {
public:
    vst3::tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override { return --refs_; }
    vst3::tresult getName(char16_t* name) override;
    vst3::tresult createInstance(char* cid, char* iid, void** obj) override;

private:
    std::atomic<uint32_t> refs_{1};
};

// A seekable memory stream. `max_chunk` > 0 makes each read or write move at most that many
// bytes.
class Vst3MemoryStream final : public vst3::IBStream {
public:
    explicit Vst3MemoryStream(std::string bytes = {}, size_t max_chunk = 0)
        : data(std::move(bytes)), max_chunk_(max_chunk) {}

    vst3::tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override { return ++refs_; }
    uint32_t release() override { return --refs_; }
    vst3::tresult read(void* buffer, int32_t num_bytes, int32_t* num_read) override;
    vst3::tresult write(void* buffer, int32_t num_bytes, int32_t* num_written) override;
    vst3::tresult seek(int64_t pos, int32_t mode, int64_t* result) override;
    vst3::tresult tell(int64_t* pos) override;

    std::string data;
    size_t pos = 0;
    bool fail = false;

private:
    std::atomic<uint32_t> refs_{1};
    size_t max_chunk_;
};

class Vst3ParamQueue final : public vst3::IParamValueQueue {
public:
    explicit Vst3ParamQueue(vst3::ParamID id) : id_(id) {}

    vst3::tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    vst3::ParamID getParameterId() override { return id_; }
    int32_t getPointCount() override { return static_cast<int32_t>(points_.size()); }
    vst3::tresult getPoint(int32_t index, int32_t& offset, vst3::ParamValue& value) override;
    vst3::tresult addPoint(int32_t offset, vst3::ParamValue value, int32_t& index) override;

    void reserve(size_t n) { points_.reserve(n); }

private:
    struct Point {
        int32_t offset;
        double value;
    };
    vst3::ParamID id_;
    std::vector<Point> points_;
};

// Parameter changes of one block; queues are kept until clear().
class Vst3ParamChanges final : public vst3::IParameterChanges {
public:
    vst3::tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    int32_t getParameterCount() override { return static_cast<int32_t>(queues_.size()); }
    vst3::IParamValueQueue* getParameterData(int32_t index) override;
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id, int32_t& index) override;

    void clear() { queues_.clear(); }
    // Adds a point to the queue of `id` (made when missing).
    void add(vst3::ParamID id, int32_t offset, double normalized);

private:
    std::vector<std::unique_ptr<Vst3ParamQueue>> queues_;
};

class Vst3EventList final : public vst3::IEventList {
public:
    vst3::tresult queryInterface(const char* iid, void** obj) override;
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    int32_t getEventCount() override { return static_cast<int32_t>(events_.size()); }
    vst3::tresult getEvent(int32_t index, vst3::Event& e) override;
    vst3::tresult addEvent(vst3::Event& e) override;

    void clear() { events_.clear(); }
    void reserve(size_t n) { events_.reserve(n); }
    void add_note_on(int32_t offset, int16_t channel, int16_t pitch, float velocity,
                     int32_t bus = 0);
    void add_note_off(int32_t offset, int16_t channel, int16_t pitch, float velocity = 0.0f,
                      int32_t bus = 0);
    void add(const vst3::Event& e) { events_.push_back(e); }

private:
    std::vector<vst3::Event> events_;
};

}  // namespace zelvora::host
