#include "zelvtk/widgets/glim_text_markup.h"

#include <gtest/gtest.h>

#include "zelvtk/widgets/glim_text_data.h"
#include "zelvtk/widgets/testing/fixed_measure.h"

namespace zelvtk {
namespace {

// The measure may die on return, because the lines hold measured numbers and no reference to it.
std::vector<GTLine> parse(std::string_view s, float dpi = 1.0f) {
    rigs::FixedMeasure m;
    return parse_glim_text(s, 14.0f, dpi, m);
}

std::vector<std::string> texts(const GTLine& l) {
    std::vector<std::string> out;
    for (const GTFragment& f : l.frags) out.push_back(f.text);
    return out;
}

TEST(GlimTextMarkup, FragmentsTextsAndEscapes) {
    struct Case {
        std::string_view markup;
        std::vector<std::string> frags;
    };
    // Every case is a single line, and its list includes empty fragments. In the last case the
    // space before "two" survives because the line does not wrap.
    const Case cases[] = {
        {"a [[b]] c", {"a [b]] c"}},
        {"[:x]]y]", {"x]y"}},
        {"[c3:red][c4:blue]", {"red", "", "blue"}},
        {"", {""}},
        {"[R]", {""}},
        {"x[c3:y", {"x", "y"}},  // a body never closed ends at the line's end
        {"[c3", {}},             // a header never closed adds nothing
        {"[c3xyz:ab]", {"ab"}},  // unknown letters are ignored
        {"[R:]one  two", {"", "one", "two"}},
        {"[R:][c1:a b] c", {"", "", "a b", "c"}},  // whitespace in a body stays
        {"[a:one] two", {"[one]", " two"}},
    };
    for (const Case& c : cases) {
        auto lines = parse(c.markup);
        ASSERT_EQ(lines.size(), 1u) << c.markup;
        EXPECT_EQ(texts(lines[0]), c.frags) << c.markup;
    }
}

// 'c' colours its own fragment, so the empty one between the brackets is back at the default 9.
// 't' changes the default itself, which reaches the next line too.
TEST(GlimTextMarkup, ColoursLastForTheFragmentOrToTheEnd) {
    auto l = parse("[c3:red][c4:blue] plain")[0];
    ASSERT_EQ(l.frags.size(), 4u);
    EXPECT_EQ(l.frags[0].color, 3u);
    EXPECT_EQ(l.frags[1].color, 9u);
    EXPECT_EQ(l.frags[2].color, 4u);
    EXPECT_EQ(l.frags[3].color, 9u);
    EXPECT_EQ(l.frags[0].color2, 17u);

    auto lines = parse("[t2:x] y\nz");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].frags[1].color, 2u);
    EXPECT_EQ(lines[1].frags[0].color, 2u);
}

TEST(GlimTextMarkup, FontSizeLastsToTheLineEnd) {
    auto lines = parse("[f20:Big] small\nnext", 2.0f);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].frags[0].font_size, 40.0f);
    EXPECT_EQ(lines[0].frags[1].font_size, 40.0f);
    EXPECT_EQ(lines[1].frags[0].font_size, 28.0f);
    // Text: measured width plus dpi, the font's line height.
    EXPECT_EQ(lines[0].frags[0].width, 3 * 20.0f + 2.0f);
    EXPECT_EQ(lines[0].frags[0].height, 42.0f);
    EXPECT_EQ(lines[0].frags[0].space, 20.0f);
}

TEST(GlimTextMarkup, ActivatableFragmentKeepsItsCommand) {
    auto l = parse("[a:one] two")[0];
    EXPECT_TRUE(l.frags[0].is_active);
    EXPECT_EQ(l.frags[0].cmd, "one");
    EXPECT_FALSE(l.frags[1].is_active);
    EXPECT_FALSE(l.frags[1].cmd);
}

TEST(GlimTextMarkup, ValueGraphAndImageFragments) {
    auto all = parse("[vkey:Label][v:x][aw10h5vk:Lb][gsrc:G][w30h8gs:][IlogoX:][w7h9I:]")[0];
    // Between two bracketed fragments lies an empty text fragment.
    ASSERT_EQ(all.frags.size(), 13u);
    GTLine l;
    // Even indices hold the bracketed fragments because the line starts with a bracket.
    for (size_t i = 0; i < all.frags.size(); i += 2) l.frags.push_back(all.frags[i]);
    const GTFragment& v = l.frags[0];
    // "Label" is 5 * 7 = 35 wide plus the margin of 6, and the height is two text lines of 16.
    EXPECT_EQ(std::tuple(v.typ, v.key, v.width, v.height),
              std::tuple(FragType::Value, std::string("key"), 6.0f + 35.0f, 32.0f));
    EXPECT_EQ(l.frags[1].key, "");
    // An activatable value without a height gets 40; this one has 5.
    const GTFragment& av = l.frags[2];
    // The text measured is "[Lb]" with its brackets, 4 * 7 = 28, and the resulting 34 outweighs
    // the given width of 10.
    EXPECT_EQ(std::tuple(av.width, av.height), std::tuple(6.0f + 28.0f, 5.0f + 32.0f));
    EXPECT_EQ(parse("[av:x]")[0].frags[0].height, 40.0f + 32.0f);
    const GTFragment& g = l.frags[3];
    // A graph adds one text line to its height and dpi to its text width: 7 + 1 wide and 0 + 16
    // high.
    EXPECT_EQ(std::tuple(g.typ, g.key, g.width, g.height, g.width_txt),
              std::tuple(FragType::Graph, std::string("src"), 8.0f, 16.0f, 8.0f));
    // Here the given width of 30 exceeds that of the empty text, and the height is 8 + 16.
    EXPECT_EQ(std::tuple(l.frags[4].width, l.frags[4].height), std::tuple(30.0f, 24.0f));
    EXPECT_EQ(std::tuple(l.frags[5].typ, l.frags[5].key),
              std::tuple(FragType::Image, std::string("logoX")));
    EXPECT_EQ(std::tuple(l.frags[6].width, l.frags[6].height), std::tuple(7.0f, 9.0f));
    // A key runs to the next colon, brackets included.
    EXPECT_EQ(parse("[vk]ey:L]")[0].frags[0].key, "k]ey");
}

