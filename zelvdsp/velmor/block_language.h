// The vocabulary of the block-code language: block types, identifiers and the id generator that
// numbers the blocks of a function.
#pragma once

#include "zelvdsp/velmor/block.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelv {

// What the user types in when placing a block of a type.
enum class BlockUserInput : uint8_t { None, Float, Integer, Identifier, Client };

// Numbers the blocks of one function. Shared by the function and whoever takes ids for it.
class BlockIDGenerator {
public:
    explicit BlockIDGenerator(uint64_t counter = 0) : counter_(counter) {}

    // The next id: the first one taken from a fresh generator is 1.
    uint64_t next() { return ++counter_; }
    uint64_t current() const { return counter_; }

private:
    uint64_t counter_;
};

using BlockIDGeneratorRef = std::shared_ptr<BlockIDGenerator>;

struct BlockType {
    std::string category;  // group in the editor's block picker
    std::string name;
    uint64_t rows = 1;
    PortList inputs;
    PortList outputs;
    uint64_t area_count = 0;  // 0, 1 or 2 sub-areas
    BlockUserInput user_input = BlockUserInput::None;
    std::string description;
    uint64_t color = 0;

    // A new block of this type with the generator's next id. Sub-area slots are marked with a
    // placeholder index until the function creates the areas.
    Block instantiate_block(std::optional<std::string_view> user_input,
                            BlockIDGenerator& id_gen) const;
    // The `contains` of a fresh block of this type, placeholders included.
    std::array<std::optional<size_t>, 2> fresh_contains() const;
};

class BlockLanguage {
public:
    struct TypeListEntry {
        std::string category;
        std::string name;
        BlockUserInput user_input;
        bool operator==(const TypeListEntry&) const = default;
    };

    BlockLanguage() = default;

    // Stores the type under its name, replacing one of the same name.
    void define(BlockType type);
    void define_identifier(std::string_view name);

    const BlockType* get_type(std::string_view typ) const;
    const std::map<std::string, std::string, std::less<>>& identifiers() const {
        return identifiers_;
    }

    // Null for an unknown type.
    const PortList* get_type_inputs(std::string_view typ) const;
    const PortList* get_type_outputs(std::string_view typ) const;
    // Present entries of the type's outputs; 0 for an unknown type.
    uint64_t type_output_count(std::string_view typ) const;
    // The idx-th present output, counting only present entries from row 0.
    std::optional<std::string> get_output_name_at_index(std::string_view typ, uint64_t idx) const;
    // One entry per type, in name order.
    std::vector<TypeListEntry> get_type_list() const;

private:
    std::map<std::string, BlockType, std::less<>> types_;
    std::map<std::string, std::string, std::less<>> identifiers_;
};

// Built once per engine and shared by its block functions and the compiler; used by one thread
// at a time, the one holding the owning function's lock.
using BlockLanguageRef = std::shared_ptr<BlockLanguage>;

}  // namespace zelv
