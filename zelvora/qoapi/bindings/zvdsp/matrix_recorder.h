// MatrixRecorder: the matrix observer of the editor. Notifications arrive on whatever thread
// changes the matrix and are kept as plain data; the window thread turns them into script
// records once per frame.
#pragma once

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "qorla/core/vval.h"
#include "zelvdsp/dsp/midi_event.h"
#include "zelvdsp/matrix.h"

namespace zelvora::qoapi {

class MatrixRecorder final : public zelv::MatrixObserver {
public:
    void update_prop(std::string_view key) override;
    void update_monitor(const zelv::Cell& cell) override;
    void update_param(const zelv::ParamId& param) override;
    void update_matrix() override;
    void update_all() override;
    void midi_event(const zelv::ZvMidiEvent& event) override;

    // The records since the last call in arrival order ($p(:matrix_graph, $n), ...), none when
    // there are none; the recorder is empty afterwards. Script thread only.
    qorla::VVal get_records();

private:
    struct Graph {};
    struct All {};
    using Entry =
        std::variant<std::string, zelv::Cell, zelv::ParamId, Graph, All, zelv::ZvMidiEvent>;

    void add(Entry e);

    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace zelvora::qoapi
