// Construction, copy and drop of values, type names and the syntax-tree and host accessors.
#include "qorla/core/vval.h"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.h"
#include "common/utf8.h"
#include "qorla/core/io.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"

namespace qorla {

VVal VVal::new_str(std::string s) { return VVal(VTag::Str, new StrBox(std::move(s))); }
VVal VVal::new_byt(Bytes b) { return VVal(VTag::Byt, new BytBox(std::move(b))); }

VVal VVal::new_sym(Symbol s) {
    VVal v(VTag::Sym, s.box());
    // The parameter s gives up its own count on return, so the value needs one of its own.
    s.box()->inc_strong();
    return v;
}

VVal VVal::new_syn(SynPos p) {
    // Copying the Rc adds a count and release hands that count to the value. The kind is kept in
    // sub_, outside the shared info, so values with different kinds can share one position.
    VVal v(VTag::Syn, Rc<SynPosInfo>(p.info_rc()).release());
    v.sub_ = static_cast<uint8_t>(p.syn());
    return v;
}

VVal VVal::new_pair(VVal a, VVal b) {
    return VVal(VTag::Pair, new PairBox(std::move(a), std::move(b)));
}
VVal VVal::new_opt(VVal v) { return VVal(VTag::Opt, new OptBox(std::move(v))); }
VVal VVal::new_iter(ValueIter it) { return VVal(VTag::Iter, new IterBox(std::move(it))); }
VVal VVal::new_fvec(const FVecData& v) { return VVal(VTag::FVec, new FVecData(v)); }
VVal VVal::new_ivec(const IVecData& v) { return VVal(VTag::IVec, new IVecData(v)); }
VVal VVal::new_fun(Rc<VValFun> f) { return VVal(VTag::Fun, f.release()); }
VVal VVal::new_drop_fun(VVal fun) { return VVal(VTag::DropFun, new DropFunBox(std::move(fun))); }
VVal VVal::new_ref(VVal v) { return VVal(VTag::Ref, new RefBox(std::move(v))); }
VVal VVal::new_href(VVal v) { return VVal(VTag::HRef, new RefBox(std::move(v))); }

VVal VVal::new_err(VVal v, SynPos pos) {
    return VVal(VTag::Err, new ErrBox(std::move(v), std::move(pos)));
}
VVal VVal::err_msg(std::string_view msg) { return new_err(new_str(msg), SynPos::empty()); }

VVal VVal::new_usr(std::unique_ptr<VValUserData> obj) { return VVal(VTag::Usr, obj.release()); }

VVal VVal::vec() { return VVal(VTag::Lst, new LstBox()); }
VVal VVal::vec_reserved(size_t n) {
    VVal v = vec();
    v.lst_box().v.reserve(n);
    return v;
}
VVal VVal::new_lst(std::vector<VVal> elems) {
    return VVal(VTag::Lst, new LstBox(std::move(elems)));
}
VVal VVal::vec1(VVal a) {
    // Pushing moves the elements in; a braced list would copy them, with a count up and down for
    // each shared payload.
    std::vector<VVal> e;
    e.push_back(std::move(a));
    return new_lst(std::move(e));
}
VVal VVal::vec2(VVal a, VVal b) {
    std::vector<VVal> e;
    e.reserve(2);
    e.push_back(std::move(a));
    e.push_back(std::move(b));
    return new_lst(std::move(e));
}
VVal VVal::vec3(VVal a, VVal b, VVal c) {
    std::vector<VVal> e;
    e.reserve(3);
    e.push_back(std::move(a));
    e.push_back(std::move(b));
    e.push_back(std::move(c));
    return new_lst(std::move(e));
}
VVal VVal::vec4(VVal a, VVal b, VVal c, VVal d) {
    std::vector<VVal> e;
    e.reserve(4);
    e.push_back(std::move(a));
    e.push_back(std::move(b));
    e.push_back(std::move(c));
    e.push_back(std::move(d));
    return new_lst(std::move(e));
}
VVal VVal::vec_from(std::span<const VVal> vals) {
    return new_lst(std::vector<VVal>(vals.begin(), vals.end()));
}

VVal VVal::map() { return VVal(VTag::Map, new MapBox()); }
VVal VVal::map2(std::string_view k1, VVal v1, std::string_view k2, VVal v2) {
    VVal m = map();
    m.map_box().m.insert_or_assign(s2sym(k1), std::move(v1));
    m.map_box().m.insert_or_assign(s2sym(k2), std::move(v2));
    return m;
}
VVal VVal::map3(std::string_view k1, VVal v1, std::string_view k2, VVal v2, std::string_view k3,
                VVal v3) {
    VVal m = map2(k1, std::move(v1), k2, std::move(v2));
    m.map_box().m.insert_or_assign(s2sym(k3), std::move(v3));
    return m;
}

// Runs after the copy constructor has copied the bits, so raw_ still points at the source's
// payload. Numeric vectors and host objects are uncounted and have one owner each: without a box
// of its own, the copy's destructor would delete the source's box a second time.
void VVal::copy_slow() {
    switch (tag_) {
        case VTag::WWRef: p_->inc_weak(); break;
        case VTag::FVec: raw_ = new FVecData(*static_cast<FVecData*>(raw_)); break;
        case VTag::IVec: raw_ = new IVecData(*static_cast<IVecData*>(raw_)); break;
        case VTag::Usr: raw_ = static_cast<VValUserData*>(raw_)->clone_ud().release(); break;
        default: break;
    }
}

namespace {

// Payloads freed while another is being freed wait here, so that dropping a deeply nested value
// (a long chain of pairs, vectors in vectors) takes constant stack depth.
thread_local std::vector<VVal>* t_drop_queue = nullptr;

// Payloads that hold values. Reference cells are not queued (a weak handle could see a queued
// cell alive); a chain of them is unrolled where the cell is freed, and their content is queued.
constexpr uint32_t kQueuedMask = vtag_bit(VTag::Err) | vtag_bit(VTag::Pair) | vtag_bit(VTag::Opt) |
                                 vtag_bit(VTag::Iter) | vtag_bit(VTag::Lst) | vtag_bit(VTag::Map) |
                                 vtag_bit(VTag::Fun) | vtag_bit(VTag::DropFun);

}  // namespace

// Reached when the last strong count is gone, and on every drop of a weak reference, numeric
// vector or host object. The first container dropped on a thread sets up the queue and empties it
// in a loop; containers freed meanwhile only add themselves. For a vector in a vector in a vector,
// the outer one is destroyed, which queues the middle one, whose destruction in turn queues the
// inner one.
void VVal::drop_slow() {
    // The most common drop by far, taken before the general dispatch.
    if (tag_ == VTag::Str) {
        delete static_cast<StrBox*>(p_);
        return;
    }
    if (!(vtag_bit(tag_) & kQueuedMask)) {
        destroy_payload();
        return;
    }
    if (t_drop_queue) {
        // The payload's strong count is already 0, so the bits are moved over without counting.
        // They must only be moved from here on: an ordinary destructor would take the count below
        // 0. The noexcept move constructor keeps this true when the queue reallocates.
        VVal later;
        later.bits_ = bits_;
        later.raw_ = raw_;
        t_drop_queue->push_back(std::move(later));
        return;
    }
    std::vector<VVal> queue;
    t_drop_queue = &queue;
    destroy_payload();
    while (!queue.empty()) {
        // Taken out before it is destroyed, because destroy_payload may push onto the queue and
        // move its storage.
        VVal v = std::move(queue.back());
        queue.pop_back();
        v.destroy_payload();
        // The payload is gone, so the tag is cleared to keep v's destructor from touching freed
        // memory.
        v.tag_ = VTag::None;
    }
    // The queue is a local, so the thread's pointer to it has to be cleared before it goes out of
    // scope.
    t_drop_queue = nullptr;
}

void VVal::destroy_payload() {
    switch (tag_) {
        case VTag::Err: delete static_cast<ErrBox*>(p_); break;
        case VTag::Sym: SymBox::release_strong_last(static_cast<SymBox*>(p_)); break;
        case VTag::Str: delete static_cast<StrBox*>(p_); break;
        case VTag::Byt: delete static_cast<BytBox*>(p_); break;
        case VTag::Syn: delete static_cast<SynPosInfo*>(p_); break;
        case VTag::Pair: delete static_cast<PairBox*>(p_); break;
        case VTag::Opt: delete static_cast<OptBox*>(p_); break;
        case VTag::Iter: delete static_cast<IterBox*>(p_); break;
        case VTag::Lst: delete static_cast<LstBox*>(p_); break;
        case VTag::Map: delete static_cast<MapBox*>(p_); break;
        case VTag::Fun: delete static_cast<VValFun*>(p_); break;
        case VTag::DropFun: {
            auto* box = static_cast<DropFunBox*>(p_);
            // The drop function runs as a script of its own: what it drops goes at once, not
            // onto the queue of the drop that runs it (which would keep it until the end).
            std::vector<VVal>* const queue = std::exchange(t_drop_queue, nullptr);
            run_drop_fun(*box);
            t_drop_queue = queue;
            // Deleted only once the queue is back in place, so the function value in the box is
            // queued like other nested containers.
            delete box;
            break;
        }
        case VTag::Ref:
        case VTag::HRef: {
            // A cell whose content is the last handle of another cell frees that one here too,
            // and so on along the chain: a chain of cells takes constant stack depth.
            auto* box = static_cast<RefBox*>(p_);
            for (;;) {
                // The content leaves the cell before the cell is freed, so remaining weak handles
                // find an empty cell. For a cell holding the last handle of a second cell that
                // holds 5, the first round frees the first cell and steps to the second; the next
                // round takes out the 5, frees that cell and stops.
                VVal old = box->v.take();
                // With weak handles left the cell stays allocated, and the WWRef case deletes it
                // when the last of them goes. The content in old may itself hold such a handle.
                if (box->weak == 0) delete box;
                const bool last_cell =
                    (old.tag_ == VTag::Ref || old.tag_ == VTag::HRef) && old.p_->strong == 1;
                if (!last_cell) break;  // old is dropped as usual
                box = static_cast<RefBox*>(old.p_);
                // Set by hand because old's destructor is bypassed; weak handles read this count
                // to tell that the cell is dead.
                box->strong = 0;
                old.tag_ = VTag::None;  // its handle was the one just given up
            }
            break;
        }
        case VTag::WWRef: {
            auto* box = static_cast<RefBox*>(p_);
            // Both counts must be 0: while a strong handle exists the cell still belongs to it,
            // and the Ref case frees it later.
            if (--box->weak == 0 && box->strong == 0) delete box;
            break;
        }
        case VTag::FVec: delete static_cast<FVecData*>(raw_); break;
        case VTag::IVec: delete static_cast<IVecData*>(raw_); break;
        case VTag::Usr: delete static_cast<VValUserData*>(raw_); break;
        default: break;
    }
}

std::string_view VVal::type_name() const {
    switch (tag_) {
        case VTag::None: return "none";
        case VTag::Err: return "error";
        case VTag::Bol: return "bool";
        case VTag::Sym: return "symbol";
        case VTag::Chr: return sub_ == VValChr::Byte ? "byte" : "char";
        case VTag::Str: return "string";
        case VTag::Byt: return "bytes";
        case VTag::Int: return "integer";
        case VTag::Flt: return "float";
        case VTag::Syn: return "syntax";
        case VTag::Pair: return "pair";
        case VTag::Opt: return "optional";
        case VTag::Iter: return "iter";
        case VTag::Lst: return "vector";
        case VTag::Map: return "map";
        case VTag::Fun: return "function";
        case VTag::DropFun: return "drop_function";
        case VTag::FVec: return "float_vector";
        case VTag::IVec: return "integer_vector";
        case VTag::Ref: return "ref_strong";
        case VTag::HRef: return "ref_hidden";
        case VTag::WWRef: return "ref_weak";
        case VTag::Usr: return "userdata";
    }
    return "none";
}

SynPos VVal::get_syn_pos() const {
    if (tag_ != VTag::Syn) return SynPos::empty();
    return SynPos(syn_kind(), Rc<SynPosInfo>::share(static_cast<SynPosInfo*>(p_)));
}

std::string_view VVal::syntax_type() const {
    if (tag_ != VTag::Syn) return "VVal";
    return syntax_name(syn_kind());
}

CompileError VVal::compile_err(std::string msg) const {
    // When element 0 is missing or is not a Syn, the error gets the empty position.
    VVal head = v_(0);
    return CompileError{head.get_syn_pos(), std::move(msg)};
}

std::string CompileError::to_string() const {
    return fmt::format("{}:{}:{} Compilation Error: {}", pos.file().text(), pos.line(), pos.col(),
                       msg);
}

// A missing element and a stored none read the same here; at tells them apart.
VVal VVal::v_(size_t idx) const { return at(idx).value_or(VVal()); }
VVal VVal::v_k(std::string_view key) const { return get_key(key).value_or(VVal()); }

std::string VValChr::display() const {
    std::string out;
    if (kind == Byte) {
        out += "$b'";
        format_escape_char(out, code, true);
    } else {
        out += '\'';
        format_escape_char(out, code, false);
    }
    out += '\'';
    return out;
}

std::string VValChr::debug() const {
    if (kind == Byte) return fmt::format("Byte({})", static_cast<uint32_t>(code));
    std::string out = "Char(";
    zv::utf8::append(out, code);
    out += ')';
    return out;
}

static void append_debug_float(std::string& out, double v) {
    // The search for a point starts at this number, since out may hold earlier ones. In the vector
    // (1.5, 2) the point of 1.5 would otherwise count for the 2, which would lose its ".0".
    const size_t start = out.size();
    zv::append_float_positional(out, v);
    // Infinities and NaN are words rather than digits, so they get no ".0".
    if (std::isfinite(v) && out.find('.', start) == std::string::npos) out += ".0";
}

std::string nvec_debug(const FVecData& v) {
    std::string out = fmt::format("Vec{}(", v.dims());
    for (int i = 0; i < v.dims(); ++i) {
        if (i) out += ", ";
        append_debug_float(out, v.comp(i));
    }
    out += ')';
    return out;
}

// Integer components print without a point, so (1, 2) gives "Vec2(1, 2)" where the float form
// gives "Vec2(1.0, 2.0)".
std::string nvec_debug(const IVecData& v) {
    std::string out = fmt::format("Vec{}(", v.dims());
    for (int i = 0; i < v.dims(); ++i) {
        if (i) out += ", ";
        out += std::to_string(v.comp(i));
    }
    out += ')';
    return out;
}

std::string debug_float_text(double v) {
    std::string s;
    append_debug_float(s, v);
    return s;
}

}  // namespace qorla
