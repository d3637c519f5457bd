// Fuzz entry point of the rich-text markup parser: any bytes parse, within the bounds, at two
// scale factors. The unit tests replay it over the seed corpus in every build.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelvtk/widgets/glim_text_markup.h"
#include "zelvtk/widgets/testing/fixed_measure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zelvtk::rigs::FixedMeasure m;
    for (float dpi : {1.0f, 2.5f}) {
        auto lines = zelvtk::parse_glim_text(text, 14.0f, dpi, m);
        if (lines.empty() || lines.size() > zelvtk::kMaxMarkupLines) return -1;
        size_t frags = 0;
        for (const auto& l : lines) {
            frags += l.frags.size();
            for (const auto& f : l.frags)
                if (!std::isfinite(f.width) || !std::isfinite(f.height) || f.width < 0.0f ||
                    f.height < 0.0f)
                    return -1;
        }
        if (frags > zelvtk::kMaxMarkupFrags) return -1;
    }
    return 0;
}
