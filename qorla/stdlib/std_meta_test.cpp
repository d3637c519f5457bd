// The std meta functions, through scripts and (the duration conversion) directly.
#include <gtest/gtest.h>

#include "qorla/core/str_int.h"
#include "qorla/stdlib/std_bodies.h"
#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

// A plain value such as 10 still has a type, :VVal, but no position. The position of the parsed
// "1" has just three elements because it carries no name.
TEST(StdMeta, VersionSystemAndSyntaxValues) {
    expect_scripts({
        {"std:qorla:version[]", "\"0.8.1\""},
        {"std:sys:os[]", "\"linux\""},
        {"std:syn:type ~ (std:qorla:parse \"1 + 2\").0", ":Block"},
        {"std:syn:type 10", ":VVal"},
        {"std:syn:pos 10", "$n"},
        {"std:syn:pos ~ (std:qorla:parse \"1\" \"f.qo\").0", "$[\"f.qo\",1,1]"},
        {"is_err ~ std:qorla:parse \"(\"", "$true"},
    });
    // The error text must show which source failed: the given file name, or the default one when
    // the argument is left out.
    testing::ScriptContext sc;
    const std::string named = sc.run("std:qorla:parse \"(\" \"my.qo\"");
    EXPECT_NE(named.find("my.qo"), std::string::npos) << named;
    const std::string unnamed = sc.run("std:qorla:parse \"(\"");
    EXPECT_NE(unnamed.find("<qorla:parse:input>"), std::string::npos) << unnamed;
}

TEST(StdMeta, SizesWritesOneLinePerType) {
    testing::ScriptContext sc;
    // The test keeps its own handle on the writer, so it can read the collected text after the
    // script has run.
    auto out = Rc<StringWriter>::make();
    sc.ctx.env().stdio.write = Rc<StdWriter>(Rc<StringWriter>(out));
    EXPECT_EQ(sc.run("std:qorla:sizes[]"), "$n");
    const std::string& text = out->text;
    size_t lines = 0;
    for (size_t from = 0; from < text.size();) {
        const size_t end = text.find('\n', from);
        // This has to stop the test: with npos, end + 1 would wrap to 0 and the loop would start
        // again from the beginning for ever.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(from, end - from);
        EXPECT_TRUE(line.starts_with("sizeof ")) << line;
        EXPECT_TRUE(line.ends_with(" bytes")) << line;
        // 47 is the 7 characters of "sizeof " plus the 40-character label column.
        EXPECT_EQ(line.find(":  "), 47u) << line;
        from = end + 1;
        ++lines;
    }
    // Adding or removing an entry in runtime_sizes means changing this number.
    EXPECT_EQ(lines, 25u);
    EXPECT_TRUE(text.starts_with("sizeof VVal ")) << text;
}

// Elapsed time varies, so the first case checks only its type and sign. "sec" is no known unit and
// falls back to milliseconds, and the 0 relies on the block ending within one. In the copy case
// the push reaches only c, while m.a shows there because the map is shared. A weak reference whose
// target is gone copies to $n.
TEST(StdMeta, MeasureTimeAndCopy) {
    expect_scripts({
        {"!r = std:measure_time \"ns\" { 42 }; $[is_int r.0, r.0 >= 0, r.1]", "$[$true,$true,42]"},
        {"!r = std:measure_time \"sec\" { :x }; $[r.0, r.1]", "$[0,:x]"},
        {"!m = ${}; !v = $[1, m]; !c = std:copy v; std:push c 2; m.a = 1; $[len v, c]",
         "$[2,$[1,${a=1},2]]"},
        {"std:copy $o($[1])", "$[1]"},
        {"std:copy $o()", "$n"},
        {"!w = $n; { !t = $&& $[1]; .w = $w& t; }[]; std:copy w", "$n"},
        {"!t = $&& $[1]; !w = $w& t; std:copy w", "$[1]"},
        {"!s = \"ab\"; std:copy s", "\"ab\""},
    });
    // A panic inside the timed function must come through as it is, not wrapped in a result
    // vector.
    testing::ScriptContext sc;
    EXPECT_NE(sc.run("std:measure_time \"ms\" { panic \"p\" }").find("Panic: \"p\""),
              std::string::npos);
}

TEST(StdMeta, DurationUnits) {
    const Duration d{1, 500000000};
    EXPECT_EQ(stdlib::duration_to_vval(d, "s").i(), 1);
    EXPECT_EQ(stdlib::duration_to_vval(d, "ms").i(), 1500);
    EXPECT_EQ(stdlib::duration_to_vval(d, "us").i(), 1500000);
    EXPECT_EQ(stdlib::duration_to_vval(d, "ns").i(), 1500000000);
    EXPECT_EQ(stdlib::duration_to_vval(d, "").i(), 1500);
    EXPECT_EQ(stdlib::duration_to_vval(d, "MS").i(), 1500);
    // 2^63 seconds is one more than INT64_MAX and gives 0; the next case, one second less, is the
    // largest that still fits.
    EXPECT_EQ(stdlib::duration_to_vval({uint64_t{1} << 63, 0}, "s").i(), 0);
    EXPECT_EQ(stdlib::duration_to_vval({(uint64_t{1} << 63) - 1, 0}, "s").i(), INT64_MAX);
    // 10^10 s is 10^19 ns, which fits an unsigned 64-bit integer but not a signed one, so the
    // signed limit is what counts.
    EXPECT_EQ(stdlib::duration_to_vval({10000000000, 0}, "ns").i(), 0);
    // 9223372036 * 10^9 + 854775807 is exactly INT64_MAX, so the nanosecond part must be added
    // before the range check.
    EXPECT_EQ(stdlib::duration_to_vval({9223372036, 854775807}, "ns").i(), INT64_MAX);
}

TEST(StdMeta, SymbolsCollectSweepsReleasedSymbols) {
    testing::ScriptContext sc;
    // What this first sweep finds depends on what ran earlier, so its count is ignored; it only
    // sets the stage for the second, which must find nothing.
    sc.run("std:symbols:collect[]");
    EXPECT_EQ(sc.run("std:symbols:collect[]"), "0");
}

}  // namespace
}  // namespace qorla
