/*
 * Checks how source positions print, how naming one affects its copies, and that syntax kinds and
 * their names convert both ways. The position tests build a SynPos, name it and compare the
 * printed text. The syntax tests run the whole enum through name and parser, then try near misses
 * such as wrong case or a stray space.
 */
#include "qorla/core/syn_pos.h"

#include <gtest/gtest.h>

namespace qorla {
namespace {

TEST(SynPos, PrintsFileLineColumnKindAndName) {
    SynPos p(Syntax::Call, 12, 5, FileRef("test.qo"));
    EXPECT_EQ(p.to_string(), "test.qo:12:5 Call");
    p.set_name("init");
    EXPECT_EQ(p.to_string(), "test.qo:12:5 Call[init]");
    p.set_name("");
    EXPECT_EQ(p.to_string(), "test.qo:12:5 Call");
}

TEST(SynPos, ALineZeroPositionPrintsAsEmptyText) {
    EXPECT_EQ(SynPos::empty().to_string(), "");
    SynPos p(Syntax::Var, 0, 7, FileRef("x.qo"));
    p.set_name("f");
    EXPECT_EQ(p.to_string(), "");
    EXPECT_EQ(SynPos::empty().syn(), Syntax::Block);
    EXPECT_EQ(SynPos::empty().file().text(), "?");
}

TEST(SynPos, SetNameLeavesOtherCopiesWithTheOldInfo) {
    SynPos a(Syntax::Func, 3, 1, FileRef("m.qo"));
    a.set_name("old");
    SynPos b = a;
    b.set_name("new");
    EXPECT_EQ(a.to_string(), "m.qo:3:1 Func[old]");
    EXPECT_EQ(b.to_string(), "m.qo:3:1 Func[new]");
    EXPECT_EQ(&a.file().text(), &b.file().text());  // the file name stays shared
}

TEST(Syntax, EveryNameParsesBackToItsKind) {
    for (int i = 0; i < kSyntaxCount; ++i) {
        const auto s = static_cast<Syntax>(i);
        EXPECT_EQ(syntax_from_str(syntax_name(s)), s) << syntax_name(s);
    }
    EXPECT_EQ(syntax_from_str("Var"), Syntax::Var);
    // Formatter is the last enumerator, so 73 has to agree with a kSyntaxCount of 74; a kind added
    // or removed ahead of it fails here.
    EXPECT_EQ(static_cast<int>(*syntax_from_str("Formatter")), 73);
    EXPECT_EQ(syntax_name(Syntax::BinOpExtSomeOr), "BinOpExtSomeOr");
    EXPECT_EQ(syntax_name(Syntax::StructPattern), "StructPattern");
}

TEST(Syntax, OtherSpellingsAreNoKind) {
    for (const char* t : {"var", "VAR", "Var ", " Var", "", "formatter", "Nope"}) {
        EXPECT_FALSE(syntax_from_str(t).has_value()) << '"' << t << '"';
    }
}

}  // namespace
}  // namespace qorla
