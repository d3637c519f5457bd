// Block processing of the Code node, which runs user-built block code compiled to a native
// function, once per frame.
#include "zelvdsp/dsp/node_block.h"

namespace zelv::node {

void Code::process(const NodeBlock& b) {
    // Without a code engine (instances past the engine's 32) there is nothing to run.
    if (!backend) {
        b.silence_outputs();
        return;
    }
    // A newly compiled function takes over at the block's start.
    backend->process_updates();
    sorvix::jit::DSPFunction* fun = backend->function.get();
    if (fun == nullptr) {
        b.silence_outputs();
        return;
    }
    const auto in1 = b.in(0);
    const auto in2 = b.in(1);
    const auto alpha = b.in(2);
    const auto beta = b.in(3);
    const auto delta = b.in(4);
    const auto gamma = b.in(5);
    const auto sig = b.out(0);
    const auto sig1 = b.out(1);
    const auto sig2 = b.out(2);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        double s1 = 0.0;
        double s2 = 0.0;
        const double r = fun->exec(in1[i], in2[i], alpha[i], beta[i], delta[i], gamma[i], s1, s2);
        sig[i] = static_cast<float>(r);
        sig1[i] = static_cast<float>(s1);
        sig2[i] = static_cast<float>(s2);
    }
    b.set_led(b.last(0));
    b.set_phase(b.last(1));
}

}  // namespace zelv::node
