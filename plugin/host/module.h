// A plug-in module loaded as a host loads it: dlopen of the .clap file or of the shared object
// inside the .vst3 bundle, the entry points resolved and called, the factory's descriptor or class
// information read and checked. Closing undoes it in reverse (deinit or ModuleExit, dlclose).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "plugin/abi/clap_abi.h"
#include "plugin/abi/vst3_abi.h"
#include "plugin/host/host.h"

namespace zelvora::host {

class Module {
public:
    // `path` names a .clap file or a .vst3 bundle directory.
    static std::expected<std::unique_ptr<Module>, std::string> open(const std::string& path);
    ~Module();

    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    Format format() const { return format_; }
    const std::string& path() const { return path_; }
    // The shared object that was loaded.
    const std::string& library_path() const { return library_path_; }
    const Identity& identity() const { return identity_; }
    // What the checks of the descriptor or class information found wrong.
    const std::vector<std::string>& problems() const { return problems_; }

    // An instance of the module's first class; destroy it before the module.
    std::expected<std::unique_ptr<HostedPlugin>, std::string> create();

    // Raw access for tests of the ABI.
    void* handle() const { return handle_; }
    const plug::clap::PluginEntry* clap_entry() const { return clap_entry_; }
    const plug::clap::PluginFactory* clap_factory() const { return clap_factory_; }
    plug::vst3::IPluginFactory* vst3_factory() const { return vst3_factory_; }

private:
    Module() = default;
    void read_clap_identity();
    void read_vst3_identity();

    Format format_ = Format::Clap;
    std::string path_;
    std::string library_path_;
    void* handle_ = nullptr;
    const plug::clap::PluginEntry* clap_entry_ = nullptr;
    const plug::clap::PluginFactory* clap_factory_ = nullptr;
    plug::vst3::IPluginFactory* vst3_factory_ = nullptr;
    plug::vst3::ModuleExitFn module_exit_ = nullptr;
    char class_id_[16] = {};
    Identity identity_;
    std::vector<std::string> problems_;
};

// The path of the shared object inside a .vst3 bundle for this machine's architecture.
std::string vst3_library_path(const std::string& bundle);

}  // namespace zelvora::host
