// VValAtom: a setting or parameter value (SAtom) as a script value, and the conversion of plain
// script values into atoms.
#pragma once

#include <string>

#include "qorla/core/user_data.h"
#include "zelvdsp/dsp/satom.h"

namespace zelvora::qoapi {

class VValAtom : public qorla::UserDataOf<VValAtom> {
public:
    explicit VValAtom(zelv::SAtom atom) : atom_(std::move(atom)) {}

    const zelv::SAtom& atom() const { return atom_; }

    // "$<ZelvDSP::SAtom type=param, i=0, f=  0.5000>"
    std::string s() const override;
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelv::SAtom atom_;
};

// The most values a micro sample takes from one script value: an endless iterator must not make
// the conversion run away.
inline constexpr size_t kMaxMicroSampleLen = 4096;

qorla::VVal atom2vv(const zelv::SAtom& atom);
// Never fails: atoms, texts, integers, floats and $p("audio_sample", name) by kind; anything else
// is iterated into a micro sample of its float values.
zelv::SAtom vv2atom(const qorla::VVal& v);

}  // namespace zelvora::qoapi
