/*
 * Lets scripts fill and read the data behind the connector and the rich-text widget. A connector
 * call goes from call_method through a method table to a function working on the wrapped data,
 * while the text store has a single method and checks name and count itself. The new_ functions
 * create the script values, and the vv2 functions take the widget's data back out of them, giving
 * none for a value of another type.
 */
#include "zelvora/qoapi/connector.h"

#include "zelvora/qoapi/usr_method.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

namespace {

// Negative indices become 0, so `$p(-1, 2)` sets the connection (0, 2).
size_t index_of(const VVal& v) {
    const int64_t i = v.i();
    return static_cast<size_t>(i < 0 ? 0 : i);
}

// Methods that change the data return true; `get_connection` returns `$p(in_idx, out_idx)`, or
// none while nothing is connected.
const UsrMethod<zelvtk::ConnectorData> kConnectorMethods[] = {
    {"clear", "$<UI::ConnectorData>.clear[]", 0,
     [](zelvtk::ConnectorData& d, Env&) -> VResult {
         d.clear();
         return VVal::new_bol(true);
     }},
    {"add_input", "$<UI::ConnectorData>.add_input[name, active]", 2,
     [](zelvtk::ConnectorData& d, Env& env) -> VResult {
         d.add_input(env.arg(0).s_raw(), env.arg(1).b());
         return VVal::new_bol(true);
     }},
    {"add_output", "$<UI::ConnectorData>.add_output[name, active]", 2,
     [](zelvtk::ConnectorData& d, Env& env) -> VResult {
         d.add_output(env.arg(0).s_raw(), env.arg(1).b());
         return VVal::new_bol(true);
     }},
    {"set_connection", "$<UI::ConnectorData>.set_connection[$p(in_idx, out_idx)]", 1,
     [](zelvtk::ConnectorData& d, Env& env) -> VResult {
         const VVal p = env.arg(0);
         d.set_connection(index_of(p.v_(0)), index_of(p.v_(1)));
         return VVal::new_bol(true);
     }},
    {"get_connection", "$<UI::ConnectorData>.get_connection[]", 0,
     [](zelvtk::ConnectorData& d, Env&) -> VResult {
         const auto c = d.get_connection();
         if (!c) return VVal();
         return VVal::new_pair(VVal::new_int(static_cast<int64_t>(c->first)),
                               VVal::new_int(static_cast<int64_t>(c->second)));
     }},
    {"clear_connection", "$<UI::ConnectorData>.clear_connection[]", 0,
     [](zelvtk::ConnectorData& d, Env&) -> VResult {
         d.clear_connection();
         return VVal::new_bol(true);
     }},
};

}  // namespace

VResult VValConnectorData::call_method(std::string_view name, Env& env) {
    return dispatch_method(kConnectorMethods, data_, name, env);
}

VResult VValGlimTextSimpleDataStore::call_method(std::string_view name, Env& env) {
    // The name is tested before the count, so an unknown method is reported as unknown whatever
    // its arguments.
    if (name != "set_text") return unknown_method(name);
    if (env.arg_count != 1) return arity_panic("$<UI::GlimTextSimpleDataStore>.set_text[text]");
    store_->set_text(env.arg(0).s_raw());
    return VVal::new_bol(true);
}

VVal new_connector_data() { return VVal::new_usr(VValConnectorData()); }
VVal new_glimtext_store() { return VVal::new_usr(VValGlimTextSimpleDataStore()); }

std::optional<zelvtk::ConnectorData> vv2connector_data(const VVal& v) {
    return qorla::with_usr_ref<VValConnectorData>(v, [](VValConnectorData& d) { return d.data(); });
}

// The DataRef is built from the value's own store pointer, so it refers to the same store that
// `set_text` writes to.
std::optional<zelvtk::GlimText::DataRef> vv2glimtext_data(const VVal& v) {
    return qorla::with_usr_ref<VValGlimTextSimpleDataStore>(
        v, [](VValGlimTextSimpleDataStore& d) { return zelvtk::GlimText::DataRef(d.store()); });
}

}  // namespace zelvora::qoapi
