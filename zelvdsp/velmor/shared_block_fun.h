// A block function as the editor widgets, the script API and the configurator share it.
#pragma once

#include <mutex>
#include <utility>

#include "zelvdsp/velmor/block_fun.h"
#include "zelvdsp/velmor/block_language.h"

namespace zelv {

struct SharedBlockFun {
    explicit SharedBlockFun(BlockLanguageRef lang) : fun(std::move(lang)) {}
    std::mutex mutex;
    BlockFun fun;
};

}  // namespace zelv
