// Random numbers (the thread's generator and explicit SplitMix64 states held in script vectors),
// shuffling by a script's random function, and FNV-1a hashing of values.
#include <bit>
#include <chrono>
#include <string>

#include "common/splitmix64.h"
#include "qorla/core/fnv1a.h"
#include "qorla/runtime/util.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

uint64_t next_from(uint64_t& state) {
    zv::SplitMix64 gen(state);
    const uint64_t z = gen.next_u64();
    state = gen.state();
    return z;
}

int64_t as_int(uint64_t u) { return static_cast<int64_t>(u); }

// Whole seconds and nanoseconds of the system clock; nothing before the epoch.
std::optional<std::chrono::nanoseconds> since_epoch() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    if (d.count() < 0) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d);
}

// Element 0 of a state vector as the state; anything else reads as 0.
uint64_t read_state(const VVal& v) {
    if (!v.is_vec()) return 0;
    const auto& e = v.lst_box().v;
    return e.empty() ? 0 : static_cast<uint64_t>(e[0].i());
}

// Writes the state back into element 0; an empty vector gets it as its one element.
void write_state(const VVal& v, uint64_t s) {
    if (v.is_vec()) v.set(0, VVal::new_int(as_int(s)));
}

template <class Shape>
VResult split_mix_next(Env& env, size_t argc, Shape shape) {
    const VVal st = env.arg(0);
    uint64_t s = read_state(st);
    VVal out;
    if (argc < 2) {
        out = shape(next_from(s));
    } else {
        const int64_t n = env.arg(1).i();
        std::vector<VVal> items;
        for (int64_t i = 0; i < n; ++i) items.push_back(shape(next_from(s)));
        out = VVal::new_lst(std::move(items));
    }
    write_state(st, s);
    return out;
}

// Big-endian bytes of a 64-bit pattern.
std::string be_bytes(uint64_t u) {
    std::string b(8, '\0');
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<char>(u >> (56 - 8 * i));
    return b;
}

}  // namespace

VResult srand(Env& env, size_t argc) {
    if (argc >= 1) {
        rand_state() = static_cast<uint64_t>(env.arg(0).i());
        return VVal();
    }
    const auto ns = since_epoch();
    // Seconds * 1e9 + nanoseconds is the nanosecond count itself.
    rand_state() = ns ? static_cast<uint64_t>(ns->count()) : 1234567890u;
    return VVal();
}

VResult rand(Env& env, size_t argc) {
    const uint64_t z = next_from(rand_state());
    if (argc == 0) return VVal::new_flt(zv::u64_to_closed_open01(z));
    const VVal r = env.arg(0).deref();
    if (r.tag() == VTag::Flt) return VVal::new_flt(r.flt() * zv::u64_to_closed_open01(z));
    if (r.tag() != VTag::Int && r.s_raw() == "i64") return VVal::new_int(as_int(z));
    const auto n = static_cast<uint64_t>(r.i());
    // No number lies below a bound of 0, so 0 stands in.
    return VVal::new_int(n == 0 ? 0 : as_int(z % n));
}

VResult shuffle(Env& env, size_t) {
    const VVal f = env.arg(0);
    const VVal v = env.arg(1);
    if (!v.is_vec()) return v;
    const size_t len = v.lst_box().v.size();
    for (size_t k = len; k >= 2; --k) {
        VResult r = f.call_internal(env, 0);
        const int64_t ri = r ? r->i() : 0;
        const uint64_t mag = ri < 0 ? 0 - static_cast<uint64_t>(ri) : static_cast<uint64_t>(ri);
        const size_t j = static_cast<size_t>(mag % k);
        // The function may have shortened the vector: positions no longer there are skipped.
        auto& e = v.lst_box().v;
        if (k - 1 < e.size()) std::swap(e[j], e[k - 1]);
    }
    return v;
}

VResult hash_fnv1a(Env& env, size_t argc) {
    uint64_t h = kFnv1aBasis;
    for (size_t i = 0; i < argc; ++i) {
        const VVal v = env.arg(i);
        switch (v.tag()) {
            case VTag::None: break;
            case VTag::Int: h = fnv1a_more(h, be_bytes(static_cast<uint64_t>(v.int_val()))); break;
            case VTag::Flt: h = fnv1a_more(h, be_bytes(std::bit_cast<uint64_t>(v.flt()))); break;
            case VTag::Str: h = fnv1a_more(h, v.str()); break;
            case VTag::Sym: h = fnv1a_more(h, v.sym_text()); break;
            default: h = fnv1a_more(h, v.s_raw()); break;
        }
    }
    return VVal::new_int(as_int(h));
}

VResult rand_split_mix64_new(Env&, size_t) {
    const auto ns = since_epoch();
    // Before the epoch there is no time to seed from; the thread generator's seed stands in.
    const int64_t secs =
        ns ? std::chrono::duration_cast<std::chrono::seconds>(*ns).count() : 1234567890;
    return VVal::new_lst({VVal::new_int(secs)});
}

VResult rand_split_mix64_new_from(Env& env, size_t) {
    return VVal::new_lst({VVal::new_int(env.arg(0).i())});
}

VResult rand_split_mix64_next(Env& env, size_t argc) {
    return split_mix_next(env, argc, [](uint64_t z) { return VVal::new_int(as_int(z)); });
}
VResult rand_split_mix64_next_closed_open01(Env& env, size_t argc) {
    return split_mix_next(env, argc,
                          [](uint64_t z) { return VVal::new_flt(zv::u64_to_closed_open01(z)); });
}
VResult rand_split_mix64_next_open_closed01(Env& env, size_t argc) {
    return split_mix_next(env, argc,
                          [](uint64_t z) { return VVal::new_flt(zv::u64_to_open_closed01(z)); });
}
VResult rand_split_mix64_next_open01(Env& env, size_t argc) {
    return split_mix_next(env, argc,
                          [](uint64_t z) { return VVal::new_flt(zv::u64_to_open01(z)); });
}

}  // namespace qorla::stdlib
