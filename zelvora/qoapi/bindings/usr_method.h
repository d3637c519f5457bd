// What every script object of the engine API answers the same way: a wrong argument count is a
// panic naming the method's signature, an unknown method an error value naming the method.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "qorla/core/stack_action.h"
#include "qorla/core/vval.h"
#include "qorla/runtime/env.h"

namespace zelvora::qoapi {

// A call that cannot go on: a panic with that text.
inline qorla::VResult script_panic(std::string_view msg) {
    return std::unexpected(qorla::StackAction::panic_msg(msg));
}

// The panic of a call with another argument count than `sig` ("matrix.get[$i(x, y)]") lists.
inline qorla::VResult arity_panic(std::string_view sig) {
    return script_panic(std::string(sig) + " called with wrong number of arguments");
}

inline qorla::VVal unknown_method(std::string_view name) {
    return qorla::VVal::err_msg(std::string("Unknown method called: ") + std::string(name));
}

// A method of a script object: its name, its signature text, its exact argument count and its
// body over the object T. Every script binding keeps its methods in a table of these.
template <class T>
struct UsrMethod {
    std::string_view name;
    std::string_view sig;
    size_t argc;
    qorla::VResult (*body)(T& self, qorla::Env& env);

    bool fits(const qorla::Env& env) const { return env.arg_count == argc; }
    // The count test, then the body.
    qorla::VResult call(T& self, qorla::Env& env) const {
        if (!fits(env)) return arity_panic(sig);
        return body(self, env);
    }
};

// The entry of that name in a table of named entries, null when there is none.
template <class E>
const E* find_named(std::span<const E> table, std::string_view name) {
    for (const E& e : table) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// The method of that name in the table, null when there is none.
template <class T, size_t N>
const UsrMethod<T>* find_method(const UsrMethod<T> (&table)[N], std::string_view name) {
    return find_named(std::span<const UsrMethod<T>>(table), name);
}

// Runs the method of that name from the table on self; an unknown name gives the error value.
// Bindings that must do something between the look-up and the call (take a lock, reach their
// object) use find_method and call themselves.
template <class T, size_t N>
qorla::VResult dispatch_method(const UsrMethod<T> (&table)[N], T& self, std::string_view name,
                               qorla::Env& env) {
    const UsrMethod<T>* m = find_method(table, name);
    if (!m) return unknown_method(name);
    return m->call(self, env);
}

}  // namespace zelvora::qoapi
