/*
 * Checks the editor's free helper functions directly, without building an editor: hex digit
 * parsing, the mapping from keys to notes and the choice of first row.
 */
#include "zelvtk/widgets/pattern_editor.h"

#include <gtest/gtest.h>

namespace zelvtk {
namespace {

TEST(PatternEditorHelpers, CharactersAndScrolling) {
    EXPECT_EQ(num_from_char("0"), 0);
    EXPECT_EQ(num_from_char("f"), 15);
    EXPECT_EQ(num_from_char("F"), std::nullopt);
    EXPECT_EQ(num_from_char("12"), std::nullopt);
    struct Note {
        const char* key;
        uint16_t octave;
        std::optional<uint16_t> value;
    };
    // With octave 0, "2" gives 12 * (0 + 1) + 13 = 25.
    for (const Note& n :
         {Note{"z", 4, 60}, Note{"]", 4, 91}, Note{";", 4, 75}, Note{"q", 4, 72}, Note{"2", 0, 25},
          Note{"a", 4, std::nullopt}, Note{"zz", 4, std::nullopt}})
        EXPECT_EQ(note_from_char(n.key, n.octave), n.value) << n.key;
    for (size_t r = 0; r < 20; ++r) EXPECT_EQ(first_shown_row(r, 30), 0u) << r;
    // The first row jumps by half a page, 30 / 2 = 15.
    for (size_t r = 20; r < 40; ++r) EXPECT_EQ(first_shown_row(r, 30), 15u) << r;
    EXPECT_EQ(first_shown_row(7, 0), 7u);
}

}  // namespace
}  // namespace zelvtk
