// The run state of one formatter call and the pieces every format part works with: argument
// references, counts, text alignment and the layout of collections around a scalar writer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"
#include "qorla/core/rc.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_payload.h"

namespace qorla::fmt_parts {

using Args = std::span<const VVal>;

// The largest width or precision a call may use, and the most padding one call may insert:
// beyond that a format would exhaust memory instead of formatting.
constexpr size_t kMaxCount = size_t{16} << 20;
// A double's exact binary expansion ends within this many digits after the point.
constexpr size_t kExactFractionDigits = 1074;

// One output buffer: UTF-8 text for a text formatter, raw bytes for a byte formatter. Text is
// appended the same way to both; only a byte string's raw text differs.
struct FormatState {
    explicit FormatState(bool byte_output) : bytes(byte_output) {}

    // Takes n characters of padding from the call's allowance; false when it is used up.
    bool spend_padding(size_t n) {
        if (n > padding_left) {
            why = fmt::format("the padding of one call is past {} characters", kMaxCount);
            return false;
        }
        padding_left -= n;
        return true;
    }
    void insert_at(size_t index, const std::string& fill, size_t times) {
        if (fill.size() == 1) {
            out.insert(index, times, fill[0]);
            return;
        }
        std::string run;
        run.reserve(fill.size() * times);
        for (size_t i = 0; i < times; ++i) run += fill;
        out.insert(index, run);
    }
    void append_times(const std::string& fill, size_t times) {
        if (fill.size() == 1) {
            out.append(times, fill[0]);
            return;
        }
        for (size_t i = 0; i < times; ++i) out += fill;
    }

    std::string out;
    bool bytes;
    size_t padding_left = kMaxCount;
    // What made a part fail, for the call's error value.
    std::string why;
};

// Which argument a placeholder prints: one by position, or a key of the first argument.
struct ArgRef {
    size_t index = 0;
    std::optional<Symbol> key;

    VVal fetch(Args args) const {
        if (!key) return args[index];
        const VVal& first = args[0];
        if (first.is_map()) {
            const VVal* v = first.map_box().m.get(*key);
            return v ? *v : VVal();
        }
        return first.get_key(key->deref()).value_or(VVal());
    }
};

// A width or precision: written in the format, or read from an argument at every call. An
// argument that is negative or beyond kMaxCount gives nothing, which fails the call.
struct Count {
    std::optional<size_t> constant;
    ArgRef arg;

    // `name` ("width" or "precision") is for the failure's text in st.why.
    std::optional<size_t> eval(Args args, FormatState& st, std::string_view name) const {
        if (constant) {
            if (*constant <= kMaxCount) return constant;
            st.why = fmt::format("{} {} is above the limit of {}", name, *constant, kMaxCount);
            return std::nullopt;
        }
        const int64_t n = arg.fetch(args).i();
        if (n >= 0 && static_cast<uint64_t>(n) <= kMaxCount) return static_cast<size_t>(n);
        st.why = n < 0 ? fmt::format("{} {} is negative", name, n)
                       : fmt::format("{} {} is above the limit of {}", name, n, kMaxCount);
        return std::nullopt;
    }
};

// Pads text that a part has just appended (`appended` bytes at the end of the output) to the
// width, with the fill: -1 and 0 left, 1 right, 2 centred (the odd fill after).
struct AlignFun {
    bool present = false;
    int64_t align = 0;
    Count width;
    std::string fill = " ";

    bool operator()(FormatState& st, Args args, size_t appended) const {
        if (!present) return true;
        const auto w = width.eval(args, st, "width");
        if (!w) return false;
        if (*w <= appended) return true;
        const size_t pad = *w - appended;
        if (!st.spend_padding(pad)) return false;
        const size_t start = st.out.size() - appended;
        switch (align) {
            case -1:
            case 0: st.append_times(fill, pad); break;
            case 1: st.insert_at(start, fill, pad); break;
            case 2:
                st.insert_at(start, fill, pad / 2);
                st.append_times(fill, pad - pad / 2);
                break;
            default: break;
        }
        return true;
    }
};

inline void append_latin1(std::string& out, const Bytes& b) {
    for (uint8_t c : b) zv::utf8::append(out, c);
}

// Lays out the outermost level of a pair, vector, map or numeric vector around the scalar
// writer `w` (called with the state and one value); everything else, and every value with the
// literal cast, goes to `w` whole. Stops at the first failure.
template <class W>
bool write_vval(const VVal& v, FormatState& st, bool literal, const W& w) {
    if (literal) return w(st, v);
    switch (v.tag()) {
        case VTag::Pair: {
            const PairBox& p = v.pair_box();
            st.out += '(';
            if (!w(st, p.a)) return false;
            st.out += ',';
            if (!w(st, p.b)) return false;
            st.out += ')';
            return true;
        }
        case VTag::Lst: {
            st.out += '[';
            // By index, re-reading the length: a conversion (user data) may change the vector.
            for (size_t i = 0; i < v.lst_box().v.size(); ++i) {
                if (i > 0) st.out += ',';
                const VVal e = v.lst_box().v[i];
                if (!w(st, e)) return false;
            }
            st.out += ']';
            return true;
        }
        case VTag::Map: {
            st.out += '{';
            const auto guard = BorrowGuard::try_shared(v.head());
            const VValMap& m = v.map_box().m;
            std::vector<const VValMap::Entry*> entries;
            entries.reserve(m.size());
            for (const VValMap::Entry& e : m) entries.push_back(&e);
            std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
                return a->first.deref() < b->first.deref();
            });
            bool first = true;
            for (const VValMap::Entry* e : entries) {
                if (!first) st.out += ", ";
                first = false;
                st.out += e->first.deref();
                st.out += ':';
                const VVal val = e->second;
                if (!w(st, val)) return false;
            }
            st.out += '}';
            return true;
        }
        case VTag::FVec:
        case VTag::IVec: {
            const bool flt = v.tag() == VTag::FVec;
            const int dims = flt ? v.fvec().dims() : v.ivec().dims();
            st.out += '(';
            for (int i = 0; i < dims; ++i) {
                if (i > 0) st.out += ',';
                const VVal c =
                    flt ? VVal::new_flt(v.fvec().comp(i)) : VVal::new_int(v.ivec().comp(i));
                if (!w(st, c)) return false;
            }
            st.out += ')';
            return true;
        }
        default: return w(st, v);
    }
}

}  // namespace qorla::fmt_parts
