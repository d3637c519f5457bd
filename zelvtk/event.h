// Input as the toolkit sees it (translated window events, keys as W3C UI Events key values) and
// the named events widgets raise, with their payloads.
#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/shared_cell.h"

namespace zelvtk {

enum class MButton : uint8_t { Left = 0, Right = 1, Middle = 2 };

// The named key values of the W3C UI Events key attribute that the toolkit knows.
enum class NamedKey : uint8_t {
    Unidentified,
    Alt,
    AltGraph,
    CapsLock,
    Control,
    Meta,
    NumLock,
    ScrollLock,
    Shift,
    Enter,
    Tab,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    End,
    Home,
    PageDown,
    PageUp,
    Backspace,
    Clear,
    Copy,
    Cut,
    Delete,
    Insert,
    Paste,
    Redo,
    Undo,
    ContextMenu,
    Escape,
    Pause,
    PrintScreen,
    Help,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
};

// A key value: a character text, or a named key.
using Key = std::variant<std::string, NamedKey>;

enum class KeyState : uint8_t { Down, Up };
enum class KeyLocation : uint8_t { Standard, Left, Right, Numpad };

struct Modifiers {
    static constexpr uint8_t kShift = 1, kControl = 2, kAlt = 4, kMeta = 8;
    uint8_t bits = 0;
    bool operator==(const Modifiers&) const = default;
};

struct KeyEvent {
    Key key = NamedKey::Unidentified;
    KeyState state = KeyState::Down;
    // The physical key, by its W3C code name ("KeyA"); "Unidentified" when unknown.
    std::string code = "Unidentified";
    KeyLocation location = KeyLocation::Standard;
    Modifiers modifiers;
    bool repeat = false;
    bool is_composing = false;

    bool is(NamedKey k) const {
        auto* n = std::get_if<NamedKey>(&key);
        return n && *n == k;
    }
};

// The W3C name of a named key, and the other way round (for the GUI test driver).
std::string_view named_key_name(NamedKey k);
std::optional<NamedKey> parse_named_key(std::string_view name);
// A W3C key value text: a named key's name, or a single character (one code point).
std::optional<Key> parse_key(std::string_view text);

namespace input {
struct MousePosition {
    float x = 0.0f;
    float y = 0.0f;
};
struct MouseButtonPressed {
    MButton button;
};
struct MouseButtonReleased {
    MButton button;
};
struct MouseWheel {
    float lines = 0.0f;
};
struct KeyPressed {
    KeyEvent key;
};
struct KeyReleased {
    KeyEvent key;
};
struct WindowClose {};
}  // namespace input

using InputEvent =
    std::variant<input::MousePosition, input::MouseButtonPressed, input::MouseButtonReleased,
                 input::MouseWheel, input::KeyPressed, input::KeyReleased, input::WindowClose>;

// The value a "drag" callback supplies, shared with the UI until the drop.
using DragData = zv::SharedCell<std::any>;

struct DropAnswer {
    DragData data;
    bool accept = false;
};
using DropAcceptCell = zv::SharedCell<DropAnswer>;

namespace ev {
struct None {};
struct LineFragCmd {
    uint64_t line = 0;
    uint64_t frag = 0;
    std::string cmd;
};
struct HexGridPos {
    uint64_t x = 0;
    uint64_t y = 0;
};
struct HexGridClick {
    uint64_t x = 0;
    uint64_t y = 0;
    MButton button = MButton::Left;
};
struct HexGridDrag {
    uint64_t x_src = 0, y_src = 0, x_dst = 0, y_dst = 0;
    MButton button = MButton::Left;
};
struct HexGridDropData {
    int64_t x = 0;
    int64_t y = 0;
    DragData data;
};
struct ConnectionChange {
    std::optional<std::pair<uint64_t, uint64_t>> connection;
};
struct KeyMask {
    uint64_t mask = 0;
};
struct ConnectionHover {
    bool input_side = false;
    uint64_t index = 0;
};
struct DropAccept {
    DropAcceptCell cell;
};
struct UserData {
    DragData data;
};
struct Button {
    MButton button = MButton::Left;
};
struct Text {
    std::string text;
};
// Block-code positions are defined by that widget; the toolkit carries them opaquely.
struct BlockPos {
    std::any at_press;
    std::optional<std::any> second;
    MButton button = MButton::Left;
};
struct MousePos {
    float x = 0.0f;
    float y = 0.0f;
};
}  // namespace ev

using EvPayload =
    std::variant<ev::None, ev::LineFragCmd, ev::HexGridPos, ev::HexGridClick, ev::HexGridDrag,
                 ev::HexGridDropData, ev::ConnectionChange, ev::KeyMask, ev::ConnectionHover,
                 ev::DropAccept, ev::UserData, ev::Button, ev::Text, ev::BlockPos, ev::MousePos>;

struct Event {
    std::string name;
    EvPayload data;
};

using QueuedEvent = std::pair<uint64_t, Event>;

}  // namespace zelvtk
