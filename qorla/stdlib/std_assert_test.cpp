// The assertion and reference builtins run through scripts.
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;

// The text of the panic that ends the code, or a note of what happened instead.
std::string panic_text(std::string_view code) {
    // A fresh context for each call keeps variables of one snippet out of the next.
    ScriptContext sc;
    const EvalResult r = sc.ctx.eval_string(code, "t.qo");
    if (r) return "no panic: " + r->s();
    // Other errors must leave here, because std::get throws when the variant holds something else.
    // Returning their text makes the caller's comparison fail with the cause visible.
    if (!r.error().is_runtime()) return r.error().to_string();
    const StackAction& a = std::get<StackAction>(r.error().v);
    if (!a.is_panic()) return a.to_string();
    // The raw text has no quotes around it, so callers compare against the bare message.
    return a.value().s_raw();
}

TEST(StdAssert, TruthOrPanic) {
    expect_scripts({
        {"std:assert 1", "1"},
        {"std:assert $[1]", "$[1]"},
        {"std:assert $t \"m\"", "$true"},
    });
    // Zero, none, false, an empty vector and $e 1 all count as untrue. No message is given, so the
    // text is the bare one.
    for (const char* v : {"0", "$n", "$f", "$[]", "$e 1"}) {
        EXPECT_EQ(panic_text(std::string("std:assert ") + v), "assertion failed") << v;
    }
    // A string and a symbol give the same message, since the raw text drops the quotes and the
    // colon.
    EXPECT_EQ(panic_text("std:assert 0 \"x\""), "assertion failed 'x'");
    EXPECT_EQ(panic_text("std:assert 0 :x"), "assertion failed 'x'");
    // None and an empty optional count as no message, while a filled optional supplies its
    // content.
    EXPECT_EQ(panic_text("std:assert 0 $n"), "assertion failed");
    EXPECT_EQ(panic_text("std:assert 0 $o()"), "assertion failed");
    EXPECT_EQ(panic_text("std:assert 0 $o(\"y\")"), "assertion failed 'y'");
}

TEST(StdAssert, EqualityByValueOrByLiteralText) {
    // The two vectors are separate values with equal text, so only the text comparison accepts
    // them; the table below has assert_eq refusing such a pair.
    expect_scripts({
        {"std:assert_eq 1 1", "$true"},
        {"std:assert_eq \"ab\" \"ab\"", "$true"},
        {"std:assert_str_eq $[1, 2] $[1, 2]", "$true"},
    });
    // Some rows print the same text on both sides: 1 and 1.0 are both written '1' but differ in
    // kind, and the two $[1] differ in identity. The last row shows that a none message leaves the
    // text unchanged.
    const struct {
        const char* code;
        const char* text;
    } fails[] = {
        {"std:assert_eq 1 2", "assertion failed: expected: '2', got: '1'"},
        {"std:assert_eq 1 2 \"m\"", "assertion 'm' failed: expected: '2', got: '1'"},
        {"std:assert_eq 1 1.0", "assertion failed: expected: '1', got: '1'"},
        {"std:assert_eq $[1] $[1]", "assertion failed: expected: '$[1]', got: '$[1]'"},
        {"std:assert_str_eq \"a\" :a", "assertion failed: expected: ':a', got: '\"a\"'"},
        {"std:assert_str_eq 1 2 \"m\"", "assertion 'm' failed: expected: '2', got: '1'"},
        {"std:assert_eq 1 2 $n", "assertion failed: expected: '2', got: '1'"},
    };
    for (const auto& f : fails) {
        EXPECT_EQ(panic_text(f.code), f.text) << f.code;
    }
}

