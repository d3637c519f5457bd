// Fuzz entry point of the plug-in's state restore: any text a host hands back gives a restored
// instance or a refusal, never a crash, and what the instance then saves restores again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugin/framework/instance.h"
#include "zelvora/plug/zelvora_plug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One instance for the whole run, as a host keeps one: building the engine takes longer
    // than a restore.
    static auto* instance = new zelvora::plug::Instance(zelvora::plug::ZelvoraPlug::create());
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)instance->load_state(text);
    const std::string saved = instance->save_state();
    if (auto back = instance->load_state(saved); !back) {
        std::fprintf(stderr, "a saved state does not restore: %s\n%s\n",
                     back.error().message.c_str(), saved.c_str());
        std::abort();
    }
    return 0;
}
