// Setting values as script values.
#include "zelvora/qoapi/bindings/zvdsp/atom.h"

#include <string>
#include <vector>

#include "common/float_text.h"
#include "zelvora/qoapi/bindings/iter_values.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

namespace {

// The entries take no arguments and only read the atom; default_of gives a new value and leaves
// this one unchanged.
const UsrMethod<VValAtom> kAtomMethods[] = {
    {"s", "atom.s[]", 0, [](VValAtom& a, Env&) -> VResult { return VVal::new_str(a.atom().s()); }},
    {"i", "atom.i[]", 0, [](VValAtom& a, Env&) -> VResult { return VVal::new_int(a.atom().i()); }},
    {"f", "atom.f[]", 0, [](VValAtom& a, Env&) -> VResult { return VVal::new_flt(a.atom().f()); }},
    {"type_str", "atom.type_str[]", 0,
     [](VValAtom& a, Env&) -> VResult { return VVal::new_sym(a.atom().type_str()); }},
    {"default_of", "atom.default_of[]", 0,
     [](VValAtom& a, Env&) -> VResult { return atom2vv(zelv::SAtom::default_of(a.atom())); }},
    {"micro_sample", "atom.micro_sample[]", 0,
     [](VValAtom& a, Env&) -> VResult {
         // The result is a vector for every kind of atom: one that holds no micro sample gives a
         // single element, its float value, so a script can iterate without asking for the type
         // first.
         VVal out = VVal::vec();
         if (const std::vector<float>* m = a.atom().micro_value()) {
             for (float v : *m) out.push(VVal::new_flt(v));
         } else {
             out.push(VVal::new_flt(a.atom().f()));
         }
         return out;
     }},
    {"is_continous", "atom.is_continous[]", 0,
     [](VValAtom& a, Env&) -> VResult { return VVal::new_bol(a.atom().is_continous()); }},
    {"audio_sample_name", "atom.audio_sample_name[]", 0,
     [](VValAtom& a, Env&) -> VResult {
         // The pointer is null for an atom of another kind, and the script then gets none instead
         // of a name.
         if (const zelv::SAtom::AudioSample* s = a.atom().audio_value()) {
             return VVal::new_str(s->name);
         }
         return VVal();
     }},
};

}  // namespace

std::string VValAtom::s() const {
    std::string out = "$<ZelvDSP::SAtom type=";
    out += atom_.type_str();
    out += ", i=" + std::to_string(atom_.i()) + ", f=";
    // Eight characters wide with four decimals, so 0.5 is padded with two spaces in front.
    zv::append_fixed(out, atom_.f(), 8, 4);
    out += '>';
    return out;
}

VResult VValAtom::call_method(std::string_view name, Env& env) {
    return dispatch_method(kAtomMethods, *this, name, env);
}

VVal atom2vv(const zelv::SAtom& atom) { return VVal::new_usr(VValAtom(atom)); }

// Tests the kinds in turn, and the first match decides; what matches none of them is read as a
// list of numbers.
zelv::SAtom vv2atom(const VVal& v) {
    // A wrapped atom comes back with its kind intact, so converting twice gives the same as
    // converting once.
    if (auto a = qorla::with_usr_ref<VValAtom>(v, [](VValAtom& w) { return w.atom(); })) {
        return *a;
    }
    if (v.is_sym() || v.is_str() || v.is_byt()) return zelv::SAtom::str(v.s_raw());
    if (v.is_int()) return zelv::SAtom::setting(v.i());
    if (v.is_flt()) return zelv::SAtom::param(static_cast<float>(v.flt()));
    // Has to come before the general pair case below, which would turn the tag and the name into
    // two floats. Only the name is taken over; no audio is loaded here.
    if (v.is_pair() && v.v_(0).s_raw() == "audio_sample") {
        return zelv::SAtom::audio_unloaded(vv_text(v.v_(1)));
    }
    std::vector<float> values;
    // For example, $p(1, 5) becomes the two values 1 and 5.
    if (v.is_pair()) {
        // A pair's own iteration is a range between its elements; here it is two values.
        values = {static_cast<float>(v.v_f(0)), static_cast<float>(v.v_f(1))};
    } else {
        // Stops after 4096 items and drops the rest without an error. None has no items and ends
        // as an empty micro sample.
        for_each_item(v, kMaxMicroSampleLen,
                      [&](const VVal& item) { values.push_back(static_cast<float>(item.f())); });
    }
    return zelv::SAtom::micro(values);
}

}  // namespace zelvora::qoapi
