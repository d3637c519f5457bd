/*
 * Checks the node type interface and its library without generating or running machine code. Short
 * signature strings such as "vDS" are turned into node types, either through a table description
 * or through a bare subclass that leaves the interface defaults in place, and the tests read back
 * bits, names and counts. The library tests then add shared node types and walk them, to pin down
 * insertion order, replacement by name and early exit on an error.
 */
#include "sorvix_dsp_jit/dsp_node_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sorvix_dsp_jit/standard_library.h"

namespace sorvix::jit {
namespace {

double noop(double x) { return x; }

TableNodeType::Desc desc(std::string_view name, std::string_view sig,
                         std::vector<std::string_view> in = {},
                         std::vector<std::string_view> out = {}) {
    return {name, "doc", sig, std::move(in), std::move(out), reinterpret_cast<const void*>(&noop)};
}

// Implements only what the interface requires, so the defaults are what is tested.
class MinimalType : public DSPNodeType {
public:
    explicit MinimalType(std::string sig) : sig_(std::move(sig)) {}
    std::string_view name() const override { return "min"; }
    std::string_view documentation() const override { return ""; }
    // The three names are independent of the signature text, so a default count that used the
    // signature length would give 2 for "vv" instead of 3.
    std::optional<std::string_view> input_names(size_t i) const override {
        if (i < 3) return kIn[i];
        return std::nullopt;
    }
    std::optional<std::string_view> output_names(size_t i) const override {
        if (i == 0) return "out";
        return std::nullopt;
    }
    std::optional<size_t> input_index_by_name(std::string_view) const override { return {}; }
    std::optional<size_t> output_index_by_name(std::string_view) const override { return {}; }
    const void* function_ptr() const override { return nullptr; }
    // A character without a bit, such as 'r', yields nullopt even in the middle of the text, just
    // like a position past the end.
    std::optional<SignatureBit> signature(size_t i) const override {
        if (i >= sig_.size()) return std::nullopt;
        return signature_bit_from_char(sig_[i]);
    }
    bool has_return_value() const override { return false; }

private:
    static constexpr std::string_view kIn[] = {"a", "b", "c"};
    std::string sig_;
};

TEST(DSPNodeType, SignatureTextMapsToBits) {
    // The 'r' marks a return value and takes no parameter position, so position 1 is already
    // empty.
    TableNodeType t(desc("f", "vr", {""}, {""}));
    EXPECT_FALSE(t.is_stateful());
    EXPECT_TRUE(t.has_return_value());
    EXPECT_EQ(t.signature(0), SignatureBit::Value);
    EXPECT_EQ(t.signature(1), std::nullopt);
    EXPECT_EQ(t.signature(5), std::nullopt);

    TableNodeType all(desc("g", "vDSM"));
    EXPECT_EQ(all.signature(1), SignatureBit::DSPStatePtr);
    EXPECT_EQ(all.signature(2), SignatureBit::NodeStatePtr);
    EXPECT_EQ(all.signature(3), SignatureBit::OutputPtr);
    EXPECT_FALSE(all.has_return_value());
}

TEST(DSPNodeType, DefaultsCountNamesAndFindTheStateBit) {
    EXPECT_EQ(MinimalType("vv").input_count(), 3u);
    EXPECT_EQ(MinimalType("vv").output_count(), 1u);
    EXPECT_FALSE(MinimalType("vvM").is_stateful());
    EXPECT_TRUE(MinimalType("vDS").is_stateful());
    // The walk ends at the first position without a bit.
    EXPECT_FALSE(MinimalType("vrS").is_stateful());
    // An 'S' in the signature alone creates no state: the default allocation still returns null.
    EXPECT_EQ(MinimalType("vS").allocate_state(), nullptr);
}

TEST(DSPNodeType, NameLookupIsExact) {
    TableNodeType t(desc("f", "vvr", {"input", "reset"}, {"sum"}));
    EXPECT_EQ(t.input_index_by_name("reset"), 1u);
    EXPECT_EQ(t.input_index_by_name("Reset"), std::nullopt);
    EXPECT_EQ(t.output_index_by_name("sum"), 0u);
    EXPECT_EQ(t.output_names(1), std::nullopt);
}

TEST(DSPNodeTypeLibrary, SameNameReplacesLookupButKeepsBothInOrder) {
    DSPNodeTypeLibrary lib;
    auto first = std::make_shared<TableNodeType>(desc("x", "vr"));
    auto second = std::make_shared<TableNodeType>(desc("x", "vvr"));
    lib.add(first);
    lib.add(std::make_shared<TableNodeType>(desc("y", "vr")));
    lib.add(second);
    // The map holds the later "x", while the walk below still visits the earlier one at its old
    // place.
    EXPECT_EQ(lib.by_name.at("x"), second);
    std::vector<std::string> seen;
    auto r =
        lib.for_each<std::string>([&](const DSPNodeTypeRef& t) -> std::expected<void, std::string> {
            seen.emplace_back(t->name());
            return {};
        });
    EXPECT_TRUE(r);
    EXPECT_EQ(seen, (std::vector<std::string>{"x", "y", "x"}));
}

TEST(DSPNodeTypeLibrary, ForEachStopsAtTheFirstError) {
    DSPNodeTypeLibrary lib;
    for (auto n : {"a", "b", "c"}) lib.add(std::make_shared<TableNodeType>(desc(n, "vr")));
    int calls = 0;
    auto r =
        lib.for_each<std::string>([&](const DSPNodeTypeRef& t) -> std::expected<void, std::string> {
            ++calls;
            // "a" passes and "b" fails, so the count stops at 2 and "c" is not visited.
            if (t->name() == "b") return std::unexpected("bad b");
            return {};
        });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "bad b");
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace sorvix::jit
