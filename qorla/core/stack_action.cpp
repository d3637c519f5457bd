// Panics, returns, breaks and nexts; backtrace growth and the printed form.
#include "qorla/core/stack_action.h"

#include "qorla/core/iter.h"

namespace qorla {

// No backtrace entry is made here, so to_string prints such a panic as a single line until
// wrap_panic adds a frame.
StackAction StackAction::panic_msg(std::string_view msg) {
    auto b = std::make_unique<Box>();
    b->a = VVal::new_str(msg);
    return StackAction(Kind::Panic, std::move(b));
}

StackAction StackAction::panic_str(std::string_view msg, std::optional<SynPos> pos, VVal args) {
    return panic(VVal::new_str(msg), std::move(pos), std::move(args));
}

// The entry is pushed even when pos is empty and args is none: the value 5 with neither prints
// "Panic: 5", then a line of eight spaces and "$n".
StackAction StackAction::panic(VVal v, std::optional<SynPos> pos, VVal args) {
    auto b = std::make_unique<Box>();
    b->a = std::move(v);
    b->bt.push_back({std::move(pos), std::move(args)});
    return StackAction(Kind::Panic, std::move(b));
}

StackAction StackAction::panic_borrow(const VVal& v) {
    return panic_msg("Can't mutate borrowed value: " + v.s_prefix(VVal::kShownValueBytes));
}

// Return fills both slots, the label in a and the value in b, so value() and take_value() must
// pick the slot by kind.
StackAction StackAction::ret(VVal label, VVal v) {
    auto b = std::make_unique<Box>();
    b->a = std::move(label);
    b->b = std::move(v);
    return StackAction(Kind::Return, std::move(b));
}

StackAction StackAction::brk(VVal v) {
    auto b = std::make_unique<Box>();
    b->a = std::move(v);
    return StackAction(Kind::Break, std::move(b));
}

// Next carries no box, so the kind has to be checked before box_ is followed.
StackAction StackAction::next() { return StackAction(Kind::Next, nullptr); }

std::optional<VResult> loop_outcome(VResult r, VVal& result) {
    if (r) {
        // An error value ends the loop as the result: a later call would drop it unseen.
        if (r->is_err()) return r;
        result = std::move(*r);
        return std::nullopt;
    }
    switch (r.error().kind()) {
        case StackAction::Kind::Next: return std::nullopt;
        // The break turns into a success holding a copy of its value, so the caller returns
        // normally instead of passing the break further out.
        case StackAction::Kind::Break: return VResult(r.error().value());
        default: return r;
    }
}

bool loop_goes_on(VResult r, VVal& result, std::optional<StackAction>& exit) {
    auto end = loop_outcome(std::move(r), result);
    if (!end) return true;
    // A stop writes one output: result for an error or break value, exit for a panic or return.
    // The caller must test exit first, since result then still holds what it had before this call.
    if (*end) {
        result = std::move(**end);
    } else {
        exit = std::move(end->error());
    }
    return false;
}

StackAction StackAction::wrap_panic(StackAction a, std::optional<SynPos> pos, VVal args) {
    a.add_backtrace(std::move(pos), std::move(args));
    return a;
}

void StackAction::add_backtrace(std::optional<SynPos> pos, VVal args) {
    // Besides keeping other kinds unchanged, this avoids following the null box of a Next.
    if (kind_ != Kind::Panic) return;
    box_->bt.push_back({std::move(pos), std::move(args)});
}

// value(), label() and backtrace() return references, so their empty answers need objects that
// outlive the call.
static const VVal kNone;
static const std::vector<BacktraceEntry> kNoBacktrace;

const VVal& StackAction::value() const {
    switch (kind_) {
        case Kind::Panic:
        case Kind::Break: return box_->a;
        case Kind::Return: return box_->b;
        case Kind::Next: break;
    }
    return kNone;
}

const VVal& StackAction::label() const { return kind_ == Kind::Return ? box_->a : kNone; }

const std::vector<BacktraceEntry>& StackAction::backtrace() const {
    return kind_ == Kind::Panic ? box_->bt : kNoBacktrace;
}

VVal StackAction::take_value() {
    switch (kind_) {
        case Kind::Panic:
        case Kind::Break: return box_->a.take();
        case Kind::Return: return box_->b.take();
        case Kind::Next: break;
    }
    return VVal();
}

std::string StackAction::to_string() const {
    // Shows a bounded prefix of each value: a panic or an escaping exit may carry a huge one.
    auto shown = [](const VVal& v) { return v.s_prefix(VVal::kShownValueBytes); };
    switch (kind_) {
        case Kind::Panic: {
            std::string out = "Panic: " + shown(box_->a);
            if (box_->bt.empty()) return out;
            out += '\n';
            for (const BacktraceEntry& e : box_->bt) {
                out += "    ";
                if (e.pos) {
                    e.pos->append_to(out);
                    out += ' ';
                } else {
                    out += "    ";
                }
                out += fmt_argv(e.args);
                out += '\n';
            }
            return out;
        }
        case Kind::Return: return "Return[lbl=" + shown(box_->a) + "] " + shown(box_->b);
        case Kind::Break: return "Break: " + shown(box_->a);
        case Kind::Next: return "Next";
    }
    return {};
}

namespace {

constexpr size_t kMaxArgvLen = 250;

// Writes t unless the counted length is past the limit; 36 bytes or more are cut at a
// character boundary at or before byte 35, plus "...".
void shorten_ellipses(std::string& out, size_t& n, const std::string& t) {
    // The test comes before the write, so the text that crosses the limit is still written and n
    // can end past it, at most at 250 + 38 = 288.
    if (n > kMaxArgvLen) return;
    if (t.size() >= 36) {
        size_t cut = 35;
        while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
        n += 38;
        out.append(t, 0, cut);
        out += "...";
    } else {
        n += t.size();
        out += t;
    }
}

}  // namespace

std::string fmt_argv(const VVal& a) {
    std::string out;
    size_t n = 0;
    if (a.is_map() || !a.iter_over_vvals()) {
        // The bound of 250 keeps a huge value from being written out in full, yet lies above 36,
        // so the shortening to 35 bytes still takes effect.
        shorten_ellipses(out, n, a.s_prefix(kMaxArgvLen));
        return out;
    }
    out += '[';
    a.with_iter([&](ValueIter& it) {
        bool first = true;
        // The item is taken before the count is tested, so a one-pass iterator may lose an item
        // that the list does not show.
        while (auto item = it.next()) {
            if (n > kMaxArgvLen) break;
            if (!first) {
                // The separator can itself lift n past the limit: from 249 it goes to 251,
                // shorten_ellipses then writes nothing, and the list ends in ", ...]".
                n += 2;
                out += ", ";
            }
            first = false;
            shorten_ellipses(out, n, item->value.s_prefix(kMaxArgvLen));
        }
        return 0;
    });
    if (n > kMaxArgvLen) out += "...";
    out += ']';
    return out;
}

}  // namespace qorla
