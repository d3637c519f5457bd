#include "zelvtk/platform/cairo_canvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvtk/platform/fonts.h"

namespace zelvtk {
namespace {

// One frame as the window draws it: clear an offscreen image, draw into it, blit it to the screen.
void frame(CairoCanvas& c, ImageId offscreen, Color fill) {
    c.set_render_target(offscreen);
    c.clear_rect(0, 0, 50, 50, Color{0.3f, 0.1f, 0.3f}, 1.0f);
    c.begin_path();
    c.rect(5, 5, 10, 10);
    c.fill(fill);
    c.set_render_target(std::nullopt);
    c.begin_path();
    c.rect(0, 0, 50, 50);
    c.fill_image(offscreen, 0, 0, 50, 50, 0.0f, 1.0f);
}

TEST(CairoCanvas, SkippedWorkLeavesTheRightPixels) {
    CairoCanvas c(50, 50);
    ImageId off = *c.create_image(50, 50);
    ImageId layer = *c.create_image(50, 50);  // transparent, with a square: like a layer's cache
    c.set_render_target(layer);
    c.begin_path();
    c.rect(10, 10, 5, 5);
    c.fill(Color{0, 0, 1});
    auto frame_with_layer = [&] {
        c.set_render_target(off);
        c.clear_rect(0, 0, 50, 50, Color{1, 0, 0}, 1.0f);
        c.begin_path();
        c.rect(0, 0, 50, 50);
        c.fill_image(layer, 0, 0, 50, 50, 0.0f, 1.0f);
        c.set_render_target(std::nullopt);
        c.begin_path();
        c.rect(0, 0, 50, 50);
        c.fill_image(off, 0, 0, 50, 50, 0.0f, 1.0f);
    };
    for (int i = 0; i < 3; ++i) {
        frame_with_layer();
        EXPECT_EQ(c.pixel(std::nullopt, 1, 1), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(c.pixel(std::nullopt, 11, 11), (Pixel{0, 0, 255, 255}));
        EXPECT_EQ(c.pixel(off, 11, 11), (Pixel{0, 0, 255, 255}));
    }
    // A frame that only clears shows the clear colour everywhere.
    c.set_render_target(off);
    c.clear_rect(0, 0, 50, 50, Color{0, 1, 0}, 1.0f);
    EXPECT_EQ(c.pixel(off, 11, 11), (Pixel{0, 255, 0, 255}));
}

TEST(CairoCanvas, CharactersTheFontLacksComeFromTheSymbolFace) {
    // The serif font has neither a check mark nor a cross: as its missing-glyph box both would
    // look alike.
    auto draw = [](std::string_view text) {
        CairoCanvas c(40, 30);
        const FontId f = *c.add_font(embedded::font_serif());
        EXPECT_TRUE(c.fill_text(f, 20, TextAlign::Left, Color{1, 1, 1}, 2, 15, text));
        std::vector<Pixel> px;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) px.push_back(c.pixel(std::nullopt, x, y));
        return px;
    };
    const std::vector<Pixel> check = draw("\u2714");
    EXPECT_NE(check, draw("\u2718"));
    EXPECT_NE(check, draw(""));
    // The rest of the text keeps its font; the borrowed glyph brings its own advance.
    CairoCanvas c(8, 8);
    const FontId serif = *c.add_font(embedded::font_serif());
    const FontId sans = *c.add_font(embedded::font_symbols());
    EXPECT_NEAR(*c.text_width(serif, 14, "a\u2714 Yes"),
                *c.text_width(serif, 14, "a Yes") + *c.text_width(sans, 14, "\u2714"), 0.01f);
    EXPECT_TRUE(c.has_glyph(serif, U'\u2718'));
}

TEST(CairoCanvas, TextThatIsNotUtf8LeavesTheCanvasDrawing) {
    CairoCanvas c(60, 30);
    FontId f = *c.add_font(embedded::font_serif());
    const float good = *c.text_width(f, 14, "ab?cd");
    // The broken byte is measured and drawn as one replacement character; a NUL ends the text.
    EXPECT_GT(*c.text_width(f, 14,
                            "ab\xff"
                            "cd"),
              good * 0.9f);
    EXPECT_EQ(*c.text_width(f, 14, std::string_view("ab\0cd", 5)), *c.text_width(f, 14, "ab"));
    EXPECT_TRUE(c.fill_text(f, 14, TextAlign::Left, Color{1, 1, 1}, 2, 15,
                            "ab\xff"
                            "cd"));
    EXPECT_TRUE(c.fill_text(f, 14, TextAlign::Center, Color{1, 1, 1}, 30, 15, "\xc3"));
    // Drawing still works afterwards, on the screen and through text measurement.
    c.begin_path();
    c.rect(50, 20, 5, 5);
    c.fill(Color{0, 0, 1});
    EXPECT_EQ(c.pixel(std::nullopt, 52, 22), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(*c.text_width(f, 14, "ab?cd"), good);
}

TEST(CairoCanvas, TextsLaidOutBeforeDrawAsOnAFreshCanvas) {
    // Each case drawn once on a fresh canvas, and on one that laid out the same text in another
    // size, font, transform or fallback before: the kept layouts must not leak into another.
    struct Case {
        std::string_view text;
        float size;
        float rot;
        bool mono;
    };
    const Case cases[] = {{"sin 12", 14, 0, false}, {"sin 12", 10, 0, false},
                          {"sin 12", 14, 0, true},  {"TRp", 10, 1.0471976f, false},
                          {"TRp", 10, 0, false},    {"a\u2714b", 14, 0, false}};
    auto draw = [](CairoCanvas& c, const Case& k) {
        c.set_render_target(std::nullopt);
        c.clear_rect(0, 0, 80, 60, Color{0, 0, 0}, 1.0f);
        const FontId f = k.mono ? 1 : 0;
        c.save();
        c.translate(40.25f, 30);
        c.rotate(k.rot);
        EXPECT_TRUE(c.fill_text(f, k.size, TextAlign::Center, Color{1, 1, 0.5f}, 0, 0, k.text));
        c.restore();
        std::vector<Pixel> px;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) px.push_back(c.pixel(std::nullopt, x, y));
        return std::pair{px, *c.text_width(f, k.size, k.text)};
    };
    auto canvas = [] {
        auto c = std::make_unique<CairoCanvas>(80, 60);
        c->add_font(embedded::font_serif());
        c->add_font(embedded::font_mono());
        return c;
    };
    auto warm = canvas();
    for (const Case& k : cases) draw(*warm, k);
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto fresh = canvas();
        auto [want, want_w] = draw(*fresh, cases[i]);
        auto [got, got_w] = draw(*warm, cases[i]);
        EXPECT_EQ(got, want) << "case " << i;
        EXPECT_EQ(got_w, want_w) << "case " << i;
    }
    // Past the cache's bound it starts over and still draws right.
    for (int i = 0; i < 5000; ++i) warm->text_width(0, 14, std::to_string(i));
    EXPECT_EQ(draw(*warm, cases[0]), draw(*canvas(), cases[0]));
}

TEST(CairoCanvas, DecodesPngAndRefusesGarbage) {
    // A 1 x 1 opaque red PNG.
    const std::vector<uint8_t> png{
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
        0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
        0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    CairoCanvas c(10, 10);
    auto img = c.decode_image(png);
    ASSERT_TRUE(img.has_value()) << img.error();
    EXPECT_EQ(c.image_size(*img)->w, 1);
    EXPECT_EQ(c.pixel(*img, 0, 0), (Pixel{255, 0, 0, 255}));
    std::vector<uint8_t> junk{1, 2, 3, 4};
    EXPECT_FALSE(c.decode_image(junk).has_value());
}

}  // namespace
}  // namespace zelvtk
