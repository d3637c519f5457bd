// Matrix notifications recorded and handed to the scripts as records.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "zelvora/qoapi/bindings/testing/engine_scripts.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_recorder.h"

namespace zelvora::qoapi {
namespace {

using testing::EngineScript;
using testing::kPrelude;

// Attaches a recorder to the engine's matrix, runs scripts against it and compares the printed
// records. Recorded ties the two together: after() runs a script and then drains, so each
// expectation sees just what was reported since the previous drain. The MIDI test calls the
// recorder directly instead, without a matrix in between.
struct Recorded {
    Recorded() {
        std::lock_guard lock(s.matrix->mutex);
        s.matrix->matrix.set_observer(rec);
    }
    // Runs the code, then gives the records gathered meanwhile.
    std::string after(const std::string& code) {
        s.run(std::string(kPrelude) + code);
        return rec->get_records().s();
    }

    EngineScript s;
    std::shared_ptr<MatrixRecorder> rec = std::make_shared<MatrixRecorder>();
};

TEST(MatrixRecorder, RecordsEngineNotificationsInOrder) {
    Recorded r;
    EXPECT_EQ(r.rec->get_records().s(), "$n");
    // A second drain of an empty recorder gives none again, not an empty list.
    EXPECT_EQ(r.rec->get_records().s(), "$n");
    EXPECT_EQ(r.after("m.sync[]"),
              "$[$p(:matrix_monitor,${node_id=$p(\"nop\",0),ports=$[$n,$n,$n,$n,$n,$n],pos=$i(0,0)"
              "}),$p(:matrix_graph,$n)]");
    // Reading a cell reports nothing.
    EXPECT_EQ(r.after("m.get $i(0, 0)"), "$n");
    const std::string clear = r.after("m.clear[]");
    // The monitor records make the list long, so just its start and its end are pinned: monitor
    // records first, then the graph, then the all notification.
    EXPECT_EQ(clear.find("$[$p(:matrix_monitor,"), 0u) << clear;
    EXPECT_NE(clear.find("$p(:matrix_graph,$n),$p(:matrix_all,$n)]"), std::string::npos) << clear;
    // This step sets up the amp and drains what that reports, so that the next expectation holds
    // the parameter change alone.
    EXPECT_EQ(r.after("m.set $i(0, 0) ${node_id=$p(:amp, 0)}; m.sync[]; m.get_filled_positions[]; "
                      "m.set_param (node_id:inp_param $p(:amp, 0) :gain) 0.5")
                  .substr(0, 2),
              "$[");
    EXPECT_EQ(r.after("m.set_param (node_id:inp_param $p(:amp, 0) :gain) 0.5"),
              "$[$p(:matrix_param,$<ZelvDSP::ParamId node_id=Amp 0, idx=1, name=gain>)]");
}

TEST(MatrixRecorder, MidiEventsBecomeMaps) {
    EngineScript s;  // symbols belong to the script thread
    MatrixRecorder rec;
    using E = zelv::ZvMidiEvent;
    rec.midi_event(E{E::NoteOn{1, 60, 0.5f}});
    rec.midi_event(E{E::NoteOff{1, 60}});
    rec.midi_event(E{E::CC{2, 7, 0.25f}});
    rec.update_prop("k");
    // Maps print their keys sorted, so type comes after channel and note although midi_map sets it
    // first.
    EXPECT_EQ(rec.get_records().s(),
              "$[$p(:midi_event,${channel=1,note=60,type=:note_on,velocity=0.5}),"
              "$p(:midi_event,${channel=1,note=60,type=:note_off}),"
              "$p(:midi_event,${cc=7,channel=2,type=:cc,value=0.25}),"
              "$p(:matrix_property,\"k\")]");
    EXPECT_EQ(rec.get_records().s(), "$n");
}

}  // namespace
}  // namespace zelvora::qoapi
