#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qorla/core/user_data.h"
#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

const ResPos kSelf = ResPos::value(ResValue::SelfObj);

VVal native(std::function<VResult(Env&, size_t)> f) {
    return VValFun::new_fun([f](Env& e, size_t n) { return f(e, n); }, {}, {}, false);
}

// A method that gives ($self, first argument).
VVal self_and_arg() {
    Asm a;
    a.op(Op::new_pair(A(0), kSelf, RET));
    return prog_fun(a.done());
}

VVal action_fn(std::function<StackAction()> make) {
    return native([make](Env&, size_t) -> VResult { return std::unexpected(make()); });
}

TEST(VmCall, ArgumentsAndThePanicsBacktraceFollowTheCall) {
    TestEnv t;
    const VVal fails = action_fn([] { return StackAction::panic_msg("no"); });
    Asm a;
    a.op(Op::mov(a.data(fails), S)).op(Op::mov(a.data(I(1)), S)).op(Op::mov(a.data(I(2)), S));
    a.at(4, 2).op(Op::call(2, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 0, {Str("outer")})),
              "Panic: \"no\"\n    t.qo:4:2 Call [1, 2]\n        [\"outer\"]\n");
}

TEST(VmCall, ABreakPassesRunsWithoutALoopUpToTheFirstLoopingCaller) {
    TestEnv t;
    Asm inner;
    inner.op(Op::ctrl_break(inner.data(I(1))));
    Asm mid;  // no loop of its own: calls inner, would then return "mid"
    mid.op(Op::mov(mid.data(prog_fun(inner.done())), S)).op(Op::call(0, NONE));
    mid.op(Op::mov(mid.data(Str("mid")), RET));
    Asm outer;  // loop { mid() ; "looped" } ; "after"
    outer.op(Op::push_loop_info(4));
    outer.op(Op::mov(outer.data(prog_fun(mid.done())), S)).op(Op::call(0, NONE));
    outer.op(Op::mov(outer.data(Str("looped")), RET)).op(Op::jmp(off(4, 1)));
    outer.op(Op::unwind()).op(Op::new_pair(RET, outer.data(Str("after")), RET));
    EXPECT_EQ(text(run_fn(t.env, outer.done())), "$p(\"after\",$n)");
}

TEST(VmCall, ApplySpreadsItsListAndNeverEndsALoop) {
    TestEnv t;
    const VVal argv = native([](Env& e, size_t) -> VResult { return e.argv(); });
    const std::pair<VVal, const char*> cases[] = {
        {VVal::vec3(I(1), I(2), I(3)), "$[1,2,3]"},
        {VVal::vec(), "$[]"},
        {I(5), "$[5]"},
        {VVal::map(), "$[${}]"},
    };
    for (const auto& [args, want] : cases) {
        Asm a;
        a.op(Op::mov(a.data(argv), S)).op(Op::mov(a.data(args), S)).op(Op::apply(S, S, RET));
        EXPECT_EQ(text(run_fn(t.env, a.done())), want);
    }
    const VVal breaks = action_fn([] { return StackAction::brk(I(1)); });
    Asm b;
    b.op(Op::push_loop_info(2)).op(Op::apply(b.data(VVal::vec()), b.data(breaks), RET));
    b.op(Op::jmp(off(2, 1))).op(Op::unwind());
    EXPECT_EQ(text(run_fn(t.env, b.done())), "Break: 1");
    const VVal panics = action_fn([] { return StackAction::panic_msg("p"); });
    Asm p;
    p.at(3).op(Op::apply(p.data(VVal::vec1(I(9))), p.data(panics), RET));
    EXPECT_EQ(text(run_fn(t.env, p.done(), 0, {I(4)})),
              "Panic: \"p\"\n    t.qo:3:1 Call [4]\n        [4]\n");
}

