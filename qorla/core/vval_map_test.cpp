#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/splitmix64.h"
#include "qorla/core/value_limit.h"
#include "qorla/core/vval.h"

namespace qorla {
namespace {

// The table against an ordered reference model under a long random mix of inserts, overwrites
// and removals: removals shift entries back along their probe runs, which is where an open
// addressing table loses or duplicates entries when it is wrong.
TEST(VValMap, RandomOperationsAgreeWithAReferenceMap) {
    std::vector<Symbol> keys;
    for (int i = 0; i < 300; ++i) keys.push_back(s2sym("key" + std::to_string(i)));
    VValMap m;
    std::map<std::string, int64_t> model;
    zv::SplitMix64 rng(7);
    for (int step = 0; step < 40000; ++step) {
        const uint64_t r = rng.next_u64();
        const Symbol& k = keys[(r >> 8) % keys.size()];
        const std::string text(k.view());
        switch (r % 4) {
            case 0:
            case 1: {
                const auto v = static_cast<int64_t>(step);
                m.insert_or_assign(k, VVal::new_int(v));
                model[text] = v;
                break;
            }
            case 2: {
                EXPECT_EQ(m.erase(k), model.erase(text)) << text;
                break;
            }
            default: {
                const VVal* got = m.get(k);
                auto want = model.find(text);
                ASSERT_EQ(got != nullptr, want != model.end()) << text << " at step " << step;
                if (got) {
                    EXPECT_EQ(got->int_val(), want->second);
                }
            }
        }
        ASSERT_EQ(m.size(), model.size());
        if (step % 997 == 0) {
            // A walk visits every entry exactly once.
            std::map<std::string, int64_t> seen;
            for (const auto& [key, v] : m) {
                EXPECT_TRUE(seen.emplace(std::string(key.view()), v.int_val()).second);
            }
            EXPECT_EQ(seen, model);
        }
    }
    // Emptying through removals leaves a table that finds nothing.
    for (const Symbol& k : keys) m.erase(k);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.begin(), m.end());
    for (const Symbol& k : keys) EXPECT_EQ(m.find(k), m.end());
}

// A small table is searched by its entries, a larger one by its places: get (either way) and
// find (always by places) agree on every key while inserts and removals move entries about and
// the table grows past its smallest size.
TEST(VValMap, LookupsAgreeAcrossTheSmallestTableSize) {
    std::vector<Symbol> keys;
    for (int i = 0; i < 9; ++i) keys.push_back(s2sym("small" + std::to_string(i)));
    for (const size_t n_keys : {size_t{1}, size_t{2}, size_t{6}, size_t{7}, size_t{9}}) {
        zv::SplitMix64 rng(n_keys);
        for (int round = 0; round < 40; ++round) {
            VValMap m;
            for (int step = 0; step < 30; ++step) {
                const uint64_t r = rng.next_u64();
                const Symbol& k = keys[(r >> 8) % n_keys];
                if (r % 3 == 0) {
                    m.erase(k);
                } else {
                    m.insert_or_assign(k, VVal::new_int(step));
                }
                for (const Symbol& q : keys) {
                    const auto it = m.find(q);
                    const VVal* got = m.get(q);
                    ASSERT_EQ(got, it == m.end() ? nullptr : &it->second)
                        << q.view() << " with " << n_keys << " keys, round " << round;
                }
            }
        }
    }
}

TEST(VValMap, CopiesAreSeparateAndMovesLeaveAnEmptyTable) {
    VValMap a;
    for (int i = 0; i < 50; ++i) a[s2sym("c" + std::to_string(i))] = VVal::new_int(i);
    VValMap b = a;
    b.erase(s2sym("c3"));
    b.insert_or_assign(s2sym("c4"), VVal::new_str("four"));
    EXPECT_EQ(a.size(), 50u);
    EXPECT_EQ(b.size(), 49u);
    EXPECT_EQ(a.at(s2sym("c4")).s(), "4");
    EXPECT_EQ(b.at(s2sym("c4")).s(), "\"four\"");
    EXPECT_TRUE(a.contains(s2sym("c3")));
    VValMap c = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.find(s2sym("c4")), a.end());
    EXPECT_EQ(c.size(), 50u);
    // try_emplace keeps what is there.
    auto [it, inserted] = c.try_emplace(s2sym("c7"), VVal::new_int(-1));
    EXPECT_FALSE(inserted);
    EXPECT_EQ(it->second.int_val(), 7);
}

