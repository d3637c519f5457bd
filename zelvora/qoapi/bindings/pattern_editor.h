// VVPatModel and VVPatEditFb: a tracker pattern and its playback feedback as script values, to be
// handed to the pattern editor; they have no methods.
#pragma once

#include <optional>
#include <string>

#include "qorla/core/user_data.h"
#include "zelvtk/widgets/pattern_editor.h"

namespace zelvora::qoapi {

// Opaque to scripts, which can only pass it on; C++ code gets the pattern back with vv2pat_model.
class VVPatModel : public qorla::UserDataOf<VVPatModel> {
public:
    explicit VVPatModel(zelvtk::PatternModelRef model) : model_(std::move(model)) {}
    static qorla::VVal new_vv(zelvtk::PatternModelRef model);

    // Refers to the member and is valid only while this wrapper lives; vv2pat_model returns its
    // own reference instead.
    const zelvtk::PatternModelRef& model() const { return model_; }

    std::string s() const override { return "$<UI::PatModel>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelvtk::PatternModelRef model_;
};

// A separate type from VVPatModel, so the converters can tell a pattern from its feedback.
class VVPatEditFb : public qorla::UserDataOf<VVPatEditFb> {
public:
    explicit VVPatEditFb(zelvtk::PatternFeedbackRef feedback) : feedback_(std::move(feedback)) {}
    static qorla::VVal new_vv(zelvtk::PatternFeedbackRef feedback);

    const zelvtk::PatternFeedbackRef& feedback() const { return feedback_; }

    std::string s() const override { return "$<UI::PatEditFb>"; }
    // Overridden so that a call gives an error value; VValHexKnobModel leaves this out, and a call
    // on it gives none.
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelvtk::PatternFeedbackRef feedback_;
};

// Empty for none and for a value of another type, so test the result before use.
std::optional<zelvtk::PatternModelRef> vv2pat_model(const qorla::VVal& v);
std::optional<zelvtk::PatternFeedbackRef> vv2pat_edit_feedback(const qorla::VVal& v);

}  // namespace zelvora::qoapi
