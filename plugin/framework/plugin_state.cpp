// Writing and reading the saved state through the project's JSON reader and writer.
#include "plugin/framework/plugin_state.h"

#include <algorithm>
#include <cfloat>
#include <charconv>

#include "common/float_text.h"
#include "common/json.h"

namespace zelvora::plug {

namespace {

// The double whose shortest text is the float's shortest text, so "0.1" is written for 0.1f
// (not the digits of its double widening) and reads back to the same float.
double json_number_for(float v) {
    const std::string text = zv::float32_shortest(v);
    double d = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

}  // namespace

std::string write_state(const PluginState& state) {
    namespace json = zv::json;
    std::vector<std::pair<std::string, double>> params = state.params;
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    json::Object p;
    for (const auto& [id, value] : params) {
        const float f = static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX}));
        p.push_back({id, json::Object{{"f32", json_number_for(f)}}});
    }
    json::Object f;
    for (const auto& [key, text] : state.fields) f.push_back({key, text});
    const json::Value doc(json::Object{{"params", std::move(p)}, {"fields", std::move(f)}});
    return json::write_compact(doc, json::KeyOrder::AsStored);
}

std::expected<PluginState, StateError> read_state(std::string_view text) {
    namespace json = zv::json;
    auto doc = json::parse(text);
    if (!doc) return std::unexpected(StateError{"state is not JSON: " + doc.error().diagnostic()});
    if (!doc->is_object()) return std::unexpected(StateError{"state is not a JSON object"});
    PluginState state;
    if (const json::Value* params = doc->find("params"); params && params->is_object()) {
        for (const json::Member& m : params->as_object()) {
            const json::Value* v = m.value.find("f32");
            if (v && v->is_number()) state.params.emplace_back(m.name, v->as_f64());
        }
    }
    if (const json::Value* fields = doc->find("fields"); fields && fields->is_object()) {
        for (const json::Member& m : fields->as_object())
            if (m.value.is_string()) state.fields[m.name] = m.value.as_string();
    }
    return state;
}

}  // namespace zelvora::plug
