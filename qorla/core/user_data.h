// Host objects as script values: the interface a host type implements (sixteen operations, all
// but clone_ud and as_any with defaults), and how host code wraps and unwraps its objects.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "qorla/core/vval.h"

namespace qorla {

// The thread-transferable form of a host object; rebuilt into a value on the receiving thread.
// One object may sit in a shared cell that several threads read at once, so to_vval leaves the
// object as it is and every implementation must be safe to call from several threads at once.
class ThreadSafeUsr {
public:
    virtual ~ThreadSafeUsr() = default;
    virtual VVal to_vval() const = 0;
};

// The concrete-type view of a host object, for run-time type tests.
struct AnyRef {
    void* ptr;
    const std::type_info* type;
};

class VValUserData {
public:
    virtual ~VValUserData() = default;

    // "$<userdata:0x...>" with the object's address.
    virtual std::string s() const;
    virtual std::string s_raw() const { return s(); }
    virtual int64_t i() const { return -1; }
    // The defaults of byte, c and f follow the type's own i.
    virtual uint8_t byte() const { return static_cast<uint8_t>(static_cast<uint64_t>(i())); }
    virtual char32_t c() const;
    virtual double f() const { return static_cast<double>(i()); }
    virtual bool b() const { return true; }
    // Equality with another host object (this side decides); unequal by default.
    virtual bool eqv(const VValUserData& other) const { return false; }
    virtual std::unique_ptr<VValUserData> clone_ud() const = 0;
    virtual VStatus set_key(const VVal& key, VVal v);
    virtual VResult delete_key(const VVal& key);
    virtual std::optional<VVal> get_key(std::string_view key) const { return std::nullopt; }
    // Arguments on env's value stack as for a native function.
    virtual VResult call_method(std::string_view name, Env& env);
    virtual VResult call(Env& env);
    virtual AnyRef as_any() = 0;
    virtual std::unique_ptr<ThreadSafeUsr> as_thread_safe_usr() { return nullptr; }
};

// Supplies clone_ud (by copy) and as_any for a host type T: `class W : public UserDataOf<W>`.
template <class T>
class UserDataOf : public VValUserData {
public:
    std::unique_ptr<VValUserData> clone_ud() const override {
        return std::make_unique<T>(static_cast<const T&>(*this));
    }
    AnyRef as_any() override { return {static_cast<T*>(this), &typeid(T)}; }
};

// Calls f(T&) when v is user data whose concrete type is T; nothing otherwise.
template <class T, class F>
auto with_usr_ref(const VVal& v, F&& f) -> std::optional<decltype(f(std::declval<T&>()))> {
    if (!v.is_usr()) return std::nullopt;
    AnyRef a = v.usr().as_any();
    if (*a.type != typeid(T)) return std::nullopt;
    return f(*static_cast<T*>(a.ptr));
}

}  // namespace qorla
