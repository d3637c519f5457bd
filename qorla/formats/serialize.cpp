// Values to and from JSON (read straight into values by the project's JSON reader, written through
// its document) and MessagePack.
#include "qorla/formats/serialize.h"

#include <unordered_map>

#include <fmt/format.h>

#include "common/json.h"
#include "common/json_reader.h"
#include "common/utf8.h"
#include "qorla/core/access.h"
#include "qorla/formats/msgpack.h"

namespace qorla {

namespace {

// The JSON reader's own limit: 127 levels of arrays and objects read back, so no more are written.
constexpr size_t kJsonMaxDepth = 127;
// Nesting limit of MessagePack, reading and writing.
constexpr size_t kMsgpackMaxDepth = 1024;

// Writes values as JSON text as it walks them, counting the text: past kMaxWriteBytes it stops.
// A value whose parts are held in more than one place can write as far more text than it holds
// (a few KB can stand for 2^40 leaves): the first such part met has the whole value's size
// counted before writing goes on, each shared part once.
class JsonOut {
public:
    // Holds references to the root and the output, so both must outlive it. One object is for one
    // document, as counted_ is never reset.
    JsonOut(const VVal& root, std::string& out, bool pretty)
        : root_(root), out_(out), w_(out, pretty) {}

    // Gives nothing on success and a message on failure. After a failure the output ends
    // mid-document with brackets still open, so it must be thrown away, as to_json does.
    std::optional<std::string> value(const VVal& v) {
        switch (v.tag()) {
            case VTag::None:
            case VTag::Iter: w_.null(); break;
            case VTag::Err:
            case VTag::Syn:
            case VTag::Fun:
            case VTag::DropFun:
            case VTag::Usr: w_.string(v.s()); break;
            case VTag::Bol: w_.boolean(v.bol()); break;
            case VTag::Sym: w_.string(v.sym_text()); break;
            case VTag::Chr: {
                // A byte character becomes a number, other characters a string of one character.
                if (v.chr().kind == VValChr::Byte) {
                    w_.number(static_cast<int64_t>(v.chr().code));
                    break;
                }
                std::string s;
                zv::utf8::append(s, v.chr().code);
                w_.string(s);
                break;
            }
            case VTag::Str: w_.string(v.str()); break;
            // JSON has no byte strings: the bytes 1 and 2 become an array of two numbers and read
            // back as a list. MessagePack keeps them as bytes.
            case VTag::Byt:
                return array(v, [&]() -> Failure {
                    for (uint8_t b : v.byt()) w_.number(static_cast<int64_t>(b));
                    return std::nullopt;
                });
            case VTag::Int: w_.number(v.int_val()); break;
            case VTag::Flt: w_.number(v.flt()); break;
            case VTag::Pair:
                return array(v, [&]() -> Failure {
                    if (auto f = part(v.pair_box().a)) return f;
                    return part(v.pair_box().b);
                });
            // An empty option is an empty array and a full one an array of one element, which
            // keeps both apart from none, written as null.
            case VTag::Opt:
                return array(v, [&]() -> Failure {
                    if (!v.opt_box()) return std::nullopt;
                    return part(v.opt_box()->v);
                });
            case VTag::Lst:
                return array(v, [&]() -> Failure {
                    for (const VVal& x : v.lst_box().v) {
                        if (auto f = part(x)) return f;
                    }
                    return std::nullopt;
                });
            case VTag::Map: {
                // Stays in scope until the last entry is written, so that the nested values are
                // walked while this map's step is open.
                GuardedStep step(g_, v.payload_ptr(), true);
                if (step.failure()) return step.failure();
                w_.begin_object();
                for (const auto& [k, x] : v.map_box().m) {
                    w_.key(k.deref());
                    if (auto f = part(x)) return f;
                }
                w_.end_object();
                break;
            }
            case VTag::FVec:
                return array(v, [&]() -> Failure {
                    for (int i = 0; i < v.fvec().dims(); ++i) w_.number(v.fvec().comp(i));
                    return std::nullopt;
                });
            case VTag::IVec:
                return array(v, [&]() -> Failure {
                    for (int i = 0; i < v.ivec().dims(); ++i) w_.number(v.ivec().comp(i));
                    return std::nullopt;
                });
            case VTag::Ref:
            case VTag::HRef:
            case VTag::WWRef: {
                // References leave no mark in the text: the held value stands in their place.
                // chain is a named local so that it lives until that value has been written.
                const CellChain chain(g_, v);
                if (chain.failure()) return chain.failure();
                // The held value goes straight to value() and not through part(), so the check for
                // sharing has to be made here.
                if (auto f = shared(chain.held())) return f;
                return value(chain.held());
            }
        }
        // Checked after each scalar and each map, and by array() after its closing bracket.
        // Writing can therefore pass the limit by the value in hand, but not by the rest of a long
        // list.
        if (out_.size() > kMaxWriteBytes) return too_large();
        return std::nullopt;
    }

private:
    using Failure = std::optional<std::string>;