TEST(StdAssert, RelativeEqualityShowsTheFloats) {
    expect_scripts({
        {"std:assert_rel_eq 1.0 1.05 0.1", "$true"},
        {"std:assert_rel_eq 1 1 0.5", "$true"},
    });
    // The delta is |1 - 2| = 1, which is not below 0.5. Both operands are integers, so text and
    // float look alike.
    EXPECT_EQ(panic_text("std:assert_rel_eq 1 2 0.5"),
              "assertion failed: delta[1] was more than epsilon[0.5],left['1', f:'1'], "
              "right['2', f:'2']");
    // In binary floating point 1.0 - 1.1 is slightly more than 0.1 in size, so this fails although
    // the decimal difference equals epsilon.
    EXPECT_EQ(panic_text("std:assert_rel_eq 1.0 1.1 0.1 \"m\""),
              "assertion 'm' failed: delta[0.10000000000000009] was more than "
              "epsilon[0.1],left['1', f:'1'], right['1.1', f:'1.1']");
    // The string "x" converts to 0, giving a delta of 2.5; the literal text beside the float shows
    // where that 0 came from.
    EXPECT_EQ(panic_text("std:assert_rel_eq \"x\" 2.5 0.5"),
              "assertion failed: delta[2.5] was more than epsilon[0.5],left['\"x\"', f:'0'], "
              "right['2.5', f:'2.5']");
    // Equal to epsilon, epsilon 0 and NaN all fail.
    for (const char* code : {"std:assert_rel_eq 1.0 1.5 0.5", "std:assert_rel_eq 1 1 0",
                             "std:assert_rel_eq (0.0 / 0.0) 1.0 10.0"}) {
        // rfind with position 0 can match only at the start, which makes it a prefix test; the
        // numbers that follow are left open.
        EXPECT_EQ(panic_text(code).rfind("assertion failed: delta[", 0), 0u) << code;
    }
    EXPECT_EQ(panic_text("std:assert_rel_eq (0.0 / 0.0) 1.0 10.0"),
              "assertion failed: delta[NaN] was more than epsilon[10],left['NaN', f:'NaN'], "
              "right['1', f:'1']");
    // Never in exponent notation.
    EXPECT_EQ(
        panic_text("std:assert_rel_eq 0 (10000000000.0 * 10000000000.0) 0.000001")
            .rfind("assertion failed: delta[100000000000000000000] was more than epsilon[0.000001]",
                   0),
        0u);
}

TEST(StdRef, ReferenceConversions) {
    // Converting a reference again keeps its identity, so writing 6 through s is seen through r. A
    // hidden reference writes to the same content, a weak one reads it while r keeps it alive, and
    // strengthening gives back the id of r. Values that are no references pass through weaken and
    // strengthen still readable as themselves.
    expect_scripts({
        {"!r = std:to_ref 5; $[r, $*r]", "$[$&&5,5]"},
        {"!r = std:to_ref 5; !s = std:to_ref r; .*s = 6; $[$*r, (std:ref_id r) == (std:ref_id s)]",
         "$[6,$true]"},
        {"!r = $&& 1; !h = std:ref:hide r; .*h = 2; $*r", "2"},
        {"!r = $&& 1; !w = std:ref:weaken r; $[is_wref w, $*w]", "$[$true,1]"},
        {"std:ref:weaken 5", "5"},
        {"!r = $&& 1; !w = std:ref:weaken r; is_wref ~ std:ref:weaken w", "$true"},
        {"!r = $&& 1; !s = std:ref:strengthen ~ std:ref:weaken r; (std:ref_id r) == (std:ref_id s)",
         "$true"},
        // A weak reference nothing else holds is dead at once.
        {"!w = std:ref:weaken $&& 1; $*w", "$n"},
        {"!w = std:ref:weaken $&& 1; $*(std:ref:strengthen w)", "$n"},
        {"!w = std:ref:weaken $&& 1; is_ref ~ std:ref:hide w", "$true"},
        {"$*(std:ref:strengthen 7)", "7"},
    });
}

TEST(StdRef, SetAndIdentity) {
    // Setting returns the old content, so the first row gives 1 and then reads 2. It works there
    // because the hidden reference goes straight into the call instead of through a variable. Ids
    // follow identity, not content: v and w share one vector, while a and b are equal but
    // separate. A strong reference and its weak form have the same id.
    expect_scripts({
        {"!r = $&& 1; $[std:ref:set (std:ref:hide r) 2, $*r]", "$[1,2]"},
        // A hidden reference in a variable reads as its content, which is no reference.
        {"!r = $&& 1; !h = std:ref:hide r; $[std:ref:set h 2, $*r]", "$[$n,1]"},
        {"!r = $&& 1; $[std:ref:set r 3, $*r]", "$[1,3]"},
        {"std:ref:set 5 6", "$n"},
        {"std:ref:set (std:ref:weaken $&& 1) 6", "$n"},
        {"$[std:ref_id 1, std:ref_id 1.5, std:ref_id $t, std:ref_id $n]", "$[$n,$n,$n,$n]"},
        {"std:ref_id $o()", "0"},
        {"!v = $[1]; !w = v; (std:ref_id v) == (std:ref_id w)", "$true"},
        {"!a = $[1]; !b = $[1]; (std:ref_id a) == (std:ref_id b)", "$false"},
        {"is_int ~ std:ref_id \"abc\"", "$true"},
        {"is_int ~ std:ref_id ($e 1)", "$true"},
        {"!r = $&& 1; !w = std:ref:weaken r; (std:ref_id r) == (std:ref_id w)", "$true"},
    });
}

}  // namespace
}  // namespace qorla
