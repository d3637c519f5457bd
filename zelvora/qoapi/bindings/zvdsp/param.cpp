// Parameter ids as script values.
#include "zelvora/qoapi/bindings/zvdsp/param.h"

#include <array>
#include <cstring>
#include <string>

#include "common/utf8.h"
#include "zelvdsp/dsp/text_writer.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/atom.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

namespace {

// The display text of a parameter value goes into a fixed buffer, as a widget's would.
class FixedWriter final : public zelv::TextWriter {
public:
    // Takes a text whole or not at all. `len_` never exceeds the buffer size, so the subtraction
    // cannot wrap: with 120 of 128 bytes used, 8 more fit, while 9 are refused and leave the
    // buffer as it was.
    bool write(std::string_view text) override {
        if (text.size() > buf_.size() - len_) return false;
        std::memcpy(buf_.data() + len_, text.data(), text.size());
        len_ += text.size();
        return true;
    }
    // The view points into this writer and has no terminating zero; it must not outlive the
    // writer.
    std::string_view text() const { return {buf_.data(), len_}; }

private:
    std::array<char, 128> buf_{};
    size_t len_ = 0;
};

// The signature in the second column is what a script sees after a wrong argument count, so it
// should match the count beside it.
const UsrMethod<VValParamId> kParamMethods[] = {
    {"name", "param_id.name[]", 0,
     [](VValParamId& p, Env&) -> VResult { return VVal::new_str(p.id().name()); }},
    {"index", "param_id.index[]", 0,
     [](VValParamId& p, Env&) -> VResult { return VVal::new_int(p.id().inp()); }},
    {"as_parts", "param_id.as_parts[]", 0,
     [](VValParamId& p, Env&) -> VResult {
         return VVal::new_pair(node_id2vv(p.id().node_id()), VVal::new_int(p.id().inp()));
     }},
    {"norm", "param_id.norm[denorm_float]", 1,
     [](VValParamId& p, Env& env) -> VResult {
         return VVal::new_flt(p.id().norm(static_cast<float>(env.arg(0).f())));
     }},
    {"denorm", "param_id.denorm[norm_float]", 1,
     [](VValParamId& p, Env& env) -> VResult {
         return VVal::new_flt(p.id().denorm(static_cast<float>(env.arg(0).f())));
     }},
    {"format", "param_id.format[float]", 1,
     [](VValParamId& p, Env& env) -> VResult {
         FixedWriter w;
         const std::optional<bool> ok = p.id().format(w, static_cast<float>(env.arg(0).f()));
         // An empty string covers three cases: the parameter has no format, the format reported
         // failure, for instance on a full buffer, or the bytes are not valid UTF-8. `ok` must be
         // tested before it is dereferenced.
         if (!ok || !*ok || !zv::utf8::is_valid(w.text())) return VVal::new_str("");
         return VVal::new_str(w.text());
     }},
    {"atom_ui", "param_id.atom_ui[]", 0,
     [](VValParamId& p, Env&) -> VResult {
         auto ui = p.id().atom_ui();
         return ui ? VVal::new_sym(*ui) : VVal();
     }},
    {"default_value", "param_id.default_value[]", 0,
     [](VValParamId& p, Env&) -> VResult { return atom2vv(p.id().as_atom_def()); }},
    {"setting_min_max", "param_id.setting_min_max[]", 0,
     [](VValParamId& p, Env&) -> VResult {
         auto mm = p.id().setting_min_max();
         // Inputs have no setting range and give none, as amp's "gain" does; "neg_att" gives
         // `$p(0,1)`.
         if (!mm) return VVal();
         return VVal::new_pair(VVal::new_int(mm->first), VVal::new_int(mm->second));
     }},
};

}  // namespace

std::string VValParamId::s() const {
    return "$<ZelvDSP::ParamId node_id=" + id_.node_id().to_string() +
           ", idx=" + std::to_string(id_.inp()) + ", name=" + std::string(id_.name()) + ">";
}

VResult VValParamId::call_method(std::string_view name, Env& env) {
    return dispatch_method(kParamMethods, *this, name, env);
}

VVal param_id2vv(const zelv::ParamId& id) { return VVal::new_usr(VValParamId(id)); }

std::optional<zelv::ParamId> vv2param_id(const VVal& v) {
    // Tried first, as a wrapped id needs no lookup; the result is empty for a value of another
    // type, which is then read as a pair.
    if (auto p = qorla::with_usr_ref<VValParamId>(v, [](VValParamId& w) { return w.id(); })) {
        return *p;
    }
    const zelv::NodeId node = vv2node_id(v.v_(0));
    const VVal second = v.v_(1);
    // Integers are positions and anything else is a name. On amp, `$p($p(:amp, 0), 3)` and
    // `$p($p(:amp, 0), :neg_att)` lead to the same setting.
    if (second.is_int()) {
        // A negative position would become a huge size_t in the cast below.
        if (second.i() < 0) return std::nullopt;
        return node.param_by_idx(static_cast<size_t>(second.i()));
    }
    return node.inp_param(vv_text(second));
}

}  // namespace zelvora::qoapi
