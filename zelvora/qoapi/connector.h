// The connector's and the rich-text widget's data as script values ("$<UI::ConnectorData>",
// "$<UI::GlimTextSimpleDataStore>"); copies share the data with the widget showing it.
#pragma once

#include <memory>
#include <optional>

#include "qorla/core/user_data.h"
#include "zelvtk/widgets/connector.h"
#include "zelvtk/widgets/glim_text.h"
#include "zelvtk/widgets/glim_text_data.h"

namespace zelvora::qoapi {

// Holds the ConnectorData itself, not a pointer to it. Sharing between copies therefore rests on
// how ConnectorData copies, and a plain member added here would not be shared.
class VValConnectorData final : public qorla::UserDataOf<VValConnectorData> {
public:
    std::string s() const override { return "$<UI::ConnectorData>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    const zelvtk::ConnectorData& data() const { return data_; }

private:
    zelvtk::ConnectorData data_;
};

class VValGlimTextSimpleDataStore final : public qorla::UserDataOf<VValGlimTextSimpleDataStore> {
public:
    // The store is created with the value, so `set_text` can use the pointer without a null check.
    VValGlimTextSimpleDataStore() : store_(std::make_shared<zelvtk::GlimTextSimpleDataStore>()) {}
    std::string s() const override { return "$<UI::GlimTextSimpleDataStore>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    // Returns a reference to the member; copy the shared_ptr to keep the store beyond the life of
    // this value.
    const std::shared_ptr<zelvtk::GlimTextSimpleDataStore>& store() const { return store_; }

private:
    std::shared_ptr<zelvtk::GlimTextSimpleDataStore> store_;
};

qorla::VVal new_connector_data();
qorla::VVal new_glimtext_store();
// Both conversions return none when the value wraps another type.
std::optional<zelvtk::ConnectorData> vv2connector_data(const qorla::VVal& v);
std::optional<zelvtk::GlimText::DataRef> vv2glimtext_data(const qorla::VVal& v);

}  // namespace zelvora::qoapi