TEST(VmCall, MethodsAreFoundAlongThePrototypeChainWithTheObjectAsSelf) {
    TestEnv t;
    const VVal m = self_and_arg();
    const VVal base = VVal::map2("m", m, "other", I(0));
    const VVal mid = VVal::map2("_proto", base, "x", I(1));
    const VVal obj = VVal::map2("_proto", mid, "y", I(2));
    const VVal vec_obj = VVal::vec2(base, I(3));
    for (const VVal& o : {obj, vec_obj, VVal::new_ref(obj)}) {
        Asm a;
        a.op(Op::mov(a.data(Str("arg")), S));
        a.prog.op_call_method_sym(pos_at(1), a.data(o), "m", 1, RET);
        VResult r = run_fn(t.env, a.done());
        ASSERT_TRUE(r) << text(r);
        EXPECT_TRUE(r->at(0)->eqv(o)) << r->s();
        EXPECT_EQ(r->at(1)->s(), "\"arg\"");
    }
    for (const VVal& o : {VVal::vec(), VVal::map()}) {
        Asm a;
        a.prog.op_call_method_sym(pos_at(2), a.data(o), "m", 0, RET);
        EXPECT_EQ(text(run_fn(t.env, a.done())),
                  "Panic: \"Calling $none is invalid\"\n        []\n    t.qo:2:1 Call []\n"
                  "        []\n");
    }
}

// Wherever the object lies, the method's $self is the object and the call leaves no handle of
// it behind (an object on the stack or in a hidden reference is fetched rather than read in
// place).
TEST(VmCall, SelfHoldsOneCountOfTheObjectForTheCall) {
    TestEnv t;
    t.env.self_value = Str("caller");
    const VVal obj = VVal::map();
    EXPECT_TRUE(obj.set_key_str("m", native([&](Env& e, size_t) -> VResult {
                                    EXPECT_EQ(e.self_value.head(), obj.head());
                                    return I(1);
                                })));
    struct Case {
        const char* where;
        std::function<ResPos(Asm&)> place;  // puts the object where the call reads it
        std::initializer_list<VVal> args;
    };
    const Case cases[] = {
        {"data", [&](Asm& a) { return a.data(obj); }, {}},
        {"local",
         [&](Asm& a) {
             a.op(Op::mov(a.data(obj), L(0)));
             return L(0);
         },
         {}},
        {"argument", [](Asm&) { return A(0); }, {obj}},
        {"stack",
         [&](Asm& a) {
             a.op(Op::mov(a.data(obj), S));
             return S;
         },
         {}},
        {"hidden reference",
         [&](Asm& a) {
             a.op(Op::mov(a.data(obj), L(0))).op(Op::to_ref(L(0), L(0), ToRefKind::Hidden));
             return L(0);
         },
         {}},
    };
    for (const Case& c : cases) {
        const uint32_t before = obj.head()->strong;
        {
            Asm a;
            const ResPos at = c.place(a);
            a.op(Op::call_method_sym(at, "m", 0, NONE)).op(Op::mov(kSelf, RET));
            EXPECT_EQ(text(run_fn(t.env, a.done(), 1, c.args)), "\"caller\"") << c.where;
        }
        EXPECT_EQ(obj.head()->strong, before) << c.where;
    }
    // A captured object: a plain upvalue and a hidden reference's content are read in place, a
    // weak reference is fetched.
    const VVal strong_ref = VVal::new_ref(obj);
    const std::pair<const char*, VVal> captured[] = {
        {"upvalue", obj},
        {"hidden reference upvalue", VVal::new_href(obj)},
        {"weak reference upvalue", VVal(strong_ref).downgrade()},
    };
    for (const auto& [where, up] : captured) {
        const uint32_t before = obj.head()->strong;
        {
            Asm a;
            a.op(Op::call_method_sym(ResPos::up(0), "m", 0, NONE)).op(Op::mov(kSelf, RET));
            const VVal f = VValFun::new_prog(a.done(), {up}, 0, {}, {}, false, {},
                                             Rc<UpvalueList>::make(), VVal());
            EXPECT_EQ(text(call_checked(t.env, f, {})), "\"caller\"") << where;
        }
        EXPECT_EQ(obj.head()->strong, before) << where;
    }
}

// A method's value goes once, wherever the call puts it: dropped for a statement, stored in the
// result register or pushed; its count is back once the run's result is gone.
TEST(VmCall, AMethodsValueIsDroppedOrStoredOnce) {
    TestEnv t;
    const VVal given = Str("given");
    Asm body;
    body.op(Op::mov(body.data(given), RET));
    const VVal obj = VVal::map();
    ASSERT_TRUE(obj.set_key_str("m", prog_fun(body.done())));
    struct Case {
        ResPos dst;
        const char* result;
    };
    const Case cases[] = {{NONE, "$n"}, {RET, "\"given\""}, {S, "\"given\""}};
    for (const Case& c : cases) {
        const uint32_t before = given.head()->strong;
        {
            Asm a;
            a.op(Op::call_method_sym(a.data(obj), "m", 0, c.dst));
            if (c.dst.is_stack()) a.op(Op::mov(S, RET));
            EXPECT_EQ(text(run_fn(t.env, a.done())), c.result) << c.dst.to_string();
        }
        EXPECT_EQ(given.head()->strong, before) << c.dst.to_string();
    }
}

