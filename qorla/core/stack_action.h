// Non-local exits of script operations: panic (with backtrace), return, break, next. They are
// returned as values (VResult), never thrown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qorla/core/vval.h"

namespace qorla {

// One frame a panic left: where (a function definition or the running instruction) and the
// frame's argument list (normally a vector; may be none).
struct BacktraceEntry {
    std::optional<SynPos> pos;
    VVal args;
};

class StackAction {
public:
    enum class Kind : uint8_t { Panic, Return, Break, Next };

    // A panic with a string value and no backtrace.
    static StackAction panic_msg(std::string_view msg);
    // A panic with a string value and one backtrace entry.
    static StackAction panic_str(std::string_view msg, std::optional<SynPos> pos, VVal args);
    static StackAction panic(VVal v, std::optional<SynPos> pos, VVal args);
    // "Can't mutate borrowed value: " + the value's literal text.
    static StackAction panic_borrow(const VVal& v);
    static StackAction ret(VVal label, VVal v);
    static StackAction brk(VVal v);
    static StackAction next();
    // A panic gets the entry (pos, args) appended; other actions come back unchanged.
    static StackAction wrap_panic(StackAction a, std::optional<SynPos> pos, VVal args);

    Kind kind() const { return kind_; }
    bool is_panic() const { return kind_ == Kind::Panic; }
    // The panic value, the returned value or the break value (none for Next).
    const VVal& value() const;
    // The label of a Return (none otherwise).
    const VVal& label() const;
    const std::vector<BacktraceEntry>& backtrace() const;
    // Appends a backtrace entry to a panic; no effect on other kinds.
    void add_backtrace(std::optional<SynPos> pos, VVal args);
    // Takes the returned value out of a Return.
    VVal take_value();

    // The display form ("Panic: ...", "Return[lbl=...] ...", "Break: ...", "Next"), each value
    // shown as its bounded prefix.
    std::string to_string() const;

private:
    struct Box {
        VVal a;  // panic value, return label, break value
        VVal b;  // returned value
        std::vector<BacktraceEntry> bt;
    };
    StackAction(Kind k, std::unique_ptr<Box> b) : box_(std::move(b)), kind_(k) {}
    std::unique_ptr<Box> box_;
    Kind kind_;
};

inline VResult VVal::call(Env& env, std::initializer_list<VVal> args) const {
    return call(env, std::span<const VVal>(args.begin(), args.size()));
}

// The outcome rule of a builtin that calls a script function once per item. A result replaces
// `result` and a next keeps it: the loop goes on and nothing is given. An error value ends the
// loop as its value, a break with its value, any other exit (a panic, a return) with that exit:
// the caller returns it.
std::optional<VResult> loop_outcome(VResult r, VVal& result);
// The same rule for a loop that cannot return from where it calls (a callback of an
// iteration): false stops it, with the error or break value in `result` or the other exit in
// `exit`.
bool loop_goes_on(VResult r, VVal& result, std::optional<StackAction>& exit);

// The argument list of a backtrace entry: each element's literal text cut to 35 bytes plus
// "...", stopping after 250 counted characters.
std::string fmt_argv(const VVal& args);

}  // namespace qorla
