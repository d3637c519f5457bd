// The virtual machine's shortcuts for common op sequences give what the ops give one by one,
// and step aside for every case they do not cover.
#include <functional>

#include <gtest/gtest.h>

#include "qorla/builtins/prelude.h"
#include "qorla/testing/compiler_testing.h"
#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

struct Script {
    const char* code;
    const char* result;
};

// Each script's outcome names its panic.
struct Panic {
    const char* code;
    const char* text;
};
void expect_panics(std::initializer_list<Panic> cases) {
    for (const Panic& p : cases) {
        EXPECT_NE(testing::run(p.code).find(p.text), std::string::npos) << p.code;
    }
}

TEST(VmFastPath, CollectionAddOnAVectorGivesWhatTheCallGives) {
    const Script s[] = {
        // In place: counted items, the result kept or dropped, a vector in an argument.
        {"!v = $[]; v +> 1; v +> 2.5; v +> \"s\"; v +> $[7]; v", "$[1,2.5,\"s\",$[7]]"},
        {"!v = $[1]; !w = v +> 2; w +> 3; $[v, w]", "$[$<1=>$[1,2,3],$<1>]"},
        {"!v = $[]; .v = v +> 1; .v = v +> 2; v", "$[1,2]"},
        {"!v = $[]; { _ +> 1; _ +> 2 } v; v", "$[1,2]"},
        {"!v = $[]; !e = $e 1; v +> e; is_err v.0", "$true"},
        {"!v = $[]; !i = 0; while i < 3 { v +> i; .i = i + 1 }; v", "$[0,1,2]"},
        // The general call: an iterator item, a captured vector, other collections, a global.
        {"!v = $[0]; !it = $iter $[1,2]; v +> it; v", "$[0,1,2]"},
        {"!v = $[]; !f = { v +> 1 }; f[]; v +> 2; v", "$[1,2]"},
        {"!s = \"a\"; !t = s +> \"b\"; $[s, t]", "$[\"a\",\"ab\"]"},
        {"!m = ${}; !p = :a => 1; m +> p; m", "${a=1}"},
        {"!:global g = $[]; g +> 1; !l = 2; g +> l; g", "$[1,2]"},
        {"!n = 1; n +> 2", R"x($e "Can\'t add to non collection, got \'1\' (type integer)")x"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
}

TEST(VmFastPath, IntegerConstantsOnTheRightKeepTheGeneralRules) {
    const Script s[] = {
        // Integers wrap.
        {"!i = 9223372036854775807; .i = i + 1; i", "-9223372036854775808"},
        {"!i = -9223372036854775807; .i = i - 2; i", "9223372036854775807"},
        {"!i = 4611686018427387904; i * 4", "0"},
        {"!i = 5; $[i + -3, i - -3, i * -3, i < -3, i > -3, i <= 5, i >= 6]",
         "$[2,8,-15,$false,$true,$true,$false]"},
        // Other left operands take the general rules.
        {"!x = 1.5; $[x + 1, x - 1, x * 2, x < 2, x > 1, x <= 1, x >= 2]",
         "$[2.5,0.5,3,$true,$true,$false,$false]"},
        {"!s = \"3\"; $[s + 1, s * 2, s < 4]", "$[4,6,$true]"},
        {"!x = $n; !t = $t; $[x + 1, t + 1]", "$[1,2]"},
        {"!v = $&& 3; v + 1", "4"},
        {"!f = { _ + 1 }; $[f 2.5, f 2]", "$[3.5,3]"},
        {"(1 + 2) * 3", "9"},
        // Into a loop's condition and a global.
        {"!c = 0; !i = 0; while i < 10 { ? i >= 5 { .c = c + 1 }; .i = i + 1 }; c", "5"},
        {"!:global g = 1; .g = g + 1; .g = g * 3; g", "6"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
}

// An arithmetic op or ordering on an integer constant and a function's argument (Arg(0) or
// Arg(1)) or its first argument pushed (Stack) or put in Local(0), in a function called with one
// argument. Its result, stored to dst, is returned in a pair with the value pushed before. With
// `constant_in_local` the constant is read from Local(1) rather than from the program's data.
// With `jump` (an ordering pushing its result) a JmpIfN tests the result and the run gives "y"
// or "n"; the ordering is then its ordering_jmp_if_n form, unless the constant is in the local.
std::string int_constant_op(OpTag tag, ResPos left, int64_t k, ResPos dst, const VVal& arg,
                            bool constant_in_local, bool jump = false) {
    using namespace testing;
    TestEnv t;
    Asm a;
    ResPos kpos = a.data(I(k));
    if (constant_in_local) {
        a.op(Op::mov(kpos, L(1)));
        kpos = L(1);
    }
    // Something below, which a result pushed must not disturb.
    a.op(Op::mov(a.data(I(-7)), S));
    if (left.is_stack() || left.kind == ResKind::Local) a.op(Op::mov(A(0), left));
    a.op(Op::binop(tag, kpos, left, dst));
    if (jump && !constant_in_local) a.set(a.here() - 1, Op::ordering_jmp_if_n(a.prog.ops.back()));
    if (jump) {
        // The ordering's result tested by the JmpIfN right after it.
        const size_t at = a.here();
        a.op(Op::jmp_if_n(S, off(at, at + 3)));
        a.op(Op::mov(a.data(Str("y")), RET));
        a.op(Op::jmp(off(at + 2, at + 4)));
        a.op(Op::mov(a.data(Str("n")), RET));
    } else {
        a.op(Op::new_pair(dst.is_stack() ? S : dst, S, RET));
    }
    return text(run_fn(t.env, a.done(), 2, {arg}));
}

TEST(VmFastPath, AnArgumentWithAnIntegerConstantGivesWhatALocalConstantGives) {
    using namespace testing;
    const OpTag tags[] = {OpTag::Add, OpTag::Sub, OpTag::Mul, OpTag::Lt,
                          OpTag::Le,  OpTag::Gt,  OpTag::Ge};
    // Integers (wrapping at both ends, one equal to the constant 3), other kinds that take the
    // general rules, and an argument the call did not pass (Arg(1)).
    const VVal args[] = {I(5), I(3), I(INT64_MAX), I(INT64_MIN), I(-3), F(2.5), Str("7"), VVal()};
    const ResPos lefts[] = {A(0), A(1), S, L(0)};
    const ResPos dsts[] = {S, RET, L(0)};
    for (OpTag tag : tags) {
        for (const VVal& arg : args) {
            for (ResPos left : lefts) {
                for (ResPos dst : dsts) {
                    for (int64_t k : {int64_t{3}, int64_t{-1}}) {
                        const std::string data = int_constant_op(tag, left, k, dst, arg, false);
                        EXPECT_EQ(data, int_constant_op(tag, left, k, dst, arg, true))
                            << op_info(tag).name << " " << arg.s() << " " << left.to_string() << " "
                            << dst.to_string() << " " << k;
                        const bool ordering = tag >= OpTag::Le;
                        if (!ordering || !dst.is_stack()) continue;
                        EXPECT_EQ(int_constant_op(tag, left, k, dst, arg, false, true),
                                  int_constant_op(tag, left, k, dst, arg, true, true))
                            << op_info(tag).name << " " << arg.s() << " " << left.to_string() << " "
                            << k << " then JmpIfN";
                    }
                }
            }
        }
    }
    EXPECT_EQ(int_constant_op(OpTag::Sub, A(0), 1, S, I(INT64_MIN), false),
              "$p(-7," + std::to_string(INT64_MAX) + ")");
    EXPECT_EQ(int_constant_op(OpTag::Add, S, 1, S, I(INT64_MAX), false),
              "$p(-7," + std::to_string(INT64_MIN) + ")");
    EXPECT_EQ(int_constant_op(OpTag::Lt, A(0), 2, S, I(1), false), "$p(-7,$true)");
    EXPECT_EQ(int_constant_op(OpTag::Lt, A(0), 2, S, I(1), false, true), "\"y\"");
    EXPECT_EQ(int_constant_op(OpTag::Lt, S, 2, S, I(2), false, true), "\"n\"");
    EXPECT_EQ(int_constant_op(OpTag::Mul, A(1), 2, RET, I(1), false), "$p(-7,0)");
}

// An arithmetic op on two values, pushed (`on_stack`) or held in locals, its result stored to
// dst and returned in a pair with the value pushed before the operands.
std::string two_operand_op(OpTag tag, const VVal& l, const VVal& r, ResPos dst, bool on_stack) {
    using namespace testing;
    TestEnv t;
    Asm a;
    a.op(Op::mov(a.data(I(-7)), S));
    const ResPos lp = on_stack ? S : L(0);
    const ResPos rp = on_stack ? S : L(1);
    a.op(Op::mov(a.data(l), lp));
    a.op(Op::mov(a.data(r), rp));
    a.op(Op::binop(tag, rp, lp, dst));
    a.op(Op::new_pair(dst.is_stack() ? S : dst, S, RET));
    return text(run_fn(t.env, a.done(), 3));
}

TEST(VmFastPath, TwoPushedOperandsGiveWhatTwoLocalsGive) {
    using namespace testing;
    struct Operands {
        VVal l, r;
    };
    // Integers (wrapping), floats, mixed kinds and kinds that take the general rules.
    const Operands ops[] = {{I(5), I(3)},    {I(INT64_MAX), I(1)}, {I(INT64_MIN), I(-1)},
                            {I(-4), I(4)},   {F(2.5), F(0.5)},     {I(2), F(0.25)},
                            {F(1.5), I(-2)}, {Str("3"), I(4)},     {I(4), Str("x")},
                            {VVal(), I(1)}};
    for (OpTag tag : {OpTag::Add, OpTag::Sub, OpTag::Mul}) {
        for (const Operands& o : ops) {
            for (ResPos dst : {S, RET, L(2), NONE}) {
                EXPECT_EQ(two_operand_op(tag, o.l, o.r, dst, true),
                          two_operand_op(tag, o.l, o.r, dst, false))
                    << op_info(tag).name << " " << o.l.s() << " " << o.r.s() << " "
                    << dst.to_string();
            }
        }
    }
    EXPECT_EQ(two_operand_op(OpTag::Sub, I(5), I(3), S, true), "$p(-7,2)");
    EXPECT_EQ(two_operand_op(OpTag::Add, I(INT64_MAX), I(1), RET, true),
              "$p(-7," + std::to_string(INT64_MIN) + ")");
}

TEST(VmFastPath, AMovGivesWhatItsSourceHolds) {
    using namespace testing;
    struct Source {
        const char* what;
        // Puts v where the Mov reads it and gives the position; the function's argument is v.
        std::function<ResPos(Asm&, const VVal&)> place;
        bool passed;
    };
    // Every source the in-place copy reads, and an argument the call did not pass.
    const Source sources[] = {
        {"Local",
         [](Asm& a, const VVal& v) {
             a.op(Op::mov(a.data(v), L(0)));
             return L(0);
         },
         true},
        {"Data", [](Asm& a, const VVal& v) { return a.data(v); }, true},
        {"Arg", [](Asm&, const VVal&) { return A(0); }, true},
        {"missing Arg", [](Asm&, const VVal&) { return A(1); }, false},
        {"Stack",
         [](Asm& a, const VVal& v) {
             a.op(Op::mov(a.data(v), S));
             return S;
         },
         true},
    };
    // Values without counts, copied in place, and a string, which takes the general copy.
    for (const VVal& v : {I(5), F(1.5), VVal(), Str("s")}) {
        for (const Source& src : sources) {
            for (ResPos dst : {S, RET, L(1)}) {
                TestEnv t;
                Asm a;
                a.op(Op::mov(a.data(I(-7)), S));
                a.op(Op::mov(src.place(a, v), dst));
                a.op(Op::new_pair(dst.is_stack() ? S : dst, S, RET));
                const std::string want = "$p(-7," + (src.passed ? v : VVal()).s() + ")";
                EXPECT_EQ(text(run_fn(t.env, a.done(), 2, {v})), want)
                    << src.what << " " << v.s() << " " << dst.to_string();
            }
        }
    }
}

TEST(VmFastPath, ANumberStoredIntoTheResultRegisterDropsWhatItHeld) {
    using namespace testing;
    const VVal held = VVal::vec1(I(1));
    // What the register holds first: a value with counts, one without, nothing.
    for (const VVal& first : {held, VVal::new_str("s"), F(0.5), VVal()}) {
        struct Store {
            const char* what;
            std::function<void(Asm&)> ops;
        };
        // The second store: a Mov of an argument, an Add of it and a constant, of two pushed
        // integers, of two locals.
        const Store stores[] = {
            {"Mov", [](Asm& a) { a.op(Op::mov(A(0), RET)); }},
            {"Add constant", [](Asm& a) { a.op(Op::binop(OpTag::Add, a.data(I(0)), A(0), RET)); }},
            {"Add pushed",
             [](Asm& a) {
                 a.op(Op::mov(A(0), S)).op(Op::mov(a.data(I(0)), S));
                 a.op(Op::binop(OpTag::Add, S, S, RET));
             }},
            {"Add locals",
             [](Asm& a) {
                 a.op(Op::mov(A(0), L(0))).op(Op::mov(a.data(I(0)), L(1)));
                 a.op(Op::binop(OpTag::Add, L(1), L(0), RET));
             }},
        };
        for (const Store& st : stores) {
            TestEnv t;
            Asm a;
            a.op(Op::mov(a.data(first), RET));
            st.ops(a);
            const Rc<Prog> p = a.done();
            // The program keeps its data: the run leaves the counts as it found them.
            const auto counts = held.head()->strong;
            EXPECT_EQ(text(run_fn(t.env, p, 2, {I(4)})), "4") << st.what << " " << first.s();
            EXPECT_EQ(held.head()->strong, counts) << st.what << " " << first.s();
        }
    }
}

TEST(VmFastPath, FieldsReadAndWrittenInPlaceGiveWhatTheGeneralPathGives) {
    const Script s[] = {
        // A local or an argument read in place; a missing key; a local assigned its own field;
        // a local a closure captured; kinds other than maps.
        {"!m = ${a=1}; $[m.a, m.b]", "$[1,$n]"},
        {"!m = ${a=${b=2}}; .m = m.a; m", "${b=2}"},
        {"!m = ${a=1}; !f = { m }; .m = ${a=2}; $[m.a, f[].a]", "$[2,2]"},
        {"!v = $[1,2]; !s = \"abc\"; $[v.a, s.a]", "$[$n,$n]"},
        {"{ _.a } ${a=3}", "3"},
        // Values without counts stored as they lie, except over a value with counts (the map's
        // own variable among them) or into a captured variable.
        {"!m = ${a=1.5, b='c', c=$t, d=$n}; $[m.a, m.b, m.c, m.d, m.e]", "$[1.5,'c',$true,$n,$n]"},
        {"!m = ${a=1}; !x = \"s\"; .x = m.a; x", "1"},
        {"!m = ${a=1}; .m = m.a; m", "1"},
        {"!m = ${a=1}; !x = 0; .x = m.a; !g = { x }; .x = m.a; g[]", "1"},
        // $data of a map object, of one without it or with a vector there, of a vector object,
        // and without an object.
        {"!C = ${ get = { $data.n } }; !o = ${_proto = C, _data = ${n=5}}; o.get[]", "5"},
        {"!C = ${ get = { $data.n } }; !o = ${_proto = C}; o.get[]", "$n"},
        {"!C = ${ f = { !x = $data.n; !y = $data.s; $[x + 1, y] } }; "
         "!o = ${_proto = C, _data = ${n=1, s=\"t\"}}; o.f[]",
         "$[2,\"t\"]"},
        {"!C = ${ get = { $data.n } }; !o = ${_proto = C, _data = $[1,2]}; o.get[]", "$n"},
        {"!C = ${ get = { $data.n } }; !o = $[C, ${n=6}]; o.get[]", "6"},
        {"!C = ${ get = { $data.n } }; !o = $[C, $[1]]; o.get[]", "$n"},
        {"!C = ${ get = { $data.n } }; !g = C.get; g[]", "$n"},
        // $data replaced by the method; $self back after a nested method call.
        {"!C = ${ f = { $self._data = ${n=9}; $data.n } }; !o = ${_proto = C, _data = ${n=1}}; "
         "$[o.f[], o._data]",
         "$[9,${n=9}]"},
        {"!C = ${ a = { $data.n }, b = { !x = $self.a[]; $data.n + x } }; "
         "!o = ${_proto = C, _data = ${n=4}}; o.b[]",
         "8"},
        // Writes by a constant key: the map is the result; a new key, a replaced one; data that
        // is a vector or missing; keys of other kinds; an error value refused.
        {"!C = ${ inc = { $data.n = $data.n + 1 } }; !o = ${_proto = C, _data = ${n=0}}; "
         "!r = o.inc[]; o.inc[]; $[r, o._data.n]",
         "$[${n=2},2]"},
        {"!C = ${ set = { $data.k = _ } }; !o = ${_proto = C, _data = ${}}; o.set 1; o.set 2; "
         "o._data",
         "${k=2}"},
        {"!C = ${ set = { $data.k = _ } }; !o = ${_proto = C, _data = $[1,2]}; o.set 7; o._data",
         "$[7,2]"},
        {"!C = ${ set = { $data.k = _ } }; !o = ${_proto = C}; o.set 7", "$n"},
        {"!m = ${}; m.x = 1; m.(\"y\") = 2; m.(:z) = 3; m", "${x=1,y=2,z=3}"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
    EXPECT_NE(testing::run("!m = ${}; !k = $e 1; m.x = k").find("Error value in map value: 1"),
              std::string::npos);
}

TEST(VmFastPath, KeyWritesInPlaceGiveWhatTheGeneralPathGives) {
    const Script s[] = {
        // Values without counts over each other, then over and under a string; new keys keep
        // their order.
        {"!m = ${a=1}; m.a = 2.5; m.a = $t; m.a = $n; m.a = 'x'; m", "${a='x'}"},
        {"!m = ${a=1}; m.a = \"s\"; m.a = 3; m", "${a=3}"},
        {"!m = ${a=1, b=2}; m.b = 5; m.a = 6; m.c = 7; m.b = 8; m", "${a=6,b=8,c=7}"},
        // The map is the result: kept, stored over the map's own variable, pushed, returned.
        {"!m = ${a=1}; !r = (m.a = 2); r.a = 7; $[r, m]", "$[$<1=>${a=7},$<1>]"},
        {"!m = ${a=1}; .m = (m.a = 2); m", "${a=2}"},
        {"!m = ${a=1,b=2}; $[m.a = 5, m]", "$[$<1=>${a=5,b=2},$<1>]"},
        {"!f = { !m = ${a=0}; _ + (m.a = 3).a }; f 1", "4"},
        {"{ _.a = _1; _ } ${a=1} 9", "${a=9}"},
        // A captured variable, one a closure replaced, and $data holding a map in an entry.
        {"!m = ${a=1}; !g = { m }; m.a = 4; $[m, g[]]", "$[$<1=>${a=4},$<1>]"},
        {"!m = ${a=1}; !g = { .m = ${a=0} }; g[]; m.a = 4; m", "${a=4}"},
        {"!C = ${ f = { $data.a = 2; $data } }; !o = ${_proto = C, _data = ${a=${}}}; o.f[]",
         "${a=2}"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
    // A map borrowed by a loop over it refuses the write, in $data and in an argument; an error
    // value is refused.
    const char* borrowed = "Can\\'t mutate borrowed value: ${a=1}";
    expect_panics({
        {"!C = ${ f = { $data { _1; $data.a = 5 } } }; !o = ${_proto = C, _data = ${a=1}}; o.f[]",
         borrowed},
        {"!C = ${ f = { _.a = 3; _ } }; !o = ${_proto = C}; !m = ${a=1}; m { _1; o.f m }",
         borrowed},
        {"!C = ${ f = { $data.a = $e 1 } }; !o = ${_proto = C, _data = ${a=1}}; o.f[]",
         "Error value in map value: 1"},
    });
}

TEST(VmFastPath, MethodCallStatementsDropTheirResultAsTheStoreWould) {
    const Script s[] = {
        // Results with counts, kept or dropped; an error kept is a value like any other.
        {"!C = ${ f = { $[_] } }; !o = ${_proto = C}; o.f 3; o.f 4", "$[4]"},
        {"!C = ${ f = { $data } }; !o = ${_proto = C, _data = ${n=1}}; o.f[]; o.f[]; o._data",
         "${n=1}"},
        {"!C = ${ f = { $e 7 } }; !o = ${_proto = C}; !x = o.f[]; is_err x", "$true"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
    // The object read where it lies: a variable a closure replaced, an argument, a constant, a
    // global.
    const Script objects[] = {
        {"!C = ${ f = { $data.n } }; !o = ${_proto = C, _data = ${n=1}}; "
         "!g = { .o = ${_proto = C, _data = ${n=2}} }; g[]; o.f[]",
         "2"},
        {"{ _.f[] } ${f = { $self.g }, g = 4}", "4"},
        {"!:const K = ${n=1}; K.n[]", "1"},
        {"!:global g = ${ f = { 6 } }; g.f[]", "6"},
        {"!C = ${ f = { $self } }; !o = ${_proto = C}; !r = o.f[]; $[r, o]",
         "$[$<1=>${_proto=${f=&F{@t.qo:1:13 Func[f],amin=0,amax=0,locals=0,upvalues=$[]}}},$<1>]"},
    };
    for (const Script& c : objects) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
    // An error dropped by the statement panics, by name and by computed key.
    expect_panics({
        {"!C = ${ f = { $e 7 } }; !o = ${_proto = C}; o.f[]; 1", "Dropped error value: 7"},
        {"!C = ${ f = { $e 7 } }; !o = ${_proto = C}; !k = :f; o.(k)[]; 1",
         "Dropped error value: 7"},
    });
}

// The four ops of `v +> x` with the call's tail varied: the call with one argument gives the
// vector as it is, and neither leaves anything on the Env.
TEST(VmFastPath, CollectionAddCallGivesItsVectorWithOneOrTwoArguments) {
    struct Case {
        bool call_two;
        const char* result;
    };
    for (const Case c : {Case{true, "$[1,2]"}, Case{false, "$[1]"}}) {
        testing::TestEnv t;
        testing::Asm a;
        const ResPos add = a.data(collection_add_fun(false));
        const ResPos vec = a.data(VVal::vec1(VVal::new_int(1)));
        const ResPos two = a.data(VVal::new_int(2));
        a.op(Op::mov(add, ResPos::stack()));
        a.op(Op::mov(vec, ResPos::stack()));
        if (c.call_two) a.op(Op::mov(two, ResPos::stack()));
        a.op(Op::call(c.call_two ? 2 : 1, ResPos::value(ResValue::Ret)));
        Rc<Prog> p = a.done();
        EXPECT_EQ(p->ops[0].to_string(), "Mov(Data(0), Stack(0))");
        testing::RunSnapshot before(t.env);
        VResult r = vm(*p, t.env);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->s(), c.result);
        EXPECT_TRUE(before.unchanged_in(t.env));
    }
}

// How LtJmpIfN (`arg < 3`) gets the op after it: pushed, joined by an append, or put in place by
// set_op (over a placeholder, or a JmpIfN replaced by a Mov, which takes the pushed result).
enum class PairJoin : uint8_t { Pushed, Appended, SetOverPlaceholder, JmpIfNReplaced };

// The program: with a JmpIfN after the ordering it gives "y" or "n", with the Mov the result.
Rc<Prog> ordering_pair(PairJoin join) {
    using namespace testing;
    Asm a;
    a.op(Op::ordering_jmp_if_n(Op::binop(OpTag::Lt, a.data(I(3)), A(0), S)));
    if (join == PairJoin::JmpIfNReplaced) {
        a.op(Op::jmp_if_n(S, 0));
        a.op(Op::end());
        a.set(1, Op::mov(S, RET));
    } else if (join == PairJoin::Appended) {
        Asm b;
        b.op(Op::jmp_if_n(S, off(0, 3)));
        b.op(Op::mov(b.data(Str("y")), RET));
        b.op(Op::jmp(off(2, 4)));
        b.op(Op::mov(b.data(Str("n")), RET));
        a.prog.append(std::move(b.prog));
    } else {
        a.op(join == PairJoin::Pushed ? Op::jmp_if_n(S, off(1, 4)) : Op::jmp(0));
        a.op(Op::mov(a.data(Str("y")), RET));
        a.op(Op::jmp(off(3, 5)));
        a.op(Op::mov(a.data(Str("n")), RET));
        if (join == PairJoin::SetOverPlaceholder) a.set(1, Op::jmp_if_n(S, off(1, 4)));
    }
    return a.done();
}

TEST(VmFastPath, AnOrderingRunsWithTheJmpIfNAfterItOnlyWhileItIsThere) {
    using namespace testing;
    struct Case {
        PairJoin join;
        const char* below;  // for 2, 5 and 2.5, the last through the general compare
        const char* above;
        const char* flt;
    };
    const Case cases[] = {
        {PairJoin::Pushed, "\"y\"", "\"n\"", "\"y\""},
        {PairJoin::Appended, "\"y\"", "\"n\"", "\"y\""},
        {PairJoin::SetOverPlaceholder, "\"y\"", "\"n\"", "\"y\""},
        {PairJoin::JmpIfNReplaced, "$true", "$false", "$true"},
    };
    for (const Case& c : cases) {
        const std::pair<VVal, const char*> runs[] = {
            {I(2), c.below}, {I(5), c.above}, {F(2.5), c.flt}};
        for (const auto& [arg, want] : runs) {
            TestEnv t;
            EXPECT_EQ(text(run_fn(t.env, ordering_pair(c.join), 0, {arg})), want)
                << static_cast<int>(c.join) << " " << arg.s();
        }
    }
}

TEST(VmFastPath, MixedNumbersAndDivisionKeepTheLeftOperandsKind) {
    const Script s[] = {
        // A float on the left: the integer counts as a float.
        {"!x = 7.5; !i = 2; $[x + i, x - i, x * i, x / i, x % i]", "$[9.5,5.5,15,3.75,1.5]"},
        // An integer on the left: the float counts as its integer part.
        {"!i = 7; !x = 2.9; $[i + x, i - x, i * x, i / x, i % x]", "$[9,5,14,3,1]"},
        {"!i = 7; !d = 2; $[i / d, i % d, -7 / d, -7 % d]", "$[3,1,-3,-1]"},
        {"!i = -9223372036854775807 - 1; !d = -1; $[i / d, i % d]", "$[-9223372036854775808,0]"},
        {"!x = 1.0; !z = 0.0; $[x / z, 0.0 - x / z, 0 - x / z]",
         "$[inf,-inf,-9223372036854775807]"},
        // Pushed operands and the result register.
        {"!f = { (0.5 + _) / (_ - 1) }; !g = { (_ + 0.5) / (_ - 1) }; $[f 3, g 3]", "$[1.75,1]"},
        {"!f = { _ / 2 }; $[f 5, f 5.0]", "$[2,2.5]"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
    // A zero divisor, also one that a float's integer part makes, is the general path's panic.
    expect_panics({
        {"!i = 7; !d = 0; i / d", "Division by 0: 7/0"},
        {"!i = 7; !x = 0.5; i / x", "Division by 0: 7/0"},
        {"!i = 7; !d = 0; i % d", "Remainder with divisor of 0: 7%0"},
    });
}

TEST(VmFastPath, EqualityOfNumbersInPlaceGivesWhatTheGeneralCompareGives) {
    const Script s[] = {
        {"!a = 3; !b = 3; !c = 4; $[a == b, a == c, a != c]", "$[$true,$false,$true]"},
        {"!a = 0.1 + 0.2; !b = 0.3; !c = 0.31; $[a == b, a == c]", "$[$true,$false]"},
        {"!a = 1; !b = 1.0; !c = $t; !d = 1; $[a == b, c == d, $n == $n]",
         "$[$false,$false,$true]"},
        {"!a = \"x\"; !b = \"x\"; !c = 'x'; $[a == b, a == c]", "$[$true,$false]"},
        {"!f = { _ == _1 }; $[f 2 2, f 2 3, f :a :a, f $[1] $[1]]", "$[$true,$false,$true,$false]"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
}

TEST(VmFastPath, IntegerRangesCountAsTheirIteratorsWould) {
    const Script s[] = {
        {"$@vec iter i $i(2, 6) { $+ i }", "$[2,3,4,5]"},
        {"$@vec iter i $i(0, 10, 3) { $+ i }", "$[0,3,6,9]"},
        {"$@vec iter i 3 => 6 { $+ i }", "$[3,4,5]"},
        {"$@vec iter i 3 => \"5\" { $+ i }", "$[3,4]"},
        {"$@vec iter i $i(5, 2) { $+ i }", "$[]"},
        // Bounds from variables, a float bound (its integer part), a step of 0 (never ends).
        {"!a = 1; !b = 4; $@vec iter i $i(a, b) { $+ i }", "$[1,2,3]"},
        {"!f = { $@vec iter i $i(_, _1, 2) { $+ i } }; f 1 6", "$[1,3,5]"},
        {"!b = 2.5; $@vec iter i $i(0, b) { $+ i }", "$[0,1]"},
        {"!n = 0; $@vec iter i $i(7, 9, 0) { .n = n + 1; ? n == 3 { break[] }; $+ i }", "$[7,7]"},
        {"!last = 9; iter i $i(0, 3) { .last = i }; last", "2"},
        {"!i = 7; iter i $i(0, 0) {}; i", "7"},
        // Nested in each other and in iterator loops, left by break and next.
        {"$@vec iter i $i(0, 3) { iter x $[:a, :b] { iter j $i(0, i) { $+ x => j } } }",
         "$[$p(:a,0),$p(:b,0),$p(:a,0),$p(:a,1),$p(:b,0),$p(:b,1)]"},
        {"$@vec iter x $[1, 2] { iter j $i(0, 2) { $+ x * 10 + j }; $+ x }", "$[10,11,1,20,21,2]"},
        {"$@vec iter i $i(0, 10) { ? i == 3 { break[] }; ? i == 1 { next[] }; $+ i }", "$[0,2]"},
        {"!r = 0; iter i $i(0, 10) { ? i == 4 { .r = i * 2; break[] } }; r", "8"},
        {"!f = { iter i $i(0, 10) { ? i == _ { return i } }; :none }; $[f 3, f 20]", "$[3,:none]"},
        {"!s = 0; iter i $i(9223372036854775806, 9223372036854775807) { .s = i }; s",
         "9223372036854775806"},
        // Bounds computed onto the stack, captured, passed as arguments; a negative step; a step
        // that wraps past the largest integer; bounds of other kinds.
        {"!n = 3; $@vec iter i (n - 1) => (n + 2) { $+ i }", "$[2,3,4]"},
        {"!n = 3; !f = { $@vec iter i 0 => n { $+ i } }; f[]", "$[0,1,2]"},
        {"!f = { $@vec iter i _ => _1 { $+ i } }; f 1 3", "$[1,2]"},
        {"!a = 2; !b = 9; !c = 3; $@vec iter i $i(a, b, c) { $+ i }", "$[2,5,8]"},
        {"!c = 2; $@vec iter i $i(6, 0, -c) { $+ i }", "$[]"},
        {"!n = 0; $@vec iter i $i(0, 5, -2) { .n = n + 1; ? n == 4 { break[] }; $+ i }",
         "$[0,-2,-4]"},
        {"!n = 0; $@vec iter i $i(9223372036854775804, 9223372036854775807, 2) { .n = n + 1; "
         "? n == 4 { break[] }; $+ i }",
         "$[9223372036854775804,9223372036854775806,-9223372036854775808]"},
        {"$@vec iter i 1.5 => 4 { $+ i }", "$[]"},
        {"$@vec iter i $i(\"1\", 3.5) { $+ i }", "$[1,2]"},
        // The body's locals are dropped each step and when the loop is left by break or return,
        // after an iterator loop's own values.
        {"!log = $[]; iter i 0 => 3 { !d = std:to_drop { std:push log i }; ? i == 1 { break[] } }; "
         "std:push log :end; log",
         "$[0,1,:end]"},
        {"!log = $[]; !f = { iter i 0 => 3 { !d = std:to_drop { std:push log i }; "
         "? i == 1 { return :r } }; 9 }; std:push log f[]; log",
         "$[0,1,:r]"},
        {"!log = $[]; iter x ($iter $[:a, :b]) { !d = std:to_drop { std:push log x } }; "
         "iter i 0 => 2 { !d = std:to_drop { std:push log i } }; log",
         "$[:a,:b,0,1]"},
        // Nested loops, next in an inner one, loops in a function called from a loop, closures
        // capturing the loop variable, the variable's name outside.
        {"!r = $[]; iter i 0 => 3 { iter j i => 3 { ? j == 2 { next[] }; r +> i * 10 + j } }; r",
         "$[0,1,11]"},
        {"!f = { !s = 0; iter i 0 => _ { .s = s + i }; s }; !t = 0; "
         "iter i 0 => 5 { .t = t + (f i) }; t",
         "10"},
        {"!fs = $[]; iter i 0 => 3 { std:push fs { i } }; $@vec iter f fs { $+ f[] }",
         "$[$n,$n,$n]"},
        {"!i = 7; iter i 0 => 3 {}; i", "7"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
    expect_panics({{"!e = $e 3; iter i $i(0, e) {}", "Error value in y nvector component: 3"},
                   {"!e = $e 3; iter i $i(0, 2, e) {}", "Error value in z nvector component: 3"},
                   {"!e = $e 3; iter i e => 5 {}", "Error value in first pair element: 3"},
                   {"!e = $e 3; iter i 1 => e {}", "Error value in second pair element: 3"}});
    // A panic in a loop's body carries the calls it came through, the loops left behind.
    const std::string bt = testing::run(
        "!f = { iter i 0 => 3 { ? i == _ { panic \"boom\" } } };\n"
        "!g = { iter j $i(0, _) { f j } }; g 7");
    EXPECT_NE(bt.find("Panic: \"boom\""), std::string::npos) << bt;
    EXPECT_NE(bt.find("Func[f] [0]"), std::string::npos) << bt;
    EXPECT_NE(bt.find("Func[g] [7]"), std::string::npos) << bt;
}

TEST(VmFastPath, RangesWrittenOutCountAsTheirValuesAndIteratorsDo) {
    // Each range written in the loop (whose entry takes its operands directly), held in a
    // variable (the general entry) and walked by its iterator value; each loop gives up after six
    // steps. a, b, c and the arguments are 1, 5, 2 and 2, 6, 1.
    const char* const ranges[] = {"0 => 4",
                                  "5 => 2",
                                  "2 => 2",
                                  "\"a\" => 3",
                                  "1.5 => 4",
                                  "2 => \"5\"",
                                  "2 => 4.7",
                                  "$n => 2",
                                  "$i(0, 4)",
                                  "$i(5, 2)",
                                  "$i(0, 10, 3)",
                                  "$i(5, 0, -2)",
                                  "$i(0, 5, -2)",
                                  "$i(7, 9, 0)",
                                  "$i(0, 3, $n)",
                                  "$i(1.9, 4)",
                                  "$i(\"1\", \"3\")",
                                  "$i(9223372036854775807 - 3, 9223372036854775807, 2)",
                                  "(9223372036854775807 - 1) => 9223372036854775807",
                                  "$i(-9223372036854775807 - 1, -9223372036854775807 + 1)",
                                  "$i(0, 4, 1, 1)",
                                  "(a + 1) => b",
                                  "$i(a, b, c)",
                                  "$i(b, a, -c)",
                                  "a => (b * c)",
                                  "_ => _1",
                                  "$i(_, _1, _2)"};
    const char* const bodies[] = {"$+ i", "? i == 3 { next[] }; $+ i",
                                  "? i == 2 { break[] }; $+ i"};
    auto script = [](const std::string& def, const std::string& iterable, const char* body) {
        return "!f = { !z = _2; !a = 1; !b = 5; !c = 2; " + def + " !n = 0; $@vec iter i " +
               iterable + " { .n = n + 1; ? n > 6 { break[] }; " + body + " } }; f 2 6 1";
    };
    for (const char* r : ranges) {
        for (const char* body : bodies) {
            const std::string def = std::string("!rr = ") + r + ";";
            const std::string written = testing::run(script("", r, body));
            EXPECT_EQ(written, testing::run(script(def, "rr", body))) << r << " / " << body;
            EXPECT_EQ(written, testing::run(script(def, "($iter rr)", body))) << r << " / " << body;
        }
    }
}

TEST(VmFastPath, ConstantIterablesWalkThemselvesBesideOtherProgramData) {
    // The loop reads its iterable from the program's data, which also holds the function called
    // in the body: each constant walked where it is written gives what it gives from a variable.
    const char* const iterables[] = {"\"ab\"",   "$b\"xy\"",     "$[1, \"a\", 2.5]", "${k = 1}",
                                     "$i(0, 3)", "$f(1.5, 2.5)", "0 => 3",           ":sym"};
    auto script = [](const std::string& def, const std::string& iterable) {
        return "!g = {|1| _ }; " + def + " $@vec iter x " + iterable + " { $+ (g x) }";
    };
    for (const char* it : iterables) {
        const std::string def = std::string("!v = ") + it + ";";
        EXPECT_EQ(testing::run(script("", it)), testing::run(script(def, "v"))) << it;
    }
    EXPECT_EQ(testing::run(script("", "\"ab\"")), "$['a','b']");
}

TEST(VmFastPath, VectorElementsReadAndWrittenInPlaceGiveWhatTheGeneralPathGives) {
    const Script s[] = {
        // By a constant index and by a computed one: within, beyond, negative, from a local, an
        // argument, a captured vector; a vector's own variable assigned its element.
        {"!v = $[1, 2.5, \"s\"]; $[v.0, v.1, v.2, v.3]", "$[1,2.5,\"s\",$n]"},
        {"!v = $[1, 2]; !i = 1; !j = 5; !k = -1; $[v.(i), v.(j), v.(k), v.(i - 1)]",
         "$[2,$n,$n,1]"},
        {"!v = $[4, 5]; !f = { v.1 + v.(_) }; f 0", "9"},
        {"{ _.1 + _.(_1) } $[1, 2] 0", "3"},
        {"!v = $[$[7]]; .v = v.0; .v = v.(0); v", "7"},
        {"!s = \"abc\"; !m = ${a=1}; !i = 1; !n = 1; $[s.(i), s.1, m.(i), n.(i)]",
         "$['b','b',$n,$n]"},
        // A byte string's bytes by a computed index: from a local, an argument, a captured
        // string and the data; beyond the end and negative give none.
        {"!b = $b\"xyz\"; !i = 2; !j = 3; !k = -1; $[b.(i), b.(j), b.(k), int b.(i - 2)]",
         "$[$b'z',$n,$n,120]"},
        {"!b = $b\"xy\"; !f = { b.(_) }; $[f 1, { _.(_1) } b 0, $b\"q\".(0 * 1)]",
         "$[$b'y',$b'x',$b'q']"},
        // Writes by a constant index: numbers over numbers in place, over and under a string,
        // the vector as the result, a captured vector, beyond the end.
        {"!v = $[1, 2]; v.0 = 2.5; v.1 = $t; v.0 = \"x\"; v.0 = 3; v", "$[3,$true]"},
        {"!v = $[1, 2]; !r = (v.1 = 5); $[r, v]", "$[$<1=>$[1,5],$<1>]"},
        {"!v = $[0]; !f = { v.0 = v.0 + _ }; f 2; f 3; v", "$[5]"},
        {"!v = $[0]; v.2 = 1; v", "$[0,$n,1]"},
        // Values with counts written by a constant index: the replaced one lives on where it
        // is held, a stored vector stays shared, a local's value is copied, the result is kept;
        // a map's entry likewise; a vector stored in itself; an argument's vector written.
        {"!v = $[$[1], 2]; !w = v.0; v.0 = $[3]; $[v, w]", "$[$[$[3],2],$[1]]"},
        {"!t = $[0, $n, $n]; !s = $[1, $n, $n]; t.1 = s; s.0 = 5; t", "$[0,$[5,$n,$n],$n]"},
        {"!v = $[1]; !s = \"x\"; v.0 = s; $[v, s]", "$[$[$<1=>\"x\"],$<1>]"},
        {"!v = $[1]; !r = (v.0 = \"a\"); $[r, v]", "$[$<1=>$[\"a\"],$<1>]"},
        {"!m = ${a=1}; m.a = $[1]; m.a = \"s\"; m", "${a=\"s\"}"},
        // The vector stored in itself is taken out again: the cycle would leak otherwise.
        {"!v = $[1, 2]; v.0 = v; !r = v.1; v.0 = $n; r", "2"},
        {"!v = $[\"a\"]; v.0 = v.0 \"b\"; v", "$[\"ab\"]"},
        {"{ _.1 = $[_1]; _ } $[0, 0] \"z\"", "$[0,$[\"z\"]]"},
        {"!v = $[1]; v.5 = \"far\"; v", "$[1,$n,$n,$n,$n,\"far\"]"},
        // The replaced value's drop function runs once the write is done: it writes the vector.
        {"!v = $[0, 0]; v.0 = std:to_drop { v.1 = 9 }; v.0 = \"s\"; v", "$[\"s\",9]"},
        // The chain of a search tree, built by writing each call's result into its node.
        {"!ins = $n; .ins = { !(t, k) = @; ? (is_none t) { $[k, $n] } { t.1 = ins t.1 k; t } }; "
         "!r = $n; iter k 0 => 3 { .r = ins r k }; r",
         "$[0,$[1,$[2,$n]]]"},
    };
    for (const Script& c : s) EXPECT_EQ(testing::run(c.code), c.result) << c.code;
    // A vector borrowed by a call walking it refuses the write; so do error values, pushed or
    // from a local.
    expect_panics({{"!v = $[1, 2]; v { _; v.0 = 5 }", "Can\\'t mutate borrowed value: $[1,2]"},
                   {"!v = $[1, 2]; v { _; v.0 = \"x\" }", "Can\\'t mutate borrowed value: $[1,2]"},
                   {"!v = $[0]; v.0 = $e 1", "Error value in map value: 1"},
                   {"!v = $[0]; !e = $e 2; v.0 = e", "Error value in map value: 2"}});
}
}  // namespace
}  // namespace qorla