TEST(VmCall, AMethodThatReplacesItselfRunsToItsEnd) {
    TestEnv t;
    const VVal cls = VVal::map();
    const VVal obj = VVal::map2("_proto", cls, "x", I(1));
    {
        // The class holds the only handle of the method, which drops it from the class, grows
        // the class (its entries move) and then goes on with its own program.
        Asm body;
        body.op(
            Op::map_set_key(body.data(I(0)), body.data(VVal::new_sym("m")), body.data(cls), NONE));
        for (int k = 0; k < 20; ++k) {
            const VVal key = VVal::new_sym("k" + std::to_string(k));
            body.op(Op::map_set_key(body.data(I(k)), body.data(key), body.data(cls), NONE));
        }
        body.op(Op::new_pair(body.data(Str("after")), kSelf, RET));
        EXPECT_TRUE(cls.set_key_str("m", prog_fun(body.done())));
    }
    Asm a;
    a.op(Op::call_method_sym(a.data(obj), "m", 0, RET));
    VResult r = run_fn(t.env, a.done());
    ASSERT_TRUE(r) << text(r);
    EXPECT_TRUE(r->at(0)->eqv(obj));
    EXPECT_EQ(r->at(1)->s(), "\"after\"");
    EXPECT_EQ(cls.get_key("m")->s(), "0");
}

TEST(VmCall, AMethodThatIsNoFunctionIsCalledAsItsValue) {
    TestEnv t;
    // Data values called as methods: a string with an argument concatenates, a symbol reads
    // its key from the argument; a method of none is a panic (above).
    const VVal cls = VVal::map2("s", Str("pre"), "k", VVal::new_sym("v"));
    const VVal obj = VVal::map2("_proto", cls, "x", I(1));
    const std::pair<const char*, const char*> cases[] = {{"s", "\"prearg\""}, {"k", "7"}};
    for (const auto& [name, want] : cases) {
        Asm a;
        const VVal arg = std::string(name) == "s" ? Str("arg") : VVal::map2("v", I(7), "w", I(8));
        a.op(Op::mov(a.data(arg), S));
        a.prog.op_call_method_sym(pos_at(1), a.data(obj), name, 1, RET);
        EXPECT_EQ(text(run_fn(t.env, a.done())), want) << name;
        EXPECT_EQ(t.env.self_value.tag(), VTag::None);
    }
}

TEST(VmCall, CallMethodKeyFindsTheMethodByTheKeysKind) {
    TestEnv t;
    const VVal m0 = native([](Env& e, size_t) -> VResult { return Str("m0"); });
    const VVal m1 = self_and_arg();
    const VVal vec = VVal::vec2(m0, m1);
    // A key function picks the method from the object; only the method sees $self.
    const VVal picks = native([&](Env& e, size_t) -> VResult {
        EXPECT_TRUE(e.self_value.tag() == VTag::None);
        return e.arg(0).at(1).value_or(VVal());
    });
    const VVal cls = VVal::map2("name", m1, "k", I(0));
    const VVal obj = VVal::map2("_proto", cls, "k", I(1));
    struct Case {
        VVal obj, key;
        const char* want;
    };
    const Case cases[] = {
        {vec, I(1), "second"},
        {vec, VVal::new_bol(true), "second"},
        {vec, VVal::new_bol(false), "\"m0\""},
        {vec, picks, "second"},
        {obj, Str("name"), "second"},
        {obj, VVal::new_sym("name"), "second"},
    };
    for (const Case& c : cases) {
        Asm a;
        a.op(Op::mov(a.data(Str("arg")), S));
        a.op(Op::call_method_key(a.data(c.obj), a.data(c.key), 1, RET));
        VResult r = run_fn(t.env, a.done());
        if (std::string(c.want) == "second") {
            ASSERT_TRUE(r && r->is_pair()) << text(r);
            EXPECT_TRUE(r->at(0)->eqv(c.obj));
            EXPECT_EQ(r->at(1)->s(), "\"arg\"");
        } else {
            EXPECT_EQ(text(r), c.want);
        }
    }
}

