// Loading, checking and closing plug-in modules.
#include "plugin/host/module.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <cstring>
#include <filesystem>

#include "plugin/abi/abi_strings.h"
#include "plugin/host/clap_hosted.h"
#include "plugin/host/vst3_hosted.h"

namespace zelvora::host {

namespace clap = plug::clap;
namespace vst3 = plug::vst3;

namespace {

// Opens a plug-in binary, calls its entry points and collects what its factory says about itself.
// Module::open picks the format from the path's suffix, loads the library, runs the format's own
// start-up call, fetches the factory and then has one of the two identity readers fill identity_
// and problems_. A failed start-up ends open with an error, while odd answers from the factory are
// gathered in problems_ and the module still opens. Module::create later passes the stored factory
// and class id to the hosted-plug-in classes, so it depends on what open and the reader left
// behind.
bool ends_with(std::string_view s, std::string_view suffix) {
    // The size test must come first: with s shorter than suffix the subtraction would wrap round
    // and substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A fixed-size text field: its text, with a problem noted when it has no NUL inside its size.
template <size_t N>
std::string field(const char (&f)[N], const char* what, std::vector<std::string>& problems) {
    const size_t n = plug::bounded_strlen(f, N);
    // A length equal to the array size means that no NUL was met. The text is still returned, cut
    // at N characters, so the caller can go on.
    if (n == N) problems.push_back(std::string(what) + " is not NUL-terminated");
    return std::string(f, n);
}

template <size_t N>
std::string field16(const char16_t (&f)[N], const char* what, std::vector<std::string>& problems) {
    size_t n = 0;
    while (n < N && f[n] != 0) ++n;
    // The scan above serves this check alone; the conversion below gets the whole array and its
    // size.
    if (n == N) problems.push_back(std::string(what) + " is not NUL-terminated");
    return plug::utf16_to_utf8(f, N);
}

// Constructing a std::string from a null pointer is undefined, so an absent text becomes an empty
// one.
std::string text(const char* s) { return s ? s : ""; }

}  // namespace

// A trailing slash leaves the path with an empty filename, so the parent is taken before the stem
// is read. On an x86_64 machine "Gain.vst3/" becomes "Gain.vst3", and the result is
// "Gain.vst3/Contents/x86_64-linux/Gain.so".
std::string vst3_library_path(const std::string& bundle) {
    namespace fs = std::filesystem;
    utsname u{};
    uname(&u);
    fs::path p(bundle);
    if (p.filename().empty()) p = p.parent_path();
    return (p / "Contents" / (std::string(u.machine) + "-linux") / (p.stem().string() + ".so"))
        .string();
}

// Each early return destroys m, so once handle_ is set the destructor closes the library on
// failure too. Trailing slashes are cut before the suffix test, as "Gain.vst3/" would otherwise
// match neither format; path_ keeps the spelling the caller gave.
std::expected<std::unique_ptr<Module>, std::string> Module::open(const std::string& path) {
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<Module> m(new Module());
    m->path_ = path;
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (ends_with(trimmed, ".vst3")) {
        m->format_ = Format::Vst3;
        if (!std::filesystem::is_directory(trimmed))
            return std::unexpected(path + ": a .vst3 bundle must be a directory");
        m->library_path_ = vst3_library_path(trimmed);
    } else if (ends_with(trimmed, ".clap")) {
        m->format_ = Format::Clap;
        m->library_path_ = trimmed;
    } else {
        return std::unexpected(path + ": neither a .clap file nor a .vst3 bundle");
    }

    // An absolute path: dlopen would search the library path for a bare file name.
    m->library_path_ = std::filesystem::absolute(m->library_path_).lexically_normal().string();
    // RTLD_NOW makes an unresolved function symbol fail here and not at some later call.
    // RTLD_LOCAL keeps the module's exports out of the lookup for libraries loaded afterwards,
    // which matters because modules of one format export the same entry names.
    m->handle_ = dlopen(m->library_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->handle_) {
        // dlerror may return null, and its text must be copied before another dl call replaces it.
        const char* err = dlerror();
        return std::unexpected("dlopen failed: " + std::string(err ? err : "unknown error"));
    }

    if (m->format_ == Format::Clap) {
        m->clap_entry_ = static_cast<const clap::PluginEntry*>(dlsym(m->handle_, "clap_entry"));
        if (!m->clap_entry_) return std::unexpected("no clap_entry symbol");
        if (m->clap_entry_->clap_version.major < 1)
            return std::unexpected("the entry's CLAP version is not compatible");
        if (!m->clap_entry_->init || !m->clap_entry_->init(m->library_path_.c_str())) {
            m->clap_entry_ = nullptr;  // a failed init is not followed by deinit
            return std::unexpected("clap_entry.init failed");
        }
        m->clap_factory_ = static_cast<const clap::PluginFactory*>(
            m->clap_entry_->get_factory(clap::kPluginFactoryId));
        if (!m->clap_factory_) return std::unexpected("no plug-in factory");
        m->read_clap_identity();
    } else {
        auto entry = reinterpret_cast<vst3::ModuleEntryFn>(dlsym(m->handle_, "ModuleEntry"));
        auto exit = reinterpret_cast<vst3::ModuleExitFn>(dlsym(m->handle_, "ModuleExit"));
        auto get =
            reinterpret_cast<vst3::GetPluginFactoryFn>(dlsym(m->handle_, "GetPluginFactory"));
        if (!entry || !exit || !get)
            return std::unexpected("GetPluginFactory, ModuleEntry or ModuleExit is missing");
        if (!entry(m->handle_)) return std::unexpected("ModuleEntry failed");
        // Stored only after ModuleEntry has succeeded, so the destructor never calls ModuleExit
        // for a module that refused to start.
        m->module_exit_ = exit;
        m->vst3_factory_ = get();
        if (!m->vst3_factory_) return std::unexpected("GetPluginFactory gave no factory");
        m->read_vst3_identity();
    }
    return m;
}

// The order matters: the factory's code lives in the library, so it is released before ModuleExit,
// and dlclose comes last because it may unmap all the code called above it.
Module::~Module() {
    if (vst3_factory_) vst3_factory_->release();
    if (module_exit_) module_exit_();
    if (clap_entry_) clap_entry_->deinit();
    if (handle_) dlclose(handle_);
}

// Reads descriptor 0 only, though class_count records how many there are. A missing descriptor
// ends the reading; a missing id or name is noted and the remaining fields are still copied.
void Module::read_clap_identity() {
    Identity& id = identity_;
    id.format = Format::Clap;
    id.clap_version[0] = clap_entry_->clap_version.major;
    id.clap_version[1] = clap_entry_->clap_version.minor;
    id.clap_version[2] = clap_entry_->clap_version.revision;
    id.class_count = clap_factory_->get_plugin_count(clap_factory_);
    if (id.class_count == 0) {
        problems_.push_back("the factory offers no plug-in");
        return;
    }
    // Valid indices run from 0 to class_count - 1, so asking for class_count itself must give
    // null.
    if (clap_factory_->get_plugin_descriptor(clap_factory_, id.class_count) != nullptr)
        problems_.push_back("a descriptor past the factory's count");
    const clap::PluginDescriptor* d = clap_factory_->get_plugin_descriptor(clap_factory_, 0);
    if (!d) {
        problems_.push_back("no descriptor for plug-in 0");
        return;
    }
    if (d->clap_version.major < 1)
        problems_.push_back("the descriptor's CLAP version is not compatible");
    if (!d->id || !*d->id) problems_.push_back("the descriptor has no id");
    if (!d->name || !*d->name) problems_.push_back("the descriptor has no name");
    id.id = text(d->id);
    id.name = text(d->name);
    id.vendor = text(d->vendor);
    id.url = text(d->url);
    id.manual_url = text(d->manual_url);
    id.support_url = text(d->support_url);
    id.version = text(d->version);
    id.description = text(d->description);
    if (!d->features) {
        problems_.push_back("the descriptor has no feature list");
    } else {
        size_t k = 0;
        // The list should end with a null pointer, but the loop looks at 64 entries at most so
        // that a list without one cannot run on. With 63 features the null at index 63 stops it at
        // k = 63; with 64 features k reaches 64 and the problem is noted.
        for (; k < 64 && d->features[k]; ++k) id.features.push_back(d->features[k]);
        if (k == 64) problems_.push_back("the feature list is not terminated");
    }
}

// The basic class information is read first, and the answers of the newer factory interfaces are
// then compared with it. Those interfaces are optional: where query gives null, the block is
// skipped without a problem.
void Module::read_vst3_identity() {
    Identity& id = identity_;
    id.format = Format::Vst3;
    vst3::PFactoryInfo fi{};
    if (vst3_factory_->getFactoryInfo(&fi) != vst3::kResultOk) {
        problems_.push_back("getFactoryInfo failed");
    } else {
        id.vendor = field(fi.vendor, "the factory vendor", problems_);
        id.url = field(fi.url, "the factory url", problems_);
        id.email = field(fi.email, "the factory e-mail", problems_);
        id.factory_flags = fi.flags;
    }
    const int32_t count = vst3_factory_->countClasses();
    // A negative count becomes 0 here, since a plain cast would turn -1 into 4294967295.
    id.class_count = count > 0 ? static_cast<uint32_t>(count) : 0;
    vst3::PClassInfo past{};
    if (vst3_factory_->getClassInfo(count, &past) != vst3::kInvalidArgument)
        problems_.push_back("class info past the factory's count");
    int32_t index = -1;
    // The loop runs on after the wanted class is found, so that each class's category field gets
    // its termination check.
    for (int32_t i = 0; i < count; ++i) {
        vst3::PClassInfo ci{};
        if (vst3_factory_->getClassInfo(i, &ci) != vst3::kResultOk) {
            problems_.push_back("getClassInfo failed");
            continue;
        }
        const std::string category = field(ci.category, "a class category", problems_);
        // The index test keeps the first audio effect class; later ones don't overwrite it.
        if (category == vst3::kVstAudioEffectClass && index < 0) {
            index = i;
            std::memcpy(class_id_, ci.cid, 16);
            // The id is 16 raw bytes that may include zeros, so the length is given explicitly and
            // the string is not printable text.
            id.id = std::string(ci.cid, 16);
            id.category = category;
            id.cardinality = ci.cardinality;
            id.name = field(ci.name, "the class name", problems_);
        }
    }
    if (index < 0) {
        problems_.push_back("no class of category Audio Module Class");
        return;
    }
    if (auto* f2 = query<vst3::IPluginFactory2>(vst3_factory_)) {
        vst3::PClassInfo2 c2{};
        if (f2->getClassInfo2(index, &c2) == vst3::kResultOk) {
            if (std::memcmp(c2.cid, class_id_, 16) != 0)
                problems_.push_back("class info 2 names another class id");
            if (field(c2.name, "the class 2 name", problems_) != id.name)
                problems_.push_back("class info 2 names the class differently");
            // The flags, sub-categories and versions come from this structure alone; they keep
            // their defaults when the factory lacks the interface.
            id.class_flags = c2.classFlags;
            id.subcategories = field(c2.subCategories, "the sub-categories", problems_);
            id.version = field(c2.version, "the class version", problems_);
            id.sdk_version = field(c2.sdkVersion, "the SDK version", problems_);
            if (field(c2.vendor, "the class vendor", problems_) != id.vendor)
                problems_.push_back("class info 2 names another vendor");
        } else {
            problems_.push_back("getClassInfo2 failed");
        }
        f2->release();
    }
    // This must follow the block above, because the UTF-16 versions are compared with the
    // id.version and id.sdk_version filled there.
    if (auto* f3 = query<vst3::IPluginFactory3>(vst3_factory_)) {
        vst3::PClassInfoW cw{};
        if (f3->getClassInfoUnicode(index, &cw) == vst3::kResultOk) {
            if (field16(cw.name, "the UTF-16 class name", problems_) != id.name)
                problems_.push_back("the UTF-16 class name differs");
            if (field16(cw.version, "the UTF-16 version", problems_) != id.version)
                problems_.push_back("the UTF-16 version differs");
            if (field16(cw.sdkVersion, "the UTF-16 SDK version", problems_) != id.sdk_version)
                problems_.push_back("the UTF-16 SDK version differs");
        } else {
            problems_.push_back("getClassInfoUnicode failed");
        }
        f3->release();
    }
}

// The concrete pointer is moved into a base-class pointer, and an error is wrapped again because
// the two expected types differ.
std::expected<std::unique_ptr<HostedPlugin>, std::string> Module::create() {
    if (format_ == Format::Clap) {
        auto h = ClapHosted::create(clap_factory_, identity_.id.c_str());
        if (!h) return std::unexpected(h.error());
        return std::unique_ptr<HostedPlugin>(std::move(*h));
    }
    auto h = Vst3Hosted::create(vst3_factory_, class_id_);
    if (!h) return std::unexpected(h.error());
    return std::unique_ptr<HostedPlugin>(std::move(*h));
}

}  // namespace zelvora::host
