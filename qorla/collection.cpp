// Index access, appending and accumulating into collections.
#include "common/sat_cast.h"
#include "common/utf8.h"
#include "qorla/iter.h"
#include "qorla/vval.h"

namespace qorla {

// Works on what looked_through() gives and indexes it by kind. Strings, bytes, lists and iterators
// answer nullopt past the end, but number vectors answer a none value, so a caller can't tell a
// missing component from a stored none.
std::optional<VVal> VVal::at(size_t idx) const {
    const VVal v = looked_through();
    switch (v.tag()) {
        case VTag::Str: {
            const std::string& s = v.str();
            // idx counts code points, not bytes, so the text is decoded from its start: in "aéb"
            // index 2 lies at byte offset 3.
            size_t n = 0;
            for (size_t i = 0; i < s.size(); ++n) {
                const auto d = zv::utf8::decode(s, i);
                if (n == idx) return VVal::new_char(d.cp);
                i += d.len;
            }
            return std::nullopt;
        }
        case VTag::Byt: {
            const Bytes& b = v.byt();
            if (idx < b.size()) return VVal::new_byte(b[idx]);
            return std::nullopt;
        }
        // The index is taken by parity: 0, 2 and 4 give a, 1 and 3 give b. Nothing is out of range
        // for a pair.
        case VTag::Pair: return idx % 2 == 0 ? v.pair_box().a : v.pair_box().b;
        case VTag::Iter: {
            // Advancing needs exclusive use of the iterator; a failed borrow looks the same to the
            // caller as an exhausted one.
            auto g = BorrowGuard::try_exclusive(v.head());
            if (!g) return std::nullopt;
            ValueIter& it = v.iter_box().it;
            // Reading consumes: at(2) on a fresh iterator gives the third item, and a second at(2)
            // gives the sixth.
            for (size_t i = 0; i < idx; ++i) it.next();
            auto item = it.next();
            if (!item) return std::nullopt;
            return std::move(item->value);
        }
        case VTag::Lst: {
            const auto& e = v.lst_box().v;
            if (idx < e.size()) return e[idx];
            return std::nullopt;
        }
        case VTag::FVec: {
            const FVecData& n = v.fvec();
            if (idx < static_cast<size_t>(n.dims()))
                return VVal::new_flt(n.comp(static_cast<int>(idx)));
            return VVal();
        }
        case VTag::IVec: {
            const IVecData& n = v.ivec();
            if (idx < static_cast<size_t>(n.dims()))
                return VVal::new_int(n.comp(static_cast<int>(idx)));
            return VVal();
        }
        default: return v.get_key(std::to_string(idx));
    }
}

const VVal& VVal::push(VVal x) const {
    const VVal v = looked_through();
    // For other kinds x is dropped without an error.
    if (v.is_vec()) v.lst_box().v.push_back(std::move(x));
    return *this;
}

void VVal::accum(const VVal& x) {
    switch (tag_) {
        case VTag::Str: {
            std::string add = x.s_raw();
            // A string with other holders is replaced by a new one for this value alone, so the
            // others keep their text; a sole holder appends in place.
            if (p_->strong > 1) {
                *this = new_str(str() + add);
            } else {
                str_box().s += add;
            }
            break;
        }
        case VTag::Byt: {
            Bytes add;
            switch (x.tag()) {
                case VTag::Bol: add.push_back(x.bol() ? 1 : 0); break;
                // Keeps the low eight bits, so 300 adds the byte 44, while the float case below
                // clamps 300.0 to 255.
                case VTag::Int: add.push_back(static_cast<uint8_t>(x.int_val())); break;
                case VTag::Flt: {
                    double f = x.flt();
                    // NaN fails both comparisons of the clamp, so it is made 0 first.
                    if (f != f) f = 0.0;
                    add.push_back(zv::sat_cast<uint8_t>(f < 0.0 ? 0.0 : f > 255.0 ? 255.0 : f));
                    break;
                }
                default: add = x.as_bytes(); break;
            }
            if (p_->strong > 1) {
                Bytes b = byt();
                b.insert(b.end(), add.begin(), add.end());
                *this = new_byt(std::move(b));
            } else {
                byt_box().b.insert(byt_box().b.end(), add.begin(), add.end());
            }
            break;
        }
        case VTag::Int:
            // Added as unsigned, so an overflow wraps around instead of being undefined behaviour.
            i_ = static_cast<int64_t>(static_cast<uint64_t>(i_) + static_cast<uint64_t>(x.i()));
            break;
        case VTag::Flt: f_ += x.f(); break;
        case VTag::Lst: lst_box().v.push_back(x); break;
        default: break;
    }
}

}  // namespace qorla
