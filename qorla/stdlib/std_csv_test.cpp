// CSV text read into tables and tables written as CSV, through scripts.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

TEST(StdCsv, RowsAndFields) {
    expect_scripts({
        {"std:deser:csv $n $n \"\"", "$[]"},
        {"std:deser:csv $n $n \"a,b\\r\\nc,d\"", "$[$[\"a\",\"b\"],$[\"c\",\"d\"]]"},
        {"std:deser:csv $n $n \"a,b\\r\\nc,d\\r\\n\"", "$[$[\"a\",\"b\"],$[\"c\",\"d\"]]"},
        {"std:deser:csv $n $n \"a\\r\\n\\r\\nb\"", "$[$[\"a\"],$[\"\"],$[\"b\"]]"},
        {"std:deser:csv $n $n \"a,,b\"", "$[$[\"a\",\"\",\"b\"]]"},
        {"std:deser:csv $n $n \",a\"", "$[$[\"\",\"a\"]]"},
        {"std:deser:csv $n $n \"\\r\\n\"", "$[$[\"\"]]"},
        {"std:deser:csv $n $n \"x\"", "$[$[\"x\"]]"},
        {"std:deser:csv $n $n \",\"", "$[$[\"\"]]"},
        {"std:deser:csv $o() $o() \"a,b\"", "$[$[\"a\",\"b\"]]"},
    });
}

// A delimiter as the data's last character ends the row without an empty field after it; one
// followed by the row separator leaves the empty field.
TEST(StdCsv, TrailingDelimiter) {
    expect_scripts({
        {"std:deser:csv $n $n \"a,\"", "$[$[\"a\"]]"},
        {"std:deser:csv $n $n \"a,\\r\\n\"", "$[$[\"a\",\"\"]]"},
        {"std:deser:csv $n $n \"x,\\\"a\\\",\"", "$[$[\"x\",\"a\"]]"},
        {"std:deser:csv $n $n \"a,\\r\\nb,\"", "$[$[\"a\",\"\"],$[\"b\"]]"},
    });
}

TEST(StdCsv, QuotedFields) {
    expect_scripts({
        // The delimiter and a doubled quote inside quotes.
        {"std:deser:csv $n $n \"\\\"a,\\\"\\\"b\\\",c\"", "$[$[\"a,\\\"b\",\"c\"]]"},
        // Line breaks inside quotes are kept as read, CR LF included.
        {"std:deser:csv $n $n \"\\\"a\\r\\nb\\\"\\r\\nc\"", "$[$[\"a\\r\\nb\"],$[\"c\"]]"},
        {"std:deser:csv $n $n \"\\\"a\\rb\\nc\\\"\"", "$[$[\"a\\rb\\nc\"]]"},
        {"std:deser:csv $n \";\" \"\\\"a;b\\\";c\"", "$[$[\"a;b\"],$[\"c\"]]"},
        // No closing quote: the field runs to the end.
        {"std:deser:csv $n $n \"a,\\\"b,c\"", "$[$[\"a\",\"b,c\"]]"},
        {"std:deser:csv $n $n \"\\\"\\\"\"", "$[$[\"\"]]"},
        // Quotes inside an unquoted field are content.
        {"std:deser:csv $n $n \"a\\\"b, \\\"c\\\"\"", "$[$[\"a\\\"b\",\" \\\"c\\\"\"]]"},
        // A quoted and an unquoted field of the same text are equal strings.
        {"!r = (std:deser:csv $n $n \"\\\"ab\\\",ab\").0; r.0 == r.1", "$true"},
    });
}

TEST(StdCsv, RunawayQuotedField) {
    expect_scripts({
        {"unwrap_err ~ std:deser:csv $n $n \"\\\"ab\\\" ,c\"",
         "\"Runaway escaped field \\'\\\"\\', field data: [ab]\""},
        {"unwrap_err ~ std:deser:csv $n $n \"\\\"a\\\"\\nb\"",
         "\"Runaway escaped field \\'\\\"\\', field data: [a]\""},
        {"unwrap_err ~ std:deser:csv $n $n \"x,\\\"a\\\"\\\"b\\\"c\"",
         "\"Runaway escaped field \\'\\\"\\', field data: [a\\\"b]\""},
    });
}