// Every way to an empty table, and every way to add to it: the empty table finds nothing, and
// adding to it gives it places of its own, leaving other empty tables as they were.
TEST(VValMap, EmptyTablesFindNothingAndGrowOnTheirFirstEntry) {
    const Symbol k = s2sym("first_entry");
    const Symbol other = s2sym("never_added");
    auto filled = [] {
        VValMap m;
        m[s2sym("was_here")] = VVal::new_int(1);
        return m;
    };
    const std::pair<const char*, std::function<VValMap()>> empties[] = {
        {"new", [] { return VValMap(); }},
        {"moved from",
         [&] {
             VValMap a = filled();
             VValMap b = std::move(a);
             return a;
         }},
        {"cleared",
         [&] {
             VValMap a = filled();
             a.clear();
             return a;
         }},
        {"copy of an empty one",
         [] {
             const VValMap a;
             return VValMap(a);
         }},
        {"reserved for none",
         [] {
             VValMap a;
             a.reserve(0);
             return a;
         }},
    };
    const std::pair<const char*, std::function<void(VValMap&)>> adds[] = {
        {"operator[]", [&](VValMap& m) { m[k] = VVal::new_int(5); }},
        {"try_emplace", [&](VValMap& m) { m.try_emplace(k, VVal::new_int(5)); }},
        {"insert_or_assign", [&](VValMap& m) { m.insert_or_assign(k, VVal::new_int(5)); }},
        {"slot", [&](VValMap& m) { *m.slot(k.box()).first = VVal::new_int(5); }},
        {"copy of a one-entry table",
         [&](VValMap& m) {
             VValMap one;
             one[k] = VVal::new_int(5);
             m = one;
         }},
    };
    for (const auto& [how, make] : empties) {
        VValMap m = make();
        EXPECT_EQ(m.bucket_count(), 0u) << how;
        EXPECT_EQ(m.begin(), m.end()) << how;
        EXPECT_EQ(m.get(k), nullptr) << how;
        EXPECT_EQ(m.get(k.box()), nullptr) << how;
        EXPECT_EQ(m.find(k), m.end()) << how;
        EXPECT_FALSE(m.contains(k)) << how;
        EXPECT_EQ(m.erase(k), 0u) << how;
        for (const auto& [add_how, add] : adds) {
            VValMap grown = make();
            const VValMap untouched = make();
            add(grown);
            EXPECT_EQ(grown.size(), 1u) << how << ", " << add_how;
            EXPECT_EQ(grown.bucket_count(), 8u) << how << ", " << add_how;
            ASSERT_NE(grown.get(k), nullptr) << how << ", " << add_how;
            EXPECT_EQ(grown.get(k)->int_val(), 5) << how << ", " << add_how;
            EXPECT_EQ(grown.get(other), nullptr) << how << ", " << add_how;
            EXPECT_EQ(std::distance(grown.begin(), grown.end()), 1) << how << ", " << add_how;
            // Empty tables made before and after the addition still find nothing.
            EXPECT_EQ(untouched.get(k), nullptr) << how << ", " << add_how;
            EXPECT_EQ(VValMap().get(k), nullptr) << how << ", " << add_how;
            EXPECT_EQ(VValMap().begin(), VValMap().end()) << how << ", " << add_how;
        }
    }
    // A table emptied by removals keeps its places and finds nothing in them.
    VValMap m = filled();
    m.erase(s2sym("was_here"));
    EXPECT_EQ(m.bucket_count(), 8u);
    EXPECT_EQ(m.get(k), nullptr);
    EXPECT_EQ(m.begin(), m.end());
}

