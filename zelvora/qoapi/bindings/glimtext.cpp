// The rich-text store for the scripts.
#include "zelvora/qoapi/bindings/glimtext.h"

#include "zelvora/qoapi/bindings/usr_method.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelvtk::GlimTextSimpleDataStore;

namespace {

// The text is the one thing a script can change here; the call answers true once it is set.
const UsrMethod<GlimTextSimpleDataStore> kStoreMethods[] = {
    {"set_text", "$<UI::GlimTextSimpleDataStore>.set_text[text]", 1,
     [](GlimTextSimpleDataStore& s, Env& env) -> VResult {
         s.set_text(env.arg(0).s_raw());
         return VVal::new_bol(true);
     }},
};

}  // namespace

VResult VValGlimTextSimpleDataStore::call_method(std::string_view name, Env& env) {
    return dispatch_method(kStoreMethods, store_, name, env);
}

// Unwraps the store first and then gives it a shared owner under the widget's base type.
std::shared_ptr<zelvtk::GlimTextData> vv2glimtext_data(const VVal& v) {
    auto store = qorla::with_usr_ref<VValGlimTextSimpleDataStore>(
        v, [](VValGlimTextSimpleDataStore& w) { return w.store(); });
    if (!store) return nullptr;
    // This is a new store object, but copies share one record, so a set_text from a script still
    // reaches the widget holding it.
    return std::make_shared<GlimTextSimpleDataStore>(*store);
}

}  // namespace zelvora::qoapi
