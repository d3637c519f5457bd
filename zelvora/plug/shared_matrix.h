// The instance's patch behind its mutex (zelvdsp/shared_matrix.h), under the names the plug-in
// uses.
#pragma once

#include "zelvdsp/shared_matrix.h"

namespace zelvora::plug {

using zelv::MatrixRef;
using zelv::SharedMatrix;

}  // namespace zelvora::plug
