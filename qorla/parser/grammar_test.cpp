// Tests of the grammar: the tree shapes of statements, expressions, calls, fields, operators and
// function literals, the head positions, the indentation rule and the parse errors.
#include "qorla/parser/grammar.h"

#include <cctype>

#include <gtest/gtest.h>

#include "qorla/parser/parser.h"
#include "qorla/testing/parser_testing.h"

namespace qorla::parser {
namespace {

using testing::pos_tree;
using testing::tree;

// One row of a test table, used on its own: the source is parsed afresh for each row, so rows can
// be added or reordered without touching others. Both members are views that own nothing, which
// works because the tables fill them from string literals.
struct Case {
    std::string_view src;
    // Either a tree or, for failing input, the text "ERR line:column message". All tables but the
    // one on head positions write it in the shorthand and pass it through expand before comparing.
    std::string_view want;
};

// The expected trees in a shorthand: "[" is "$[", "@Kind" is "$%:Kind" and "%name" (or
// %"name") is the variable [Var, name].
std::string expand(std::string_view t) {
    // A single pass from left to right in which each branch moves i past what it consumed, so
    // output is never expanded again. For example "[@Call,%x,1]" becomes
    // "$[$%:Call,$[$%:Var,:x],1]".
    std::string out;
    for (size_t i = 0; i < t.size();) {
        const char c = t[i];
        // Only the opening bracket changes. The matching "]" falls to the last branch and is
        // copied, so the nesting stays as written. The test does not look at quotes, so a "["
        // inside a quoted string would gain a "$" too.
        if (c == '[') {
            out += "$[";
            ++i;
        } else if (c == '@' && i + 1 < t.size() &&
                   std::isupper(static_cast<unsigned char>(t[i + 1]))) {
            // The upper-case letter after "@" is what makes it a kind, so an "@" before a
            // lower-case letter is left alone. Letters and digits belong to the name, which keeps
            // "GetSym3" whole and stops at the "," or "]" after it. The casts to unsigned char are
            // needed because the ctype functions are undefined for negative values, which UTF-8
            // bytes can have where char is signed.
            size_t j = i + 1;
            while (j < t.size() && std::isalnum(static_cast<unsigned char>(t[j]))) ++j;
            out += "$%:";
            out += t.substr(i + 1, j - i - 1);
            i = j;
        } else if (c == '%') {
            // A bare name runs to the next ",", "]" or ")". The ")" matters for pairs: in
            // "$p(%a,%b)" the name b must not swallow the closing parenthesis. Anything else
            // belongs to the name, so "%x+1" is the one variable "x+1" and "%@x" is the variable
            // "@x".
            size_t j = i + 1;
            // Quotes are for names with characters that need quoting in the printed symbol, such
            // as "x#1" or "a b". Moving j beyond the second quote also keeps a "%" inside the
            // name, as in %"%>", from starting another variable.
            if (j < t.size() && t[j] == '"') {
                j = t.find('"', j + 1) + 1;
            } else {
                while (j < t.size() && t[j] != ',' && t[j] != ']' && t[j] != ')') ++j;
            }
            // The name is copied with its quotes, if it has them, so %"x#1" ends up as the symbol
            // :"x#1", while %x ends up as :x.
            out += "$[$%:Var,:";
            out += t.substr(i + 1, j - i - 1);
            out += "]";
            // The delimiter that ended a bare name is not consumed here; the next round copies it.
            i = j;
        } else {
            // Numbers, "$n", "$p(", quoted strings and non-ASCII bytes go through as they are. So
            // do the "ERR" texts, since the messages used below hold no "[", no "%" and no "@"
            // before a capital.
            out += c;
            ++i;
        }
    }
    return out;
}

// Checks both sides of the rule, since accepting too much would take input away from numbers, keys
// and comments, which the grammar tells apart by their first character.
TEST(Grammar, IdentifiersStartWithLettersOfAnyScript) {
    // Beyond ASCII the samples cover Latin, Greek and Chinese letters, and U+10400, which does not
    // fit in 16 bits and so fails if the character is narrowed on the way.
    for (char32_t c : {U'a', U'Z', U'?', U'@', U'_', U'`', U'\u00aa', U'\u00e4', U'\u03bb',
                       U'\u4e2d', U'\U00010400'}) {
        // Cast to an integer so that a failure names the code point as a number, such as 955 for
        // U+03BB.
        EXPECT_TRUE(is_ident_start(c)) << static_cast<uint32_t>(c);
    }
    // The non-ASCII ones are near misses: a digit of another script (U+0663), a currency sign, a
    // no-break space and the multiplication sign, which sits among the Latin-1 letters. An
    // "alphanumeric" or "not ASCII" test would wrongly let some of them in. "#" is refused only as
    // a first character; "x#1" is still one name.
    for (char32_t c : {U'1', U'#', U'$', U':', U'-', U'\u0663', U'\u20ac', U'\u00a0', U'\u00d7'}) {
        EXPECT_FALSE(is_ident_start(c)) << static_cast<uint32_t>(c);
    }
}

// Compares printed trees, so a change in node kind, argument order or nesting shows up. The outer
// Block is there even for empty source.
TEST(Grammar, TreesOfStatementsAndExpressions) {
    // Several rows work as pairs. "x | f a" puts x after a, while "x || f a" puts it before. Up to
    // three fields fold into one node, so x.a.b.c.d is a GetSym3 inside a GetSym, and a change
    // from name to index, as in x.a.0, starts a new node. Operators such as "^" become calls of a
    // variable with that name. "<<" groups to the left and "<%" to the right, while a chain of
    // "<+" is one call with its operands reversed. "a } b" ends at the brace without an error.
    const Case cases[] = {
        {"", "[@Block]"},
        {"  # only a comment", "[@Block]"},
        {"x", "[@Block,%x]"},
        // Juxtaposition is a call; white space decides what an operator is.
        {"x 1", "[@Block,[@Call,%x,1]]"},
        {"x+1", "[@Block,%x+1]"},
        {"x#1", "[@Block,%\"x#1\"]"},
        {"a - 1", "[@Block,[@BinOpSub,%a,1]]"},
        {"a -1", "[@Block,[@Call,%a,-1]]"},
        {"a-1", "[@Block,%a-1]"},
        {"a + b c", "[@Block,[@Call,[@BinOpAdd,%a,%b],%c]]"},
        {"f a + b", "[@Block,[@Call,%f,[@BinOpAdd,%a,%b]]]"},
        // Once a call has begun, an operator expression is one of its arguments.
        {"f a b + c d", "[@Block,[@Call,%f,%a,[@BinOpAdd,%b,%c],%d]]"},
        // Statements need no separator; any number of ";" may follow one.
        {"a b; c", "[@Block,[@Call,%a,%b],%c]"},
        {"a;; ;b", "[@Block,%a,%b]"},
        {"!@dump_stack x", "[@Block,[@DumpStack],%x]"},
        {"!@import a b c", "[@Block,[@Import,:a,:b],%c]"},
        // Without ";" a value on the next statement is an argument.
        {"!x = 1\n  !y = 2",
         "ERR 2:3 Expected literal value, sub expression, block, key or identifier"},
        {"a } b", "[@Block,%a]"},
        // Pipes.
        {"x | f a", "[@Block,[@Call,%f,%a,%x]]"},
        {"x || f a", "[@Block,[@Call,%f,%x,%a]]"},
        {"f |> x", "[@Block,[@Call,%f,%x]]"},
        {"x | f | g", "[@Block,[@Call,%g,[@Call,%f,%x]]]"},
        {"x || f", "[@Block,[@Call,%f,%x]]"},
        // "~" makes the rest of the expression the last argument.
        {"f a ~ g b | h", "[@Block,[@Call,%f,%a,[@Call,%h,[@Call,%g,%b]]]]"},
        // Argument lists.
        {"f[]", "[@Block,[@Call,%f]]"},
        {"f[1, 2,]", "[@Block,[@Call,%f,1,2]]"},
        {"f[1][2]", "[@Block,[@Call,[@Call,%f,1],2]]"},
        {"f[[x]]", "[@Block,[@Apply,%f,%x]]"},
        {"f [1]", "[@Block,[@Call,%f,1]]"},
        // Fields.
        {"x.a.b.c.d", "[@Block,[@GetSym,[@GetSym3,%x,:a,:b,:c],:d]]"},
        {"x.0.1", "[@Block,[@GetIdx2,%x,0,1]]"},
        {"x.0.1.2.3", "[@Block,[@GetIdx,[@GetIdx3,%x,0,1,2],3]]"},
        {"x.(k)", "[@Block,[@GetKey,%x,%k]]"},
        {"x.\"s\".t", "[@Block,[@GetSym2,%x,\"s\",:t]]"},
        {"x.:k", "[@Block,[@GetSym,%x,:k]]"},
        {"x.a.0", "[@Block,[@GetIdx,[@GetSym,%x,:a],0]]"},
        {"x.$b\"k\"", "[@Block,[@GetKey,%x,[@Str,$b\"k\"]]]"},
        {"x.a = 1", "[@Block,[@SetKey,%x,[@Key,:a],1]]"},
        {"x.a.b = 1", "[@Block,[@SetKey,[@GetSym,%x,:a],[@Key,:b],1]]"},
        {"x.a += 1", "[@Block,[@SetKey,%x,[@Key,:a],[@BinOpAdd,[@GetSym,%x,:a],1]]]"},
        {"x.a.b *= 2",
         "[@Block,[@SetKey,[@GetSym,$<1=>%x,:a],[@Key,:b],[@BinOpMul,[@GetSym2,$<1>,:a,:b],2]]]"},
        {"x.a == 1", "[@Block,[@BinOpEq,[@GetSym,%x,:a],1]]"},
        {"x.a => 1", "[@Block,$p([@GetSym,%x,:a],1)]"},
        {"o.m[1, 2]", "[@Block,[@Call,[@GetSym,%o,:m],1,2]]"},
        {"o.m[1].n", "[@Block,[@GetSym,[@Call,[@GetSym,%o,:m],1],:n]]"},
        // Operators and their precedence.
        {"a + b * c", "[@Block,[@BinOpAdd,%a,[@BinOpMul,%b,%c]]]"},
        {"a - b - c", "[@Block,[@BinOpSub,[@BinOpSub,%a,%b],%c]]"},
        {"a ^ b", "[@Block,[@Call,%\"^\",%a,%b]]"},
        {"a != b", "[@Block,[@Call,%\"!=\",%a,%b]]"},
        {"a < b == c", "[@Block,[@BinOpEq,[@BinOpLt,%a,%b],%c]]"},
        {"a &and b &or c", "[@Block,[@Or,[@And,%a,%b],%c]]"},
        {"a // b /? c /$n d /$e e /$o f",
         "[@Block,[@BinOpOptOr,[@BinOpErrOr,[@BinOpNoneOr,[@BinOpExtSomeOr,[@BinOpSomeOr,%a,%b],%c]"
         ",%d],%e],%f]]"},
        {"1 => 2", "[@Block,$p(1,2)]"},
        {"a => b => c", "[@Block,$p(%a,$p(%b,%c))]"},
        {"f <& x", "[@Block,[@Call,%f,%x]]"},
        {"x &> f", "[@Block,[@Call,%f,%x]]"},
        {"f <@& l", "[@Block,[@Apply,%f,%l]]"},
        {"l &@> f", "[@Block,[@Apply,%f,%l]]"},
        {"a <+ b <+ c", "[@Block,[@Call,@OpColAddL,%c,%b,%a]]"},
        {"c +> a +> b", "[@Block,[@Call,@OpColAddR,%c,%a,%b]]"},
        {"c +> a %> f", "[@Block,[@Call,%\"%>\",[@OpColAddR,%c,%a],%f]]"},
        {"a & b &^ c &| d", "[@Block,[@Call,%\"&|\",[@Call,%\"&^\",[@Call,%&,%a,%b],%c],%d]]"},
        {"a << b >> c", "[@Block,[@Call,%\">>\",[@Call,%\"<<\",%a,%b],%c]]"},
        {"a <% b <% c", "[@Block,[@Call,%\"<%\",%a,[@Call,%\"<%\",%b,%c]]]"},
        {"(a + b) * c", "[@Block,[@BinOpMul,[@BinOpAdd,%a,%b],%c]]"},
        {"f x.y + 1", "[@Block,[@Call,%f,[@BinOpAdd,[@GetSym,%x,:y],1]]]"},
        // Values.
        {":a", "[@Block,[@Key,:a]]"},
        {":\"a b\"", "[@Block,[@Key,:\"a b\"]]"},
        {"`a b`", "[@Block,%\"a b\"]"},
        {"`a\\`b`", "[@Block,%\"a`b\"]"},
        {"\u00e4x 1", "[@Block,[@Call,%\u00e4x,1]]"},
        {"_ ? @x", "[@Block,[@Call,%_,%\"?\",%@x]]"},
        // Function literals.
        {"{}", "[@Block,[@Func,$n,$n]]"},
        {"{ a; b }", "[@Block,[@Func,$n,$n,%a,%b]]"},
        {"{|2| _}", "[@Block,[@Func,$n,[2,2],%_]]"},
        {"{|1<3| _}", "[@Block,[@Func,$n,[1,3],%_]]"},
        {"{|| _}", "[@Block,[@Func,$n,[$true,$true],%_]]"},
        {"\\:lbl { 1 }", "[@Block,[@Func,:lbl,$n,1]]"},
        {"\\:lbl {|0| 1 }", "[@Block,[@Func,:lbl,[0,0],1]]"},
        {"\\_ + 1", "[@Block,[@Func,$n,$n,[@BinOpAdd,%_,1]]]"},
        {"\\|1| _", "[@Block,[@Func,$n,[1,1],%_]]"},
        {"\\ !x = 1", "[@Block,[@Func,$n,$n,[@Def,[:x],1]]]"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // source tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(tree(c.src), expand(c.want)) << c.src;
}

// Covers the statements opened by "!" and ".", where the node kind depends on the prefix: a tag
// such as ":const", a "*" for references, or an "@" word.
TEST(Grammar, TreesOfDefinitionsAssignmentsAndSpecialStatements) {
    // The trailing $true marks destructuring and comes from the parentheses, not from the number
    // of names: "!() = v" has it and "!x = 1" does not. A compound assignment takes the whole
    // right side as one operand, so ".x -= 1 + 2" means x - (1 + 2); ".*r += 1" reads the old
    // value through a Deref. An unknown tag like ":other" gives a plain Def. An import with one
    // name uses it twice, and the ";" in "!@import std; x" keeps x from being read as the second
    // name.
    const Case cases[] = {
        {"!x = 1", "[@Block,[@Def,[:x],1]]"},
        {"!(a, b) = v", "[@Block,[@Def,[:a,:b],%v,$true]]"},
        {"!(a, b,) = v", "[@Block,[@Def,[:a,:b],%v,$true]]"},
        {"!() = v", "[@Block,[@Def,[],%v,$true]]"},
        {"!:const X = 1", "[@Block,[@DefConst,[:X],1]]"},
        {"!:global g = 1", "[@Block,[@DefGlobRef,[:g],1]]"},
        {"!:other g = 1", "[@Block,[@Def,[:g],1]]"},
        {".x = f 1", "[@Block,[@Assign,[:x],[@Call,%f,1]]]"},
        {".(a, b) = v", "[@Block,[@Assign,[:a,:b],%v,$true]]"},
        {".x += 1", "[@Block,[@Assign,[:x],[@BinOpAdd,%x,1]]]"},
        {".x -= 1 + 2", "[@Block,[@Assign,[:x],[@BinOpSub,%x,[@BinOpAdd,1,2]]]]"},
        {".x <+= 1", "[@Block,[@Assign,[:x],[@Call,@OpColAddL,1,%x]]]"},
        {".x ^= 2", "[@Block,[@Assign,[:x],[@Call,%\"^\",%x,2]]]"},
        {".*r = 1", "[@Block,[@AssignRef,[:r],1]]"},
        {".*r += 1", "[@Block,[@AssignRef,[:r],[@BinOpAdd,[@Deref,%r],1]]]"},
        {".*(a, b) = v", "[@Block,[@AssignRef,[:a,:b],%v,$true]]"},
        {"!@import std", "[@Block,[@Import,:std,:std]]"},
        {"!@import std; x", "[@Block,[@Import,:std,:std],%x]"},
        {"!@import s std", "[@Block,[@Import,:s,:std]]"},
        {"!@import s = std", "[@Block,[@Import,:s,:std]]"},
        {"!@import s\nstd", "[@Block,[@Import,:s,:std]]"},
        {"!@qorla", "[@Block,[@Import,$n,:qorla]]"},
        {"!@export foo = 1 + 2", "[@Block,[@Export,:foo,[@BinOpAdd,1,2]]]"},
        {"!@export foo 1", "[@Block,[@Export,:foo,1]]"},
        {"!@dump_stack", "[@Block,[@DumpStack]]"},
        {"!@dump_vm", "[@Block,[@DumpVM]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree(c.src), expand(c.want)) << c.src;
}

// Here the wanted text is compared as written, with each head shown as Kind@line:column. Plain
// literals and symbols carry no position in this form.
TEST(Grammar, HeadsArePositionedWhereTheTreeSaysTheyAre) {
    // A position is where the reader stood when the node was made, often past the token and the
    // white space after it. In "  f a  b" the name f starts in column 3 but its Var is at 1:5, and
    // a starts in column 5 but is at 1:8. Operators are placed where they begin: in "x.a += 1"
    // BinOpAdd is at 1:5, while SetKey, made after the operator and its blank, is at 1:8.
    const Case cases[] = {
        {"  f a  b", "[Block@1:3,[Call@1:5,[Var@1:5,:f],[Var@1:8,:a],[Var@1:9,:b]]]"},
        {"x.a.b", "[Block@1:1,[GetSym2@1:4,[Var@1:2,:x],:a,:b]]"},
        {"x.0 y", "[Block@1:1,[Call@1:5,[GetIdx@1:5,[Var@1:2,:x],0],[Var@1:6,:y]]]"},
        {"x.a = 1", "[Block@1:1,[SetKey@1:7,[Var@1:2,:x],[Key@1:3,:a],1]]"},
        {"x.a += 1",
         "[Block@1:1,[SetKey@1:8,[Var@1:2,:x],[Key@1:3,:a],[BinOpAdd@1:5,[GetSym@1:8,"
         "[Var@1:2,:x],:a],1]]]"},
        {"a ^ b", "[Block@1:1,[Call@1:3,[Var@1:3,:\"^\"],[Var@1:3,:a],[Var@1:6,:b]]]"},
        {"a <+ b", "[Block@1:1,[Call@1:3,OpColAddL@1:3,[Var@1:7,:b],[Var@1:3,:a]]]"},
        {"f <& x", "[Block@1:1,[Call@1:3,[Var@1:3,:f],[Var@1:7,:x]]]"},
        {"\"ab\" $q/x/ $c 1",
         "[Block@1:1,[Call@1:6,[Str@1:2,\"ab\"],[Str@1:8,\"x\"],"
         "[Str@1:16,\"1\"]]]"},
        {"$[ 1 ]", "[Block@1:1,[Lst@1:4,1]]"},
        {"${ a = 1 }", "[Block@1:1,[Map@1:4,[:a,1]]]"},
        {"$i( 1, 2 )", "[Block@1:1,[IVec@1:5,1,2]]"},
        {"$o( ) $o( 1 )", "[Block@1:1,[Call@1:7,[Opt@1:7],[Opt@1:13,1]]]"},
        {"$e x", "[Block@1:1,[Err@1:4,[Var@1:5,:x]]]"},
        {"$%:Call", "[Block@1:1,Call@1:2]"},
        {"$:x", "[Block@1:1,[CaptureRef@1:3,:x]]"},
        {"$\\ ", "[Block@1:1,[Var@1:4,:\"\\\"]]"},
        {"$+ $@i 1", "[Block@1:1,[Call@1:4,[Accum@1:4],[Accum@1:5,:int,1]]]"},
        {"$S/a/ $r/b/", "[Block@1:1,[Call@1:7,[Selector@1:7,\"a\"],[Pattern@1:12,\"b\",\"f\"]]]"},
        {"$M x", "[Block@1:1,[StructPattern@1:5,[Var@1:5,:x]]]"},
        {"$F \"a\"", "[Block@1:1,[Formatter@1:7,[Str@1:5,\"a\"]]]"},
        {"$s $DEBUG", "[Block@1:1,[Call@1:4,[SelfObj@1:4],[DebugPrint@1:5]]]"},
        {":a", "[Block@1:1,[Key@1:3,:a]]"},
        {"{ 1 }", "[Block@1:1,[Func@1:1,$n,$n,1]]"},
        {"\\:l { 1 }", "[Block@1:1,[Func@1:3,:l,$n,1]]"},
        {"\\ x", "[Block@1:1,[Func@1:3,$n,$n,[Var@1:4,:x]]]"},
        {"!x = 1", "[Block@1:1,[Def@1:2,[:x],1]]"},
        {"!:const  x = 1", "[Block@1:1,[DefConst@1:10,[:x],1]]"},
        {". x = 1", "[Block@1:1,[Assign@1:3,[:x],1]]"},
        {".*x = 1", "[Block@1:1,[AssignRef@1:3,[:x],1]]"},
        {".x += 1", "[Block@1:1,[Assign@1:2,[:x],[BinOpAdd@1:4,[Var@1:7,:x],1]]]"},
        {"!@import a b", "[Block@1:1,[Import@1:13,:a,:b]]"},
        {"!@export a 1", "[Block@1:1,[Export@1:13,:a,1]]"},
        {"x | f", "[Block@1:1,[Call@1:6,[Var@1:6,:f],[Var@1:3,:x]]]"},
        {"x |> f", "[Block@1:1,[Call@1:7,[Var@1:3,:x],[Var@1:7,:f]]]"},
        {"f ~ x", "[Block@1:1,[Call@1:5,[Var@1:3,:f],[Var@1:6,:x]]]"},
        {"f[1]", "[Block@1:1,[Call@1:2,[Var@1:2,:f],1]]"},
        {"f[[1]]", "[Block@1:1,[Apply@1:2,[Var@1:2,:f],1]]"},
        {"o.m[1]", "[Block@1:1,[Call@1:4,[GetSym@1:4,[Var@1:2,:o],:m],1]]"},
        {"f\n  a\n  b", "[Block@1:1,[Call@2:3,[Var@2:3,:f],[Var@3:3,:a],[Var@3:4,:b]]]"},
        // Words are passed without column bookkeeping, so the columns after them lag.
        {"$true x", "[Block@1:1,[Call@1:3,$true,[Var@1:4,:x]]]"},
        {"$&& x", "[Block@1:1,[Ref@1:3,[Var@1:4,:x]]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(pos_tree(c.src), c.want) << c.src;
}

// Guards the rule that catches a forgotten ";", without which the next statement would silently
// become an argument of the call before it.
TEST(Grammar, ArgumentsOnLaterLinesNeedDeeperIndentation) {
    // The column of the later line is compared with the indentation of the line where the
    // statement began, not with the column of the called name. In "!x = f a" f is in column 6, yet
    // b in column 3 is accepted because the line starts in column 1. One column more is enough, an
    // equal column fails, and inside a block the measure is the statement's own line rather than
    // the brace. Square brackets lift the rule for what they enclose.
    const Case cases[] = {
        {"f a\n  b", "[@Block,[@Call,%f,%a,%b]]"},
        {"f\n b c", "[@Block,[@Call,%f,%b,%c]]"},
        {"  f a\n   b", "[@Block,[@Call,%f,%a,%b]]"},
        {"f a # note\n  b", "[@Block,[@Call,%f,%a,%b]]"},
        // A line that ends in an operator continues the expression without the rule.
        {"f a +\nb", "[@Block,[@Call,%f,[@BinOpAdd,%a,%b]]]"},
        {"f[a,\nb]", "[@Block,[@Call,%f,%a,%b]]"},
        {"f a\nb", "ERR 2:1 Call argument does not belong to call, it needs a higher indentation."},
        {"  f a\n  b",
         "ERR 2:3 Call argument does not belong to call, it needs a higher "
         "indentation."},
        {"  f a\n b",
         "ERR 2:2 Call argument does not belong to call, it needs a higher "
         "indentation."},
        {"!x = f a\n  b", "[@Block,[@Def,[:x],[@Call,%f,%a,%b]]]"},
        {"f a;\nb", "[@Block,[@Call,%f,%a],%b]"},
        {"{\n  f a\n  b\n}",
         "ERR 3:3 Call argument does not belong to call, it needs a higher "
         "indentation."},
        {"{\n  f a\n    b\n}", "[@Block,[@Func,$n,$n,[@Call,%f,%a,%b]]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree(c.src), expand(c.want)) << c.src;
}

// Messages are matched to the letter, so rewording one in the parser means changing its row here.
TEST(Grammar, ErrorsHaveTheExactTextsAndPositions) {
    // The position is where parsing could not go on, not where the construct began; at the end of
    // input it is one column past the last character, as 1:3 for "(1". White space already skipped
    // counts, hence 1:4 for "x. ". For the arity, "{|a|" fails at 1:3 before a number is read,
    // while "{|1.5|" fails at 1:6, after reading one that is not an integer. The 20-digit index
    // exceeds 64 bits and is reported after its last digit, in column 23.
    const Case cases[] = {
        {"!", "ERR 1:2 EOF while parsing: assignment"},
        {"!:const", "ERR 1:8 EOF while parsing: Unexpected EOF"},
        {".x", "ERR 1:3 Expected token '='. At assignment"},
        {"!x 1", "ERR 1:4 Expected token '='. At assignment"},
        {"!x += 1", "ERR 1:4 Expected token '='. At assignment"},
        {"!(a, b) += 1", "ERR 1:9 Expected token '='. At assignment"},
        {".(a, b) += 1", "ERR 1:9 Expected token '='. At assignment"},
        {"!(a", "ERR 1:4 EOF while parsing: destructuring assignment"},
        {"!(a b) = 1", "ERR 1:5 Expected token ')'. At destructuring assignment end"},
        {"!@", "ERR 1:3 EOF while parsing: special assignment"},
        {"!@foo", "ERR 1:6 Got 'foo', expected import or export"},
        {"!@import", "ERR 1:9 EOF while parsing: identifier"},
        {"x.", "ERR 1:3 EOF while parsing: field access"},
        {"x. ", "ERR 1:4 EOF while parsing: field access"},
        {"x.99999999999999999999", "ERR 1:23 Invalid radix: 99999999999999999999"},
        {"f[1", "ERR 1:4 EOF while parsing: call args"},
        {"f[1)", "ERR 1:4 Expected token ']'. At call arguments end"},
        {"f[[1]", "ERR 1:6 Expected token ']'. At call arguments end"},
        {"f[[1)", "ERR 1:5 Expected token ']'. At apply arguments end"},
        {"(1", "ERR 1:3 Expected token ')'. At sub expression end"},
        {")", "ERR 1:1 Expected literal value, sub expression, block, key or identifier"},
        {"x = 1", "ERR 1:3 Expected literal value, sub expression, block, key or identifier"},
        {"f ~", "ERR 1:4 EOF while parsing: Unexpected EOF"},
        {"a +", "ERR 1:4 EOF while parsing: Unexpected EOF"},
        {"x |", "ERR 1:4 EOF while parsing: Unexpected EOF"},
        {"{", "ERR 1:2 EOF while parsing: parsing block"},
        {"{ 1", "ERR 1:4 EOF while parsing: parsing block"},
        {"\\", "ERR 1:2 EOF while parsing: statement"},
        {"\\:l 1", "ERR 1:5 Expected token '{'. At block start"},
        {"{|", "ERR 1:3 EOF while parsing: parsing arity definition"},
        {"{|a| 1}", "ERR 1:3 Expected integer value for min arity"},
        {"{|1.5| 1}", "ERR 1:6 Expected integer value for min arity"},
        {"{|1<| 1}", "ERR 1:5 Expected integer value for max arity"},
        {"{|1<2.0| 1}", "ERR 1:8 Expected integer value for max arity"},
        {"{|1 1}", "ERR 1:5 Expected token '|'. At arity definition end"},
        {"{|1", "ERR 1:4 Expected token '|'. At arity definition end"},
        {"`abc", "ERR 1:5 Expected token '`'. At quoted identifier end"},
        {"`ab\\", "ERR 1:5 EOF while parsing: identifier escape"},
        {"x.`a", "ERR 1:5 Expected token '`'. At quoted identifier end"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree(c.src), expand(c.want)) << c.src;
}

TEST(Parse, RendersTheFirstErrorWithFileLineColumnAndSnippet) {
    auto r = parse("!x = 1;\n!y = (2 +\n  3", "main.qo");
    // Ends the test if parsing succeeded, because there would be no error to read below.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              "main.qo:3:4 Expected token ')'. At sub expression end\nat code:\n3   | \n");
    auto r2 = parse("f a\nb c\nd", "x.qo");
    ASSERT_FALSE(r2.has_value());
    EXPECT_EQ(r2.error(),
              "x.qo:2:1 Call argument does not belong to call, it needs a higher indentation.\n"
              "at code:\n2   | b c\n3   | d\n");
}

TEST(Parse, GivesTheBlockOfAWholeSource) {
    // The ";" after "x * 2" is needed: without it the y in column 1 would be taken as a call
    // argument with too little indentation. The final newline adds nothing to the block.
    auto r = parse("!x = 10;\n!y = x * 2;\ny\n", "main.qo");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->s(), expand("[@Block,[@Def,[:x],10],[@Def,[:y],[@BinOpMul,%x,2]],%y]"));
    // Element 0 is the head of the block, and its position carries the file name given to parse,
    // so later stages can name the source from the tree alone.
    EXPECT_EQ(r->v_(0).get_syn_pos().file().text(), "main.qo");
}

}  // namespace
}  // namespace qorla::parser
