// Texts a model wrote into a widget's buffer, cut to what is safe to draw.
#include "zelvtk/widgets/model_text.h"

#include <algorithm>

#include "common/utf8.h"

namespace zelvtk {

std::string_view model_text(const char* buf, size_t cap, size_t n) {
    std::string_view s(buf, n < cap ? n : cap);
    // At most three bytes of a cut character sit at the end; drop them one by one.
    for (int i = 0; i < 4 && !s.empty(); ++i) {
        if (zv::utf8::is_valid(s)) return s;
        s.remove_suffix(1);
    }
    return zv::utf8::is_valid(s) ? s : std::string_view{};
}

size_t copy_text(std::string_view s, std::span<char> buf) {
    std::string_view fit = model_text(s.data(), buf.size(), s.size());
    std::copy(fit.begin(), fit.end(), buf.begin());
    return fit.size();
}

}  // namespace zelvtk
