// Looking at the language from scripts: version, operating system, the runtime's type sizes,
// parsing, syntax values, timing a call, a one-level copy and the symbol sweep.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qorla/core/ops.h"
#include "qorla/core/prog.h"
#include "qorla/core/str_int.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval_payload.h"
#include "qorla/parser/parser.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

template <class T>
using Box = std::unique_ptr<T>;

// The runtime's own types whose sizes the report lists, in its fixed order.
std::vector<std::pair<const char*, size_t>> runtime_sizes() {
    // Each label is plain text beside its own sizeof, so the two must be edited together. A tuple
    // is measured whole, with its padding. The sizes test counts 25 entries and wants VVal first.
    return {
        {"VVal", sizeof(VVal)},
        {"Op", sizeof(Op)},
        {"BuiltinKind", sizeof(BuiltinKind)},
        {"NVecPos", sizeof(NVecPos)},
        {"Prog", sizeof(Prog)},
        {"ResPos", sizeof(ResPos)},
        {"(ResPos, Box<Symbol>, ResPos)", sizeof(std::tuple<ResPos, Box<Symbol>, ResPos>)},
        {"(ResPos, Box<String>, u16, ResPos)",
         sizeof(std::tuple<ResPos, Box<std::string>, uint16_t, ResPos>)},
        {"(ResPos, ResPos, u16, ResPos)", sizeof(std::tuple<ResPos, ResPos, uint16_t, ResPos>)},
        {"(ResPos, ResPos, ResPos, ResPos)", sizeof(std::tuple<ResPos, ResPos, ResPos, ResPos>)},
        {"(ResPos, Rc<DirectFun>, ResPos)", sizeof(std::tuple<ResPos, Rc<DirectFun>, ResPos>)},
        {"(Rc<DirectFun>, ResPos, ResPos)", sizeof(std::tuple<Rc<DirectFun>, ResPos, ResPos>)},
        {"(Box<String>, ResPos, ResPos, u16)",
         sizeof(std::tuple<Box<std::string>, ResPos, ResPos, uint16_t>)},
        {"SynPos", sizeof(SynPos)},
        {"Symbol", sizeof(Symbol)},
        {"OptBox*", sizeof(OptBox*)},
        {"NVec<double>", sizeof(NVec<double>)},
        {"Box<NVec<double>>", sizeof(Box<NVec<double>>)},
        {"VResult", sizeof(VResult)},
        {"StackAction", sizeof(StackAction)},
        {"Box<String>", sizeof(Box<std::string>)},
        {"Box<Vec<VVal>>", sizeof(Box<std::vector<VVal>>)},
        {"Vec<VVal>", sizeof(std::vector<VVal>)},
        {"Box<VValUserData>", sizeof(Box<VValUserData>)},
        {"weak RefBox handle", sizeof(RefBox*)},
    };
}

}  // namespace

// Converts to a whole number of the unit, dropping any fraction. Every unit other than "s", "us"
// and "ns" counts as milliseconds, even an empty or misspelt one, and a result too large for a
// signed 64-bit integer becomes 0.
VVal duration_to_vval(Duration d, std::string_view unit) {
    using U128 = unsigned __int128;
    // 2^63 is the first value an int64_t can't hold, hence the strict comparisons below.
    constexpr U128 kLimit = U128{1} << 63;
    if (unit == "s") return VVal::new_int(d.secs < kLimit ? static_cast<int64_t>(d.secs) : 0);
    // The factor scales seconds up to the unit and the divisor scales nanoseconds down to it. In
    // milliseconds, 1 s and 500000000 ns give 1 * 1000 + 500000000 / 1000000 = 1500.
    uint64_t factor = 1000;
    uint64_t divisor = 1000000;
    if (unit == "us") {
        factor = 1000000;
        divisor = 1000;
    } else if (unit == "ns") {
        factor = 1000000000;
        divisor = 1;
    }
    // Widening comes before the multiplication, because 64-bit seconds times 1000000000 can
    // overflow 64 bits. The product stays below 2^94, so the range check sees the true value.
    const U128 v = static_cast<U128>(d.secs) * factor + d.nanos / divisor;
    return VVal::new_int(v < kLimit ? static_cast<int64_t>(v) : 0);
}

// The meta test compares this text exactly, so both change together.
VResult qorla_version(Env&, size_t) { return VVal::new_str("0.8.1"); }
VResult sys_os(Env&, size_t) { return VVal::new_str("linux"); }

VResult qorla_sizes(Env& env, size_t) {
    for (const auto& [label, size] : runtime_sizes()) {
        std::string line = "sizeof ";
        line += label;
        // The 7 is the length of "sizeof " and the 40 is the label column, which puts the colon at
        // offset 47. Taking the maximum keeps a longer label from being cut; it would only push
        // its colon to the right.
        line.resize(std::max<size_t>(line.size(), 7 + 40), ' ');
        line += ":  ";
        const std::string n = std::to_string(size);
        // One-digit sizes get a space so that they line up with two-digit ones.
        if (n.size() < 2) line += ' ';
        line += n + " bytes\n";
        // A failed write loses only the report.
        if (env.stdio.write) env.stdio.write->write(line);
    }
    return VVal();
}

// A syntax error comes back as an error value that the script can test, not as a panic. The file
// name only labels positions and messages; nothing is read from disk here.
VResult qorla_parse(Env& env, size_t argc) {
    const std::string code = env.arg(0).s_raw();
    const std::string file = argc >= 2 ? env.arg(1).s_raw() : "<qorla:parse:input>";
    auto tree = parser::parse(code, file);
    if (!tree) return env.new_err(tree.error());
    return std::move(*tree);
}

VResult syn_type(Env& env, size_t) { return VVal::new_sym(env.arg(0).syntax_type()); }

// The result has three elements, or a fourth when the position carries a name, so callers can't
// rely on a fixed length. A value that is not syntax gives none.
VResult syn_pos(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (!v.is_syn()) return VVal();
    const SynPos p = v.get_syn_pos();
    std::vector<VVal> out = {VVal::new_str(p.file().text()), VVal::new_int(p.line()),
                             VVal::new_int(p.col())};
    if (p.info().name) out.push_back(VVal::new_str(*p.info().name));
    return VVal::new_lst(std::move(out));
}

// Returns the elapsed time and the function's result as a vector. The steady clock is used because
// changes to the system time don't affect it; the span also includes reading the unit.
VResult measure_time(Env& env, size_t) {
    const auto start = std::chrono::steady_clock::now();
    const std::string unit = env.arg(0).s_raw();
    VResult r = env.arg(1).call_internal(env, 0);
    // An error value goes on to the caller, not into a vector where nothing checks it.
    if (!r || r->is_err()) return r;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // Clamped before the cast, since a negative count would turn into a huge unsigned one.
    const auto u = static_cast<uint64_t>(ns < 0 ? 0 : ns);
    // For example, 1500000000 ns splits into 1 s and 500000000 ns; the remainder is below 10^9 and
    // so fits 32 bits.
    const Duration d{u / 1000000000, static_cast<uint32_t>(u % 1000000000)};
    return VVal::new_lst({duration_to_vval(d, unit), std::move(*r)});
}

// Nested values stay shared with the original: a map inside a copied vector shows later changes
// through both.
VResult copy(Env& env, size_t) { return env.arg(0).shallow_clone(); }

// The sweep's own count is the result, so a second call straight after the first is expected to
// give 0.
VResult symbols_collect(Env&, size_t) {
    return VVal::new_int(static_cast<int64_t>(string_interner_collect()));
}

}  // namespace qorla::stdlib
