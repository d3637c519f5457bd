// Block processing of the Code node, which runs user-built block code compiled to a native
// function.
#include "zelvdsp/dsp/node_block.h"

namespace zelv::node {

void Code::process(const NodeBlock& b) { b.silence_outputs(); }

} // namespace zelv::node
