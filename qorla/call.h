// Calling data values (strings, byte strings, characters, pairs, vectors, maps, iterators with
// one argument, integer vectors). The caller has set up the value frame: the call's arguments
// are read with Env::arg / Env::argv.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "qorla/env.h"
#include "qorla/vval.h"

namespace qorla {

// The frame of a call without local slots (data values, host-object methods): the argc values
// on top of the stack become the running call's arguments while it lives.
class ValueFrame {
public:
    ValueFrame(Env& env, size_t argc) : env_(env), saved_argc_(env.arg_count), saved_bp_(env.bp) {
        env.arg_count = argc;
        if (env.sp >= env.stack.size()) env.stack.resize(std::max(env.sp * 2, env.sp + 1));
        env.bp = env.sp;
    }
    ~ValueFrame() {
        for (size_t i = env_.bp; i < env_.sp; ++i) env_.stack[i] = VVal();
        env_.bp = saved_bp_;
        env_.arg_count = saved_argc_;
    }
    ValueFrame(const ValueFrame&) = delete;
    ValueFrame& operator=(const ValueFrame&) = delete;

private:
    Env& env_;
    size_t saved_argc_;
    size_t saved_bp_;
};

VResult call_data_value(const VVal& callee, Env& env, size_t argc);

// The callee's text (or bytes) followed by those of the call's n arguments, as a new string (or
// byte string).
VVal concat_operation(bool byte_mode, const VVal& callee, size_t n, Env& env);
// Skips start and takes count (both unsigned) characters, bytes, elements, iterator items or
// components of v; for a character, whether start <= code <= count.
VVal range_extract(int64_t start, int64_t count, const VVal& v);
// The pair (a, b) applied to v: a range test, replacement, split, slice, search or choice.
VVal pair_extract(const VVal& a, const VVal& b, const VVal& v);

}  // namespace qorla
