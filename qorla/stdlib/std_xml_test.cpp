// XML read event by event, written from events and folded into trees, through scripts.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptCase;

// read(text) and readk(text) (keeping white space): the events of a text, and the message of
// the error that ended the reading, if one did.
constexpr std::string_view kRead =
    "!collect = {!ev = $[]; !r = std:xml:read_sax _ {|| std:push ev _; _ } _1;\n"
    "    ? is_err[r] { std:push ev (unwrap_err r) }; ev};\n"
    "!read = { collect _ $f };\n"
    "!readk = { collect _ $t };\n";

// Runs each case after the read helpers.
void expect_reads(std::initializer_list<ScriptCase> cases) {
    // The helpers are put before each case, so no events carry over between cases. A reading that
    // fails shows up as a plain string after the events it had already delivered, which lets one
    // expected text check both.
    for (const ScriptCase& c : cases) {
        // A failure prints the case alone, without the helper code in front of it.
        EXPECT_EQ(testing::run(std::string(kRead) + c.code), c.want) << c.code;
    }
}

// An element without attributes has $n as its third item, and the empty form is one event, while a
// separate start and end give two. White space is allowed around the = and before the closing
// bracket, and a > inside quotes does not end the tag.
TEST(StdXmlRead, ElementsTextAndAttributes) {
    // A name with a prefix stays one text, colon included, so the attribute p:x has to be fetched
    // with a quoted key. The reference &#x32; is the character 2, which is why the value reads 1 <
    // 2.
    expect_reads({
        {"read \"<a x='1'>hi</a>\"", "$[$[:start,\"a\",${x=\"1\"}],$[:text,\"hi\"],$[:end,\"a\"]]"},
        {"read \"<a/>\"", "$[$[:empty,\"a\",$n]]"},
        {"read \"<a></a>\"", "$[$[:start,\"a\",$n],$[:end,\"a\"]]"},
        {"read \"<a></a >\"", "$[$[:start,\"a\",$n],$[:end,\"a\"]]"},
        {"read \"<a\\n x = \\\"1\\\"\\ty='2' />\"", "$[$[:empty,\"a\",${x=\"1\",y=\"2\"}]]"},
        {"read \"<a x='>'/>\"", "$[$[:empty,\"a\",${x=\">\"}]]"},
        {"read \"<a x='1 &lt; &#x32;'/>\"", "$[$[:empty,\"a\",${x=\"1 < 2\"}]]"},
        {"(read \"<p:a p:x='1'/>\").0.2.(\"p:x\")", "\"1\""},
        {"(read \"<p:a p:x='1'/>\").0.1", "\"p:a\""},
        {"read \"<a>x<!--c-->y</a>\"",
         "$[$[:start,\"a\",$n],$[:text,\"x\"],$[:comment,\"c\"],$[:text,\"y\"],$[:end,\"a\"]]"},
        // Elements left open at the end are no error.
        {"read \"<a><b>\"", "$[$[:start,\"a\",$n],$[:start,\"b\",$n]]"},
        {"read \"x\"", "$[$[:text,\"x\"]]"},
    });
}

// By default text is trimmed at both ends and dropped when nothing remains. With white space kept,
// the text before each piece of markup is reported even when it is empty.
TEST(StdXmlRead, WhiteSpace) {
    // For b inside a, the kept form gives three empty texts: before a, between a and b, and before
    // the end of a. Nothing is reported after the last markup unless some text follows it, as the
    // x does.
    expect_reads({
        {"read \"<a>\\n  <b/>\\n</a>\"", "$[$[:start,\"a\",$n],$[:empty,\"b\",$n],$[:end,\"a\"]]"},
        {"readk \"<a>\\n  <b/>\\n</a>\"",
         "$[$[:text,\"\"],$[:start,\"a\",$n],$[:text,\"\\n  "
         "\"],$[:empty,\"b\",$n],$[:text,\"\\n\"],"
         "$[:end,\"a\"]]"},
        {"readk \"<a/>\"", "$[$[:text,\"\"],$[:empty,\"a\",$n]]"},
        {"readk \"<a><b/></a>\"",
         "$[$[:text,\"\"],$[:start,\"a\",$n],$[:text,\"\"],$[:empty,\"b\",$n],$[:text,\"\"],"
         "$[:end,\"a\"]]"},
        {"read \"<a>  x  </a>\"", "$[$[:start,\"a\",$n],$[:text,\"x\"],$[:end,\"a\"]]"},
        {"readk \"<a>  x  </a>\"",
         "$[$[:text,\"\"],$[:start,\"a\",$n],$[:text,\"  x  \"],$[:end,\"a\"]]"},
        {"readk \"<a/> x\"", "$[$[:text,\"\"],$[:empty,\"a\",$n],$[:text,\" x\"]]"},
        {"read \"<a> \\t\\r\\n</a>\"", "$[$[:start,\"a\",$n],$[:end,\"a\"]]"},
    });
}