TEST(VmCall, SelfIsTheCallersAgainAfterEveryOutcome) {
    TestEnv t;
    t.env.self_value = Str("caller");
    const VVal obj = VVal::map();
    struct Case {
        StackAction (*make)();
        const char* want;
    };
    const Case cases[] = {
        {[] { return StackAction::panic_msg("p"); }, "Panic: \"p\""},
        {[] { return StackAction::brk(I(1)); }, "Break: 1"},
        {[] { return StackAction::next(); }, "Next"},
        {[] { return StackAction::ret(VVal(), I(2)); }, "2"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(obj.set_key_str("m", action_fn(c.make)));
        Asm a;
        a.op(Op::call_method_sym(a.data(obj), "m", 0, RET));
        VResult r = run_fn(t.env, a.done());
        EXPECT_TRUE(text(r).starts_with(c.want)) << text(r);
        EXPECT_EQ(t.env.self_value.s(), "\"caller\"");
    }
    // In a loop: the break ends it and $self comes back before the loop's closing Unwind.
    EXPECT_TRUE(obj.set_key_str("m", action_fn([] { return StackAction::brk(I(1)); })));
    Asm b;
    b.op(Op::push_loop_info(2)).op(Op::call_method_sym(b.data(obj), "m", 0, RET));
    b.op(Op::jmp(off(2, 1))).op(Op::unwind()).op(Op::mov(kSelf, RET));
    EXPECT_EQ(text(run_fn(t.env, b.done())), "\"caller\"");
}

struct Host : UserDataOf<Host> {
    VResult call_method(std::string_view name, Env& env) override {
        return VVal::vec3(VVal::new_str(name), env.argv(), VVal::new_str(env.self_value.s_raw()));
    }
};

TEST(VmCall, HostObjectsGetTheKeysRawTextAsMethodName) {
    TestEnv t;
    t.env.self_value = Str("caller");
    const VVal host = VVal::new_usr(Host{});
    Asm a;
    a.op(Op::mov(a.data(I(1)), S)).op(Op::mov(a.data(I(2)), S));
    a.op(Op::call_method_key(a.data(host), a.data(I(3)), 2, L(0)));
    a.op(Op::mov(a.data(I(4)), S)).op(Op::call_method_sym(a.data(host), "name", 1, S));
    a.op(Op::new_pair(S, L(0), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 1)),
              "$p($[\"3\",$[1,2],\"caller\"],$[\"name\",$[4],\"caller\"])");
}

TEST(VmCall, ErrorObjectsAndKeysAreRefusedBeforeAnyLookup) {
    TestEnv t;
    const VVal err_obj = VVal::new_err(Str("obj"), pos_at(5, 1, Syntax::Err));
    const VVal err_key = VVal::new_err(Str("key"), pos_at(6, 1, Syntax::Err));
    struct Case {
        std::function<Op(Asm&)> op;
        const char* want;
    };
    const Case cases[] = {
        {[&](Asm& a) { return Op::call_method_sym(a.data(err_obj), "m", 0, RET); },
         "Panic: \"Error value in field idx/key: \\\"obj\\\"\"\n    t.qo:5:1 Err \"obj\"\n"},
        {[&](Asm& a) { return Op::call_method_key(a.data(err_obj), a.data(err_key), 0, RET); },
         "Panic: \"Error value in field idx/key: \\\"obj\\\"\"\n    t.qo:5:1 Err \"obj\"\n"},
        {[&](Asm& a) { return Op::call_method_key(a.data(VVal::map()), a.data(err_key), 0, RET); },
         "Panic: \"Error value in map/list: \\\"key\\\"\"\n    t.qo:6:1 Err \"key\"\n"},
    };
    for (const Case& c : cases) {
        Asm a;
        a.op(c.op(a));
        EXPECT_EQ(text(run_fn(t.env, a.done())), std::string(c.want) + "        []\n");
    }
}

