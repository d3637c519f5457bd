// Canvases on several threads at once, as several open editors have them: fonts loaded once for
// the process and shared, from bytes that may be gone by the time the text is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"

namespace zelvtk {
namespace {

// Both fonts, added from copies of their bytes that are freed before anything is drawn.
std::vector<Pixel> draw_texts() {
    CairoCanvas c(120, 40);
    std::optional<FontId> serif, mono;
    {
        auto serif_bytes =
            std::vector<uint8_t>(embedded::font_serif().begin(), embedded::font_serif().end());
        auto mono_bytes =
            std::vector<uint8_t>(embedded::font_mono().begin(), embedded::font_mono().end());
        serif = c.add_font(serif_bytes);
        mono = c.add_font(mono_bytes);
    }
    if (!serif || !mono) return {};
    c.clear_rect(0, 0, 120, 40, Color{0, 0, 0}, 1.0f);
    c.fill_text(*serif, 16, TextAlign::Left, Color{1, 1, 1}, 2, 16, "Agile 0.5");
    c.fill_text(*mono, 12, TextAlign::Left, Color{1, 1, 0}, 2, 34, "{x: 12}");
    std::vector<Pixel> out;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) out.push_back(c.pixel(std::nullopt, x, y));
    return out;
}

TEST(CairoCanvasThreads, CanvasesOnSeveralThreadsShareTheFontsAndDrawAlike) {
    const std::vector<Pixel> expected = draw_texts();
    ASSERT_FALSE(expected.empty());
    ASSERT_NE(std::ranges::count(expected, Pixel{255, 255, 255, 255}), 0);
    constexpr int kThreads = 4, kRounds = 5;
    std::vector<std::vector<Pixel>> got(kThreads * kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            for (int r = 0; r < kRounds; ++r)
                got[static_cast<size_t>(t * kRounds + r)] = draw_texts();
        });
    for (auto& th : threads) th.join();
    for (const auto& g : got) EXPECT_TRUE(g == expected);
    const std::vector<uint8_t> garbage(100, 7);
    CairoCanvas c(10, 10);
    EXPECT_FALSE(c.add_font(garbage).has_value());
}

}  // namespace
}  // namespace zelvtk
