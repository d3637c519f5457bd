// The rich-text widget: the model's markup parsed into lines, wrapping lines re-flowed to the
// widget's width, scrolled by wheel and middle-button drag, activatable fragments that click and
// value fragments that drag the model's knob values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvtk/control.h"
#include "zelvtk/widgets/glim_text_data.h"
#include "zelvtk/widgets/glim_text_markup.h"

namespace zelvtk {

// Lays the parsed lines out for a width: plain lines as they are, wrapping lines re-flowed.
// Gives the lines with x, y and heights set, and their total height.
std::pair<std::vector<GTLine>, float> layout_glim_lines(const std::vector<GTLine>& lines,
                                                        float width);

class GlimText final : public ControlWidget {
public:
    using DataRef = std::shared_ptr<GlimTextData>;
    struct Zone {
        size_t line = 0;
        Rect rect;
        size_t frag = 0;
    };

    explicit GlimText(DataRef data) : data_(std::move(data)) {}

    void draw(const Widget& w, const Style& style, float dpi, Rect pos, Rect real,
              Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    uint64_t get_generation() override { return data_->get_generation(); }

    const std::vector<GTLine>& wrapped() const { return wrapped_; }
    const std::vector<Zone>& zones() const { return zones_; }
    float scroll() const { return scroll_; }
    float total_height() const { return total_height_; }

private:
    struct Drag {
        float x = 0.0f, y = 0.0f, step = 0.0f, start = 0.0f, current = 0.0f;
        std::string key;
    };
    struct GraphCache {
        uint64_t generation = 0;
        std::vector<std::pair<float, float>> points;
        GlimTextDataSourceRef source;
        float w = 0.0f, h = 0.0f;
    };
    float max_scroll() const;
    float clamp_scroll(float s) const;
    std::optional<std::pair<size_t, size_t>> zone_at(float x, float y) const;
    const GTFragment* frag(std::pair<size_t, size_t> at) const;
    void sample(GraphCache& g, float w, float h);

    DataRef data_;
    uint64_t text_gen_ = 0;
    std::vector<GTLine> lines_;
    std::vector<GTLine> wrapped_;
    int64_t layout_width_ = 0;
    std::vector<Zone> zones_;
    std::optional<std::pair<size_t, size_t>> hover_;
    std::optional<std::pair<size_t, size_t>> pressed_;
    std::optional<Drag> drag_;
    std::map<std::string, GraphCache, std::less<>> graph_cache_;
    float total_height_ = 0.0f;
    float scroll_ = 0.0f;
    float view_height_ = 0.0f;
    std::optional<std::pair<float, float>> scroll_drag_;
    std::pair<float, float> mouse_{0.0f, 0.0f};
};

}  // namespace zelvtk
