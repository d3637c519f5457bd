// Assertions, which stop the script with a panic that shows both values, and the reference
// builtins over the value's reference kinds.
#include <cmath>
#include <optional>
#include <string>

#include "common/float_text.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_payload.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// The message argument's raw text; none when it is missing, none or an empty optional.
std::optional<std::string> message(const Env& env, size_t argc, size_t idx) {
    // Callers pass the index just past their own operands: 1 for assert_, 2 for the two equality
    // checks, 3 for assert_rel_eq.
    if (argc <= idx) return std::nullopt;
    const VVal m = env.arg(idx);
    if (m.is_none()) return std::nullopt;
    return m.s_raw();
}

VResult fail(std::string text) { return std::unexpected(StackAction::panic_msg(text)); }

// Expected is printed before got, the reverse of the parameter order. s() gives literal text,
// which keeps the string "a" apart from the symbol :a.
VResult fail_eq(const std::optional<std::string>& msg, const VVal& got, const VVal& expected) {
    const std::string head = msg ? "assertion '" + *msg + "' failed" : "assertion failed";
    return fail(head + ": expected: '" + expected.s() + "', got: '" + got.s() + "'");
}

}  // namespace

// A true value is handed back itself, not as $true: asserting $[1] yields $[1].
VResult assert_(Env& env, size_t argc) {
    VVal v = env.arg(0);
    if (v.b()) return v;
    const auto msg = message(env, argc, 1);
    return fail(msg ? "assertion failed '" + *msg + "'" : "assertion failed");
}

// eqv is stricter than equal text: 1 against 1.0 fails, and so do two separately built vectors
// $[1].
VResult assert_eq(Env& env, size_t argc) {
    const VVal got = env.arg(0);
    const VVal expected = env.arg(1);
    if (got.eqv(expected)) return VVal::new_bol(true);
    return fail_eq(message(env, argc, 2), got, expected);
}

// Comparing literal text lets two separate vectors with the same elements pass.
VResult assert_str_eq(Env& env, size_t argc) {
    const VVal got = env.arg(0);
    const VVal expected = env.arg(1);
    if (got.s() == expected.s()) return VVal::new_bol(true);
    return fail_eq(message(env, argc, 2), got, expected);
}

// The difference must be strictly below epsilon: 1.0 and 1.5 fail with epsilon 0.5, and epsilon 0
// fails even for equal numbers.
VResult assert_rel_eq(Env& env, size_t argc) {
    const VVal got = env.arg(0);
    const VVal expected = env.arg(1);
    const double g = got.f();
    const double e = expected.f();
    const double eps = env.arg(2).f();
    const double delta = std::fabs(g - e);
    // A NaN compares false, so it always fails.
    if (delta < eps) return VVal::new_bol(true);
    const auto msg = message(env, argc, 3);
    std::string t = "assertion";
    t += msg ? " '" + *msg + "' " : std::string(" ");
    // Each side shows its literal text and the float compared, since f() can change the value: "x"
    // counts as 0.
    t += "failed: delta[" + zv::float_positional(delta) + "] was more than epsilon[" +
         zv::float_positional(eps) + "],left['" + got.s() + "', f:'" + zv::float_positional(g) +
         "'], right['" + expected.s() + "', f:'" + zv::float_positional(e) + "']";
    return fail(std::move(t));
}

VResult to_ref(Env& env, size_t) { return env.arg(0).to_ref(); }

VResult ref_id(Env& env, size_t) {
    // The test is on the optional, not the number: $o() has the id 0, while an integer has none.
    const auto id = env.arg(0).ref_id();
    if (!id) return VVal();
    return VVal::new_int(*id);
}

// For a live reference the result is the content that was replaced; a value that is no reference
// gives none.
VResult ref_set(Env& env, size_t) {
    const VVal r = env.arg(0);
    if (!r.is_ref()) return VVal();
    return r.set_ref(env.arg(1));
}

VResult ref_strengthen(Env& env, size_t) { return env.arg(0).upgrade(); }
VResult ref_hide(Env& env, size_t) { return env.arg(0).hide_ref(); }
VResult ref_weaken(Env& env, size_t) { return env.arg(0).downgrade(); }

}  // namespace qorla::stdlib
