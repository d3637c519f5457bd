// The XML pull reader's attribute check on tags with many attributes, where the names seen are
// kept in a map instead of in place.
#include "qorla/formats/xml_reader.h"

#include <string>

#include <gtest/gtest.h>

namespace qorla::xml {
namespace {

// The description the attributes of `tag` end with, or "" when all of them read.
std::string attr_failure(const std::string& tag) {
    Reader r(tag, true);
    auto e = r.next();
    EXPECT_TRUE(e && e->kind == EventKind::Empty) << tag;
    if (!e) return "no event";
    AttrIter it(e->body, e->body_offset);
    for (;;) {
        auto a = it.next();
        if (!a) return a.error();
        if (!*a) return "";
    }
}

std::string tag_of(int n, const std::string& extra) {
    std::string t = "<t";
    for (int i = 0; i < n; ++i) t += " a" + std::to_string(i) + "='v'";
    return t + extra + "/>";
}

// The description of `name` repeated at the end of a tag of n attributes a0, a1, ...
std::string repeat_failure(int n, const std::string& name) {
    const std::string tag = tag_of(n, " " + name + "='w'");
    const size_t first = tag.find(" " + name + "=") + 1;
    const size_t again = tag.rfind(" " + name + "=") + 1;
    return "error while parsing attribute at position " + std::to_string(again) +
           ": Duplicate attribute at position " + std::to_string(first) + " and " +
           std::to_string(again);
}

TEST(XmlAttrIter, RepeatedNamesAreFoundAmongManyAttributes) {
    EXPECT_EQ(attr_failure(tag_of(40, "")), "");
    // Fewer names than are kept in place, exactly as many, and more.
    for (const auto& [n, name] :
         {std::pair{15, "a0"}, {16, "a15"}, {17, "a16"}, {40, "a3"}, {40, "a39"}}) {
        EXPECT_EQ(attr_failure(tag_of(n, std::string(" ") + name + "='w'")),
                  repeat_failure(n, name))
            << n << " " << name;
    }
}

}  // namespace
}  // namespace qorla::xml
