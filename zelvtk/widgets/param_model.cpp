// The knob's model interface's own members and the self-contained dummy parameter, apart from the
// widget: a model links without it.
#include <array>
#include <cmath>

#include "common/float_text.h"
#include "zelvtk/widgets/hex_knob.h"
#include "zelvtk/widgets/model_text.h"

namespace zelvtk {
namespace {

// The model writes into a local buffer and reports a length that may be too large or cut a
// character, so model_text trims it before the copy into the string.
std::string fmt_into(ParamModel& m, size_t (ParamModel::*f)(std::span<char>)) {
    std::array<char, 255> buf{};
    size_t n = (m.*f)(buf);
    return std::string(model_text(buf.data(), buf.size(), n));
}

}  // namespace

// Wraps a single change in the start and end calls, in that order, as a complete gesture with the
// value left unrounded.
void ParamModel::set(float v) {
    change_start();
    change(v, ChangeRes::Free);
    change_end(v, ChangeRes::Free);
}

std::string ParamModel::fmt_to_string() { return fmt_into(*this, &ParamModel::fmt); }
std::string ParamModel::fmt_norm_to_string() { return fmt_into(*this, &ParamModel::fmt_norm); }
std::string ParamModel::fmt_norm_mod_to_string() {
    auto m = get_ui_mod_amt();
    // No modulation amount gives an empty string, distinct from an amount of zero.
    return m ? zv::fixed(*m, 6, 3) : std::string{};
}

size_t DummyParamModel::fmt(std::span<char> buf) {
    return copy_text(zv::fixed(value_ * 100.0f, 6, 3), buf);
}
size_t DummyParamModel::fmt_mod(std::span<char> buf) {
    if (!mod_) return 0;
    return copy_text(zv::fixed((value_ + *mod_) * 100.0f, 6, 3), buf);
}
size_t DummyParamModel::fmt_norm(std::span<char> buf) {
    return copy_text(zv::fixed(value_, 6, 4), buf);
}
size_t DummyParamModel::fmt_name(std::span<char> buf) { return copy_text("dummy", buf); }
// The resolution picks the rounding grid: 0.126 becomes 0.13 with Fine, 0.1 with Coarse and stays
// as it is with Free.
void DummyParamModel::change(float v, ChangeRes res) {
    switch (res) {
        case ChangeRes::Fine: value_ = std::round(v * 100.0f) / 100.0f; break;
        case ChangeRes::Coarse: value_ = std::round(v * 10.0f) / 10.0f; break;
        case ChangeRes::Free: value_ = v; break;
    }
}

}  // namespace zelvtk
