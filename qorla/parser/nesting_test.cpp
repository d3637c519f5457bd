// Tests of the nesting limit: every construct that nests refuses to go deeper than the limit with
// a parse error, so that no text can exhaust the stack.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qorla/parser/parser.h"
#include "testkit/small_stack.h"

namespace qorla::parser {
namespace {

// The result is reserved in one step because the tests ask for up to 200000 repeats; n of 0 gives
// an empty string.
std::string repeat(std::string_view s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

struct Form {
    std::string_view name;
    std::function<std::string(size_t)> make;  // n levels deep
};

// Each entry has to spend exactly one nesting level per repeat, since the tests probe both sides
// of the limit: two levels per repeat would already fail at kMaxNesting. For numeric vectors,
// make(2) gives "$i(1,$i(1,2))". Forms without a closing part, such as "f ~ f ~ x", nest through
// their right operand alone. A new nesting construct is covered by these tests only once it has an
// entry here.
const Form kForms[] = {
    {"parentheses", [](size_t n) { return repeat("(", n) + "1" + repeat(")", n); }},
    {"lists", [](size_t n) { return repeat("$[", n) + repeat("]", n); }},
    {"maps", [](size_t n) { return repeat("${a=", n) + "1" + repeat("}", n); }},
    {"numeric vectors", [](size_t n) { return repeat("$i(1,", n) + "2" + repeat(")", n); }},
    {"optionals", [](size_t n) { return repeat("$o(", n) + repeat(")", n); }},
    {"pairs", [](size_t n) { return repeat("$p(1,", n) + "2" + repeat(")", n); }},
    {"blocks", [](size_t n) { return repeat("{", n) + repeat("}", n); }},
    {"labelled blocks", [](size_t n) { return repeat("\\:a{", n) + repeat("}", n); }},
    {"one-statement functions", [](size_t n) { return repeat("\\ ", n) + "1"; }},
    {"code texts", [](size_t n) { return repeat("$c{", n) + repeat("}", n); }},
    {"argument lists", [](size_t n) { return repeat("f[", n) + repeat("]", n); }},
    {"apply lists", [](size_t n) { return repeat("f[[", n) + "x" + repeat("]]", n); }},
    {"method calls", [](size_t n) { return repeat("o.m[", n) + repeat("]", n); }},
    {"references", [](size_t n) { return repeat("$&&", n) + "x"; }},
    {"error values", [](size_t n) { return repeat("$e ", n) + "1"; }},
    {"tilde calls", [](size_t n) { return repeat("f ~ ", n) + "x"; }},
    {"field assignments", [](size_t n) { return repeat("x.a = ", n) + "1"; }},
    {"right-nested pairs", [](size_t n) { return repeat("a => ", n) + "b"; }},
    {"right-nested collection adds", [](size_t n) { return repeat("a <+ ", n) + "b"; }},
    {"field keys", [](size_t n) { return repeat("x.(", n) + "k" + repeat(")", n); }},
    {"struct patterns", [](size_t n) { return repeat("$M ", n) + "x"; }},
};

// Checks the kind of the error too, so a form that is refused for bad syntax does not count as
// refused for its depth.
bool too_deep(const PResult<VVal>& r) {
    return !r && std::holds_alternative<ParseErrorKind::TooDeep>(r.error().kind().v);
}

TEST(Nesting, EveryFormParsesUpToTheLimit) {
    for (const Form& f : kForms) {
        auto r = parse_tree(f.make(State::kMaxNesting), "t.qo");
        EXPECT_TRUE(r.has_value()) << f.name << ": " << (r ? "" : r.error().diagnostic());
    }
}

// Together with the test above this pins the limit exactly: 256 levels parse and 257 do not.
TEST(Nesting, EveryFormIsRefusedOneLevelPastTheLimit) {
    for (const Form& f : kForms) {
        EXPECT_TRUE(too_deep(parse_tree(f.make(State::kMaxNesting + 1), "t.qo"))) << f.name;
    }
}

TEST(Nesting, VeryDeepTextIsRefusedWithAnError) {
    for (const Form& f : kForms) {
        auto r = parse_tree(f.make(200000), "t.qo");
        // An assertion rather than an expectation, because the next line reads the error and needs
        // one to be there.
        ASSERT_TRUE(too_deep(r)) << f.name;
        EXPECT_EQ(r.error().diagnostic().substr(0, 4), "t.qo") << f.name;
    }
    // The 300 open parentheses pass the limit of 256 before the end of the text is reached, so the
    // depth is reported and not the missing brackets.
    auto r = parse("(((1)))" + repeat("(", 300), "deep.qo");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("Nested too deeply: more than 256 levels"), std::string::npos);
}

TEST(Nesting, LeftAssociativeChainsAreNotLimited) {
    // Operators of one precedence, fields and argument lists repeat without recursion.
    const std::string sources[] = {
        "1" + repeat(" + 1", 100000),
        "x" + repeat(".a", 100000),
        "f" + repeat("[]", 100000),
        "x" + repeat(" | f", 100000),
    };
    for (const std::string& src : sources) {
        auto r = parse_tree(src, "t.qo");
        // Only the start of the source is printed, as the first one alone is 400001 characters
        // long.
        EXPECT_TRUE(r.has_value()) << src.substr(0, 10);
    }
}

// Guards the stack use per level: a higher kMaxNesting or larger frames in the recursive parse
// functions can make this overflow while the other tests still pass.
TEST(Nesting, TheDeepestTextsFitIntoAModestThreadStack) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        for (const Form& f : kForms) {
            EXPECT_TRUE(parse_tree(f.make(State::kMaxNesting), "t.qo").has_value()) << f.name;
        }
    });
}

}  // namespace
}  // namespace qorla::parser