    static std::string too_large() {
        return "output larger than " + std::to_string(kMaxWriteBytes) + " bytes";
    }

    // Puts brackets around what `each` writes, under one guard step. Byte strings and vectors come
    // through here too, so each of them uses up a level of the 127.
    template <class Each>
    Failure array(const VVal& v, Each&& each) {
        GuardedStep step(g_, v.payload_ptr(), true);
        if (step.failure()) return step.failure();
        w_.begin_array();
        if (auto f = each()) return f;
        w_.end_array();
        if (out_.size() > kMaxWriteBytes) return too_large();
        return std::nullopt;
    }

    // A part of a compound: first the size of the whole when the part may be held elsewhere too.
    Failure part(const VVal& v) {
        if (auto f = shared(v)) return f;
        return value(v);
    }

    Failure shared(const VVal& v) {
        // The count covers the whole root, so a single one settles it for all the parts still to
        // come.
        if (counted_) return std::nullopt;
        switch (v.tag()) {
            case VTag::Pair:
            case VTag::Opt:
            case VTag::Lst:
            case VTag::Map:
            case VTag::Ref:
            case VTag::HRef:
            case VTag::WWRef: break;
            // Scalars and strings never start a count. Their repeats are caught by the running
            // check of the text's size.
            default: return std::nullopt;
        }
        // An empty option has no part to repeat, and is left before its head is asked for.
        if (v.tag() == VTag::Opt && !v.opt_box()) return std::nullopt;
        const RcHead* h = v.head();
        // With one strong holder and no weak one, the part is held in this place alone. Otherwise
        // it only may be repeated: the other holder can lie outside the root, and then the count
        // is extra work but does no harm.
        if (h->strong < 2 && h->weak == 0) return std::nullopt;
        counted_ = true;
        // A weight of 1 is the shortest text a scalar can have, such as the digit 7.
        return refuse_large_output(root_, 1);
    }

    const VVal& root_;
    std::string& out_;
    zv::json::Writer w_;
    // One guard serves the whole walk, so depth adds up across arrays, maps and references.
    WriteGuard g_{kJsonMaxDepth, "recursion limit exceeded"};
    bool counted_ = false;
};

// Script values straight from the reader.
struct VValBuilder {
    using Value = VVal;
    using Key = Symbol;
    using Array = std::vector<VVal>;
    using Object = VVal;

