// The block language every block function of an engine is written in: literal, routing,
// variable, branch and arithmetic blocks, one block per node type of compiled code, identifiers.
#pragma once

#include "sorvix_dsp_jit/dsp_node_type.h"
#include "zelvdsp/velmor/block_language.h"

namespace zelv {

// Builds the language from the node types a code engine offers; the library is only read, and
// not kept.
BlockLanguageRef setup_zvdsp_block_language(sorvix::jit::DSPNodeTypeLibraryRef library);

}  // namespace zelv
