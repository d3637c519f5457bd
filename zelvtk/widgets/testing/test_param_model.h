// A knob parameter that records every call the knob makes.
#pragma once

#include <string>
#include <vector>

#include "zelvtk/widgets/hex_knob.h"
#include "zelvtk/widgets/model_text.h"

namespace zelvtk::rigs {

// Recorded are set_mod_amt, set_default and the three change calls, in the order they arrive.
// Getters, formatters and set_denorm leave no entry.
class RecordingParamModel final : public ParamModel {
public:
    // Operations without a value or resolution keep the defaults here, so compare v and res only
    // where the call passes them.
    struct Call {
        std::string op;
        float v = 0.0f;
        ChangeRes res = ChangeRes::Free;
    };

    float get() override { return value; }
    bool enabled() override { return is_enabled; }
    float get_ui_range() override { return value; }
    std::optional<float> get_ui_mod_amt() override { return mod; }
    std::optional<float> get_mod_amt() override { return mod; }
    void set_mod_amt(std::optional<float> amt) override {
        // An absent amount is recorded as -1. The mod field stays as the test set it, so the
        // getters don't reflect this call.
        calls.push_back({"set_mod_amt", amt.value_or(-1.0f)});
    }
    size_t fmt(std::span<char> buf) override { return copy_text(text, buf); }
    size_t fmt_mod(std::span<char> buf) override { return copy_text(mod_text, buf); }
    size_t fmt_norm(std::span<char> buf) override { return copy_text(norm_text, buf); }
    size_t fmt_name(std::span<char> buf) override { return copy_text("rec", buf); }
    float get_denorm() override { return value; }
    void set_denorm(float v) override { value = v; }
    void set_default() override { calls.push_back({"set_default"}); }
    void change_start() override { calls.push_back({"change_start"}); }
    // Only logs: value does not follow the change, and get() keeps returning 0.5 until value is
    // set directly or through set_denorm.
    void change(float v, ChangeRes res) override { calls.push_back({"change", v, res}); }
    void change_end(float v, ChangeRes res) override { calls.push_back({"change_end", v, res}); }
    uint64_t get_generation() override { return generation; }

    float value = 0.5f;
    std::optional<float> mod;
    bool is_enabled = true;
    std::string text = "50.0", mod_text = "60.0", norm_text = "0.5000";
    uint64_t generation = 0;
    std::vector<Call> calls;
};

}  // namespace zelvtk::rigs
