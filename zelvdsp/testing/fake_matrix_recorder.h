// A stand-in for the editor's change recorder, for tests of the matrix: every observer call locks
// the recorder's own mutex and appends one record, and nothing calls back into the matrix.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvdsp/dsp/midi_event.h"
#include "zelvdsp/matrix.h"

namespace zelv {

class FakeMatrixRecorder final : public MatrixObserver {
public:
    enum class Kind { Prop, Monitor, Param, Matrix, All, Midi };
    struct Record {
        explicit Record(Kind k) : kind(k) {}
        Kind kind;
        std::string key;
        std::optional<Cell> cell;
        std::optional<ParamId> param;
        std::optional<ZvMidiEvent> event;
    };

    void update_prop(std::string_view key) override {
        Record r{Kind::Prop};
        r.key = key;
        add(std::move(r));
    }
    void update_monitor(const Cell& cell) override {
        Record r{Kind::Monitor};
        r.cell = cell;
        add(std::move(r));
    }
    void update_param(const ParamId& param) override {
        Record r{Kind::Param};
        r.param = param;
        add(std::move(r));
    }
    void update_matrix() override { add(Record{Kind::Matrix}); }
    void update_all() override { add(Record{Kind::All}); }
    void midi_event(const ZvMidiEvent& event) override {
        Record r{Kind::Midi};
        r.event = event;
        add(std::move(r));
    }

    // Takes every record made so far, like the editor's per-frame drain.
    std::vector<Record> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(records_, {});
    }
    std::vector<Kind> take_kinds() {
        std::vector<Kind> out;
        for (const Record& r : take()) out.push_back(r.kind);
        return out;
    }

private:
    void add(Record r) {
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(r));
    }

    std::mutex mutex_;
    std::vector<Record> records_;
};

}  // namespace zelv
