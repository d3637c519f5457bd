// Serialisation builtins over the value's own JSON, TOML and MessagePack codecs, and Base64.
#include <string>

#include "common/base64.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_payload.h"
#include "qorla/formats/serialize.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// The variant named by the optional second argument; an unknown name, a character, none or an
// empty optional select the standard alphabet with padding.
zv::Base64Variant base64_variant(const Env& env, size_t argc) {
    if (argc < 2) return {};
    VVal v = env.arg(1);
    if (v.is_opt() && v.opt_box()) v = v.opt_box()->v;
    if (v.is_none() || v.is_chr()) return {};
    const std::string name = v.s_raw();
    if (name == "url") return {.url_safe = true, .pad = true};
    if (name == "url_no_pad") return {.url_safe = true, .pad = false};
    if (name == "std_no_pad") return {.url_safe = false, .pad = false};
    return {};
}

// A character is one byte: a byte its value, another character its code below 256, else '?'.
Bytes base64_input(const VVal& v) {
    if (v.is_chr()) {
        const VValChr c = v.chr();
        if (c.kind == VValChr::Byte) return {static_cast<uint8_t>(c.c())};
        return {c.c() < 256 ? static_cast<uint8_t>(c.c()) : uint8_t{'?'}};
    }
    return v.as_bytes();
}

// The optional second argument of the writers: one line without spaces instead of the pretty form.
bool compact(const Env& env, size_t argc) { return argc > 1 && env.arg(1).b(); }

VVal as_string(std::string s) { return VVal::new_str(std::move(s)); }
VVal as_is(VVal v) { return v; }

// The codec's result as a value, or its failure message (which names the codec) as an error value.
template <class T, class Wrap>
VResult or_error(const Env& env, std::expected<T, std::string> r, Wrap wrap) {
    if (!r) return env.new_err(r.error());
    return wrap(std::move(*r));
}

}  // namespace

VResult ser_json(Env& env, size_t argc) {
    return or_error(env, env.arg(0).to_json(compact(env, argc)), as_string);
}

VResult deser_json(Env& env, size_t) {
    return or_error(env, VVal::from_json(env.arg(0).s_raw()), as_is);
}

VResult ser_toml(Env& env, size_t argc) {
    return or_error(env, env.arg(0).to_toml(compact(env, argc)), as_string);
}

VResult deser_toml(Env& env, size_t) {
    return or_error(env, VVal::from_toml(env.arg(0).s_raw()), as_is);
}

VResult ser_msgpack(Env& env, size_t) {
    return or_error(env, env.arg(0).to_msgpack(),
                    [](Bytes b) { return VVal::new_byt(std::move(b)); });
}

VResult deser_msgpack(Env& env, size_t) {
    const VVal b = env.arg(0);
    if (!b.is_byt()) return env.new_err("deser:msgpack expects bytes");
    // Like deser:json, the whole input must be the one value.
    return or_error(env, from_msgpack_whole(b.byt()), as_is);
}

VResult bytes_to_base64(Env& env, size_t argc) {
    const zv::Base64Variant variant = base64_variant(env, argc);
    return VVal::new_str(zv::base64_encode(base64_input(env.arg(0)), variant));
}

VResult bytes_from_base64(Env& env, size_t argc) {
    const zv::Base64Variant variant = base64_variant(env, argc);
    auto r = zv::base64_decode(base64_input(env.arg(0)), variant);
    if (!r) return env.new_err("bytes:from_base64: " + r.error());
    return VVal::new_byt(std::move(*r));
}

}  // namespace qorla::stdlib
