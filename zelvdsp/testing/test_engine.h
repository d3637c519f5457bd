// Test support: engines and matrices with an executor driven from the test, block by block.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/nodes/block_runner.h"
#include "zelvdsp/nodes/node_configurator.h"
#include "zelvdsp/nodes/node_executor.h"
#include "zelvdsp/starter_patch.h"

namespace zelv::test {

// Installing a program sets flush-to-zero on the calling thread; tests put the test thread's
// floating-point mode back so that later tests see the default.
struct FpModeGuard {
#if defined(__SSE__) || defined(__x86_64__)
    unsigned saved = _mm_getcsr();
    ~FpModeGuard() { _mm_setcsr(saved); }
#endif
};

// Every node type in one patch, in chains down the columns (output 0 into input 0). Not synced.
inline void place_every_node_type(Matrix& m) {
    size_t k = 0;
    for (NodeId id : node_type_list()) {
        const NodeInfo info = NodeInfo::from_node_id(id);
        Cell c = Cell::empty(id);
        if (info.out_count() > 0) c.out3 = 0;
        if (info.in_count() > 0) c.in1 = 0;
        m.place(k / 14, k % 14, c);
        ++k;
    }
}

// A matrix whose executor is thrown away: for tests that never run audio.
inline Matrix new_matrix(size_t w = 16, size_t h = 16) {
    auto [config, exec] = new_node_engine();
    return Matrix(std::move(config), w, h);
}

// A matrix with its executor; `run` plays the host's audio callback.
struct Engine {
    Engine(size_t w = 16, size_t h = 16) : Engine(new_node_engine(), w, h) {}

    // One host block of n frames (at most 128) as the plug-in runs it, without events or with
    // those `events` gives.
    void run(size_t n = 128) {
        NoBlockEvents none;
        run(n, none);
    }
    template <BlockEvents S>
    void run(size_t n, S& events) {
        FpModeGuard fp;
        out_l.fill(0.0f);
        out_r.fill(0.0f);
        run_block(
            exec,
            PlanarBlock{
                {out_l.data(), out_r.data()}, {in_l.data(), in_r.data()}, static_cast<uint32_t>(n)},
            events);
    }
    void chunk(size_t n = 128) {
        out_l.fill(0.0f);
        out_r.fill(0.0f);
        AudioIoContext ctx;
        ctx.nframes = n;
        ctx.output[0] = std::span<float>(out_l.data(), n);
        ctx.output[1] = std::span<float>(out_r.data(), n);
        ctx.input[0] = std::span<const float>(in_l.data(), n);
        ctx.input[1] = std::span<const float>(in_r.data(), n);
        exec.process(ctx);
    }

    Matrix matrix;
    NodeExecutor exec;
    std::array<float, 128> out_l{};
    std::array<float, 128> out_r{};
    std::array<float, 128> in_l{};
    std::array<float, 128> in_r{};

private:
    Engine(std::pair<NodeConfigurator, NodeExecutor> pair, size_t w, size_t h)
        : matrix(std::move(pair.first), w, h), exec(std::move(pair.second)) {}
};

}  // namespace zelv::test
