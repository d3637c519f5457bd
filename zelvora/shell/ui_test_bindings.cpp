/*
 * Lets scripts write UI tests: a script adds named steps, and a running step can inject mouse and
 * keyboard input and read label data. Script calls are looked up by name in two constexpr method
 * tables. add_step uses script_test_step to wrap the script function in a callback that takes the
 * toolkit's app context and driver. That callback lends the driver to the script through a shared
 * holder cell and empties the cell when the function is done, so a driver handle works only during
 * its own step.
 */
#include "zelvora/shell/ui_test_bindings.h"

#include <cstdio>

#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/shell/ui_module.h"
#include "zelvora/shell/ui_values.h"

namespace zelvora::shell {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelvora::qoapi::arity_panic;

namespace {

VVal rect2vv(zelvtk::Rect r) { return VVal::new_fvec(qorla::FVecData::vec4(r.x, r.y, r.w, r.h)); }

std::pair<float, float> vv2xy(const VVal& v) {
    return {static_cast<float>(v.v_f(0)), static_cast<float>(v.v_f(1))};
}

// Shared body of key_press and key_release, told apart by down. The name is parsed first, so an
// unknown key gives an error value and injects nothing.
VResult key_method(zelvtk::TestDriver& d, Env& env, bool down) {
    const std::string name = env.arg(0).s_raw();
    const std::optional<zelvtk::Key> key = zelvtk::parse_key(name);
    if (!key) return VVal::err_msg("$<UI::TestDriver> Unknown key: " + name);
    if (down)
        d.inject_key_down(*key);
    else
        d.inject_key_up(*key);
    return VVal::new_bol(true);
}

constexpr qoapi::UsrMethod<VTestScript> kScriptMethods[] = {
    {"add_step", "$<UI::TestScript>.add_step[step_name, step_callback]", 2,
     [](VTestScript& self, Env& env) -> VResult {
         self.add_step(env.arg(0).s_raw(), env.arg(1));
         return VVal::new_bol(true);
     }},
};

constexpr qoapi::UsrMethod<zelvtk::TestDriver> kDriverMethods[] = {
    {"mouse_to", "$<UI::TestDriver>.mouse_to[pos]", 1,
     [](zelvtk::TestDriver& d, Env& env) -> VResult {
         const auto [x, y] = vv2xy(env.arg(0));
         d.inject_mouse_to(x, y);
         return VVal::new_bol(true);
     }},
    {"mouse_press_at", "$<UI::TestDriver>.mouse_press_at[pos, btn]", 2,
     [](zelvtk::TestDriver& d, Env& env) -> VResult {
         const auto [x, y] = vv2xy(env.arg(0));
         // vv2mbutton falls back to the left button, so an unrecognised btn still injects a press.
         d.inject_mouse_press_at(vv2mbutton(env.arg(1)), x, y);
         return VVal::new_bol(true);
     }},
    {"mouse_release_at", "$<UI::TestDriver>.mouse_release_at[pos, btn]", 2,
     [](zelvtk::TestDriver& d, Env& env) -> VResult {
         const auto [x, y] = vv2xy(env.arg(0));
         d.inject_mouse_release_at(vv2mbutton(env.arg(1)), x, y);
         return VVal::new_bol(true);
     }},
    {"char", "$<UI::TestDriver>.char[character]", 1,
     [](zelvtk::TestDriver& d, Env& env) -> VResult {
         d.inject_char(env.arg(0).s_raw());
         return VVal::new_bol(true);
     }},
    {"key_press", "$<UI::TestDriver>.key_press[key_name]", 1,
     [](zelvtk::TestDriver& d, Env& env) { return key_method(d, env, true); }},
    {"key_release", "$<UI::TestDriver>.key_release[key_name]", 1,
     [](zelvtk::TestDriver& d, Env& env) { return key_method(d, env, false); }},
    {"list_labels", "$<UI::TestDriver>.list_labels[]", 0,
     [](zelvtk::TestDriver& d, Env&) -> VResult { return labels2vv(d.get_all_labels()); }},
};

}  // namespace

void VTestScript::add_step(const std::string& step, const VVal& fun) const {
    auto s = script_.borrow_mut();
    if (roots_) roots_->funs.push_back(fun);
    // The script name is copied into the callback now, because a failure line printed later needs
    // it.
    s->push_cb(step, script_test_step(s->name(), step, fun));
}

VResult VTestScript::call_method(std::string_view name, Env& env) {
    const auto* m = qoapi::find_method(kScriptMethods, name);
    if (!m) return VVal::err_msg("$<UI::TestScript> Unknown method called: " + std::string(name));
    return m->call(*this, env);
}

VResult VTestDriver::call_method(std::string_view name, Env& env) {
    const auto* m = qoapi::find_method(kDriverMethods, name);
    if (!m) return VVal::err_msg("$<UI::TestDriver> Unknown method called: " + std::string(name));
    // The argument count is checked before the holder is read, so a bad count is reported as such
    // even on a handle whose step has ended.
    if (!m->fits(env)) return arity_panic(m->sig);
    zelvtk::TestDriver* d = *holder_.borrow();
    // A step that kept the driver past its end reaches nothing.
    if (!d) return VVal::err_msg("$<UI::TestDriver> used outside its test step");
    return m->body(*d, env);
}

VVal new_test_script(std::string name, ScriptRootsRef roots) {
    return VVal::new_usr(VTestScript(std::move(name), std::move(roots)));
}

std::optional<zelvtk::TestScript> vv2test_script(const VVal& v) {
    return qorla::with_usr_ref<VTestScript>(v, [](VTestScript& t) { return t.copy(); });
}

// Builds one map per label, in the order given. pos and wid_pos become float vectors in x, y, w, h
// order.
VVal labels2vv(const std::vector<zelvtk::LabelInfo>& labels) {
    VVal out = VVal::vec();
    for (const zelvtk::LabelInfo& l : labels) {
        VVal m = VVal::map();
        (void)m.set_key_str("source", VVal::new_str(l.source));
        (void)m.set_key_str("label", VVal::new_str(l.label));
        (void)m.set_key_str("logic_pos", VVal::ivec2(l.logic_pos.first, l.logic_pos.second));
        (void)m.set_key_str("pos", rect2vv(l.pos));
        (void)m.set_key_str("wid_pos", rect2vv(l.wid_pos));
        (void)m.set_key_str("id", VVal::new_int(static_cast<int64_t>(l.id)));
        (void)m.set_key_str("tag", VVal::new_str(l.tag));
        (void)m.set_key_str("path", VVal::new_str(l.path));
        (void)m.set_key_str("ctrl", VVal::new_str(l.ctrl));
        out.push(std::move(m));
    }
    return out;
}

zelvtk::FScriptStep script_test_step(std::string test, std::string step, VVal fun) {
    // With the arity check off, a step function may declare fewer parameters than the two passed
    // to it.
    fun = fun.disable_function_arity();
    return [test = std::move(test), step = std::move(step), fun](zelvtk::AppContext& app,
                                                                 zelvtk::TestDriver& driver) {
        // The evaluator is reached through ScriptAppContext; with another kind of context the step
        // fails without a printed line.
        auto* ctx = dynamic_cast<ScriptAppContext*>(&app);
        if (!ctx) return false;
        // Each run makes a fresh cell. The handle given to the script shares it, so clearing it
        // below also disables copies the script kept.
        VTestDriver::Holder holder = VTestDriver::Holder::make(&driver);
        // The labels are read before the function runs; after injecting input, a step can call
        // list_labels to ask the driver again.
        const VVal args[] = {VVal::new_usr(VTestDriver(holder)),
                             labels2vv(driver.get_all_labels())};
        VResult r = ctx->eval.call(fun, args);
        *holder.borrow_mut() = nullptr;
        // Only a script error fails the step; the value the function returns is not looked at.
        if (!r) {
            std::printf("FAIL - %s - step %s: %s\n", test.c_str(), step.c_str(),
                        r.error().to_string().c_str());
            return false;
        }
        return true;
    };
}

}  // namespace zelvora::shell