// References are resolved in comments and CDATA sections as well as in text. That matches the
// writer, which escapes CDATA content, so both sides have to change together.
TEST(StdXmlRead, BodiesAndReferences) {
    // A comment ends only at the full -->, so a double hyphen inside it is kept. A doctype's body
    // begins right after the keyword and keeps its leading space. The target xml makes a
    // declaration only when white space follows it, a tab included; directly before the closing ?>
    // it is a processing instruction.
    expect_reads({
        {"read \"<t>1 &lt; 2 &#65;&#x42;</t>\"",
         "$[$[:start,\"t\",$n],$[:text,\"1 < 2 AB\"],$[:end,\"t\"]]"},
        {"read \"<t>&amp;&apos;&quot;&gt;&#228;&#x1F600;</t>\"",
         "$[$[:start,\"t\",$n],$[:text,\"&\\'\\\">ä😀\"],$[:end,\"t\"]]"},
        {"read \"<!-- a &amp; b -->\"", "$[$[:comment,\" a & b \"]]"},
        {"read \"<!--a--b-->\"", "$[$[:comment,\"a--b\"]]"},
        {"read \"<![CDATA[a &lt; b]]>\"", "$[$[:cdata,\"a < b\"]]"},
        {"read \"<![CDATA[<x>]]>\"", "$[$[:cdata,\"<x>\"]]"},
        {"read \"<!DOCTYPE html>\"", "$[$[:doctype,\" html\"]]"},
        {"read \"<?xml-stylesheet href='a'?>\"", "$[$[:pi,\"xml-stylesheet href=\\'a\\'\"]]"},
        {"read \"<?xml?><?xmlx y?>\"", "$[$[:pi,\"xml\"],$[:pi,\"xmlx y\"]]"},
        {"read \"<?xml version='1.0' encoding='UTF-8'?>\"", "$[$[:decl,\"1.0\",\"UTF-8\",$n]]"},
        {"read \"<?xml version='1.0' standalone='yes'?>\"", "$[$[:decl,\"1.0\",$n,\"yes\"]]"},
        {"read \"<?xml\\tversion=\\\"1.1\\\"?>\"", "$[$[:decl,\"1.1\",$n,$n]]"},
    });
}

// Declared entities are never expanded: a document cannot pull in outside data or grow.
TEST(StdXmlRead, NoEntitiesBeyondTheFiveAndCharacterReferences) {
    // The declaration comes through as plain doctype text, and the > inside its brackets does not
    // end it. In the first case the doctype takes 30 bytes and the start tag 3, so the reference
    // covers 33..36. The number before the range is where the reader stands after the text, here
    // also 36.
    expect_reads({
        {"read \"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>\"",
         "$[$[:doctype,\" a [<!ENTITY e \\'x\\'>]\"],$[:start,\"a\",$n],"
         "\"XML error at 36: Error while escaping character at range 33..36: Unrecognized "
         "escape symbol: \\\"e\\\"\"]"},
        {"read \"<!DOCTYPE a SYSTEM 'file:///etc/passwd'><a>&xxe;</a>\"",
         "$[$[:doctype,\" a SYSTEM \\'file:///etc/passwd\\'\"],$[:start,\"a\",$n],"
         "\"XML error at 48: Error while escaping character at range 43..48: Unrecognized "
         "escape symbol: \\\"xxe\\\"\"]"},
    });
}

