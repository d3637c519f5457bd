// The matrix observer that keeps notifications for the frame callback.
#include "zelvora/qoapi/bindings/zvdsp/matrix_recorder.h"

#include <utility>

#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/bindings/zvdsp/param.h"

namespace zelvora::qoapi {

using qorla::VVal;

// Keeps each engine notification as one variant entry behind a mutex and later converts the
// gathered entries into script values. The observer overrides all go through add, so entries stand
// in the order in which their threads took the lock. get_records takes the whole vector out under
// that same lock and converts it after releasing it, so script values are built on the draining
// thread alone and never while a notifier waits. Graph and All are empty tags for the two
// notifications that carry no data.
void MatrixRecorder::add(Entry e) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(e));
}

// The view is copied into an owned string, because the entry outlives this call.
void MatrixRecorder::update_prop(std::string_view key) { add(std::string(key)); }
void MatrixRecorder::update_monitor(const zelv::Cell& cell) { add(cell); }
void MatrixRecorder::update_param(const zelv::ParamId& param) { add(param); }
void MatrixRecorder::update_matrix() { add(Graph{}); }
void MatrixRecorder::update_all() { add(All{}); }
void MatrixRecorder::midi_event(const zelv::ZvMidiEvent& event) { add(event); }

namespace {

VVal midi_map(const zelv::ZvMidiEvent& ev) {
    using E = zelv::ZvMidiEvent;
    VVal m = VVal::map();
    if (const auto* on = std::get_if<E::NoteOn>(&ev.v)) {
        (void)m.set_key_str("type", VVal::new_sym("note_on"));
        (void)m.set_key_str("channel", VVal::new_int(on->channel));
        (void)m.set_key_str("note", VVal::new_int(on->note));
        (void)m.set_key_str("velocity", VVal::new_flt(on->velocity));
    } else if (const auto* off = std::get_if<E::NoteOff>(&ev.v)) {
        (void)m.set_key_str("type", VVal::new_sym("note_off"));
        (void)m.set_key_str("channel", VVal::new_int(off->channel));
        (void)m.set_key_str("note", VVal::new_int(off->note));
    } else if (const auto* cc = std::get_if<E::CC>(&ev.v)) {
        (void)m.set_key_str("type", VVal::new_sym("cc"));
        (void)m.set_key_str("channel", VVal::new_int(cc->channel));
        (void)m.set_key_str("cc", VVal::new_int(cc->cc));
        (void)m.set_key_str("value", VVal::new_flt(cc->value));
    }
    // An event that matches none of the three kinds would leave the map empty but still give a
    // record.
    return m;
}

VVal record(std::string_view kind, VVal v) {
    return VVal::new_pair(VVal::new_sym(kind), std::move(v));
}

}  // namespace

VVal MatrixRecorder::get_records() {
    std::vector<Entry> taken;
    {
        std::lock_guard lock(mutex_);
        // The swap empties entries_ in one short step, so an entry is handed out once and later
        // notifications start a new vector.
        taken.swap(entries_);
    }
    // No entries give none, not an empty vector.
    if (taken.empty()) return VVal();
    VVal out = VVal::vec();
    for (const Entry& e : taken) {
        out.push(std::visit(
            [](const auto& v) -> VVal {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    return record("matrix_property", VVal::new_str(v));
                } else if constexpr (std::is_same_v<T, zelv::Cell>) {
                    return record("matrix_monitor", cell2vval(v));
                } else if constexpr (std::is_same_v<T, zelv::ParamId>) {
                    return record("matrix_param", param_id2vv(v));
                } else if constexpr (std::is_same_v<T, Graph>) {
                    return record("matrix_graph", VVal());
                } else if constexpr (std::is_same_v<T, All>) {
                    return record("matrix_all", VVal());
                } else {
                    // The last branch takes the one alternative left, the MIDI event. A new
                    // alternative in Entry needs its own branch before this one.
                    return record("midi_event", midi_map(v));
                }
            },
            e));
    }
    return out;
}

}  // namespace zelvora::qoapi
