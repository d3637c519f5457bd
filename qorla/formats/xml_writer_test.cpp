// Which names the XML writer takes: XML Names only, so data cannot close a tag or open one.
#include "qorla/formats/xml_writer.h"

#include <gtest/gtest.h>

namespace qorla::xml {
namespace {

TEST(XmlWriter, NamesMustBeXmlNames) {
    for (const char* ok : {"a", "_a", ":a", "p:a", "a-b.c1", "ä", "x\xc2\xb7", "\xe4\xb8\xad"}) {
        EXPECT_TRUE(is_name(ok)) << ok;
    }
    for (const char* bad : {"", "1a", "-a", ".a", "a b", "a>", "a/", "a=", "a\"", "a'", "a&b",
                            "\xc2\xb7", "a\xff", "a\tb"}) {
        EXPECT_FALSE(is_name(bad)) << bad;
    }
}

TEST(XmlWriter, ARefusalWritesNothing) {
    Writer w(2);
    EXPECT_FALSE(w.start("a", {}));
    EXPECT_TRUE(w.start("b c", {}));
    EXPECT_TRUE(w.empty("b", {{"x", "1"}, {"y z", "2"}}));
    EXPECT_EQ(w.empty("b", {{"x", "1"}, {"x", "2"}}), "duplicate attribute name: 'x'");
    EXPECT_FALSE(w.end("a"));
    // The refused start did not indent: the end is back at level 0.
    EXPECT_EQ(w.take(), "<a>\n</a>");
}

}  // namespace
}  // namespace qorla::xml