// Events before the failure are still delivered, and the message comes last. The position is that
// of the markup that failed, not of the exact character: the stray b in the end tag is reported at
// 3, where that tag begins.
TEST(StdXmlRead, ReaderFailuresStopTheReading) {
    // In the case with umlauts each letter takes two bytes, so the start tag is 4 bytes long and
    // the end tag begins at 4. An end tag with nothing open is compared with an empty name, hence
    // the nameless tag in the message. In the unfinished doctype the > stands inside an open
    // bracket and closes nothing.
    expect_reads({
        {"read \"<a></b>\"",
         "$[$[:start,\"a\",$n],\"XML parse error at 3: Expecting </a> found </b>\"]"},
        // Positions are byte offsets.
        {"read \"<ä></ö>\"",
         "$[$[:start,\"ä\",$n],\"XML parse error at 4: Expecting </ä> found </ö>\"]"},
        {"read \"</a>\"", "$[\"XML parse error at 0: Expecting </> found </a>\"]"},
        {"read \"<a></a b>\"",
         "$[$[:start,\"a\",$n],\"XML parse error at 3: Unexpected token \\'b\\'\"]"},
        {"read \"x< a/>\"", "$[$[:text,\"x\"],\"XML parse error at 1: Unexpected token \\' \\'\"]"},
        {"read \"<a\"", "$[\"XML parse error at 0: Unexpected EOF during reading start tag.\"]"},
        {"read \"<a/><\"",
         "$[$[:empty,\"a\",$n],\"XML parse error at 4: Unexpected EOF during reading tag.\"]"},
        {"read \"<!--x\"", "$[\"XML parse error at 0: Unexpected EOF during reading comment.\"]"},
        {"read \"<![CDA\"", "$[\"XML parse error at 0: Unexpected EOF during reading CDATA.\"]"},
        {"read \"<?pi\"",
         "$[\"XML parse error at 0: Unexpected EOF during reading processing instruction.\"]"},
        {"read \"<!DOCTYPE a [>\"",
         "$[\"XML parse error at 0: Unexpected EOF during reading DOCTYPE.\"]"},
        {"read \"<!doctype html>\"",
         "$[\"XML parse error at 0: Only Comment, CDATA and DOCTYPE nodes can start with a "
         "\\'!\\'\"]"},
    });
}

// Here the markup itself was read whole, so the first number is the position after it, while the
// range or inner position points at the fault. The comment case is 14 bytes long: its body starts
// at 4, the & is at 7, and the search for a semicolon runs to the body's end at 11.
TEST(StdXmlRead, BodyFailuresStopTheReading) {
    // The number 99999999 lies above the last Unicode character, 1114111, and D800 is a surrogate,
    // so neither can become text. A declaration is stricter than an element: a repeated attribute
    // in it stops the reading.
    expect_reads({
        {"read \"<!-- a & b -->\"",
         "$[\"XML error at 14: Error while escaping character at range 7..11: Cannot find "
         "\\';\\' after \\'&\\'\"]"},
        {"read \"<a>&foo;</a>\"",
         "$[$[:start,\"a\",$n],\"XML error at 8: Error while escaping character at range 3..8: "
         "Unrecognized escape symbol: \\\"foo\\\"\"]"},
        {"read \"<a>&#0;</a>\"",
         "$[$[:start,\"a\",$n],\"XML error at 7: Error while escaping character at range 3..7: "
         "Null character entity not allowed\"]"},
        {"read \"<a>&#xZ1;</a>\"",
         "$[$[:start,\"a\",$n],\"XML error at 9: \\'Z\\' is not a valid hexadecimal character\"]"},
        {"read \"<a>&#1x;</a>\"",
         "$[$[:start,\"a\",$n],\"XML error at 8: \\'x\\' is not a valid decimal character\"]"},
        {"read \"<a>&#99999999;</a>\"",
         "$[$[:start,\"a\",$n],\"XML error at 14: Cannot convert decimal to utf8\"]"},
        {"read \"<a>&#xD800;</a>\"",
         "$[$[:start,\"a\",$n],\"XML error at 11: Cannot convert hexadecimal to utf8\"]"},
        {"read \"<?xml encoding='x'?>\"",
         "$[\"XML error at 20: XmlDecl must start with \\'version\\' attribute, found "
         "\\'encoding\\'\"]"},
        {"read \"<?xml  ?>\"",
         "$[\"XML error at 9: XmlDecl must start with \\'version\\' attribute, found none\"]"},
        {"read \"<?xml version='1' version='2'?>\"",
         "$[\"XML error at 31: error while parsing attribute at position 18: Duplicate "
         "attribute at position 6 and 18\"]"},
    });
}

