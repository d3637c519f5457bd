// The error of a failed block-function edit or tree generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zelv {

struct RarurIDOError {
    // No area with that index.
    struct UnknownArea {
        size_t area;
        bool operator==(const UnknownArea&) const = default;
    };
    // The language has no type of that name.
    struct UnknownLanguageType {
        std::string typ;
        bool operator==(const UnknownLanguageType&) const = default;
    };
    // No block covers the cell.
    struct NoBlockAt {
        size_t area;
        int64_t x, y;
        bool operator==(const NoBlockAt&) const = default;
    };
    // The edit would put a block into one of its own sub-areas.
    struct CircularAction {
        size_t area, sub_area;
        bool operator==(const CircularAction&) const = default;
    };
    // The target cells are occupied; `count` is the block's rows, or 0 or 1 for chain moves.
    struct NoSpaceAvailable {
        size_t area;
        int64_t x, y;
        uint64_t count;
        bool operator==(const NoSpaceAvailable&) const = default;
    };

    using Variant =
        std::variant<UnknownArea, UnknownLanguageType, NoBlockAt, CircularAction, NoSpaceAvailable>;

    template <class V>
        requires std::is_constructible_v<Variant, V&&>
    RarurIDOError(V&& v) : value(std::forward<V>(v)) {}

    // Variant name and payload: NoSpaceAvailable(0, 3, 1, 2), UnknownLanguageType("x").
    std::string diagnostic() const;

    bool operator==(const RarurIDOError&) const = default;

    Variant value;
};

}  // namespace zelv
