// VValConnectorData: the connector widget's data as a script value.
#pragma once

#include <optional>
#include <string>

#include "qorla/core/user_data.h"
#include "zelvtk/widgets/connector.h"

namespace zelvora::qoapi {

class VValConnectorData : public qorla::UserDataOf<VValConnectorData> {
public:
    explicit VValConnectorData(zelvtk::ConnectorData data) : data_(std::move(data)) {}

    const zelvtk::ConnectorData& data() const { return data_; }

    std::string s() const override { return "$<UI::ConnectorData>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelvtk::ConnectorData data_;  // copies share the record
};

// The shared data of a "$<UI::ConnectorData>" value; none for any other value.
std::optional<zelvtk::ConnectorData> vv2connector_data(const qorla::VVal& v);

}  // namespace zelvora::qoapi
