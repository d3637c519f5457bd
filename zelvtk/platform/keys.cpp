// Our table from X keysyms to W3C key values, and from evdev scan codes to W3C code names.
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

#include "common/utf8.h"
#include "zelvtk/platform/x11_shell.h"

namespace zelvtk::shell {
namespace {

// Describes one key press in two independent ways: the key value, which depends on layout and
// modifiers, and the code name, which depends only on the key's position. The value comes from the
// keysym through the table below, or else from the text the press produced; the code comes from
// the evdev number alone through an array and a switch. Both lookups keep no state, and both fall
// back to Unidentified. The table is searched from the top and the first match wins, so several
// keysyms may share one value but a keysym listed twice would use its first row.
constexpr std::pair<uint32_t, NamedKey> kNamed[] = {
    {XKB_KEY_Alt_L, NamedKey::Alt},
    {XKB_KEY_Alt_R, NamedKey::Alt},
    {XKB_KEY_ISO_Level3_Shift, NamedKey::AltGraph},
    {XKB_KEY_Caps_Lock, NamedKey::CapsLock},
    {XKB_KEY_Control_L, NamedKey::Control},
    {XKB_KEY_Control_R, NamedKey::Control},
    {XKB_KEY_Super_L, NamedKey::Meta},
    {XKB_KEY_Super_R, NamedKey::Meta},
    {XKB_KEY_Meta_L, NamedKey::Meta},
    {XKB_KEY_Meta_R, NamedKey::Meta},
    {XKB_KEY_Num_Lock, NamedKey::NumLock},
    {XKB_KEY_Scroll_Lock, NamedKey::ScrollLock},
    {XKB_KEY_Shift_L, NamedKey::Shift},
    {XKB_KEY_Shift_R, NamedKey::Shift},
    {XKB_KEY_Return, NamedKey::Enter},
    {XKB_KEY_KP_Enter, NamedKey::Enter},
    {XKB_KEY_Tab, NamedKey::Tab},
    {XKB_KEY_ISO_Left_Tab, NamedKey::Tab},
    {XKB_KEY_Down, NamedKey::ArrowDown},
    {XKB_KEY_KP_Down, NamedKey::ArrowDown},
    {XKB_KEY_Left, NamedKey::ArrowLeft},
    {XKB_KEY_KP_Left, NamedKey::ArrowLeft},
    {XKB_KEY_Right, NamedKey::ArrowRight},
    {XKB_KEY_KP_Right, NamedKey::ArrowRight},
    {XKB_KEY_Up, NamedKey::ArrowUp},
    {XKB_KEY_KP_Up, NamedKey::ArrowUp},
    {XKB_KEY_End, NamedKey::End},
    {XKB_KEY_KP_End, NamedKey::End},
    {XKB_KEY_Home, NamedKey::Home},
    {XKB_KEY_KP_Home, NamedKey::Home},
    {XKB_KEY_Page_Down, NamedKey::PageDown},
    {XKB_KEY_KP_Page_Down, NamedKey::PageDown},
    {XKB_KEY_Page_Up, NamedKey::PageUp},
    {XKB_KEY_KP_Page_Up, NamedKey::PageUp},
    {XKB_KEY_BackSpace, NamedKey::Backspace},
    {XKB_KEY_Clear, NamedKey::Clear},
    {XKB_KEY_Delete, NamedKey::Delete},
    {XKB_KEY_KP_Delete, NamedKey::Delete},
    {XKB_KEY_Insert, NamedKey::Insert},
    {XKB_KEY_KP_Insert, NamedKey::Insert},
    {XKB_KEY_Redo, NamedKey::Redo},
    {XKB_KEY_Undo, NamedKey::Undo},
    {XKB_KEY_Menu, NamedKey::ContextMenu},
    {XKB_KEY_Escape, NamedKey::Escape},
    {XKB_KEY_Pause, NamedKey::Pause},
    {XKB_KEY_Print, NamedKey::PrintScreen},
    {XKB_KEY_Help, NamedKey::Help},
    {XKB_KEY_F1, NamedKey::F1},
    {XKB_KEY_F2, NamedKey::F2},
    {XKB_KEY_F3, NamedKey::F3},
    {XKB_KEY_F4, NamedKey::F4},
    {XKB_KEY_F5, NamedKey::F5},
    {XKB_KEY_F6, NamedKey::F6},
    {XKB_KEY_F7, NamedKey::F7},
    {XKB_KEY_F8, NamedKey::F8},
    {XKB_KEY_F9, NamedKey::F9},
    {XKB_KEY_F10, NamedKey::F10},
    {XKB_KEY_F11, NamedKey::F11},
    {XKB_KEY_F12, NamedKey::F12},
};

// W3C code names by evdev scan code (the X key code minus 8), for the main block.
constexpr std::array<const char*, 89> kCodes{
    "Unidentified",
    "Escape",
    "Digit1",
    "Digit2",
    "Digit3",
    "Digit4",
    "Digit5",
    "Digit6",
    "Digit7",
    "Digit8",
    "Digit9",
    "Digit0",
    "Minus",
    "Equal",
    "Backspace",
    "Tab",
    "KeyQ",
    "KeyW",
    "KeyE",
    "KeyR",
    "KeyT",
    "KeyY",
    "KeyU",
    "KeyI",
    "KeyO",
    "KeyP",
    "BracketLeft",
    "BracketRight",
    "Enter",
    "ControlLeft",
    "KeyA",
    "KeyS",
    "KeyD",
    "KeyF",
    "KeyG",
    "KeyH",
    "KeyJ",
    "KeyK",
    "KeyL",
    "Semicolon",
    "Quote",
    "Backquote",
    "ShiftLeft",
    "Backslash",
    "KeyZ",
    "KeyX",
    "KeyC",
    "KeyV",
    "KeyB",
    "KeyN",
    "KeyM",
    "Comma",
    "Period",
    "Slash",
    "ShiftRight",
    "NumpadMultiply",
    "AltLeft",
    "Space",
    "CapsLock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "NumLock",
    "ScrollLock",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumpadSubtract",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "NumpadAdd",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad0",
    "NumpadDecimal",
    "Unidentified",
    "Unidentified",
    "IntlBackslash",
    "F11",
    "F12",
};

}  // namespace

// The named keys are tried before the text because some of them also produce text. Return, for
// example, comes with a carriage return, which would otherwise be taken for a control character.
// The result owns its characters, so the caller's text need not outlive the call.
Key key_from_keysym(uint32_t keysym, std::string_view text) {
    // Both sides of the keyboard and the keypad twins end in the same value here. Shift+Tab
    // usually arrives as ISO_Left_Tab and still gives Tab.
    for (auto [sym, key] : kNamed)
        if (sym == keysym) return key;
    // With Control held the text is a control character; the key value is still the character.
    char own[8] = {};
    // Ctrl+A arrives as the byte 0x01 with the keysym for a, so own becomes "a" and replaces the
    // text. If the keysym has no character, the call returns 0, the control text stays and the
    // next test rejects it. From here text may point into own, which is why the return below
    // copies it.
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x20 &&
        xkb_keysym_to_utf8(keysym, own, sizeof own) > 0)
        text = own;
    // Control characters are not key values; a printable text is.
    if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f &&
        zv::utf8::is_valid(text))
        return std::string(text);
    // Reached with empty text, such as from a dead key, and with control characters, DEL or
    // invalid UTF-8.
    return NamedKey::Unidentified;
}

// Takes the evdev number, not the X key code: X key code 38 must come in as 30, which gives KeyA.
std::string code_from_evdev(uint32_t evdev_code) {
    // The position in the array is the scan code, so an entry added or removed in the middle would
    // rename every key after it. Codes 0 to 88 are answered here, gaps included.
    if (evdev_code < kCodes.size()) return kCodes[evdev_code];
    // Above the main block the codes used are sparse, so they are listed one by one instead of
    // padding the array.
    switch (evdev_code) {
        case 96: return "NumpadEnter";
        case 97: return "ControlRight";
        case 100: return "AltRight";
        case 102: return "Home";
        case 103: return "ArrowUp";
        case 104: return "PageUp";
        case 105: return "ArrowLeft";
        case 106: return "ArrowRight";
        case 107: return "End";
        case 108: return "ArrowDown";
        case 109: return "PageDown";
        case 110: return "Insert";
        case 111: return "Delete";
        case 125: return "MetaLeft";
        case 126: return "MetaRight";
        default: return "Unidentified";
    }
}

}  // namespace zelvtk::shell
