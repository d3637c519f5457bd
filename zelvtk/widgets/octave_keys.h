// One octave of piano keys as a 12-bit selection mask; a click toggles a key, and the key of the
// model's phase value is marked on every frame.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/control.h"

namespace zelvtk {

class OctaveKeysModel {
public:
    virtual ~OctaveKeysModel() = default;
    // Bit k set: key k (0 C .. 11 B) is selected.
    virtual uint64_t key_mask() = 0;
    // 0..1 over the octave.
    virtual double phase_value() = 0;
    virtual uint64_t get_generation() = 0;
    virtual void change(uint64_t mask) = 0;
};
using OctaveKeysModelRef = zv::SharedCell<std::unique_ptr<OctaveKeysModel>>;

class OctaveKeys final : public ControlWidget {
public:
    explicit OctaveKeys(OctaveKeysModelRef model) : model_(std::move(model)) {}

    // Only lays the keys out; draw_frame paints them.
    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void draw_frame(const Widget& w, const Style& style, float dpi, Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    uint64_t get_generation() override { return (*model_.borrow_mut())->get_generation(); }

    const std::vector<std::pair<uint8_t, Rect>>& zones() const { return zones_; }

private:
    std::optional<uint8_t> key_at(float x, float y) const;

    OctaveKeysModelRef model_;
    std::vector<std::pair<uint8_t, Rect>> zones_;
    std::optional<uint8_t> hover_;
    std::pair<float, float> mouse_{0.0f, 0.0f};
};

}  // namespace zelvtk
