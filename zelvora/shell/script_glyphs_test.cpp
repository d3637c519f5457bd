// Every character the editor draws from its scripts and the node help texts has a glyph in the
// fonts that draw it (the proportional font of labels, the monospace font of the help panels), or
// in the symbol face behind them: none shows up as the missing-glyph box.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/node_info.h"
#include "zelvora/shell/editor.h"
#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"

namespace zelvora::shell {
namespace {

void collect(std::string_view text, std::set<char32_t>& out) {
    for (size_t pos = 0; pos < text.size();) {
        const zv::utf8::Decoded d = zv::utf8::decode(text, pos);
        if (d.cp > 0x7f) out.insert(d.cp);
        pos += d.len;
    }
}

// The non-ASCII characters of the five scripts and of every node type's texts.
std::set<char32_t> drawn_characters() {
    std::set<char32_t> chars;
    for (const auto& [path, text] : builtin_script_sources()) collect(text, chars);
    for (zelv::NodeId id : zelv::node_type_list()) {
        const zelv::NodeInfo info = zelv::NodeInfo::from_node_id(id);
        for (std::string_view t : {info.help_text, info.desc_text, info.label}) collect(t, chars);
        for (const auto& lines :
             {info.in_helps, info.out_helps, info.in_names, info.at_names, info.out_names}) {
            for (std::string_view t : lines) collect(t, chars);
        }
    }
    return chars;
}

TEST(ScriptGlyphs, EveryDrawnCharacterHasAGlyphInBothFonts) {
    const std::set<char32_t> chars = drawn_characters();
    // The confirm dialog's buttons are among them.
    EXPECT_TRUE(chars.contains(U'\u2714'));
    EXPECT_TRUE(chars.contains(U'\u2718'));
    zelvtk::CairoCanvas c(8, 8);
    const zelvtk::FontId serif = *c.add_font(zelvtk::embedded::font_serif());
    const zelvtk::FontId mono = *c.add_font(zelvtk::embedded::font_mono());
    for (char32_t cp : chars) {
        EXPECT_TRUE(c.has_glyph(serif, cp)) << "U+" << std::hex << static_cast<uint32_t>(cp);
        EXPECT_TRUE(c.has_glyph(mono, cp)) << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
    // A character no face has is reported.
    EXPECT_FALSE(c.has_glyph(serif, U'\U0010FFFD'));
}

}  // namespace
}  // namespace zelvora::shell