TEST(VmCall, CallDirectHandsItsArgumentOverAndStoresTheResult) {
    TestEnv t;
    auto d = Rc<DirectFun>::make([](VVal v, Env&) { return VVal::vec2(v, I(1)); });
    Asm a;
    a.op(Op::mov(a.data(Str("x")), S));
    a.prog.op_call_direct(pos_at(1), S, std::move(*d), L(0));
    a.op(Op::mov(L(0), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 1)), "$[\"x\",1]");
}

// A call whose result is pushed drops the callee, then its arguments, and the result takes the
// callee's slot; a result that is one of the arguments outlives it.
TEST(VmCall, APushedResultIsStoredAfterTheCalleeAndItsArgumentsAreDropped) {
    TestEnv t;
    std::vector<std::string> log;
    auto dropped_as = [&log](const char* what) {
        return VVal::new_drop_fun(native([&log, what](Env&, size_t) -> VResult {
            log.emplace_back(what);
            return VVal();
        }));
    };
    struct Case {
        bool gives_argument;
        const char* result;
        std::vector<std::string> dropped_in_the_run;
    };
    const Case cases[] = {
        {false, "\"res\"", {"callee", "arg"}},
        {true, "std:to_drop[&F{@[0,0:?()],amin=any,amax=any,locals=0,upvalues=$[]}]", {"callee"}},
    };
    for (const Case& c : cases) {
        log.clear();
        // Makers give fresh values, so the stack holds the only handles to callee and argument.
        const VVal make_callee = native([&, c](Env&, size_t) -> VResult {
            VVal guard = dropped_as("callee");
            return native([guard, c, &log](Env& e, size_t) -> VResult {
                EXPECT_TRUE(log.empty());
                return c.gives_argument ? e.arg(0) : Str("res");
            });
        });
        const VVal make_arg = native([&](Env&, size_t) -> VResult { return dropped_as("arg"); });
        Asm a;
        a.op(Op::mov(a.data(make_callee), S)).op(Op::call(0, S));
        a.op(Op::mov(a.data(make_arg), S)).op(Op::call(0, S));
        a.op(Op::call(1, S)).op(Op::mov(S, RET));
        VResult r = run_fn(t.env, a.done());
        EXPECT_EQ(text(r), c.result);
        EXPECT_EQ(log, c.dropped_in_the_run);
        r = VVal();
        EXPECT_EQ(log, (std::vector<std::string>{"callee", "arg"}));
    }
}

// After a call that gave a value, the count its frame held of the function and the count in
// the callee's slot go: together when the slot still holds the function, apart when the body
// replaced it (with another function, with anything else) or when the value is a return the
// function caught (its frame was left as for any failed body). Either way every count is back
// to what it was, the replacement is dropped, and the result is stored, pushed or dropped.
TEST(VmCall, TheFramesCountAndTheCalleesGoWhetherOrNotTheSlotStillHoldsTheFunction) {
    TestEnv t;
    const VVal other = native([](Env&, size_t) -> VResult { return VVal(); });
    const VVal returns = native([](Env& e, size_t) -> VResult {
        return std::unexpected(StackAction::ret(VVal(), e.arg(0)));
    });
    // The callee's slot, below its arguments.
    auto callee_slot = [](Env& e) -> VVal& { return e.stack[e.bp - e.arg_count - 1]; };
    enum class Body { Compiled, CompiledReturning, Native };
    enum class Slot { Kept, OtherFunction, Number };
    struct Case {
        const char* name;
        Body body;
        Slot slot;
        ResPos dst;
        const char* result;
    };
    const Case cases[] = {
        {"compiled, pushed", Body::Compiled, Slot::Kept, S, "$p(1,2)"},
        {"compiled, dropped", Body::Compiled, Slot::Kept, NONE, "2"},
        {"caught return, pushed", Body::CompiledReturning, Slot::Kept, S, "$p(1,2)"},
        {"caught return, dropped", Body::CompiledReturning, Slot::Kept, NONE, "2"},
        {"native, pushed", Body::Native, Slot::Kept, S, "$p(1,2)"},
        {"slot replaced by a function, pushed", Body::Native, Slot::OtherFunction, S, "$p(1,2)"},
        {"slot replaced by a function, dropped", Body::Native, Slot::OtherFunction, NONE, "2"},
        {"slot replaced by a number, pushed", Body::Native, Slot::Number, S, "$p(1,2)"},
        {"slot replaced by a number, stored", Body::Native, Slot::Number, RET, "1"},
    };
    for (const Case& c : cases) {
        VVal f;
        Asm body;
        switch (c.body) {
            case Body::Compiled:
                body.op(Op::mov(A(0), RET));
                f = prog_fun(body.done());
                break;
            case Body::CompiledReturning:
                // Its first argument is given by an unlabelled return, which it catches.
                body.op(Op::mov(body.data(returns), S)).op(Op::mov(A(0), S));
                body.op(Op::call(1, RET)).op(Op::mov(body.data(I(7)), RET));
                f = prog_fun(body.done());
                break;
            case Body::Native:
                f = native([&callee_slot, &other, c](Env& e, size_t) -> VResult {
                    if (c.slot == Slot::OtherFunction) callee_slot(e) = other;
                    if (c.slot == Slot::Number) callee_slot(e) = I(9);
                    return e.arg(0);
                });
                break;
        }
        Asm a;
        a.op(Op::mov(a.data(f), S)).op(Op::mov(a.data(I(1)), S)).op(Op::call(1, c.dst));
        if (c.dst.is_stack()) {
            a.op(Op::mov(a.data(I(2)), S)).op(Op::new_pair(S, S, RET));
        } else if (!c.dst.is_value(ResValue::Ret)) {
            a.op(Op::mov(a.data(I(2)), RET));
        }
        Rc<Prog> p = a.done();
        const uint32_t f_count = f.head()->strong;
        const uint32_t other_count = other.head()->strong;
        EXPECT_EQ(text(run_fn(t.env, p)), c.result) << c.name;
        EXPECT_EQ(f.head()->strong, f_count) << c.name;
        EXPECT_EQ(other.head()->strong, other_count) << c.name;
    }
}

