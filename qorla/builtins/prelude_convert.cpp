// Numeric-vector builders, conversions, kind tests, len, type and cons: thin bodies over one
// value operation each. Kind tests look at the argument's own kind, through nothing.
#include "qorla/builtins/prelude_core.h"

namespace qorla::core {

namespace {

// Rebuilds v with the wanted number of components, cutting from the end or filling with zeros:
// $i(1,2,3) becomes $i(1,2) for 2 and $i(1,2,3,0) for 4.
template <class N>
NVec<N> forced(const NVec<N>& v, int dims) {
    // z and w are read only when v has that many dimensions, so whatever an unused component holds
    // cannot get into the result.
    const N z = v.dims() >= 3 ? v.z : N(0);
    const N w = v.dims() >= 4 ? v.w : N(0);
    if (dims == 2) return NVec<N>::vec2(v.x, v.y);
    if (dims == 3) return NVec<N>::vec3(v.x, v.y, z);
    // Any dims other than 2 and 3 ends here; the wrappers below pass 2, 3 or 4, and nvec_of
    // handles 0 before calling.
    return NVec<N>::vec4(v.x, v.y, z, w);
}

// The two overloads let nvec_of pick the integer or float kind from its element type alone.
VVal boxed(const IVecData& v) { return VVal::new_ivec(v); }
VVal boxed(const FVecData& v) { return VVal::new_fvec(v); }

// dims 0 keeps the dimension the conversion chose.
template <class N, int Dims>
VResult nvec_of(Env& env, size_t) {
    // A missing argument reads as none and is converted like any other value. The conversion may
    // advance an iterator, so it must run just once per call.
    const NVec<N> v = arg_at(env, 0).nvec<N>();
    return boxed(Dims == 0 ? v : forced(v, Dims));
}

// pred is a plain function pointer, so the lambdas passed in must not capture anything. A missing
// argument is tested as none.
VResult test(Env& env, bool (*pred)(const VVal&)) { return VVal::new_bol(pred(arg_at(env, 0))); }

}  // namespace

// Each wrapper fixes the element type and dimension, which gives every builtin an ordinary
// function with the common body signature.
VResult ivec(Env& env, size_t argc) { return nvec_of<int64_t, 0>(env, argc); }
VResult ivec2(Env& env, size_t argc) { return nvec_of<int64_t, 2>(env, argc); }
VResult ivec3(Env& env, size_t argc) { return nvec_of<int64_t, 3>(env, argc); }
VResult ivec4(Env& env, size_t argc) { return nvec_of<int64_t, 4>(env, argc); }
VResult fvec(Env& env, size_t argc) { return nvec_of<double, 0>(env, argc); }
VResult fvec2(Env& env, size_t argc) { return nvec_of<double, 2>(env, argc); }
VResult fvec3(Env& env, size_t argc) { return nvec_of<double, 3>(env, argc); }
VResult fvec4(Env& env, size_t argc) { return nvec_of<double, 4>(env, argc); }

VResult is_nvec(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.tag() == VTag::FVec || v.tag() == VTag::IVec; });
}
VResult is_ivec(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.tag() == VTag::IVec; });
}
VResult is_fvec(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.tag() == VTag::FVec; });
}
// Looks at the kind without converting, so the plain vector $[1,2,3] gives 0 although fvec would
// make three components of it.
VResult nvec_len(Env& env, size_t) {
    const VVal& v = arg_at(env, 0);
    if (v.tag() == VTag::FVec) return VVal::new_int(v.fvec().dims());
    if (v.tag() == VTag::IVec) return VVal::new_int(v.ivec().dims());
    return VVal::new_int(0);
}

VResult to_bool(Env& env, size_t) { return VVal::new_bol(arg_at(env, 0).b()); }
// float_of, int_of and len_of read args[0] directly, without the fallback to none that arg_at has,
// so their caller must supply at least one argument.
VVal float_of(const VVal* args, size_t) { return VVal::new_flt(args[0].f()); }
VVal int_of(const VVal* args, size_t) { return VVal::new_int(args[0].i()); }
VResult to_char(Env& env, size_t) { return VVal::new_char(arg_at(env, 0).c()); }
VResult to_byte(Env& env, size_t) { return VVal::new_byte(arg_at(env, 0).byte()); }
// s_raw() gives a string's text without quotes, where s() would write it quoted.
VResult to_str(Env& env, size_t) { return VVal::new_str(arg_at(env, 0).s_raw()); }
VResult to_sym(Env& env, size_t) { return VVal::new_sym(arg_at(env, 0).to_sym()); }

VResult is_some(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_some(); });
}
VResult is_none(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_none(); });
}
VResult is_err(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_err(); });
}
VResult is_map(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_map(); });
}
VResult is_vec(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_vec(); });
}
VResult is_fun(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_fun(); });
}
VResult is_str(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_str(); });
}
VResult is_wref(Env& env, size_t) {
    // Holds for the weak kind alone, while is_ref below accepts strong, hidden and weak
    // references.
    return test(env, [](const VVal& v) { return v.tag() == VTag::WWRef; });
}
VResult is_ref(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_ref(); });
}
VResult is_bool(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_bool(); });
}
VResult is_bytes(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_byt(); });
}
VResult is_sym(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_sym(); });
}
VResult is_float(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_flt(); });
}
VResult is_pair(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_pair(); });
}
VResult is_optional(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_opt(); });
}
VResult is_iter(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_iter(); });
}
VResult is_int(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_int(); });
}
VResult is_char(Env& env, size_t) {
    // Characters and bytes share one kind and differ only in chr().kind. is_chr() must come first,
    // so that chr() is read only from a value of that kind.
    return test(env, [](const VVal& v) { return v.is_chr() && v.chr().kind == VValChr::Char; });
}
VResult is_byte(Env& env, size_t) {
    return test(env, [](const VVal& v) { return v.is_chr() && v.chr().kind == VValChr::Byte; });
}

VVal len_of(const VVal* args, size_t) { return VVal::new_int(static_cast<int64_t>(args[0].len())); }
VResult type(Env& env, size_t) { return VVal::new_str(arg_at(env, 0).type_name()); }
// The first argument becomes the first half of the pair. Errors and none are stored like other
// values, so cons ($e 1) $n gives $p($e 1,$n).
VResult cons(Env& env, size_t) { return VVal::new_pair(env.arg(0), env.arg(1)); }

}  // namespace qorla::core
