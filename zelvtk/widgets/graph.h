// The plotting widgets: a function graph with two marker lines, a min/max band of a monitored
// signal with its value text, and an oscilloscope of up to three signals. Each reads a model the
// application implements; none handles input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/control.h"

namespace zelvtk {

using GraphPoints = std::vector<std::pair<float, float>>;

class GraphModel {
public:
    virtual ~GraphModel() = default;
    virtual uint64_t get_generation() = 0;
    // The plotted value at x (0 bottom, 1 top); called in increasing x, init only for the first.
    virtual double f(bool init, double x, double x_next) = 0;
    virtual std::optional<double> vline1_pos() = 0;
    virtual std::optional<double> vline2_pos() = 0;
};
using GraphModelRef = zv::SharedCell<std::unique_ptr<GraphModel>>;

class Graph final : public ControlWidget {
public:
    Graph(GraphModelRef model, uint16_t samples, bool live)
        : model_(std::move(model)), n_(samples), live_(live) {}

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void draw_frame(const Widget& w, const Style& style, float dpi, Painter& p) override;
    uint64_t get_generation() override { return (*model_.borrow_mut())->get_generation(); }

    void draw_samples(Rect r);
    void draw_graph(const Style& style, Painter& p) const;
    const GraphPoints& points() const { return points_; }

private:
    GraphModelRef model_;
    uint16_t n_;
    bool live_;
    GraphPoints points_;
    Rect screen_;
    std::optional<std::array<std::pair<float, float>, 2>> vline1_, vline2_;
};

class GraphMinMaxModel {
public:
    virtual ~GraphMinMaxModel() = default;
    // Fills the pairs (min, max), oldest first; false when there is no signal to show, and the
    // widget then draws no trace (the model's value text says what it has to say).
    virtual bool read(std::span<std::pair<float, float>> pairs) = 0;
    virtual size_t fmt_val(std::span<char> buf) = 0;
    virtual uint64_t get_generation() = 0;
};
using GraphMinMaxModelRef = zv::SharedCell<std::unique_ptr<GraphMinMaxModel>>;

class GraphMinMax final : public ControlWidget {
public:
    GraphMinMax(GraphMinMaxModelRef model, uint16_t samples)
        : model_(std::move(model)), pairs_(samples), points_(2u * samples) {}

    void draw(const Widget&, const Style&, float, Rect, Rect screen_box, Painter&) override {
        screen_ = screen_box;
    }
    void draw_frame(const Widget& w, const Style& style, float dpi, Painter& p) override;
    uint64_t get_generation() override { return (*model_.borrow_mut())->get_generation(); }
    const GraphPoints& points() const { return points_; }

private:
    GraphMinMaxModelRef model_;
    std::vector<std::pair<float, float>> pairs_;
    GraphPoints points_;
    Rect screen_;
};

class ScopeModel {
public:
    virtual ~ScopeModel() = default;
    virtual size_t signal_count() = 0;
    virtual size_t signal_len() = 0;
    virtual std::pair<float, float> get(size_t signal, size_t index) = 0;
    // (offset, gain)
    virtual std::pair<float, float> get_offs_gain(size_t signal) = 0;
    virtual std::optional<float> get_threshold() = 0;
    virtual bool is_active(size_t signal) = 0;
    virtual size_t fmt_val(size_t signal, std::span<char> buf) = 0;
};
using ScopeModelRef = zv::SharedCell<std::unique_ptr<ScopeModel>>;

namespace scope {

class Scope final : public ControlWidget {
public:
    static constexpr size_t kLen = 512;
    // More signals than this are not shown.
    static constexpr size_t kMaxSignals = 16;

    explicit Scope(ScopeModelRef model) : model_(std::move(model)) {}

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void draw_frame(const Widget& w, const Style& style, float dpi, Painter& p) override;
    uint64_t get_generation() override { return 0; }
    const std::vector<GraphPoints>& buffers() const { return buffers_; }

private:
    ScopeModelRef model_;
    std::vector<GraphPoints> buffers_;
    Rect screen_;
    float lh_ = 0.0f;
};

}  // namespace scope
}  // namespace zelvtk