// The arguments of a call whose result is pushed are all dropped, deepest first, whatever
// their kinds, and leave their slots none (run_fn checks the slots above sp).
TEST(VmCall, APushedResultDropsEveryArgumentDeepestFirst) {
    TestEnv t;
    std::vector<std::string> log;
    auto maker = [&log](const char* what) {
        return native([&log, what](Env&, size_t) -> VResult {
            return VVal::new_drop_fun(native([&log, what](Env&, size_t) -> VResult {
                log.emplace_back(what);
                return VVal();
            }));
        });
    };
    const VVal callee = native([&log](Env& e, size_t n) -> VResult {
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(e.arg(0).s(), "1");
        EXPECT_EQ(e.arg(2).s(), "\"s\"");
        return Str("res");
    });
    Asm a;
    a.op(Op::mov(a.data(callee), S)).op(Op::mov(a.data(I(1)), S));
    a.op(Op::mov(a.data(maker("a")), S)).op(Op::call(0, S));
    a.op(Op::mov(a.data(Str("s")), S));
    a.op(Op::mov(a.data(maker("b")), S)).op(Op::call(0, S));
    a.op(Op::call(4, S)).op(Op::mov(S, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done())), "\"res\"");
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

// Installed entry points decide which machine runs a compiled body, each time they are set: an
// installed machine, and the built-in one again once hooks without a machine are installed.
size_t g_hooked_runs = 0;
VResult counting_vm(const Prog& prog, Env& env) {
    ++g_hooked_runs;
    return vm(prog, env);
}

TEST(VmCall, CompiledBodiesRunInTheInstalledMachineElseTheBuiltInOne) {
    TestEnv t;
    Asm a;
    a.op(Op::mov(a.data(I(7)), RET));
    const VVal f = prog_fun(a.done());
    struct Case {
        VResult (*machine)(const Prog&, Env&);
        size_t hooked_runs;
    };
    const Case cases[] = {{&counting_vm, 1}, {nullptr, 0}, {&counting_vm, 1}};
    for (const Case& c : cases) {
        LangHooks h = lang_hooks();
        h.vm = c.machine;
        set_lang_hooks(h);
        g_hooked_runs = 0;
        VResult r = f.call(t.env, {});
        EXPECT_EQ(text(r), "7");
        EXPECT_EQ(g_hooked_runs, c.hooked_runs);
    }
    install_test_hooks();
}

