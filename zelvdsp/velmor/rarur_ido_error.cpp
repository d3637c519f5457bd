// The error of a failed block-function edit or tree generation.
#include "zelvdsp/velmor/rarur_ido_error.h"

#include "common/debug_text.h"

#include <fmt/format.h>

namespace zelv {

namespace {

// Visitor with one overload for each alternative of RarurIDOError::Variant. A new alternative
// without an overload here does not compile.
struct Diagnostic {
    std::string operator()(const RarurIDOError::UnknownArea& e) const {
        return fmt::format("UnknownArea({})", e.area);
    }
    std::string operator()(const RarurIDOError::UnknownLanguageType& e) const {
        // The type name is text rather than a number, so it is printed in quotes, as in
        // UnknownLanguageType("x").
        return "UnknownLanguageType(" + zv::debug_quoted(e.typ) + ")";
    }
    std::string operator()(const RarurIDOError::NoBlockAt& e) const {
        return fmt::format("NoBlockAt({}, {}, {})", e.area, e.x, e.y);
    }
    std::string operator()(const RarurIDOError::CircularAction& e) const {
        return fmt::format("CircularAction({}, {})", e.area, e.sub_area);
    }
    std::string operator()(const RarurIDOError::NoSpaceAvailable& e) const {
        return fmt::format("NoSpaceAvailable({}, {}, {}, {})", e.area, e.x, e.y, e.count);
    }
};

}  // namespace

// The alternative held in value picks the overload, so the printed name always matches the stored
// error.
std::string RarurIDOError::diagnostic() const { return std::visit(Diagnostic{}, value); }

}  // namespace zelv