// A symbol keeps the start of its probe, made once from its hash, whichever way it was made: by
// text, from an owned string, or pinned with the thread's table.
TEST(VValMap, SymbolsKeepTheProbeStartOfTheirHash) {
    const Symbol made[] = {s2sym("probe_start_by_text"),
                           new_sym_mv(std::string("probe_start_owned")), s2sym("_proto"),
                           s2sym("_data")};
    VValMap m;
    for (const Symbol& k : made) {
        EXPECT_EQ(k.box()->slot_hash, static_cast<uint32_t>(table_slot(k.hash(), 0xFFFFFFFFu)))
            << k.view();
        m[k] = VVal::new_sym(k);
    }
    for (const Symbol& k : made) {
        ASSERT_NE(m.get(k), nullptr) << k.view();
        EXPECT_EQ(m.get(k)->s(), ":" + std::string(k.view()));
    }
}

// A value dropped by a removal may hold the last handle of its own key's symbol.
TEST(VValMap, RemovingTheLastHolderOfAKeyFreesNothingTooEarly) {
    VValMap m;
    {
        Symbol k = s2sym("only_here_as_a_key");
        m.insert_or_assign(k, VVal::new_sym(k));
    }
    const Symbol k = s2sym("only_here_as_a_key");
    EXPECT_EQ(m.get(k)->s(), ":only_here_as_a_key");
    EXPECT_EQ(m.erase(k), 1u);
    EXPECT_EQ(m.get(k), nullptr);
}

// The walk follows the hash-table order: the order of a plain open-addressing table of the keys
// (first free place from the key's home, growth at three quarters re-adding in the old order,
// removal by backward shift), whatever the table keeps beside its places.
TEST(VValMap, WalksInTheOrderOfAPlainProbingTable) {
    std::vector<SymBox*> model(8, nullptr);
    size_t used = 0;
    auto model_home = [&](const SymBox* k) { return table_slot(k->hash, model.size() - 1); };
    auto model_add = [&](std::vector<SymBox*>& t, SymBox* k) {
        size_t i = table_slot(k->hash, t.size() - 1);
        while (t[i]) i = (i + 1) & (t.size() - 1);
        t[i] = k;
    };
    auto model_erase = [&](const SymBox* k) {
        const size_t m = model.size() - 1;
        size_t gap = model_home(k);
        while (model[gap] != k) gap = (gap + 1) & m;
        model[gap] = nullptr;
        for (size_t i = (gap + 1) & m; model[i]; i = (i + 1) & m) {
            const size_t h = model_home(model[i]);
            if (((i - h) & m) < ((i - gap) & m)) continue;
            model[gap] = std::exchange(model[i], nullptr);
            gap = i;
        }
        --used;
    };
    std::vector<Symbol> keys;
    for (int i = 0; i < 200; ++i) keys.push_back(s2sym("walk" + std::to_string(i)));
    VValMap m;
    zv::SplitMix64 rng(11);
    for (int step = 0; step < 3000; ++step) {
        const Symbol& k = keys[rng.next_u64() % keys.size()];
        if (m.contains(k)) {
            m.erase(k);
            model_erase(k.box());
        } else {
            m.insert_or_assign(k, VVal::new_int(step));
            if (used + 1 > model.size() / 4 * 3) {
                std::vector<SymBox*> grown(model.size() * 2, nullptr);
                for (SymBox* b : model) {
                    if (b) model_add(grown, b);
                }
                model = std::move(grown);
            }
            model_add(model, k.box());
            ++used;
        }
        std::vector<const SymBox*> want, got;
        for (SymBox* b : model) {
            if (b) want.push_back(b);
        }
        for (const auto& e : m) got.push_back(e.first.box());
        ASSERT_EQ(got, want) << "at step " << step;
        ASSERT_EQ(m.bucket_count(), model.size());
    }
}

