// The parameter knob: a hexagonal track with the value (and a modulation amount) drawn along it,
// the value text in the middle and a second text below. Dragging the body changes the value
// coarsely, dragging the text box finely, the right button drags the modulation amount, the
// wheel steps it and the middle button resets it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "common/shared_cell.h"
#include "zelvtk/control.h"

namespace zelvtk {

// The rounding a model applies to a changed value.
enum class ChangeRes : uint8_t { Free, Fine, Coarse };

// A knob's parameter. Values are normalised to 0..1 unless said otherwise; the fmt operations
// write UTF-8 into the buffer and give the bytes written, at most its length.
class ParamModel {
public:
    virtual ~ParamModel() = default;
    virtual float get() = 0;
    virtual void set(float v);
    virtual bool enabled() = 0;
    // Where the value lies on the track.
    virtual float get_ui_range() = 0;
    // The modulation amount as drawn; none hides the modulation arc and text.
    virtual std::optional<float> get_ui_mod_amt() = 0;
    virtual std::optional<float> get_mod_amt() = 0;
    virtual void set_mod_amt(std::optional<float> amt) = 0;
    // (coarse, fine)
    virtual std::pair<float, float> get_ui_steps() { return {0.05f, 0.01f}; }
    virtual size_t fmt(std::span<char> buf) = 0;
    virtual size_t fmt_mod(std::span<char> buf) = 0;
    virtual size_t fmt_norm(std::span<char> buf) = 0;
    virtual size_t fmt_name(std::span<char> buf) = 0;
    virtual std::string fmt_to_string();
    virtual std::string fmt_norm_mod_to_string();
    virtual std::string fmt_norm_to_string();
    // The value in the parameter's own unit.
    virtual float get_denorm() = 0;
    virtual void set_denorm(float v) = 0;
    virtual void set_default() = 0;
    virtual void change_start() = 0;
    virtual void change(float v, ChangeRes res) = 0;
    virtual void change_end(float v, ChangeRes res) = 0;
    virtual uint64_t get_generation() = 0;
};
using ParamModelRef = zv::SharedCell<std::unique_ptr<ParamModel>>;

// A parameter that keeps its value by itself.
class DummyParamModel final : public ParamModel {
public:
    float get() override { return value_; }
    bool enabled() override { return value_ > 0.1f; }
    float get_ui_range() override { return value_; }
    std::optional<float> get_ui_mod_amt() override { return mod_; }
    std::optional<float> get_mod_amt() override { return mod_; }
    void set_mod_amt(std::optional<float> amt) override { mod_ = amt; }
    size_t fmt(std::span<char> buf) override;
    size_t fmt_mod(std::span<char> buf) override;
    size_t fmt_norm(std::span<char> buf) override;
    size_t fmt_name(std::span<char> buf) override;
    float get_denorm() override { return value_ * 100.0f; }
    void set_denorm(float v) override { value_ = v / 100.0f; }
    void set_default() override { value_ = 0.25f; }
    void change_start() override {}
    void change(float v, ChangeRes res) override;
    void change_end(float v, ChangeRes res) override { change(v, res); }
    uint64_t get_generation() override { return generation_; }

private:
    uint64_t generation_ = 0;
    float value_ = 0.25f;
    std::optional<float> mod_ = 0.25f;
};

// The knob's drawing geometry for one radius.
struct Knob {
    explicit Knob(float radius = 28.0f) { rebuild(radius); }
    void rebuild(float radius);
    // The point of the track at e (0..1) and the number of the segment it lies on (1..6).
    std::pair<std::pair<float, float>, int> arc_end(float e) const;
    void draw_oct_arc(Painter& p, float e, Color c, std::optional<Color> dot, float lw, float cx,
                      float cy) const;

    float dim = 28.0f;
    float scale = 1.0f;
    std::array<std::pair<float, float>, 8> pts{};
    float seg_len = 0.0f;
    float track_len = 0.0f;
    float r = 28.0f;
    float name_font_size = 12.0f;
    float value_font_size = 9.0f;
    float arc_width = 8.0f;
    float label_height = 16.0f;
};

struct HexValueDrag {
    float x = 0.0f, y = 0.0f;
    float start = 0.0f;
    float step = 0.0f;
    float offset = 0.0f;
    bool fine = false;
    bool shift = false;
    ChangeRes res = ChangeRes::Coarse;
    bool modulation = false;

    float value(float mouse_y) const;
};

class HexKnob final : public ControlWidget {
public:
    explicit HexKnob(ParamModelRef model) : model_(std::move(model)) {}

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    uint64_t get_generation() override { return (*model_.borrow_mut())->get_generation(); }

    const Knob& knob() const { return knob_; }
    float text_scale() const { return fs_; }
    // 0 the body, 1 the text box below it, 2 neither (screen coordinates).
    int zone_at(float x, float y) const;

private:
    // Hands the drag's value to the model, as the gesture's end when end is set.
    void apply(ParamModel& m, bool end) const;

    ParamModelRef model_;
    Knob knob_;
    std::optional<HexValueDrag> drag_;
    Rect screen_rect_;
    std::pair<float, float> knob_center_{0.0f, 0.0f};
    std::pair<float, float> mouse_pos_{0.0f, 0.0f};
    bool ctrl_held_ = false;
    bool shift_held_ = false;
    int hover_zone_ = 2;
    float fs_ = 1.0f;
};

}  // namespace zelvtk