// An attribute that cannot be read becomes the event's attribute element; reading goes on.
TEST(StdXmlRead, AttributeFailuresStayInTheEvent) {
    // Two prefixes tell the causes apart: a malformed attribute gives "XML parse attribute error",
    // while a good attribute with a bad reference in its value gives "XML error". In the first
    // case x stands at 3 and again at 9, and the tag ends at 16. The following event in the list
    // shows that the reading went on.
    expect_reads({
        {"!e = read \"<a x='1' x='2'/><b/>\"; $[unwrap_err e.0.2, e.1]",
         "$[\"XML parse attribute error at 16: error while parsing attribute at position 9: "
         "Duplicate attribute at position 3 and 9\",$[:empty,\"b\",$n]]"},
        {"unwrap_err (read \"<a x=1/>\").0.2",
         "\"XML parse attribute error at 8: error while parsing attribute at position 5: "
         "Attribute value must start with a quote.\""},
        {"unwrap_err (read \"<a x/>\").0.2",
         "\"XML parse attribute error at 6: error while parsing attribute at position 4: "
         "Attribute key must be directly followed by = or space\""},
        {"unwrap_err (read \"<a 'x'='1'/>\").0.2",
         "\"XML parse attribute error at 12: error while parsing attribute at position 3: "
         "Attribute key cannot contain quote.\""},
        {"!e = read \"<a x='&bad;'>t</a>\"; $[unwrap_err e.0.2, e.1]",
         "$[\"XML error at 13: Error while escaping character at range 6..11: Unrecognized "
         "escape symbol: \\\"bad\\\"\",$[:text,\"t\"]]"},
    });
}

// The callback's last value is the result, so the first case, with its start, text and end events,
// returns :end. Text that is empty or only white space causes no call at all and gives $n.
TEST(StdXmlRead, TheCallbackSteersTheReading) {
    // The counter n proves that break and a returned error value stop after the first of two
    // elements. A next without a value moves on and leaves $n. An input that is no string is read
    // by its text, so 5 is a document with one text event.
    expect_scripts({
        {"std:xml:read_sax \"<a x='1'>hi</a>\" {|| _.0 }", ":end"},
        {"std:xml:read_sax \"\" {|| 1 }", "$n"},
        {"std:xml:read_sax \" \\n\\t \" {|| 1 }", "$n"},
        {"!n = 0; $[std:xml:read_sax \"<a/><b/>\" {|| .n = n + 1; break 42 }, n]", "$[42,1]"},
        {"std:xml:read_sax \"<a/><b/>\" {|| next[] }", "$n"},
        {"!n = 0; !r = std:xml:read_sax \"<a/><b/>\" {|| .n = n + 1; $e n }; $[unwrap_err r, n]",
         "$[1,1]"},
        {"std:xml:read_sax 5 {|| _ }", "$[:text,\"5\"]"},
        {"std:xml:read_sax $n {|| _ }", "$n"},
    });
    // These cases search for a part of the output, since the full message may hold more than the
    // words that matter here.
    testing::ScriptContext sc;
    EXPECT_NE(
        sc.run("std:xml:read_sax \"<a/>\"").find("function expects at least 2 arguments, got 1"),
        std::string::npos);
    // The third argument, which keeps white space, is optional, so the limits are two and three.
    EXPECT_NE(
        sc.run("std:xml:read_sax 1 2 3 4").find("function expects at most 3 arguments, got 4"),
        std::string::npos);
    // A panic in the callback leaves the reading as a panic and is not turned into an error value
    // of read_sax.
    EXPECT_NE(sc.run("std:xml:read_sax \"<a/><b/>\" {|| panic \"stop\" }").find("stop"),
              std::string::npos);
}