    VVal null_value() { return VVal(); }
    VVal bool_value(bool b) { return VVal::new_bol(b); }
    VVal int_value(int64_t v) { return VVal::new_int(v); }
    // Unsigned numbers above 2^63 - 1 keep their 64 bits and read as negative integers.
    VVal uint_value(uint64_t v) { return VVal::new_int(static_cast<int64_t>(v)); }
    VVal float_value(double v) { return VVal::new_flt(v); }
    VVal string_value(std::string_view s) { return VVal::new_str(s); }
    Array new_array() { return {}; }
    void push(Array& a, VVal&& v) {
        // Asked for the size the array is about to have, before push_back grows it.
        check_value_size((a.size() + 1) * sizeof(VVal));
        a.push_back(std::move(v));
    }
    VVal finish(Array&& a) { return VVal::new_lst(std::move(a)); }
    Symbol key(std::string_view name) { return s2sym(name); }
    VVal new_object() { return VVal::map(); }
    // A name read twice keeps the last value.
    void put(VVal& m, Symbol&& name, VVal&& v) {
        // Keeps the replaced value until map_put has returned, so it is let go only once the map
        // has its new entry. {"a":1,"a":2} ends with 2.
        VVal old = map_put(m.map_box(), name, std::move(v));
    }
    VVal finish(VVal&& m) { return std::move(m); }
};

// --- MessagePack --------------------------------------------------------------------------------

using MpFailure = std::optional<std::string>;

const std::string kTooLong = "length exceeds 4294967295";

MpFailure mp_write(msgpack::Bytes& out, const VVal& v, WriteGuard& g);

MpFailure mp_str(msgpack::Bytes& out, std::string_view s) {
    if (!msgpack::write_str(out, s)) return kTooLong;
    return std::nullopt;
}

// The header states n before any element is written, so `each` must write exactly n of them: one
// more or less would shift the meaning of everything that follows. The guard step stays open while
// `each` runs.
template <class Each>
MpFailure mp_array(msgpack::Bytes& out, WriteGuard& g, const void* payload, size_t n, Each&& each) {
    GuardedStep step(g, payload, true);
    if (step.failure()) return step.failure();
    if (!msgpack::write_array_header(out, n)) return kTooLong;
    return each();
}

// Unlike JsonOut, this has no check on the size of its output and relies on to_msgpack having
// counted the value first. On failure out holds a partial encoding that the caller must drop.
MpFailure mp_write(msgpack::Bytes& out, const VVal& v, WriteGuard& g) {
    switch (v.tag()) {
        case VTag::None:
        case VTag::Iter: msgpack::write_nil(out); return std::nullopt;
        case VTag::Err:
        case VTag::Syn:
        case VTag::Fun:
        case VTag::DropFun:
        // These are written as their text, so they read back as plain strings.
        case VTag::Usr: return mp_str(out, v.s());
        case VTag::Bol: msgpack::write_bool(out, v.bol()); return std::nullopt;
        case VTag::Sym: return mp_str(out, v.sym_text());
        case VTag::Chr: {
            if (v.chr().kind == VValChr::Byte) {
                msgpack::write_uint(out, v.chr().code);
                return std::nullopt;
            }
            std::string s;
            zv::utf8::append(s, v.chr().code);
            return mp_str(out, s);
        }
        case VTag::Str: return mp_str(out, v.str());
        case VTag::Byt:
            // A leaf in this format: it takes no guard step and adds no level, whereas the JSON
            // writer spends one on its array.
            if (!msgpack::write_bin(out, v.byt())) return kTooLong;
            return std::nullopt;
        case VTag::Int: msgpack::write_int(out, v.int_val()); return std::nullopt;
        case VTag::Flt: msgpack::write_f64(out, v.flt()); return std::nullopt;
        case VTag::Pair:
            return mp_array(out, g, v.payload_ptr(), 2, [&]() -> MpFailure {
                if (auto f = mp_write(out, v.pair_box().a, g)) return f;
                return mp_write(out, v.pair_box().b, g);
            });
        case VTag::Opt:
            // The element count alone tells the two states apart: 0x90 for an empty option, 0x91
            // and the value for a full one.
            return mp_array(out, g, v.payload_ptr(), v.opt_box() ? 1 : 0, [&]() -> MpFailure {
                if (!v.opt_box()) return std::nullopt;
                return mp_write(out, v.opt_box()->v, g);
            });
        case VTag::Lst: {
            const auto& e = v.lst_box().v;
            return mp_array(out, g, v.payload_ptr(), e.size(), [&]() -> MpFailure {
                for (const VVal& x : e) {
                    if (auto f = mp_write(out, x, g)) return f;
                }
                return std::nullopt;
            });
        }
        case VTag::Map: {
            GuardedStep step(g, v.payload_ptr(), true);
            if (step.failure()) return step.failure();
            const auto& m = v.map_box().m;
            if (!msgpack::write_map_header(out, m.size())) return kTooLong;
            for (const auto& [k, x] : m) {
                // mp_read expects this order, each key directly before its value. Keys are always
                // written as strings.
                if (auto f = mp_str(out, k.deref())) return f;
                if (auto f = mp_write(out, x, g)) return f;
            }
            return std::nullopt;
        }
        case VTag::FVec: {
            const FVecData& n = v.fvec();
            // A vector of three components becomes 0x93 and three doubles of nine bytes each. It
            // reads back as a list of floats.
            return mp_array(out, g, v.payload_ptr(), static_cast<size_t>(n.dims()), [&]() {
                for (int i = 0; i < n.dims(); ++i) msgpack::write_f64(out, n.comp(i));
                return MpFailure();
            });
        }
        case VTag::IVec: {
            const IVecData& n = v.ivec();
            return mp_array(out, g, v.payload_ptr(), static_cast<size_t>(n.dims()), [&]() {
                for (int i = 0; i < n.dims(); ++i) msgpack::write_int(out, n.comp(i));
                return MpFailure();
            });
        }
        case VTag::Ref:
        case VTag::HRef:
        case VTag::WWRef: {
            // The held value is written in place of the reference, so two references to one cell
            // read back as two separate values.
            const CellChain chain(g, v);
            if (chain.failure()) return chain.failure();
            return mp_write(out, chain.held(), g);
        }
    }
    return std::nullopt;
}

// Reads one element and, for arrays and maps, everything inside it. depth is the number of
// containers already open: callers start at 0, so 1024 nested arrays are read and the next one
// inside is refused. After an error the reader's position is of no further use.
std::expected<VVal, std::string> mp_read(msgpack::Reader& r, size_t depth) {
    using K = msgpack::Element::Kind;
    auto e = r.next();
    if (!e) return std::unexpected(std::move(e.error()));
    switch (e->kind) {
        case K::Nil: return VVal();
        case K::Bool: return VVal::new_bol(e->b);
        case K::Int: return VVal::new_int(e->i);
        // Unsigned values above 2^63 - 1 keep their 64 bits and read as negative integers.
        case K::UInt: return VVal::new_int(static_cast<int64_t>(e->u));
        case K::Float: return VVal::new_flt(e->f);
        case K::Str: {
            const std::string_view s(reinterpret_cast<const char*>(e->data.data()), e->data.size());
            // Text that is not valid UTF-8 is no error but becomes bytes: a1 ff gives a byte
            // string of one byte, which is then written back in the bin form.
            if (zv::utf8::is_valid(s)) return VVal::new_str(s);
            return VVal::new_byt(Bytes(e->data.begin(), e->data.end()));
        }
        case K::Bin: return VVal::new_byt(Bytes(e->data.begin(), e->data.end()));
        case K::Array: {
            // Tested before any element is read, so an empty array one level too deep is refused
            // as well.
            if (depth >= kMsgpackMaxDepth)
                return std::unexpected(std::string("depth limit exceeded"));
            std::vector<VVal> out;
            // Each element takes a byte at least: a huge length in a short input allocates nothing.
            out.reserve(std::min<size_t>(e->len, 4096));
            // The claimed length is believed only as far as data follows: the first missing
            // element ends the loop with an error.
            for (uint32_t i = 0; i < e->len; ++i) {
                auto x = mp_read(r, depth + 1);
                if (!x) return x;
                out.push_back(std::move(*x));
            }
            return VVal::new_lst(std::move(out));
        }
        case K::Map: {
            if (depth >= kMsgpackMaxDepth)
                return std::unexpected(std::string("depth limit exceeded"));
            VVal m = VVal::map();
            for (uint32_t i = 0; i < e->len; ++i) {
                // Any readable value can be a key, not just a string. It is turned into a symbol
                // below, and keys that give the same symbol share one entry, as in JSON.
                auto k = mp_read(r, depth + 1);
                if (!k) return k;
                auto x = mp_read(r, depth + 1);
                if (!x) return x;
                VVal old = map_put(m.map_box(), k->to_sym(), std::move(*x));
            }
            return m;
        }
        case K::Ext:
            // Stopping the whole read here means that the extension's unread content is never
            // taken for elements.
            return std::unexpected(std::string("invalid type: newtype struct, expected a VVal"));
    }
    return VVal();
}

}  // namespace

// Measures a value as it would be written, with a shared part counted at each place it appears,
// though the work grows only with what is held. With per_value 1, the list [7] counts 2, and a
// list holding that list twice counts 1 + 2 + 2 = 5; 40 such doublings need just 40 more sums. An
// explicit stack replaces recursion, so deep nesting does not use up the call stack.
std::optional<std::string> refuse_large_output(const VVal& root, size_t per_value) {
    // Post-order over the parts, each payload summed once; a part met again while its own sum
    // is open is a cycle, which the writer refuses, and counts nothing here.
    struct Open {
        VVal v;
        std::vector<VVal> parts;
        size_t next = 0;
        size_t sum = 0;
    };
    // Keyed by payload address: 0 while a part is open, its final sum once it has closed.
    std::unordered_map<const void*, size_t> sums;
    // Stopping one above the limit is enough to refuse, and it keeps repeated doubling from
    // wrapping size_t round to a small number.
    const auto saturated = [](size_t a, size_t b) { return std::min(a + b, kMaxWriteBytes + 1); };
    const auto parts_of = [](const VVal& v) {
        std::vector<VVal> p;
        switch (v.tag()) {
            case VTag::Pair: p = {v.pair_box().a, v.pair_box().b}; break;
            case VTag::Opt:
                if (v.opt_box()) p = {v.opt_box()->v};
                break;
            case VTag::Lst: p = v.lst_box().v; break;
            case VTag::Map:
                for (const auto& e : v.map_box().m) p.push_back(e.second);
                break;
            case VTag::Ref:
            case VTag::HRef:
            case VTag::WWRef: p = {v.deref()}; break;
            default: break;
        }
        return p;
    };
    const auto own = [per_value](const VVal& v) {
        switch (v.tag()) {
            case VTag::Str: return per_value + v.str().size();
            case VTag::Sym: return per_value + v.sym_text().size();
            // Each byte weighs as much as a value, plus one for the string itself: three bytes
            // with per_value 1 count 4.
            case VTag::Byt: return per_value * (v.byt().size() + 1);
            default: return per_value;
        }
    };
    std::vector<Open> open;
    size_t total = 0;
    // Gives the size when it is known at once. Otherwise it opens the part and gives nothing, and
    // the loop below adds the sum to the parent when the part closes.
    const auto enter = [&](const VVal& v) -> std::optional<size_t> {
        const void* key = v.payload_ptr();
        std::vector<VVal> parts = parts_of(v);
        // Values without parts are summed on the spot and never stored, so the table has entries
        // for compound payloads only.
        if (parts.empty()) return own(v);
        if (auto it = sums.find(key); it != sums.end()) return it->second;
        // Must be in place before the parts are visited: a cycle that leads back here then finds 0
        // and ends, where it would otherwise open the same part without end.
        sums.emplace(key, 0);
        open.push_back({v, std::move(parts), 0, own(v)});
        return std::nullopt;
    };
    if (auto s = enter(root)) total = *s;
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next < top.parts.size()) {
            // Copied out, since enter() may push onto open, which can move its entries and leave
            // top dangling. For the same reason the next line goes through open.back(); when
            // enter() gives a size it has pushed nothing, so that is still the same entry.
            const VVal part = top.parts[top.next++];
            if (auto s = enter(part)) open.back().sum = saturated(open.back().sum, *s);
            continue;
        }
        // Taken before pop_back, which destroys the entry top refers to.
        const size_t sum = top.sum;
        sums[top.v.payload_ptr()] = sum;
        open.pop_back();
        if (open.empty()) {
            // The root was opened first and closes last, so its sum is the total. A root without
            // parts never enters the loop and has its total already.
            total = sum;
        } else {
            open.back().sum = saturated(open.back().sum, sum);
        }
    }
    if (total <= kMaxWriteBytes) return std::nullopt;
    return "output larger than " + std::to_string(kMaxWriteBytes) + " bytes";
}

