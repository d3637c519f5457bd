// The standard node types and their native per-sample functions. None of the natives allocates;
// they run on the audio thread once per call site and sample.
#include "sorvix_dsp_jit/standard_library.h"

#include <cmath>
#include <cstdint>

#include "common/sat_cast.h"
#include "sorvix_dsp/trigger.h"
#include "sorvix_dsp_jit/dsp_state.h"

namespace sorvix::jit {

namespace {

// An index past the end gives nullopt instead of undefined behaviour, so the four lookups built on
// these helpers need no range check of their own.
std::optional<std::string_view> name_at(const std::vector<std::string_view>& names, size_t i) {
    if (i >= names.size()) return std::nullopt;
    return names[i];
}

// The scan is linear and the first match wins, so if a type listed a name twice, the later port
// could not be reached by name.
std::optional<size_t> index_of(const std::vector<std::string_view>& names, std::string_view n) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == n) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> TableNodeType::input_names(size_t index) const {
    return name_at(desc_.inputs, index);
}
std::optional<std::string_view> TableNodeType::output_names(size_t index) const {
    return name_at(desc_.outputs, index);
}
std::optional<size_t> TableNodeType::input_index_by_name(std::string_view name) const {
    return index_of(desc_.inputs, name);
}
std::optional<size_t> TableNodeType::output_index_by_name(std::string_view name) const {
    return index_of(desc_.outputs, name);
}

// The index counts characters of the signature text: for "vvSr", 0 to 3 are looked up and 4 gives
// nullopt, which marks the end for a caller that walks the parameters.
std::optional<SignatureBit> TableNodeType::signature(size_t index) const {
    if (index >= desc_.signature.size()) return std::nullopt;
    return signature_bit_from_char(desc_.signature[index]);
}

// The 'r' is found at any position, although the types built below all put it last.
bool TableNodeType::has_return_value() const {
    return desc_.signature.find('r') != std::string_view::npos;
}

namespace {

// The natives; plain functions have the C calling convention the generated code uses.

double zv_jit_sin(double x) { return std::sin(x); }

struct AccumState {
    double sum = 0.0;
};

// A reset replaces the addition: the input of that sample is dropped and 0.0 is returned. Exactly
// 0.5, or NaN, fails the comparison and keeps summing.
double zv_jit_accum(double input, double reset, void* st) {
    auto* s = static_cast<AccumState*>(st);
    s->sum = reset > 0.5 ? 0.0 : s->sum + input;
    return s->sum;
}

// The quotient is not rounded and the remainder takes the sign of a: for -7 and 2 the results are
// -3.5 and -1. A zero b does not trap: 1 and 0 give infinity and a NaN remainder.
double zv_jit_div_rem(double a, double b, double* rem) {
    *rem = std::fmod(a, b);
    return a / b;
}

struct PhaseState {
    // This initial rate holds only until PhaseType::reset_state stores the rate of the running
    // context.
    double israte = 1.0 / 44100.0;
    double phase = 0.0;
    Trigger trigger;
};

// The phase is output before it advances, so the sample that sees the reset edge returns exactly
// 0.0. At 11025 Hz and 44100 samples per second each call adds 0.25.
double zv_jit_phase(double freq, double reset, void* st) {
    auto* s = static_cast<PhaseState*>(st);
    if (s->trigger.check_trigger(static_cast<float>(reset))) s->phase = 0.0;
    const double out = s->phase;
    const double p = freq * s->israte + s->phase;
    // Removing the whole part wraps the phase, so 0.75 + 0.25 becomes 0. The truncation keeps the
    // sign, so a negative frequency runs the phase downwards between 0 and -1.
    s->phase = p - std::trunc(p);
    return out;
}

// floor(index) saturated to u64 (negative and NaN give 0), wrapped to the number of slots.
size_t atom_slot(double index, size_t count) {
    // The count must not be zero, since the modulo would be undefined; the callers test for an
    // empty atom list first. With 32 slots, 33.7 becomes 33 and then slot 1.
    return zv::sat_cast<uint64_t>(std::floor(index)) % count;
}

// The atom stores a float, but the return value keeps full double precision. Without atoms the
// write is skipped and the value still passes through.
double zv_jit_atomw(double index, double value, DSPState* st) {
    const size_t n = st->atoms.size();
    if (n > 0) st->atoms[atom_slot(index, n)]->set(static_cast<float>(value));
    return value;
}

double zv_jit_atomr(double index, DSPState* st) {
    const size_t n = st->atoms.size();
    if (n == 0) return 0.0;
    return st->atoms[atom_slot(index, n)]->get();
}

double zv_jit_atomr_lin(double index, DSPState* st) {
    const size_t n = st->atoms.size();
    if (n == 0) return 0.0;
    const size_t i = atom_slot(index, n);
    // The upper neighbour wraps too. With 32 slots and index 31.5, slots 31 and 0 are mixed in
    // equal parts, so the values 1 and 3 give 2.
    const size_t j = (i + 1) % n;
    const double f = index - std::trunc(index);
    const double a = st->atoms[i]->get();
    const double b = st->atoms[j]->get();
    return b * f + (1.0 - f) * a;
}

struct SampleHoldState {
    double value = 0.0;
    Trigger trigger;
};

// The trigger must see every sample, because it can fire again only after it has seen the input
// fall. Until the first edge the output is 0.0.
double zv_jit_sample_hold(double input, double set, void* st) {
    auto* s = static_cast<SampleHoldState*>(st);
    if (s->trigger.check_trigger(static_cast<float>(set))) s->value = input;
    return s->value;
}

struct TrackHoldState {
    double value = 0.0;
};

double zv_jit_track_hold(double input, double set, void* st) {
    auto* s = static_cast<TrackHoldState*>(st);
    // This tests the level and not an edge: the output follows the input while set is high, and
    // the last such input is held afterwards. Exactly 0.5 already holds.
    if (set > 0.5) {
        s->value = input;
        return input;
    }
    return s->value;
}

// A stateful table type whose state is a plain S, reset to its initial values.
template <typename S>
class StatefulType : public TableNodeType {
public:
    using TableNodeType::TableNodeType;
    // The void pointer loses the type S, so a state must go back to the deallocate_state of the
    // type that allocated it.
    void* allocate_state() const override { return new S(); }
    void deallocate_state(void* state) const override { delete static_cast<S*>(state); }
    // Assigning in place keeps the address, so pointers to the state stay valid across a reset.
    void reset_state(DSPState*, void* state) const override { *static_cast<S*>(state) = S(); }
};

// Phase needs its own reset because its step depends on the sample rate, which the generic version
// ignores.
class PhaseType : public StatefulType<PhaseState> {
public:
    using StatefulType::StatefulType;
    void reset_state(DSPState* dsp_state, void* state) const override {
        auto* s = static_cast<PhaseState*>(state);
        *s = PhaseState();
        // This has to follow the assignment above, which would otherwise put the default rate
        // back.
        s->israte = dsp_state->israte;
    }
};

// The cast erases the parameter list, so the compiler cannot check a native against its signature
// text. The two must be changed together.
const void* fn(auto* f) { return reinterpret_cast<const void*>(f); }

}  // namespace

DSPNodeTypeLibraryRef get_standard_library() {
    auto lib = DSPNodeTypeLibraryRef::make();
    {
        // The inner scope ends the mutable borrow before the handle is returned.
        auto l = lib.borrow_mut();
        l->add(std::make_shared<TableNodeType>(
            TableNodeType::Desc{"sin",
                                "This is a sine function. Input is in radians.",
                                "vr",
                                {""},
                                {""},
                                fn(&zv_jit_sin)}));
        l->add(std::make_shared<StatefulType<AccumState>>(TableNodeType::Desc{
            "accum",
            "This is a simple accumulator. It sums up it's input and returns it. You can reset "
            "it's state if you pass a value >= 0.5 into 'reset'.",
            "vvSr",
            {"input", "reset"},
            {"sum"},
            fn(&zv_jit_accum)}));
        // The return value is the first output, "div"; the 'M' parameter is the pointer through
        // which the native delivers "rem".
        l->add(std::make_shared<TableNodeType>(
            TableNodeType::Desc{"/%",
                                "Computes the float division and remainder of a / b",
                                "vvMr",
                                {"a", "b"},
                                {"div", "rem"},
                                fn(&zv_jit_div_rem)}));
        l->add(std::make_shared<PhaseType>(TableNodeType::Desc{
            "phase",
            "A very simple oscillator that outputs a rising sawtooth wave to 'phase' (range 0.0 to "
            "1.0) with the frequency 'freq' (range 0.0 to 22050.0). The phase will be reset to 0.0 "
            "when a rising edge is detected on 'reset'.",
            "vvSr",
            {"freq", "reset"},
            {"phase"},
            fn(&zv_jit_phase)}));
        // The 'D' parameter passes the DSPState instead of a state per instance, so all atom nodes
        // working on one DSPState share the same slots.
        l->add(std::make_shared<TableNodeType>(TableNodeType::Desc{
            "atomw",
            "This node writes 'vlue' to the specified 'index' in the 512 long array of shared "
            "atomic floats. If index >= 512, it will wrap around. It passes 'value' through, so "
            "that you can easily plug this node in some signal path.",
            "vvDr",
            {"index", "value"},
            {"value"},
            fn(&zv_jit_atomw)}));
        l->add(std::make_shared<TableNodeType>(TableNodeType::Desc{
            "atomr",
            "This node reads from the specified 'index' in the 512 long array of shared atomic "
            "floats. If index >= 512, it will wrap around.",
            "vDr",
            {"index"},
            {"value"},
            fn(&zv_jit_atomr)}));
        l->add(std::make_shared<TableNodeType>(TableNodeType::Desc{
            "atomr~",
            "This node reads linearily interpolated from the specified 'index' in the 512 long "
            "array of shared atomic floats. If index >= 512, it will wrap around.",
            "vDr",
            {"index"},
            {"value"},
            fn(&zv_jit_atomr_lin)}));
        l->add(std::make_shared<StatefulType<SampleHoldState>>(TableNodeType::Desc{
            "s&h",
            "This is a sample & hold node that samples it's 'input' on a rising edge on the 'set' "
            "input using a Schmitt trigger with high/low thresholds at 0.5/0.25.",
            "vvSr",
            {"input", "set"},
            {"value"},
            fn(&zv_jit_sample_hold)}));
        l->add(std::make_shared<StatefulType<TrackHoldState>>(TableNodeType::Desc{
            "s&h~",
            "This is a sample & hold node that samples it's 'input' as long as 'set' is above 0.5",
            "vvSr",
            {"input", "set"},
            {"value"},
            fn(&zv_jit_track_hold)}));
    }
    return lib;
}

}  // namespace sorvix::jit
