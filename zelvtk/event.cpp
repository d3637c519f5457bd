// Names of the W3C named keys.
#include "zelvtk/event.h"

#include <array>

#include "common/utf8.h"

namespace zelvtk {
namespace {

// Indexed by the value of NamedKey, so the order must follow the enum. The size comes from F12,
// which has to remain the last enumerator: a surplus name does not compile, while a missing one
// silently leaves an empty entry at the end.
constexpr std::array<std::string_view, static_cast<size_t>(NamedKey::F12) + 1> kNames{
    "Unidentified", "Alt",    "AltGraph", "CapsLock",    "Control",   "Meta",      "NumLock",
    "ScrollLock",   "Shift",  "Enter",    "Tab",         "ArrowDown", "ArrowLeft", "ArrowRight",
    "ArrowUp",      "End",    "Home",     "PageDown",    "PageUp",    "Backspace", "Clear",
    "Copy",         "Cut",    "Delete",   "Insert",      "Paste",     "Redo",      "Undo",
    "ContextMenu",  "Escape", "Pause",    "PrintScreen", "Help",      "F1",        "F2",
    "F3",           "F4",     "F5",       "F6",          "F7",        "F8",        "F9",
    "F10",          "F11",    "F12",
};

}  // namespace

std::string_view named_key_name(NamedKey k) { return kNames[static_cast<size_t>(k)]; }

// The match is exact, including case.
std::optional<NamedKey> parse_named_key(std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<NamedKey>(i);
    return std::nullopt;
}

// Named keys are tried first, then a single character: "Enter" gives the named key, "a" a
// character key, "ab" and the empty text nothing.
std::optional<Key> parse_key(std::string_view text) {
    if (auto n = parse_named_key(text)) return Key{*n};
    if (!text.empty() && zv::utf8::is_valid(text) && zv::utf8::count(text) == 1)
        return Key{std::string(text)};
    return std::nullopt;
}

}  // namespace zelvtk
