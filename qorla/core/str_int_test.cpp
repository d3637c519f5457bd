#include "qorla/core/str_int.h"

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "qorla/core/vval.h"

namespace qorla {
namespace {

TEST(Symbols, InterningTheSameTextWhileHeldGivesTheSameSymbol) {
    Symbol a = s2sym("interned-twice");
    Symbol b = new_sym_mv(std::string("interned-twice"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.addr(), b.addr());
    EXPECT_EQ(a.deref(), "interned-twice");
}

TEST(Symbols, ATextInternedAgainAfterItsSymbolDiedGetsANewIdentity) {
    const void* first;
    {
        Symbol a = s2sym("short-lived");
        first = a.addr();
    }
    Symbol b = s2sym("short-lived");
    EXPECT_NE(b.addr(), first);
}

// A lookup by text finds only live symbols and makes none: a map read with an absent key
// leaves the table as it was.
TEST(Symbols, FindingByTextGivesOnlyLiveSymbolsAndMakesNone) {
    std::thread([] {
        Symbol held = s2sym("held");
        EXPECT_EQ(find_sym("held"), held.box());
        {
            Symbol gone = s2sym("gone");
        }
        EXPECT_EQ(find_sym("gone"), nullptr);
        const size_t made = string_interner_created_since_sweep();
        const size_t size = string_interner_size();
        VVal m = VVal::map();
        ASSERT_TRUE(m.set_key_str("held", VVal::new_int(1)));
        EXPECT_EQ(m.get_key("never-made"), std::nullopt);
        EXPECT_EQ(m.get_key("gone"), std::nullopt);
        EXPECT_EQ(m.get_key("held")->int_val(), 1);
        EXPECT_EQ(find_sym("never-made"), nullptr);
        EXPECT_EQ(string_interner_created_since_sweep(), made);
        EXPECT_EQ(string_interner_size(), size);
    }).join();
}

// Sweeps skip their walk while nothing is dead, so the count of dead entries must follow every
// death, every reuse of a dead entry and every sweep.
TEST(Symbols, SweepsFindEveryDeathAroundReusedAndSweptEntries) {
    std::thread([] {
        string_interner_collect();
        EXPECT_EQ(string_interner_collect(), 0u);
        {
            Symbol a = s2sym("reused");
        }
        Symbol again = s2sym("reused");  // takes over the dead entry
        EXPECT_EQ(string_interner_collect(), 0u);
        {
            Symbol b = s2sym("dies-1"), c = s2sym("dies-2");
        }
        EXPECT_EQ(string_interner_collect(), 2u);
        {
            Symbol d = s2sym("dies-3");
        }
        {
            VVal m = VVal::map();
            ASSERT_TRUE(m.set_key_str("dies-4", VVal::new_int(1)));
        }
        {
            VVal sym = VVal::new_sym("dies-5");
        }
        EXPECT_EQ(string_interner_collect(), 3u);
        EXPECT_EQ(find_sym("reused"), again.box());
    }).join();
}

TEST(Symbols, PinnedSymbolsKeepOneIdentityForTheThread) {
    const void* x = s2sym("x").addr();
    const void* proto = s2sym("_proto").addr();
    for (int i = 0; i < 300; ++i) s2sym("filler" + std::to_string(i));
    string_interner_collect();
    EXPECT_EQ(s2sym("x").addr(), x);
    EXPECT_EQ(s2sym("_proto").addr(), proto);
    EXPECT_EQ(pinned_sym(PinnedSym::Proto).addr(), proto);
}

TEST(Symbols, CollectRemovesDeadEntriesOnceAndResetsTheCounter) {
    string_interner_collect();
    {
        Symbol a = s2sym("dead-1"), b = s2sym("dead-2"), c = s2sym("dead-3");
    }
    EXPECT_EQ(string_interner_collect(), 3u);
    EXPECT_EQ(string_interner_collect(), 0u);
    EXPECT_EQ(string_interner_created_since_sweep(), 0u);
}

TEST(Symbols, LiveSymbolsAreFoundAgainAcrossGrowthAndSweepsOfDeadNeighbours) {
    std::thread([] {
        std::vector<Symbol> keep;
        std::vector<const void*> addr;
        for (int i = 0; i < 5000; ++i) {
            Symbol s = s2sym("k" + std::to_string(i));
            if (i % 3 != 0) {
                addr.push_back(s.addr());
                keep.push_back(std::move(s));
            }
        }
        string_interner_collect();
        EXPECT_EQ(string_interner_size(), keep.size() + 13);
        size_t n = 0;
        for (int i = 0; i < 5000; ++i) {
            if (i % 3 == 0) continue;
            EXPECT_EQ(new_sym_mv("k" + std::to_string(i)).addr(), addr[n]) << i;
            ++n;
        }
        EXPECT_EQ(s2sym("k3").deref(), "k3");
    }).join();
}

TEST(Symbols, ATableOfManyLiveSymbolsWaitsForAsManyNewOnesBeforeTheNextSweep) {
    std::thread([] {
        std::vector<Symbol> keep;
        for (int i = 0; i < 20000; ++i) keep.push_back(s2sym("live" + std::to_string(i)));
        string_interner_collect();
        const size_t kept = string_interner_size();
        ASSERT_GE(kept, 20000u);
        for (size_t i = 0; i < kept; ++i) keep.push_back(s2sym("more" + std::to_string(i)));
        EXPECT_EQ(string_interner_created_since_sweep(), kept);
        keep.push_back(s2sym("one-more"));
        EXPECT_EQ(string_interner_created_since_sweep(), 0u);
        for (const Symbol& s : keep) EXPECT_FALSE(s.deref().empty());
    }).join();
}

TEST(Symbols, AFreshThreadSweepsAtThe88thNewSymbol) {
    std::thread([] {
        std::vector<Symbol> keep;
        EXPECT_EQ(string_interner_created_since_sweep(), 13u);  // the pinned symbols
        // Dead entries make a sweep visible: the table shrinks when it runs.
        {
            Symbol dead = s2sym("dead");
        }
        for (int i = 0; i < 86; ++i) keep.push_back(s2sym("s" + std::to_string(i)));
        EXPECT_EQ(string_interner_created_since_sweep(), 100u);
        const size_t before = string_interner_size();
        keep.push_back(s2sym("the-88th"));
        EXPECT_EQ(string_interner_created_since_sweep(), 0u);
        EXPECT_EQ(string_interner_size(), before);  // one added, the dead one removed
    }).join();
}

TEST(Symbols, TheSameTextOnTwoThreadsGivesTwoSymbols) {
    Symbol here = s2sym("shared-text");
    const void* there = nullptr;
    std::thread([&] { there = s2sym("shared-text").addr(); }).join();
    EXPECT_NE(here.addr(), there);
}

TEST(Symbols, HashIsFnv1aOverTheAddressBytes) {
    Symbol s = s2sym("hashed");
    uint64_t a = reinterpret_cast<uintptr_t>(s.addr()), h = 0xcbf29ce484222325u;
    for (int i = 0; i < 8; ++i) h = (h ^ ((a >> (8 * i)) & 0xFF)) * 0x100000001b3u;
    EXPECT_EQ(s.hash(), h);
    EXPECT_EQ(s.debug(), "Symbol(" + std::to_string(a) + ":hashed)");
}

// Holds values in a thread-local made before the thread's intern table, so it is destroyed
// after the table at thread exit.
struct LateHolder {
    VVal v;
    std::string seen;
    std::string* out = nullptr;
    ~LateHolder() {
        v = VVal();  // drops its symbol after the table went
        Symbol late = s2sym("asked-at-exit");
        if (out) *out = late.deref() + "/" + seen;
    }
};

TEST(Symbols, SymbolsDroppedAndMadeDuringThreadExitStayValid) {
    std::string result;
    std::thread([&] {
        thread_local LateHolder holder;
        holder.out = &result;
        holder.v = VVal::new_sym("held-to-the-end");
        holder.seen = holder.v.sym_text();
    }).join();
    EXPECT_EQ(result, "asked-at-exit/held-to-the-end");
}

// An object's two keys are found only by the thread whose table made them: a thread without a
// table yet, or one whose table is gone, finds neither (and the lookups make no table).
struct ObjectKeysSeen {
    bool data = false;
    bool method = false;
};
ObjectKeysSeen object_keys_seen(const VVal& obj, const Symbol& method) {
    return {!obj.proto_data().is_none(), obj.proto_lookup(method).has_value()};
}

// Made before the thread's table, so it reads its object at thread exit after the table went.
struct LateObjectReader {
    VVal obj;
    std::optional<Symbol> method;
    ObjectKeysSeen* out = nullptr;
    ~LateObjectReader() {
        if (out) *out = object_keys_seen(obj, *method);
    }
};

TEST(Symbols, ObjectKeysAreFoundOnlyWhileTheirThreadsTableLives) {
    const Symbol method = s2sym("go");
    const VVal cls = VVal::map2("go", VVal::new_int(1), "other", VVal::new_int(2));
    const VVal obj = VVal::map2("_proto", cls, "_data", VVal::new_int(3));
    const ObjectKeysSeen here = object_keys_seen(obj, method);
    EXPECT_TRUE(here.data);
    EXPECT_TRUE(here.method);

    ObjectKeysSeen fresh{true, true};
    std::thread([&] { fresh = object_keys_seen(obj, method); }).join();
    EXPECT_FALSE(fresh.data);
    EXPECT_FALSE(fresh.method);

    ObjectKeysSeen at_exit{true, true};
    ObjectKeysSeen before_exit;
    std::thread([&] {
        thread_local LateObjectReader reader;
        reader.method = s2sym("go");
        reader.obj = VVal::map2("_proto", VVal::map2("go", VVal::new_int(1), "x", VVal()), "_data",
                                VVal::new_int(3));
        before_exit = object_keys_seen(reader.obj, *reader.method);
        reader.out = &at_exit;
    }).join();
    EXPECT_TRUE(before_exit.data);
    EXPECT_TRUE(before_exit.method);
    EXPECT_FALSE(at_exit.data);
    EXPECT_FALSE(at_exit.method);
}

}  // namespace
}  // namespace qorla
