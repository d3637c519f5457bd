// The block-code editor's view of one of the engine's shared block functions.
#pragma once

#include <memory>

#include "zelvdsp/velmor/shared_block_fun.h"
#include "zelvtk/widgets/block_code.h"

namespace zelvora::qoapi {

// The function's mutex and its BlockCodeView, both keeping the function alive.
zelvtk::SharedBlockCode shared_block_code(const std::shared_ptr<zelv::SharedBlockFun>& fun);

}  // namespace zelvora::qoapi
