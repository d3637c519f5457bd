// The value of a node setting or a patch property.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelv {

// Loaded sample data, shared read-only between settings, nodes and the sample library: element 0
// is the file's sample rate in Hz, the frames follow. Freed when its last holder lets go.
using SampleData = std::shared_ptr<const std::vector<float>>;

class SAtom {
public:
    enum class Tag : uint8_t { Str, MicroSample, AudioSample, Setting, Param };

    struct AudioSample {
        std::string name;
        SampleData data;  // null while not loaded
        bool operator==(const AudioSample&) const = default;
    };

    // Param(0.0)
    SAtom() : v_(0.0f) {}
    // Conversion from a float gives a Param.
    SAtom(float param) : v_(param) {}

    static SAtom str(std::string_view s) { return SAtom(Payload(std::in_place_index<0>, s)); }
    static SAtom micro(std::span<const float> values) {
        return SAtom(Payload(std::in_place_index<1>, values.begin(), values.end()));
    }
    static SAtom audio_unloaded(std::string_view name) {
        return SAtom(Payload(std::in_place_index<2>, AudioSample{std::string(name), nullptr}));
    }
    static SAtom audio(std::string_view name, SampleData data) {
        return SAtom(
            Payload(std::in_place_index<2>, AudioSample{std::string(name), std::move(data)}));
    }
    static SAtom setting(int64_t v) { return SAtom(Payload(std::in_place_index<3>, v)); }
    static SAtom param(float v) { return SAtom(v); }

    // The empty value of the same variant.
    static SAtom default_of(const SAtom& a);

    Tag tag() const { return static_cast<Tag>(v_.index()); }
    bool is_continous() const { return tag() == Tag::Param; }

    // Setting: its value; Param: truncated toward zero, saturating (NaN gives 0); else 0.
    int64_t i() const;
    // Param: its value; Setting: the nearest float; else 0.0.
    float f() const;
    // Str: its text; every other variant: empty.
    std::string s() const;
    std::string_view type_str() const;

    // Payload access for the variants that carry more than a number (null for other variants).
    const std::string* str_value() const { return std::get_if<0>(&v_); }
    const std::vector<float>* micro_value() const { return std::get_if<1>(&v_); }
    const AudioSample* audio_value() const { return std::get_if<2>(&v_); }

    bool operator==(const SAtom&) const = default;

private:
    using Payload = std::variant<std::string, std::vector<float>, AudioSample, int64_t, float>;
    explicit SAtom(Payload p) : v_(std::move(p)) {}

    Payload v_;
};

}  // namespace zelv