// Called with an event the function adds to its text; called without one it hands the text over
// and starts empty, so the second w[] gives "". The variable w2 is the same writer as w, not a
// copy with text of its own.
TEST(StdXmlWrite, ItemsAndEscaping) {
    // Escaping also applies inside comments, CDATA and processing instructions, so a --> in the
    // data cannot close the comment early. A doctype gets no space added, so the event must bring
    // it, as the reader's events do. Unknown kinds and values that are no event write nothing and
    // return $n. A list without keys as attributes gives a bare tag.
    expect_scripts({
        {"!w = std:xml:create_sax_writer[];\n"
         "w $[:start, \"a\", $n]; w $[:text, \"hi & bye\"]; w $[:end, \"a\"]; $[w[], w[]]",
         "$[\"<a>hi &amp; bye</a>\",\"\"]"},
        {"!w = std:xml:create_sax_writer[]; w $[:empty, \"a\", ${x=\"1 < 2\"}]; w[]",
         "\"<a x=\\\"1 &lt; 2\\\"/>\""},
        {"!w = std:xml:create_sax_writer[]; w $[:empty, \"a\", ${x=5}]; w[]",
         "\"<a x=\\\"5\\\"/>\""},
        {"!w = std:xml:create_sax_writer[]; w $[:decl, \"1.0\", \"UTF-8\", $n]; w $[:decl, "
         "\"1.0\"];"
         " w[]",
         "\"<?xml version=\\\"1.0\\\" encoding=\\\"UTF-8\\\"?><?xml version=\\\"1.0\\\"?>\""},
        {"!w = std:xml:create_sax_writer[]; w $[:decl, \"1.0\", $n, \"no\"]; w[]",
         "\"<?xml version=\\\"1.0\\\" standalone=\\\"no\\\"?>\""},
        {"!w = std:xml:create_sax_writer[]; w $[:doctype, \" html\"]; w $[:doctype, \"html\"]; w[]",
         "\"<!DOCTYPE html><!DOCTYPEhtml>\""},
        {"!w = std:xml:create_sax_writer[]; w $[:cdata, \"a<b\"]; w $[:comment, \"-->\"];"
         " w $[:pi, \"t ?>\"]; w[]",
         "\"<![CDATA[a&lt;b]]><!----&gt;--><?t ?&gt;?>\""},
        {"!w = std:xml:create_sax_writer[]; $[w $[\"bogus\", 1], w $[], w 5, w[]]",
         "$[$n,$n,$n,\"\"]"},
        {"!w = std:xml:create_sax_writer[]; w $[\"start\", \"a\", $[1, 2]]; w[]", "\"<a>\""},
        {"!w = std:xml:create_sax_writer[]; !w2 = w; w2 $[:empty, \"a\", $n]; w[]", "\"<a/>\""},
        {"!w = std:xml:create_sax_writer[]; w $[:cdata, \"a<b\"]; std:xml:read_sax w[] {|| _ }",
         "$[:cdata,\"a<b\"]"},
    });
}

// With a width, each tag goes on a new line, indented by its depth times the width, except at the
// very beginning. Text right before a tag suppresses the break, because the added white space
// would become part of the content.
TEST(StdXmlWrite, Indentation) {
    // In the first case c lies two levels deep, so it gets 2 * 2 = 4 spaces. A width of 0 still
    // breaks lines but adds no spaces, while $n writes everything on one line. Surplus end events
    // stay at the first level and do not push the depth below zero.
    expect_scripts({
        {"!w = std:xml:create_sax_writer 2; w $[:start, \"a\", $n]; w $[:start, \"b\", $n];\n"
         "w $[:empty, \"c\", $n]; w $[:end, \"b\"]; w $[:end, \"a\"]; w[]",
         "\"<a>\\n  <b>\\n    <c/>\\n  </b>\\n</a>\""},
        {"!w = std:xml:create_sax_writer 2; w $[:start, \"a\", $n]; w $[:text, \"x\"];"
         " w $[:end, \"a\"]; w[]",
         "\"<a>x</a>\""},
        {"!w = std:xml:create_sax_writer 0; w $[:start, \"a\", $n]; w $[:end, \"a\"]; w[]",
         "\"<a>\\n</a>\""},
        {"!w = std:xml:create_sax_writer 1; w $[:end, \"a\"]; w $[:end, \"a\"]; w[]",
         "\"</a>\\n</a>\""},
        // Taking the text starts over at the first level.
        {"!w = std:xml:create_sax_writer 2; w $[:start, \"a\", $n]; w[]; w $[:empty, \"b\", $n];"
         " w[]",
         "\"<b/>\""},
        {"!w = std:xml:create_sax_writer $n; w $[:start, \"a\", $n]; w $[:end, \"a\"]; w[]",
         "\"<a></a>\""},
        {"unwrap_err ~ std:xml:create_sax_writer -1",
         "\"Bad XML indentation width -1: 0 to 1024 spaces\""},
    });
}