// A run builds its outcome where the caller keeps it, its value being the result register: vm
// and vm_into give the same outcome, drop a value the register held when the run leaves with an
// action, and leave the Env as they found it. The same for a body called by a Call op, which the
// built-in machine runs in place and an installed one through its own outcome.
TEST(VmCall, ARunBuiltInPlaceGivesWhatVmGives) {
    TestEnv t;
    const VVal held = Str("held");
    const VVal callee_held = Str("callee");
    auto callee = [&](bool panics) {
        Asm a;
        a.op(Op::mov(a.data(callee_held), RET));
        if (panics) a.at(7, 2).op(Op::new_err(a.data(I(6)), NONE));
        return prog_fun(a.done());
    };
    struct Case {
        const char* name;
        std::function<void(Asm&)> build;
        const char* result;
    };
    const Case cases[] = {
        {"value", [&](Asm& a) { a.op(Op::mov(a.data(held), RET)); }, "\"held\""},
        {"value, then a panic",
         [&](Asm& a) {
             a.op(Op::mov(a.data(held), RET)).at(3, 5).op(Op::new_err(a.data(I(5)), NONE));
         },
         "Panic: \"Dropped error value: 5\"\n    t.qo:3:5 Call 5\n"},
        {"value, then a break",
         [&](Asm& a) { a.op(Op::mov(a.data(held), RET)).op(Op::ctrl_break(a.data(I(4)))); },
         "Break: 4"},
        {"a called body's value",
         [&](Asm& a) {
             a.op(Op::mov(a.data(held), RET)).op(Op::mov(a.data(callee(false)), S));
             a.op(Op::call(0, RET));
         },
         "\"callee\""},
        {"a called body's value, then a panic",
         [&](Asm& a) {
             a.op(Op::mov(a.data(callee(false)), S)).op(Op::call(0, RET));
             a.at(3, 5).op(Op::new_err(a.data(I(5)), NONE));
         },
         "Panic: \"Dropped error value: 5\"\n    t.qo:3:5 Call 5\n"},
        {"a called body's panic",
         [&](Asm& a) {
             a.op(Op::mov(a.data(held), RET)).op(Op::mov(a.data(callee(true)), S));
             a.at(2, 1).op(Op::call(0, RET));
         },
         "Panic: \"Dropped error value: 6\"\n    t.qo:7:2 Call 6\n        []\n    t.qo:2:1 Call "
         "[]\n"},
    };
    for (const bool installed : {true, false}) {
        LangHooks h = lang_hooks();
        if (!installed) h.vm = nullptr;
        set_lang_hooks(h);
        for (const Case& c : cases) {
            Asm a;
            c.build(a);
            Rc<Prog> p = a.done();
            const uint32_t held_count = held.head()->strong;
            const uint32_t callee_count = callee_held.head()->strong;
            RunSnapshot before(t.env);
            {
                const VResult by_vm = vm(*p, t.env);
                VResult in_place(std::in_place);
                const bool value = vm_into(in_place, *p, t.env);
                EXPECT_EQ(text(by_vm), c.result) << c.name;
                EXPECT_EQ(text(in_place), text(by_vm)) << c.name;
                EXPECT_EQ(value, in_place.has_value()) << c.name;
                EXPECT_TRUE(before.unchanged_in(t.env)) << c.name;
            }
            EXPECT_EQ(held.head()->strong, held_count)
                << c.name << (installed ? ", installed" : "");
            EXPECT_EQ(callee_held.head()->strong, callee_count) << c.name;
        }
    }
    install_test_hooks();
}

// A call needs its callee below its arguments: with exactly argc values on the stack the
// program is malformed; one more value is the callee.
TEST(VmCallDeathTest, ACallNeedsItsCalleeBelowTheArguments) {
    TestEnv t;
    const VVal id = native([](Env& e, size_t) -> VResult { return e.arg(0); });
    Asm bare;
    bare.op(Op::mov(bare.data(I(1)), S)).op(Op::call(1, S)).op(Op::mov(S, RET));
    Rc<Prog> no_callee = bare.done();
    EXPECT_DEATH(vm(*no_callee, t.env), "Malformed program: Call without its callee on the stack");
    Asm full;
    full.op(Op::mov(full.data(id), S)).op(Op::mov(full.data(I(1)), S));
    full.op(Op::call(1, S)).op(Op::mov(S, RET));
    Rc<Prog> with_callee = full.done();
    ASSERT_EQ(t.env.sp, 0u);
    EXPECT_EQ(text(vm(*with_callee, t.env)), "1");
}

}  // namespace
}  // namespace qorla
