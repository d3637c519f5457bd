// The VST3 module's exported entry points, offering Zelvora.
#include "plugin/abi/vst3_abi.h"
#include "plugin/framework/diag.h"
#include "plugin/framework/guarded.h"
#include "plugin/vst3/vst3_wrapper.h"
#include "zelvora/plug/identity.h"
#include "zelvora/plug/zelvora_plug.h"

using namespace zelvora::plug;

extern "C" {

// A new factory for every call; the host releases it.
__attribute__((visibility("default"))) vst3::IPluginFactory* GetPluginFactory() {
    return guarded<vst3::IPluginFactory*>(
        nullptr, [] { return make_vst3_factory(&zelvora_info(), &ZelvoraPlug::create); });
}

__attribute__((visibility("default"))) bool ModuleEntry(void*) {
    init_diagnostics();
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
