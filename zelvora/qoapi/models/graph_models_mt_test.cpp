// The monitor models over a playing engine: the monitor thread folds what the test's audio blocks
// send, and each model reads the ring of the edge its label names.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/float_text.h"
#include "zelvdsp/nodes/block_runner.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/qoapi/models/graph_models.h"

namespace zelvora::qoapi {
namespace {

using zelv::Cell;
using zelv::CellDir;
using zelv::NodeId;
using zelv::NodeType;

constexpr auto kNone = std::nullopt;

struct PlayingMatrix {
    PlayingMatrix() : PlayingMatrix(zelv::new_node_engine()) {}

    void run(int blocks) {
        zelv::test::FpModeGuard fp;
        for (int b = 0; b < blocks; ++b) {
            zelv::run_block(exec, zelv::PlanarBlock{{out_l.data(), out_r.data()}, {}, 128});
        }
    }

    MatrixRef m;
    zelv::NodeExecutor exec;
    std::array<float, 128> out_l{};
    std::array<float, 128> out_r{};

private:
    explicit PlayingMatrix(std::pair<zelv::NodeConfigurator, zelv::NodeExecutor> pair)
        : m(std::make_shared<zelv::SharedMatrix>(zelv::Matrix(std::move(pair.first), 8, 8))),
          exec(std::move(pair.second)) {
        exec.set_sample_rate(44100.0f);
    }
};

// What a monitor shows after a read: whether it has a signal, its newest (min, max) pair and its
// value text.
struct Shown {
    bool live;
    std::pair<float, float> newest;
    std::string text;
};
Shown read(MonitorMinMaxData& d) {
    std::vector<std::pair<float, float>> buf(160);
    const bool live = d.read(buf);
    char text[64];
    return {live, buf.back(), std::string(text, d.fmt_val(std::span<char>(text)))};
}

// A mixer input fed through one edge by an Amp that holds a constant.
struct Feed {
    CellDir edge;
    uint8_t port;  // the Mix3 input on that edge
    float value;
};
struct Case {
    zelv::CellPos mix;
    std::vector<Feed> feeds;
    std::array<float, 3> shown;  // what I1, I2, I3 show; 0 for an edge without a port
};

TEST(MonitorMinMaxData, EachInputMonitorShowsTheSignalOnItsLabelsEdge) {
    PlayingMatrix p;
    zelv::Matrix& m = p.m->matrix;
    // I1, I2 and I3 are labelled with the edges t, tl and bl. The ports are permuted against the
    // edges, and a cell with inputs on one edge only shows nothing on the other two, though the
    // cell before had signals there.
    const std::vector<Case> cases = {
        {{3, 3},
         {{CellDir::T, 2, 0.3f}, {CellDir::TL, 0, 0.1f}, {CellDir::BL, 1, 0.2f}},
         {0.3f, 0.1f, 0.2f}},
        {{6, 3}, {{CellDir::T, 0, 0.4f}}, {0.4f, 0.0f, 0.0f}},
        {{6, 6}, {{CellDir::BL, 0, 0.6f}}, {0.0f, 0.0f, 0.6f}},
    };
    uint8_t mix_inst = 0, amp_inst = 0;
    for (const Case& c : cases) {
        Cell mix = Cell::empty(NodeId(NodeType::Mix3, mix_inst++));
        for (const Feed& f : c.feeds) {
            mix.set_io_dir(f.edge, f.port);
            const NodeId amp(NodeType::Amp, amp_inst++);
            Cell src = Cell::empty(amp);
            src.set_io_dir(f.edge.flip(), 0);  // the Amp's output faces the mixer
            const zelv::CellPos at = *f.edge.offs_pos(c.mix);
            m.place(at.x, at.y, src);
            const zelv::ParamId inp = *amp.inp_param("inp");
            m.set_param(inp, zelv::SAtom::param(inp.norm(f.value)));
        }
        m.place(c.mix.x, c.mix.y, mix);
    }
    ASSERT_TRUE(m.sync());

    std::array<MonitorMinMaxData, 3> monitors{MonitorMinMaxData(p.m, 0), MonitorMinMaxData(p.m, 1),
                                              MonitorMinMaxData(p.m, 2)};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mixer at " << c.mix.x << "," << c.mix.y);
        m.monitor_cell(*m.get_copy(c.mix.x, c.mix.y));
        p.run(16);  // two windows of 900 samples
        auto shown = [&] {
            for (size_t k = 0; k < 3; ++k) {
                if (std::abs(read(monitors[k]).newest.second - c.shown[k]) > 1e-5f) return false;
            }
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!shown() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (size_t k = 0; k < 3; ++k) {
            const Shown s = read(monitors[k]);
            EXPECT_NEAR(s.newest.first, c.shown[k], 1e-5f) << "I" << k + 1;
            EXPECT_NEAR(s.newest.second, c.shown[k], 1e-5f) << "I" << k + 1;
            if (c.shown[k] != 0.0f) {
                EXPECT_TRUE(s.live) << "I" << k + 1;
                EXPECT_TRUE(s.text.ends_with(zv::fixed(c.shown[k], 6, 3))) << s.text;
            } else {
                EXPECT_FALSE(s.live) << "I" << k + 1;
                EXPECT_EQ(s.text, "") << "I" << k + 1;
            }
        }
    }
}

}  // namespace
}  // namespace zelvora::qoapi