// A table past the value limit is refused before anything changes: a map of millions of keys
// would otherwise grow without end.
TEST(VValMap, ATablePastTheValueLimitIsRefused) {
    VValMap m;
    m.emplace(s2sym("a"), VVal::new_int(1));
    EXPECT_THROW(m.reserve(7'000'000), ValueTooLarge);
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at(s2sym("a")).i(), 1);
    m.reserve(1000);
    EXPECT_EQ(m.size(), 1u);
}

// A kept layout stamp answers for the table while no entry moves: every insertion, removal,
// rebuild and clearing ends it, an overwrite does not; it travels with the layout on a swap or a
// move, and no other table, nor this one later, is given it again.
TEST(VValMap, LayoutStampsLastUntilAnEntryMoves) {
    const Symbol a = s2sym("a");
    const Symbol b = s2sym("b");
    const Symbol c = s2sym("c");
    VValMap m;
    using Change = std::function<void(VValMap&)>;
    const std::pair<const char*, Change> ends[] = {
        {"insert", [&](VValMap& t) { t.insert_or_assign(c, VVal()); }},
        {"erase", [&](VValMap& t) { t.erase(b); }},
        {"reserve", [](VValMap& t) { t.reserve(100); }},
        {"clear", [](VValMap& t) { t.clear(); }},
        {"copy", [&](VValMap& t) { t = VValMap(t); }},
    };
    std::vector<uint64_t> seen;
    for (const auto& [name, change] : ends) {
        m.insert_or_assign(a, VVal::new_int(1));
        m.insert_or_assign(b, VVal::new_int(2));
        const uint64_t s = m.layout_stamp();
        EXPECT_NE(s, 0u);
        EXPECT_EQ(m.layout_stamp(), s);
        m.insert_or_assign(a, VVal::new_int(3));
        *m.get(*b.box()) = VVal::new_int(4);
        EXPECT_TRUE(m.has_layout(s)) << name;
        change(m);
        EXPECT_FALSE(m.has_layout(s)) << name;
        for (uint64_t old : seen) EXPECT_NE(m.layout_stamp(), old) << name;
        seen.push_back(s);
        seen.push_back(m.layout_stamp());
    }
    VValMap other;
    other.insert_or_assign(a, VVal());
    const uint64_t sm = m.layout_stamp();
    const uint64_t so = other.layout_stamp();
    EXPECT_NE(sm, so);
    m.swap(other);
    EXPECT_TRUE(m.has_layout(so));
    EXPECT_TRUE(other.has_layout(sm));
    VValMap moved(std::move(m));
    EXPECT_TRUE(moved.has_layout(so));
    EXPECT_FALSE(m.has_layout(so));
}

// Entries are found by number as the key look-up finds them.
TEST(VValMap, EntryNumbersLeadToTheKeysValues) {
    std::vector<Symbol> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(s2sym("n" + std::to_string(i)));
    VValMap m;
    for (size_t n = 0; n < keys.size(); ++n) {
        m.insert_or_assign(keys[n], VVal::new_int(static_cast<int64_t>(n)));
        if (n % 3 == 0) m.erase(keys[n / 2]);
        for (const Symbol& k : keys) {
            const size_t i = m.entry_index(*k.box());
            const VVal* v = m.get(k);
            EXPECT_EQ(i == SIZE_MAX, v == nullptr) << k.view();
            if (v) {
                EXPECT_EQ(&m.value_at(i), v);
                EXPECT_EQ(m.value_if_key(i, *k.box()), v);
            }
            // A key lies in one entry only.
            if (i != 0) {
                EXPECT_EQ(m.value_if_key(0, *k.box()), nullptr) << k.view();
            }
        }
    }
    EXPECT_EQ(m.value_if_key(m.size(), *keys[0].box()), nullptr);
    EXPECT_EQ(VValMap().entry_index(*keys[0].box()), SIZE_MAX);
}

}  // namespace
}  // namespace qorla
