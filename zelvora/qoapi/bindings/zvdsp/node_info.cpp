// A node type's info as a script value.
#include "zelvora/qoapi/bindings/zvdsp/node_info.h"

#include <string>

#include "zelvora/qoapi/bindings/usr_method.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

namespace {

// A row holds the method name, the signature quoted in the panic on a wrong argument count, that
// count and the function. dispatch_method does the count check, so `in_help` can read its argument
// directly.
const UsrMethod<VValNodeInfo> kInfoMethods[] = {
    {"help", "$<ZelvDSP::NodeInfo>.help[]", 0,
     [](VValNodeInfo& n, Env&) -> VResult { return VVal::new_str(n.info().help()); }},
    {"desc", "$<ZelvDSP::NodeInfo>.desc[]", 0,
     [](VValNodeInfo& n, Env&) -> VResult { return VVal::new_str(n.info().desc()); }},
    {"in_help", "$<ZelvDSP::NodeInfo>.in_help[index]", 1,
     [](VValNodeInfo& n, Env& env) -> VResult {
         const int64_t idx = env.arg(0).i();
         // Refused before the cast, which would make -1 a huge index. An index past the texts
         // gives none through the empty optional.
         if (idx < 0) return VVal();
         auto help = n.info().in_help(static_cast<size_t>(idx));
         return help ? VVal::new_str(*help) : VVal();
     }},
};

}  // namespace

// Prints the type name without an instance, since one value serves all instances of a type.
std::string VValNodeInfo::s() const {
    return "$<ZelvDSP::NodeInfo node=" + std::string(id_.name()) +
           ", at_cnt=" + std::to_string(info_->at_count()) +
           ", in_cnt=" + std::to_string(info_->in_count()) +
           ", out_cnt=" + std::to_string(info_->out_count()) + ">";
}

VResult VValNodeInfo::call_method(std::string_view name, Env& env) {
    return dispatch_method(kInfoMethods, *this, name, env);
}

}  // namespace zelvora::qoapi