// Names and declaration values come from data: what is not well-formed is refused, so no
// markup of the data's own reaches the output.
TEST(StdXmlWrite, MalformedNamesAndDeclarationsAreRefused) {
    // The w[] after a refused event shows that nothing was written, not even the beginning of the
    // tag when only an attribute name is bad. A missing name counts as an empty one and is refused
    // as well. The last case marks what is accepted: colons, hyphens, dots, digits after the first
    // character, and letters beyond ASCII. A processing instruction with the target xml is refused
    // because it would read back as a declaration.
    expect_scripts({
        {"!w = std:xml:create_sax_writer[]; !e = w $[:start, \"a><evil/\", $n]; $[unwrap_err e, "
         "w[]]",
         "$[\"XML writer error: element name is not well-formed: \\'a><evil/\\'\",\"\"]"},
        {"!w = std:xml:create_sax_writer[]; !e = w $[:empty, \"a\", ${\"x='1' y\"=\"2\"}];"
         " $[unwrap_err e, w[]]",
         "$[\"XML writer error: attribute name is not well-formed: \\'x=\\'1\\' y\\'\",\"\"]"},
        {"!w = std:xml:create_sax_writer[]; unwrap_err ~ w $[:end, \"a b\"]",
         "\"XML writer error: element name is not well-formed: \\'a b\\'\""},
        {"!w = std:xml:create_sax_writer[]; unwrap_err ~ w $[:end]",
         "\"XML writer error: element name is not well-formed: \\'\\'\""},
        {"!w = std:xml:create_sax_writer[]; unwrap_err ~ w $[:start, \"1a\", $n]",
         "\"XML writer error: element name is not well-formed: \\'1a\\'\""},
        {"!w = std:xml:create_sax_writer[]; unwrap_err ~ w $[:decl, \"1.0\\\"?><x/><?a\"]",
         "\"XML writer error: declaration version is not well-formed: \\'1.0\\\"?><x/><?a\\'\""},
        {"!w = std:xml:create_sax_writer[]; unwrap_err ~ w $[:decl, \"1.0\", \"UTF 8\"]",
         "\"XML writer error: declaration encoding is not well-formed: \\'UTF 8\\'\""},
        {"!w = std:xml:create_sax_writer[]; unwrap_err ~ w $[:decl, \"1.0\", $n, \"maybe\"]",
         "\"XML writer error: declaration standalone value is not well-formed: \\'maybe\\'\""},
        {"!w = std:xml:create_sax_writer[]; unwrap_err ~ w $[:pi, \"xml version='2'\"]",
         "\"XML writer error: processing instruction target xml is the declaration\\'s: "
         "\\'xml version=\\'2\\'\\'\""},
        {"!w = std:xml:create_sax_writer[]; w $[:empty, \"p:a-1.b\", ${\"p:x\"=1}];"
         " w $[:empty, \"ä_ö\", $n]; w[]",
         "\"<p:a-1.b p:x=\\\"1\\\"/><ä_ö/>\""},
    });
}

