// The knob's model of one node parameter in the shared matrix.
#pragma once

#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/dsp/param_id.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvtk/widgets/hex_knob.h"

namespace zelvora::qoapi {

using zelv::MatrixRef;

// Holds no value of its own: every operation reads or writes the matrix under one short lock, so
// two knobs on one parameter, the scripts and a loaded patch all see one value.
class KnobParam final : public zelvtk::ParamModel {
public:
    KnobParam(MatrixRef matrix, zelv::ParamId param);

    float get() override;
    bool enabled() override;
    float get_ui_range() override;
    std::optional<float> get_ui_mod_amt() override;
    std::optional<float> get_mod_amt() override;
    void set_mod_amt(std::optional<float> amt) override;
    std::pair<float, float> get_ui_steps() override;
    size_t fmt(std::span<char> buf) override;
    size_t fmt_mod(std::span<char> buf) override;
    size_t fmt_norm(std::span<char> buf) override;
    size_t fmt_name(std::span<char> buf) override;
    std::string fmt_norm_mod_to_string() override;
    float get_denorm() override;
    void set_denorm(float v) override;
    void set_default() override;
    void change_start() override {}
    void change(float v, zelvtk::ChangeRes res) override;
    void change_end(float v, zelvtk::ChangeRes res) override { change(v, res); }
    uint64_t get_generation() override;

private:
    size_t fmt_value(float v, std::span<char> buf) const;

    MatrixRef matrix_;
    zelv::ParamId param_;
    zelv::NodeInfo node_info_;
};

}  // namespace zelvora::qoapi
