// The CLAP module's exported entry structure, offering Zelvora.
#include <cstring>

#include "plugin/abi/clap_abi.h"
#include "plugin/clap/clap_wrapper.h"
#include "plugin/framework/diag.h"
#include "zelvora/plug/identity.h"
#include "zelvora/plug/zelvora_plug.h"

namespace {

using namespace zelvora::plug;

bool entry_init(const char*) {
    init_diagnostics();
    return true;
}

void entry_deinit() {}

const void* entry_get_factory(const char* factory_id) {
    if (!factory_id || std::strcmp(factory_id, clap::kPluginFactoryId) != 0) return nullptr;
    // Made on the first request, kept until the module is unloaded.
    static const ClapFactory factory(&zelvora_info(), &ZelvoraPlug::create);
    return factory.get();
}

}  // namespace

extern "C" {
extern __attribute__((visibility("default"))) const clap::PluginEntry clap_entry;
const clap::PluginEntry clap_entry = {clap::kVersion, &entry_init, &entry_deinit,
                                      &entry_get_factory};
}
