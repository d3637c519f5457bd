// VValGlimTextSimpleDataStore: the rich-text widget's text store as a script value.
#pragma once

#include <memory>
#include <string>

#include "qorla/core/user_data.h"
#include "zelvtk/widgets/glim_text_data.h"

namespace zelvora::qoapi {

class VValGlimTextSimpleDataStore : public qorla::UserDataOf<VValGlimTextSimpleDataStore> {
public:
    explicit VValGlimTextSimpleDataStore(zelvtk::GlimTextSimpleDataStore store)
        : store_(std::move(store)) {}

    const zelvtk::GlimTextSimpleDataStore& store() const { return store_; }

    std::string s() const override { return "$<UI::GlimTextSimpleDataStore>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelvtk::GlimTextSimpleDataStore store_;  // copies share the record
};

// The store of a rich-text store value as the widget's data model; null for any other value.
std::shared_ptr<zelvtk::GlimTextData> vv2glimtext_data(const qorla::VVal& v);

}  // namespace zelvora::qoapi