std::expected<std::string, std::string> VVal::to_json(bool not_pretty) const {
    std::string out;
    // The value is passed twice, as the root to count if a shared part turns up and as the place
    // where writing starts.
    if (auto f = JsonOut(*this, out, !not_pretty).value(*this)) {
        return std::unexpected("to_json failed: " + *f);
    }
    return out;
}

std::expected<VVal, std::string> VVal::from_json(std::string_view text) {
    VValBuilder b;
    auto v = zv::json::Reader<VValBuilder>(text, b).document();
    if (!v) return std::unexpected("from_json failed: " + v.error().diagnostic());
    return std::move(*v);
}

std::expected<Bytes, std::string> VVal::to_msgpack() const {
    // Counted up front every time, not just when a shared part is met, because mp_write has no
    // limit of its own. The weight of 1 matches the shortest encoding, such as the one byte of
    // nil.
    if (auto f = refuse_large_output(*this, 1)) return std::unexpected("to_msgpack failed: " + *f);
    WriteGuard g(kMsgpackMaxDepth, "depth limit exceeded");
    Bytes out;
    if (auto f = mp_write(out, *this, g)) return std::unexpected("to_msgpack failed: " + *f);
    return out;
}

// Reads the first value and ignores what comes after it: the bytes 01 02 give 1. Empty input is an
// error, not none.
std::expected<VVal, std::string> VVal::from_msgpack(std::span<const uint8_t> bytes) {
    msgpack::Reader r(bytes);
    auto v = mp_read(r, 0);
    if (!v) return std::unexpected("from_msgpack failed: " + v.error());
    return v;
}

std::expected<VVal, std::string> from_msgpack_whole(std::span<const uint8_t> bytes) {
    msgpack::Reader r(bytes);
    auto v = mp_read(r, 0);
    if (!v) return std::unexpected("from_msgpack failed: " + v.error());
    // The one difference from from_msgpack: the value must use up the input. The bytes 01 02 fail
    // with trailing bytes at offset 1 of 2.
    if (r.pos() != bytes.size()) {
        return std::unexpected(fmt::format("from_msgpack failed: trailing bytes at offset {} of {}",
                                           r.pos(), bytes.size()));
    }
    return v;
}

}  // namespace qorla
