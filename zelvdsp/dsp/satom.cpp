/*
 * Turns an atom's stored alternative into a number, a text or a type name; an alternative that has
 * no such reading gives zero or an empty string.
 */
#include "zelvdsp/dsp/satom.h"

#include "common/sat_cast.h"

namespace zelv {

SAtom SAtom::default_of(const SAtom& a) {
    switch (a.tag()) {
        case Tag::Str: return str("");
        case Tag::MicroSample: return micro({});
        case Tag::AudioSample: return audio_unloaded("");
        case Tag::Setting: return setting(0);
        case Tag::Param: return SAtom(0.0f);
    }
    return SAtom();
}

int64_t SAtom::i() const {
    // The indices are positions in Payload, 3 for int64_t and 4 for float, and Tag lists its
    // values in the same order; moving an alternative means changing both.
    if (auto* v = std::get_if<3>(&v_)) return *v;
    if (auto* v = std::get_if<4>(&v_)) return zv::sat_cast<int64_t>(*v);
    return 0;
}

float SAtom::f() const {
    if (auto* v = std::get_if<4>(&v_)) return *v;
    if (auto* v = std::get_if<3>(&v_)) return static_cast<float>(*v);
    return 0.0f;
}

std::string SAtom::s() const {
    if (auto* v = std::get_if<0>(&v_)) return *v;
    return {};
}

std::string_view SAtom::type_str() const {
    switch (tag()) {
        case Tag::Str: return "str";
        case Tag::MicroSample: return "micro_sample";
        case Tag::AudioSample: return "audio_sample";
        case Tag::Setting: return "setting";
        case Tag::Param: return "param";
    }
    return "";
}

}  // namespace zelv
