/*
 * Builds the editor's mutex and view pointers by aliasing, so either one keeps the whole block
 * function alive; a null function panics.
 */
#include "zelvora/qoapi/models/block_code_view.h"

#include <mutex>

#include "common/panic.h"

namespace zelvora::qoapi {

zelvtk::SharedBlockCode shared_block_code(const std::shared_ptr<zelv::SharedBlockFun>& fun) {
    if (!fun) zv::panic("BlockCode: no block function");
    return zelvtk::SharedBlockCode{std::shared_ptr<std::mutex>(fun, &fun->mutex),
                                   std::shared_ptr<const zelv::BlockCodeView>(fun, &fun->fun)};
}

}  // namespace zelvora::qoapi