TEST(StdCsv, Separators) {
    expect_scripts({
        {"std:deser:csv $n \"\\n\" \"a\\r\\nb\"", "$[$[\"a\\r\"],$[\"b\"]]"},
        {"std:deser:csv $n $n \"a\\nb\"", "$[$[\"a\\nb\"]]"},
        {"std:deser:csv \"\" $n \"a,b\"", "$[$[\"a\",\"b\"]]"},
        {"std:deser:csv \";x\" $n \"a;b,c\"", "$[$[\"a\",\"b,c\"]]"},
        {"std:deser:csv \"\\t\" \"||\" \"a\\tb||c|d\"", "$[$[\"a\",\"b\"],$[\"c|d\"]]"},
        // Delimiter and separator are whole code points.
        {"std:deser:csv \"§\" \"¶\" \"ä§ö¶ü\"", "$[$[\"ä\",\"ö\"],$[\"ü\"]]"},
        {"std:deser:csv 'é' $n \"aéb\"", "$[$[\"a\",\"b\"]]"},
        // A byte string reads one character per byte.
        {"std:deser:csv $n $n $b\"a,\\xFF\"", "$[$[\"a\",\"ÿ\"]]"},
        {"std:deser:csv $n $n 'a'", "$[$[\"a\"]]"},
        // A separator that begins to match and then does not is content.
        {"std:deser:csv $n \"ab\" \"xaybz\"", "$[$[\"xaybz\"]]"},
        {"std:deser:csv $n \"ab\" \"xabz\"", "$[$[\"x\"],$[\"z\"]]"},
    });
}

TEST(StdCsv, AnEmptyRowSeparatorIsAnError) {
    expect_scripts({
        {"unwrap_err ~ std:deser:csv $n \"\" \"a,b\"", "\"Empty CSV row separator\""},
        {"std:ser:csv $n \"\" $f $[$[1,2],$[3]]", "\"1,23\""},
    });
}

TEST(StdCsv, Writing) {
    expect_scripts({
        {"std:ser:csv $n $n $f $[$[\"a\", \"b c\"], $[1, $n]]", "\"a,\\\"b c\\\"\\r\\n1,\\r\\n\""},
        {"std:ser:csv $n $n $t $[$[\"a\", \"b c\"], $[1, $n]]",
         "\"\\\"a\\\",\\\"b c\\\"\\r\\n\\\"1\\\",\\\"\\\"\\r\\n\""},
        {"std:ser:csv $n \"xy\" $f $[$[\"ax\", \"ya\", \"ab\"]]", "\"\\\"ax\\\",\\\"ya\\\",abxy\""},
        {"std:ser:csv $n $n $f $[$[\"a\\\"b\"]]", "\"\\\"a\\\"\\\"b\\\"\\r\\n\""},
        {"std:ser:csv $n $n $f $[]", "\"\""},
        {"std:ser:csv \"\" $n $f $[$[1, 2]]", "\"1,2\\r\\n\""},
        {"std:ser:csv \";x\" $o() $f $[$[1, 2]]", "\"1;2\\r\\n\""},
        {"std:ser:csv $n $n $f $[$[]]", "\"\\r\\n\""},
        {"std:ser:csv \";\" \"\\n\" $f $[$[\"a;b\", \"c,d\", 'x', :sym]]",
         "\"\\\"a;b\\\";c,d;x;sym\\n\""},
        {"std:ser:csv $n $n $f $[$[\"a\\tb\", \"a\\nb\", \" \"]]",
         "\"\\\"a\\tb\\\",\\\"a\\nb\\\",\\\" \\\"\\r\\n\""},
        {"std:ser:csv \"¶\" $n $f $[$[\"a¶\", \"b\"]]", "\"\\\"a¶\\\"¶b\\r\\n\""},
    });
}

TEST(StdCsv, WrittenTablesReadBack) {
    expect_scripts({
        {"!t = $[$[\"a,b\", \"q\\\"\", \"\"], $[\"x\\r\\ny\", \" s \"]];\n"
         "(std:deser:csv $n $n ~ std:ser:csv $n $n $f t) == t",
         "$false"},
        {"!t = $[$[\"a,b\", \"q\\\"\", \"\"], $[\"x\\r\\ny\", \" s \"]];\n"
         "std:ser:csv $n $n $f (std:deser:csv $n $n ~ std:ser:csv $n $n $f t)",
         "\"\\\"a,b\\\",\\\"q\\\"\\\"\\\",\\r\\n\\\"x\\r\\ny\\\",\\\" s \\\"\\r\\n\""},
    });
}

}  // namespace
}  // namespace qorla