TEST(GlimTextMarkup, LineFlagsAndEndings) {
    // The first line ends in CRLF, and 'x' after 'L' falls back to bottom alignment.
    auto lines = parse("[Lm:a]\r\n[Lt:b]\n[Lx:c]\n[R:]");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].valign, GTVAlign::Middle);
    EXPECT_EQ(texts(lines[0]), (std::vector<std::string>{"a"}));
    EXPECT_EQ(lines[1].valign, GTVAlign::Top);
    EXPECT_EQ(lines[2].valign, GTVAlign::Bottom);
    EXPECT_TRUE(lines[3].wrap);
    EXPECT_FALSE(lines[0].wrap);
}

TEST(GlimTextMarkup, HostileMarkupIsCutNotRead) {
    // Unclosed headers nested a hundred thousand deep, digits beyond any integer, and an
    // invalid byte: parsed in one pass, numbers saturated.
    std::string deep(100000, '[');
    // There is no newline, so the line is cut to 16384 bytes, whose brackets pair off as "[["
    // escapes.
    EXPECT_EQ(parse(deep).size(), 1u);
    auto big = parse("[f99999999999999999999c99999999999999:x]")[0].frags[0];
    EXPECT_EQ(big.font_size, static_cast<float>(kMaxMarkupSize));
    EXPECT_EQ(big.color, UINT32_MAX);
    // The literal is split because the hex escape would otherwise take the 'b' as another digit.
    EXPECT_EQ(parse("a\xff"
                    "b")[0]
                  .frags[0]
                  .text,
              "a\xef\xbf\xbd"
              "b");
    std::string many;
    // Each line holds 5000 pairs in 10000 bytes, below the line limit, and makes 5000 + 4999 =
    // 9999 fragments. The seventh line passes 65536, so the fragment bound is what cuts the text.
    for (int i = 0; i < 100000; ++i) many += i % 5000 == 4999 ? "[]\n" : "[]";
    size_t frags = 0;
    for (const GTLine& l : parse(many)) frags += l.frags.size();
    EXPECT_EQ(frags, kMaxMarkupFrags);
    // An empty line costs one fragment, so the line bound is reached long before the fragment
    // bound.
    EXPECT_EQ(parse(std::string(100000, '\n')).size(), kMaxMarkupLines);
    std::string wide(kMaxMarkupLineBytes + 10, 'x');
    EXPECT_EQ(parse(wide)[0].frags[0].text.size(), kMaxMarkupLineBytes);
}

TEST(GlimTextSimpleDataStore, GenerationsKnobsAndSources) {
    GlimTextSimpleDataStore s;
    EXPECT_EQ(std::tuple(s.text_generation(), s.get_generation()), std::tuple(0u, 0u));
    s.set_text("x");
    // The same text again still counts as a change, hence 2.
    s.set_text("x");
    EXPECT_EQ(std::tuple(s.text_generation(), s.get_generation()), std::tuple(2u, 2u));
    // The copy shares the record, so a knob set through it shows in s, where only the general
    // generation moves.
    GlimTextSimpleDataStore shared = s;
    shared.knob_set("k", 0.123f);
    EXPECT_EQ(std::tuple(s.text_generation(), s.get_generation()), std::tuple(2u, 3u));
    EXPECT_FLOAT_EQ(s.knob_value("k"), 0.123f);
    EXPECT_EQ(s.knob_value("unknown"), 0.0f);
    std::array<char, 8> buf{};
    size_t n = s.knob_fmt("k", s.knob_value("k"), buf);
    EXPECT_EQ(std::string_view(buf.data(), n), "0.12");
    std::array<char, 2> small{};
    // "0.50" is cut to the two bytes that fit, and the count returned is of bytes written.
    EXPECT_EQ(s.knob_fmt("k", 0.5f, small), 2u);
    EXPECT_EQ(std::tuple(s.knob_clamp("k", 1.5f), s.knob_map_ui_range("k", -1.0f), s.knob_step("")),
              std::tuple(1.0f, 0.0f, 0.05f));
    EXPECT_FALSE(s.data_source("g"));
    s.set_data_source("g", std::make_shared<VecDataSource>(std::vector<float>{0.5f}));
    auto g = s.data_source("g");
    ASSERT_TRUE(g);
    // Index 9 lies past the single sample and reads as 0.
    EXPECT_EQ(std::tuple((*g)->samples(), (*g)->sample(0), (*g)->sample(9), (*g)->generation()),
              std::tuple(1u, 0.5f, 0.0f, 1u));
}

}  // namespace
}  // namespace zelvtk