// The events are compared, not the two texts, because quoting may differ: the source mixes single
// and double quotes. Reading with white space kept matters, as the default would drop the line
// breaks between elements on both sides and hide a loss.
TEST(StdXmlWrite, ADocumentReadAndWrittenReadsBackTheSame) {
    // The writer has no width here, since indentation would come back as extra text events. The
    // empty texts in the event list write nothing and appear again when the output is read.
    // Serialising both lists compares their whole content as text.
    expect_reads({
        {"!doc = \"<?xml version='1.0'?><!DOCTYPE r><r a='1 &amp; &lt;2&gt;'>\\n <b "
         "c=\\\"&quot;'\\\">"
         "t &amp; u</b><!-- note --><![CDATA[x &lt; y]]><?p q?>\\n <e/></r>\";\n"
         "!w = std:xml:create_sax_writer[];\n"
         "!ev = readk doc;\n"
         "iter e ev { w e };\n"
         "!out = w[];\n"
         "(std:ser:qorla ~ readk out) == (std:ser:qorla ev)",
         "$true"},
    });
}

// A node holds its kind, name, attributes and children. Each call returns the node that is open at
// that moment: after a start event the new element, after its end the parent. A reading whose
// elements are all closed therefore returns the root.
TEST(StdXmlTree, BuildsNodesFromEvents) {
    // An empty element has $n for children and a start with its end has an empty list. An end
    // without a start leaves no current node, so later text is lost until a start event opens a
    // new one. Values are stored as given, so a name of 5 stays a number. Unknown kinds leave the
    // tree as it was.
    expect_scripts({
        {"(std:xml:create_tree_builder[])[]", "$[:root,$n,$n,$[]]"},
        {"std:xml:read_sax \"<a x='1'>hi<b/></a>\" std:xml:create_tree_builder[]",
         "$[:root,$n,$n,$[$[:elem,\"a\",${x=\"1\"},$[$[:text,\"hi\"],$[:elem,\"b\",$n,$n]]]]]"},
        {"!t = std:xml:create_tree_builder[]; t $[:start, \"a\", $n]", "$[:elem,\"a\",$n,$[]]"},
        {"std:xml:read_sax \"<a></a>\" std:xml:create_tree_builder[]",
         "$[:root,$n,$n,$[$[:elem,\"a\",$n,$[]]]]"},
        {"std:xml:read_sax \"<a/>\" std:xml:create_tree_builder[]",
         "$[:root,$n,$n,$[$[:elem,\"a\",$n,$n]]]"},
        {"!t = std:xml:create_tree_builder[]; t $[:decl, \"1.0\", \"UTF-8\", $n]",
         "$[:root,$n,$n,$[$[:decl,${encoding=\"UTF-8\",standalone=$n,version=\"1.0\"}]]]"},
        {"std:xml:read_sax \"<!--c--><![CDATA[d]]><?p?><!DOCTYPE x>\" "
         "std:xml:create_tree_builder[]",
         "$[:root,$n,$n,$[$[:comment,\"c\"],$[:cdata,\"d\"],$[:pi,\"p\"],$[:doctype,\" x\"]]]"},
        {"!t = std:xml:create_tree_builder[]; $[t $[:end, \"a\"], t $[:text, \"x\"], t[]]",
         "$[$n,$n,$n]"},
        {"!t = std:xml:create_tree_builder[]; t $[:end, \"a\"]; t $[:start, \"b\", $n];"
         " t $[:text, \"x\"]",
         "$[:elem,\"b\",$n,$[$[:text,\"x\"]]]"},
        {"!t = std:xml:create_tree_builder[]; t $[:start, 5]", "$[:elem,5,$n,$[]]"},
        {"!t = std:xml:create_tree_builder[]; t $[:bogus, 1]; t $[]; t 3", "$[:root,$n,$n,$[]]"},
        // Elements left open: the innermost is the current node.
        {"std:xml:read_sax \"<a><b>x\" std:xml:create_tree_builder[]",
         "$[:elem,\"b\",$n,$[$[:text,\"x\"]]]"},
        // A second document continues the same root.
        {"!t = std:xml:create_tree_builder[]; std:xml:read_sax \"<a/>\" t; std:xml:read_sax "
         "\"<b/>\" t",
         "$[:root,$n,$n,$[$[:elem,\"a\",$n,$n],$[:elem,\"b\",$n,$n]]]"},
        // The current node is shared: later events fill what the caller holds.
        {"!t = std:xml:create_tree_builder[]; !r = t[]; t $[:empty, \"a\", $n]; r",
         "$[:root,$n,$n,$[$[:elem,\"a\",$n,$n]]]"},
    });
}

}  // namespace
}  // namespace qorla
