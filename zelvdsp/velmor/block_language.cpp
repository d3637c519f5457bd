// The vocabulary of the block-code language: block types, identifiers and the id generator that
// numbers the blocks of a function.
#include "zelvdsp/velmor/block_language.h"

namespace zelv {

namespace {

// Marks a sub-area slot of a block that has no area yet.
constexpr size_t kPlaceholderArea = 1;

}  // namespace

// An empty slot means the type has no such sub-area. A filled one holds the same index, 1, in
// either slot, so it only says that an area is due and must be replaced before the index is
// followed. An area_count above 2 gives the same result as 2.
std::array<std::optional<size_t>, 2> BlockType::fresh_contains() const {
    std::array<std::optional<size_t>, 2> c{};
    if (area_count >= 1) c[0] = kPlaceholderArea;
    if (area_count >= 2) c[1] = kPlaceholderArea;
    return c;
}

Block BlockType::instantiate_block(std::optional<std::string_view> user_input,
                                   BlockIDGenerator& id_gen) const {
    Block b;
    // Each call uses up an id, even if the caller then drops the block.
    b.id = id_gen.next();
    b.rows = rows;
    b.contains = fresh_contains();
    b.expanded = true;
    b.typ = name;
    // Input that is present but empty gives an empty label; only absent input falls back to the
    // type name.
    b.lbl = user_input ? std::string(*user_input) : name;
    b.inputs = inputs;
    b.outputs = outputs;
    b.color = color;
    return b;
}

void BlockLanguage::define(BlockType type) {
    // The key is a copy of its own, so moving the type into the map cannot empty the string it is
    // stored under.
    std::string key = type.name;
    types_.insert_or_assign(std::move(key), std::move(type));
}

void BlockLanguage::define_identifier(std::string_view name) {
    identifiers_.insert_or_assign(std::string(name), std::string(name));
}

// The pointer leads into a map node: defining other types leaves it valid, and redefining this
// type changes the pointed-at value in place.
const BlockType* BlockLanguage::get_type(std::string_view typ) const {
    auto it = types_.find(typ);
    return it == types_.end() ? nullptr : &it->second;
}

const PortList* BlockLanguage::get_type_inputs(std::string_view typ) const {
    const BlockType* t = get_type(typ);
    return t ? &t->inputs : nullptr;
}

const PortList* BlockLanguage::get_type_outputs(std::string_view typ) const {
    const BlockType* t = get_type(typ);
    return t ? &t->outputs : nullptr;
}

uint64_t BlockLanguage::type_output_count(std::string_view typ) const {
    const BlockType* t = get_type(typ);
    if (!t) return 0;
    uint64_t n = 0;
    for (const auto& o : t->outputs) n += o.has_value() ? 1 : 0;
    return n;
}

// Spends idx on present outputs only. With outputs {absent, "a", absent, "b"} and idx 1, row 0 is
// skipped, "a" lowers idx to 0, row 2 is skipped and "b" is returned.
std::optional<std::string> BlockLanguage::get_output_name_at_index(std::string_view typ,
                                                                   uint64_t idx) const {
    const BlockType* t = get_type(typ);
    if (!t) return std::nullopt;
    for (const auto& o : t->outputs) {
        if (!o) continue;
        if (idx == 0) return *o;
        --idx;
    }
    return std::nullopt;
}

std::vector<BlockLanguage::TypeListEntry> BlockLanguage::get_type_list() const {
    std::vector<TypeListEntry> list;
    list.reserve(types_.size());
    for (const auto& [name, t] : types_) list.push_back({t.category, t.name, t.user_input});
    return list;
}

}  // namespace zelv
