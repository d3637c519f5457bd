// Connector data for the scripts.
#include "zelvora/qoapi/bindings/connector.h"

#include "zelvora/qoapi/bindings/usr_method.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelvtk::ConnectorData;

namespace {

// The answer of the methods that have no result of their own to report.
VVal done() { return VVal::new_bol(true); }

// Each row holds the method name, the usage text, the number of arguments and the handler. The
// handlers work directly on the connector data of the script value.
const UsrMethod<ConnectorData> kConnectorMethods[] = {
    {"clear", "$<UI::ConnectorData>.clear[]", 0,
     [](ConnectorData& d, Env&) -> VResult {
         d.clear();
         return done();
     }},
    {"add_input", "$<UI::ConnectorData>.add_input[name, active]", 2,
     [](ConnectorData& d, Env& env) -> VResult {
         d.add_input(env.arg(0).s_raw(), env.arg(1).b());
         return done();
     }},
    {"add_output", "$<UI::ConnectorData>.add_output[name, active]", 2,
     [](ConnectorData& d, Env& env) -> VResult {
         d.add_output(env.arg(0).s_raw(), env.arg(1).b());
         return done();
     }},
    // The connector ignores indices past its port lists, negative ones among them.
    {"set_connection", "$<UI::ConnectorData>.set_connection[$p(in_idx, out_idx)]", 1,
     [](ConnectorData& d, Env& env) -> VResult {
         const VVal c = env.arg(0);
         // The cast turns a negative index into a huge one: with a 64-bit size_t, -1 becomes
         // 18446744073709551615, which is past the end of any port list.
         d.set_connection(static_cast<size_t>(c.v_i(0)), static_cast<size_t>(c.v_i(1)));
         return done();
     }},
    {"get_connection", "$<UI::ConnectorData>.get_connection[]", 0,
     [](ConnectorData& d, Env&) -> VResult {
         const auto c = d.get_connection();
         // None stands for no connection; otherwise the script gets a pair in the form that
         // set_connection takes.
         if (!c) return VVal();
         return VVal::new_pair(VVal::new_int(static_cast<int64_t>(c->first)),
                               VVal::new_int(static_cast<int64_t>(c->second)));
     }},
    {"clear_connection", "$<UI::ConnectorData>.clear_connection[]", 0,
     [](ConnectorData& d, Env&) -> VResult {
         d.clear_connection();
         return done();
     }},
};

}  // namespace

// Passes the member itself, not a copy, to the handler found by name.
VResult VValConnectorData::call_method(std::string_view name, Env& env) {
    return dispatch_method(kConnectorMethods, data_, name, env);
}

// The data returned shares its record with the script value, so later changes made by a script
// show up in whoever holds it.
std::optional<ConnectorData> vv2connector_data(const VVal& v) {
    return qorla::with_usr_ref<VValConnectorData>(v, [](VValConnectorData& w) { return w.data(); });
}

}  // namespace zelvora::qoapi
