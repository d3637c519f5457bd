// CLAP host objects of the test host.
#include "plugin/host/clap_host.h"

#include <algorithm>
#include <cstring>

namespace zelvora::host {

// The host structure carries this object's address as host_data, and the static callbacks cast it
// back. The object must therefore stay at its address while a plug-in holds the structure.
ClapHost::ClapHost() {
    host_ = clap::Host{
        clap::kVersion, this,           "zelvora-host",   "Ferrowind",      "",
        "0.0.1",        &get_extension, &request_restart, &request_process, &request_callback};
    params_ = clap::HostParams{&params_rescan, &params_clear, &params_request_flush};
}

// Offers the parameter extension alone. For other ids a null answer tells the plug-in that the
// host lacks the extension.
const void* ClapHost::get_extension(const clap::Host* host, const char* id) {
    if (!host || !id) return nullptr;
    auto* self = static_cast<ClapHost*>(host->host_data);
    if (!std::strcmp(id, clap::kExtParams)) return &self->params_;
    return nullptr;
}

// Like the next two callbacks, it just counts the request. Acting on it is left to whoever drives
// the host.
void ClapHost::request_restart(const clap::Host* host) {
    ++static_cast<ClapHost*>(host->host_data)->restart_requests;
}
void ClapHost::request_process(const clap::Host* host) {
    ++static_cast<ClapHost*>(host->host_data)->process_requests;
}
void ClapHost::request_callback(const clap::Host* host) {
    ++static_cast<ClapHost*>(host->host_data)->callback_requests;
}
void ClapHost::params_rescan(const clap::Host* host, uint32_t flags) {
    auto* self = static_cast<ClapHost*>(host->host_data);
    ++self->param_rescans;
    self->last_rescan_flags = flags;
}
// The plug-in finds these two entries filled in and may call them, but they leave no trace.
void ClapHost::params_clear(const clap::Host*, clap::Id, uint32_t) {}
void ClapHost::params_request_flush(const clap::Host*) {}

// The plug-in sees a C structure whose ctx points back here; size_of and get_event recover the
// list from it. Events are handed out in the order added, and CLAP expects ascending times, so add
// them that way.
ClapEventList::ClapEventList() : list_{this, &size_of, &get_event} {}

void ClapEventList::add_note(uint16_t type, uint32_t time, int16_t channel, int16_t key,
                             double velocity, int16_t port, int32_t note_id) {
    clap::EventNote e{};
    // The header leads the event and states its full size and type, which is how the receiver
    // knows what to read the bytes as.
    e.header = {sizeof e, time, clap::kCoreEventSpaceId, type, 0};
    e.note_id = note_id;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    add_raw(&e, sizeof e);
}

void ClapEventList::add_midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2,
                             uint16_t port) {
    clap::EventMidi e{};
    e.header = {sizeof e, time, clap::kCoreEventSpaceId, clap::kEventMidi, 0};
    e.port_index = port;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    add_raw(&e, sizeof e);
}

void ClapEventList::add_param(uint32_t time, clap::Id id, double value) {
    clap::EventParamValue e{};
    e.header = {sizeof e, time, clap::kCoreEventSpaceId, clap::kEventParamValue, 0};
    e.param_id = id;
    e.cookie = nullptr;
    // In CLAP, -1 is the wildcard for note, port, channel and key, so the value applies to the
    // parameter as a whole, not to a single voice.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    add_raw(&e, sizeof e);
}

// Copies the event into a slot of fixed size, so the caller's object may go out of scope. Unused
// bytes stay zero, and an event longer than a slot is cut to fit.
void ClapEventList::add_raw(const void* event, size_t size) {
    Slot slot{};
    std::memcpy(slot.bytes, event, std::min(size, sizeof slot.bytes));
    events_.push_back(slot);
}

uint32_t ClapEventList::size_of(const clap::InputEvents* list) {
    return static_cast<uint32_t>(static_cast<const ClapEventList*>(list->ctx)->events_.size());
}

const clap::EventHeader* ClapEventList::get_event(const clap::InputEvents* list, uint32_t index) {
    const auto* self = static_cast<const ClapEventList*>(list->ctx);
    // An index at or past the end is answered with null.
    if (index >= self->events_.size()) return nullptr;
    return reinterpret_cast<const clap::EventHeader*>(self->events_[index].bytes);
}

ClapOutputEvents::ClapOutputEvents() : list_{this, &try_push} {}

// Counts the event and drops it. Returning true tells the plug-in it was accepted.
bool ClapOutputEvents::try_push(const clap::OutputEvents* list, const clap::EventHeader*) {
    ++static_cast<ClapOutputEvents*>(list->ctx)->pushed;
    return true;
}

ClapOStream::ClapOStream(size_t max_chunk) : stream_{this, &write}, max_chunk_(max_chunk) {}

// Accepts at most max_chunk_ bytes per call, or everything when that is 0, to make the plug-in
// handle partial writes. With a limit of 3, 8 bytes take three calls: 3, 3 and 2. With fail set it
// returns -1 and stores nothing.
int64_t ClapOStream::write(const clap::OStream* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<ClapOStream*>(stream->ctx);
    if (self->fail) return -1;
    uint64_t n = size;
    if (self->max_chunk_ > 0) n = std::min<uint64_t>(n, self->max_chunk_);
    self->data.append(static_cast<const char*>(buffer), static_cast<size_t>(n));
    return static_cast<int64_t>(n);
}

ClapIStream::ClapIStream(std::string bytes, size_t max_chunk)
    : stream_{this, &read}, bytes_(std::move(bytes)), max_chunk_(max_chunk) {}

int64_t ClapIStream::read(const clap::IStream* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<ClapIStream*>(stream->ctx);
    if (self->fail) return -1;
    // pos_ never passes the size, so the subtraction cannot wrap. Once all bytes are read this
    // gives 0, which CLAP takes as the end of the stream.
    uint64_t n = std::min<uint64_t>(size, self->bytes_.size() - self->pos_);
    if (self->max_chunk_ > 0) n = std::min<uint64_t>(n, self->max_chunk_);
    std::memcpy(buffer, self->bytes_.data() + self->pos_, static_cast<size_t>(n));
    self->pos_ += static_cast<size_t>(n);
    return static_cast<int64_t>(n);
}

// The length is passed separately from the text, so a test can also declare one that does not
// match.
std::string clap_state_bytes(std::string_view json, uint64_t declared_length) {
    std::string out;
    // Lowest byte first: 258 is 0x0102 and gives 02, 01 and six zero bytes, whatever the machine's
    // own byte order.
    for (int k = 0; k < 8; ++k) out += static_cast<char>((declared_length >> (8 * k)) & 0xFF);
    out += json;
    return out;
}

}  // namespace zelvora::host
