// What hosts see of Zelvora in both formats: name, vendor, version, ids, categories, features and
// port names.
#pragma once

#include "plugin/framework/plugin.h"

namespace zelvora::plug {

const PluginInfo& zelvora_info();

}  // namespace zelvora::plug
