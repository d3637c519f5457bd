// Widget events as script values, and the callbacks that hand them to script functions.
#include <cstdio>

#include "zelvora/shell/ui_module.h"
#include "zelvora/shell/ui_values.h"

namespace zelvora::shell {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelvtk::Widget;

namespace {

// Values above the largest int64_t come out negative, as script integers are signed.
VVal int_v(uint64_t v) { return VVal::new_int(static_cast<int64_t>(v)); }

// Builds a fresh map on each call, so a script that changes its event value affects no other
// event.
VVal map_of(std::initializer_list<std::pair<std::string_view, VVal>> entries) {
    VVal m = VVal::map();
    for (const auto& [k, v] : entries) (void)m.set_key_str(k, v);
    return m;
}

// The dragged data when it is a script value.
std::optional<VVal> drag_value(const zelvtk::DragData& d) {
    // The borrow r has to outlive the pointer v, which points into the borrowed data. The return
    // copies the value before the borrow ends.
    auto r = d.borrow();
    if (const VVal* v = std::any_cast<VVal>(&*r)) return *v;
    return std::nullopt;
}

// Turns the event's payload into the second argument of the script callback. Each branch is chosen
// at compile time, because it reads fields that only its own payload type has.
VVal payload2vv(const zelvtk::EvPayload& p) {
    namespace ev = zelvtk::ev;
    return std::visit(
        [](const auto& e) -> VVal {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ev::LineFragCmd>) {
                return map_of({{"line", int_v(e.line)},
                               {"frag", int_v(e.frag)},
                               {"cmd", VVal::new_str(e.cmd)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridPos>) {
                return map_of({{"x", int_v(e.x)}, {"y", int_v(e.y)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridClick>) {
                return map_of(
                    {{"x", int_v(e.x)}, {"y", int_v(e.y)}, {"button", mbutton2vv(e.button)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridDrag>) {
                return map_of({{"x_src", int_v(e.x_src)},
                               {"y_src", int_v(e.y_src)},
                               {"x_dst", int_v(e.x_dst)},
                               {"y_dst", int_v(e.y_dst)},
                               {"button", mbutton2vv(e.button)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridDropData>) {
                VVal m = map_of({{"x", VVal::new_int(e.x)}, {"y", VVal::new_int(e.y)}});
                // The "data" key is left out when the dragged data is no script value; x and y are
                // still there.
                if (auto d = drag_value(e.data)) (void)m.set_key_str("data", *d);
                return m;
            } else if constexpr (std::is_same_v<T, ev::DropAccept>) {
                // Here the dragged value is passed bare, not in a map, and none stands for data
                // that is no script value.
                return drag_value(e.cell.borrow()->data).value_or(VVal());
            } else if constexpr (std::is_same_v<T, ev::Button>) {
                return mbutton2vv(e.button);
            } else if constexpr (std::is_same_v<T, ev::Text>) {
                return VVal::new_str(e.text);
            } else if constexpr (std::is_same_v<T, ev::BlockPos>) {
                VVal m = map_of({{"btn", mbutton2vv(e.button)}, {"at", blockpos2vv(e.at_press)}});
                // "to" is present only when the event carries a second position, so scripts have
                // to expect a map with just "btn" and "at".
                if (e.second) (void)m.set_key_str("to", blockpos2vv(*e.second));
                return m;
            } else {
                // Payload types without a branch reach the script as none; a new type needs a
                // branch above to be visible there.
                return VVal();
            }
        },
        p);
}

}  // namespace

zelvtk::EventCallback script_event_callback(VVal fun, ScriptRootsRef roots) {
    // The callback gets two arguments, yet a script function may use fewer, such as { panic
    // "broken" }, so the arity check is turned off once, before the function is captured.
    fun = fun.disable_function_arity();
    return [fun, roots](zelvtk::AppContext& app, Widget w, const zelvtk::Event& ev) {
        // With an application context of another type there is no interpreter to call, and the
        // event is dropped without a message.
        auto* ctx = dynamic_cast<ScriptAppContext*>(&app);
        if (!ctx) return;
        const VVal args[] = {widget2vv(std::move(w), roots), payload2vv(ev.data)};
        VResult r = ctx->eval.call(fun, args);
        if (!r) {
            // A failing script function ends only this callback. The early return leaves the drop
            // answer and the drag data as they were.
            std::printf("ERROR in widget callback: %s\n", r.error().to_string().c_str());
            return;
        }
        // Two events take an answer back from the script. DropAccept stores the result as a bool;
        // UserData stores the script value itself in the drag data, where drag_value later finds
        // it by its type. Both cells are borrowed for writing only after the call, when the
        // borrows made for the arguments are over.
        if (const auto* drop = std::get_if<zelvtk::ev::DropAccept>(&ev.data)) {
            drop->cell.borrow_mut()->accept = r->b();
        } else if (const auto* drag = std::get_if<zelvtk::ev::UserData>(&ev.data)) {
            *drag->data.borrow_mut() = std::any(*r);
        }
    };
}

}  // namespace zelvora::shell
