// The host side of CLAP as the test host implements it: the host object, input and output event
// lists, and in-memory state streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/abi/clap_abi.h"

namespace zelvora::host {

namespace clap = zelvora::plug::clap;

// The host object; counts what the plug-in asked of it.
class ClapHost {
public:
    ClapHost();
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;

    const clap::Host* get() const { return &host_; }

    int param_rescans = 0;
    uint32_t last_rescan_flags = 0;
    int restart_requests = 0;
    int process_requests = 0;
    int callback_requests = 0;

private:
    static const void* get_extension(const clap::Host* host, const char* id);
    static void request_restart(const clap::Host* host);
    static void request_process(const clap::Host* host);
    static void request_callback(const clap::Host* host);
    static void params_rescan(const clap::Host* host, uint32_t flags);
    static void params_clear(const clap::Host* host, clap::Id id, uint32_t flags);
    static void params_request_flush(const clap::Host* host);

    clap::Host host_;
    clap::HostParams params_;
};

// An input event list; events are copied in and stay where they are until clear().
class ClapEventList {
public:
    ClapEventList();
    ClapEventList(const ClapEventList&) = delete;
    ClapEventList& operator=(const ClapEventList&) = delete;

    void clear() { events_.clear(); }
    // Makes room for `n` events so that adding them does not move the stored ones.
    void reserve(size_t n) { events_.reserve(n); }
    size_t size() const { return events_.size(); }

    void add_note(uint16_t type, uint32_t time, int16_t channel, int16_t key, double velocity,
                  int16_t port = 0, int32_t note_id = -1);
    void add_midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint16_t port = 0);
    void add_param(uint32_t time, clap::Id id, double value);
    // Any event, copied as its header's size says (at most 128 bytes are kept).
    void add_raw(const void* event, size_t size);

    const clap::InputEvents* get() const { return &list_; }

private:
    struct Slot {
        alignas(8) unsigned char bytes[128];
    };

    static uint32_t size_of(const clap::InputEvents* list);
    static const clap::EventHeader* get_event(const clap::InputEvents* list, uint32_t index);

    clap::InputEvents list_;
    std::vector<Slot> events_;
};

// An output event list that accepts and counts everything.
class ClapOutputEvents {
public:
    ClapOutputEvents();
    const clap::OutputEvents* get() const { return &list_; }
    uint32_t pushed = 0;

private:
    static bool try_push(const clap::OutputEvents* list, const clap::EventHeader* event);
    clap::OutputEvents list_;
};

// A stream the plug-in writes its state into. `max_chunk` > 0 makes each write take at most that
// many bytes (as real streams may).
class ClapOStream {
public:
    explicit ClapOStream(size_t max_chunk = 0);
    const clap::OStream* get() const { return &stream_; }
    std::string data;
    bool fail = false;  // every write fails

private:
    static int64_t write(const clap::OStream* stream, const void* buffer, uint64_t size);
    clap::OStream stream_;
    size_t max_chunk_;
};

// A stream the plug-in reads a state from.
class ClapIStream {
public:
    explicit ClapIStream(std::string bytes, size_t max_chunk = 0);
    const clap::IStream* get() const { return &stream_; }
    size_t position() const { return pos_; }
    bool fail = false;  // every read fails

private:
    static int64_t read(const clap::IStream* stream, void* buffer, uint64_t size);
    clap::IStream stream_;
    std::string bytes_;
    size_t pos_ = 0;
    size_t max_chunk_;
};

// The 8-byte little-endian length prefix of a CLAP state, followed by the JSON text.
std::string clap_state_bytes(std::string_view json, uint64_t declared_length);
inline std::string clap_state_bytes(std::string_view json) {
    return clap_state_bytes(json, json.size());
}

}  // namespace zelvora::host
