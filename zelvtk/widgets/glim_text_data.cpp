// The rich-text widget's own data store.
#include "zelvtk/widgets/glim_text_data.h"

#include <algorithm>

#include "common/float_text.h"
#include "zelvtk/widgets/model_text.h"

namespace zelvtk {

// Nothing is compared, so setting the same text again still advances both counters: two calls on a
// new store leave each at 2.
void GlimTextSimpleDataStore::set_text(std::string text) {
    auto r = cell_.borrow_mut();
    r->text = std::move(text);
    ++r->text_generation;
    ++r->generation;
}

// A source already under the key is replaced. Neither counter moves, as they cover text and knob
// values only.
void GlimTextSimpleDataStore::set_data_source(std::string key, GlimTextDataSourceRef src) {
    cell_.borrow_mut()->data_sources.insert_or_assign(std::move(key), std::move(src));
}

// Stores v as given; a caller that needs 0..1 passes it through knob_clamp first. The text
// generation stays, so a knob change does not pass for new text.
void GlimTextSimpleDataStore::knob_set(std::string_view key, float v) {
    auto r = cell_.borrow_mut();
    r->knobs.insert_or_assign(std::string(key), v);
    ++r->generation;
}

float GlimTextSimpleDataStore::knob_value(std::string_view key) const {
    auto r = cell_.borrow();
    auto it = r->knobs.find(key);
    return it == r->knobs.end() ? 0.0f : it->second;
}

float GlimTextSimpleDataStore::knob_clamp(std::string_view, float v) const { return clamp_unit(v); }

float GlimTextSimpleDataStore::knob_map_ui_range(std::string_view, float v) const {
    return clamp_unit(v);
}

size_t GlimTextSimpleDataStore::knob_fmt(std::string_view, float v, std::span<char> buf) const {
    return copy_text(zv::fixed(v, 0, 2), buf);
}

// Hands out a shared reference, so the source outlives the borrow and a later replacement.
std::optional<GlimTextDataSourceRef> GlimTextSimpleDataStore::data_source(
    std::string_view key) const {
    auto r = cell_.borrow();
    auto it = r->data_sources.find(key);
    if (it == r->data_sources.end()) return std::nullopt;
    return it->second;
}

}  // namespace zelvtk
