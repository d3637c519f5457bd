// What the rich-text widget reads: its markup, knob values by key and graph sources by key; and
// the toolkit's own store of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_cell.h"

namespace zelvtk {

// The samples of a graph, each expected in 0..1.
class GlimTextDataSource {
public:
    virtual ~GlimTextDataSource() = default;
    virtual size_t samples() const = 0;
    virtual float sample(size_t i) const = 0;
    virtual uint64_t generation() const { return 1; }
};
using GlimTextDataSourceRef = std::shared_ptr<GlimTextDataSource>;

// A plain list of samples.
class VecDataSource final : public GlimTextDataSource {
public:
    explicit VecDataSource(std::vector<float> v) : v_(std::move(v)) {}
    size_t samples() const override { return v_.size(); }
    float sample(size_t i) const override { return i < v_.size() ? v_[i] : 0.0f; }

private:
    std::vector<float> v_;
};

class GlimTextData {
public:
    virtual ~GlimTextData() = default;
    virtual std::string text() const = 0;
    // Changes when the text changes.
    virtual uint64_t text_generation() const = 0;
    // Changes on any change, text or knob values.
    virtual uint64_t get_generation() const = 0;
    virtual void knob_set(std::string_view key, float v) = 0;
    virtual float knob_value(std::string_view key) const = 0;
    virtual float knob_clamp(std::string_view key, float v) const = 0;
    // The value as 0..1 for the arc.
    virtual float knob_map_ui_range(std::string_view key, float v) const = 0;
    // The value change per 20 pixels of vertical drag.
    virtual float knob_step(std::string_view key) const = 0;
    // Writes the value's text into buf; gives the bytes written, at most its length.
    virtual size_t knob_fmt(std::string_view key, float v, std::span<char> buf) const = 0;
    virtual std::optional<GlimTextDataSourceRef> data_source(std::string_view key) const = 0;
};

// The toolkit's store; copies share one record.
class GlimTextSimpleDataStore final : public GlimTextData {
public:
    void set_text(std::string text);
    void set_data_source(std::string key, GlimTextDataSourceRef src);

    std::string text() const override { return cell_.borrow()->text; }
    uint64_t text_generation() const override { return cell_.borrow()->text_generation; }
    uint64_t get_generation() const override { return cell_.borrow()->generation; }
    void knob_set(std::string_view key, float v) override;
    float knob_value(std::string_view key) const override;
    float knob_clamp(std::string_view, float v) const override;
    float knob_map_ui_range(std::string_view, float v) const override;
    float knob_step(std::string_view) const override { return 0.05f; }
    size_t knob_fmt(std::string_view key, float v, std::span<char> buf) const override;
    std::optional<GlimTextDataSourceRef> data_source(std::string_view key) const override;

private:
    struct Record {
        std::string text;
        uint64_t text_generation = 0;
        std::map<std::string, float, std::less<>> knobs;
        std::map<std::string, GlimTextDataSourceRef, std::less<>> data_sources;
        uint64_t generation = 0;
    };
    zv::SharedCell<Record> cell_ = zv::SharedCell<Record>::make();
};

}  // namespace zelvtk
