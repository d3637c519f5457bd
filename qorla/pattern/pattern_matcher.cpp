// The matchers of the pattern items and the search wrappers.
#include "qorla/pattern/pattern_matcher.h"

#include <algorithm>
#include <bitset>
#include <optional>
#include <utility>

#include "common/utf8.h"
#include "qorla/core/unicode.h"

namespace qorla::pattern {

// Callers advance by this length, over invalid bytes too, and ask only for positions inside the
// text.
size_t char_len(std::string_view text, size_t pos) { return zv::utf8::decode(text, pos).len; }

// Writes the mapped text and notes in uneven only the characters after which offsets can no longer
// be carried over one to one. Entries are added in reading order, so they are sorted by source and
// by mapped offset, as the binary searches in to_mapped and to_source need.
void CaseMapping::build(bool upper) {
    mapped.clear();
    uneven.clear();
    mapped.resize(source.size());
    size_t out = 0;
    // Doubling keeps the number of reallocations low when many characters grow. It can move the
    // buffer, so pointers into mapped are taken after the call.
    const auto grow = [&](size_t need) {
        if (mapped.size() < out + need) mapped.resize(std::max(mapped.size() * 2, out + need));
    };
    const char from = upper ? 'a' : 'A';
    const int shift = upper ? -32 : 32;
    for (size_t i = 0; i < source.size();) {
        if (static_cast<unsigned char>(source[i]) < 0x80) {
            size_t j = i;
            while (j < source.size() && static_cast<unsigned char>(source[j]) < 0x80) ++j;
            grow(j - i);
            char* dst = mapped.data() + out;
            // The unsigned subtraction makes one comparison enough: for uppercase, 'c' - 'a' is 2
            // and gets shifted, while 'C' - 'a' is -30, which wraps to 226 and stays as it is.
            for (size_t k = i; k < j; ++k) {
                const char c = source[k];
                *dst++ =
                    static_cast<unsigned char>(c - from) < 26 ? static_cast<char>(c + shift) : c;
            }
            out += j - i;
            i = j;
            continue;
        }
        const auto d = zv::utf8::decode(source, i);
        // Invalid bytes and characters without a mapping are copied as they stand, so they need no
        // entry in uneven.
        if (!d.valid || !case_mapping_changes(d.cp, upper)) {
            grow(d.len);
            std::copy_n(source.data() + i, d.len, mapped.data() + out);
            out += d.len;
            i += d.len;
            continue;
        }
        std::string m;
        if (upper) {
            append_uppercase(m, d.cp);
        } else {
            append_lowercase(m, d.cp);
        }
        grow(m.size());
        std::copy(m.begin(), m.end(), mapped.begin() + static_cast<std::ptrdiff_t>(out));
        // Equal length is not enough to skip the entry. If the 2 bytes of "ß" become the 2
        // characters "SS", the offset between the two S would otherwise be carried back into the
        // middle of "ß".
        if (m.size() != d.len || zv::utf8::decode(m, 0).len != m.size())
            uneven.push_back({i, out, d.len, m.size()});
        out += m.size();
        i += d.len;
    }
    mapped.resize(out);
}

// Looks up the last uneven character at or before s and counts on from its end. If a character at
// source offset 1 grows from 2 bytes to 3, source offset 3 becomes 1 + 3 + 0 = 4, and offset 2,
// inside the character, has no counterpart.
std::optional<size_t> CaseMapping::to_mapped(size_t s) const {
    auto it = std::upper_bound(uneven.begin(), uneven.end(), s,
                               [](size_t v, const Uneven& u) { return v < u.src; });
    if (it == uneven.begin()) return s;
    const Uneven& u = *std::prev(it);
    if (s == u.src) return u.dst;
    if (s < u.src + u.src_len) return std::nullopt;
    return u.dst + u.dst_len + (s - u.src - u.src_len);
}

// The reverse of to_mapped, except that an offset inside a mapped character is rounded to an edge
// of its source character. With 2 bytes at offset 1 grown to 3, mapped offset 2 gives 3 when
// rounded up and 1 when rounded down. Ends of matches round up and starts round down, so whole
// characters are covered.
size_t CaseMapping::to_source(size_t d, bool round_up) const {
    auto it = std::upper_bound(uneven.begin(), uneven.end(), d,
                               [](size_t v, const Uneven& u) { return v < u.dst; });
    if (it == uneven.begin()) return d;
    const Uneven& u = *std::prev(it);
    if (d == u.dst) return u.src;
    if (d < u.dst + u.dst_len) return round_up ? u.src + u.src_len : u.src;
    return u.src + u.src_len + (d - u.dst - u.dst_len);
}

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Whether byte j (0 < j < text.size()) starts a character when the text is read from its start:
// only a continuation byte that belongs to a valid sequence starting before it does not.
bool is_boundary(std::string_view text, size_t j) {
    if (!is_continuation(static_cast<unsigned char>(text[j]))) return true;
    // A UTF-8 sequence has at most 4 bytes, so a lead byte that covers j stands at most 3 bytes
    // before it.
    for (size_t k = 1; k <= 3 && k <= j; ++k) {
        if (is_continuation(static_cast<unsigned char>(text[j - k]))) continue;
        const auto d = zv::utf8::decode(text, j - k);
        // For the last byte of a 3-byte character, the lead byte is found at k = 2 and its length
        // 3 exceeds 2, so j lies inside the character.
        return !(d.valid && d.len > k);
    }
    return true;
}

char32_t first_char(std::string_view text, size_t& len) {
    const auto d = zv::utf8::decode(text, 0);
    len = d.len;
    return d.cp;
}

// The last link of a chain. Each matcher runs the one after it on the rest of the text; this one
// reports an empty match, and the matchers before it add their own lengths as the calls return.
class EndMatcher final : public Matcher {
public:
    PatResult run(RxBuf, SelectorState&) const override { return PatResult::ok(); }
};

class LiteralMatcher final : public Matcher {
public:
    LiteralMatcher(std::string text, PatternMatcher next)
        : text_(std::move(text)), next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        if (!in.rest.starts_with(text_)) return PatResult::fail();
        // For the literal "ab" followed by the end matcher, the inner result has length 0 and
        // becomes 2 here.
        return next_->run(in.advance(text_.size()), st).add_len(text_.size());
    }
    const std::string* leading_literal() const { return &text_; }
    // A true result promises that every match begins with one of the bytes set in out, and so is
    // not empty. After false, out may be partly filled and must be ignored. The literal must hold
    // at least one byte.
    bool first_bytes(std::bitset<256>& out) const override {
        out.set(static_cast<unsigned char>(text_[0]));
        return true;
    }

private:
    std::string text_;
    PatternMatcher next_;
};

// The members of a class: a bit per ASCII character and sorted, merged ranges for the rest.
class CharSet {
public:
    // `members`: (first, last) pairs of characters, as the reader writes them.
    explicit CharSet(std::string_view members) {
        std::vector<std::pair<char32_t, char32_t>> wide;
        for (size_t i = 0; i < members.size();) {
            const auto lo = zv::utf8::decode(members, i);
            i += lo.len;
            // A first character without its partner is dropped.
            if (i >= members.size()) break;
            const auto hi = zv::utf8::decode(members, i);
            i += hi.len;
            // A pair that crosses the ASCII limit is split: 122 to 228 sets the bits 122 to 127
            // here and adds the range 128 to 228 below.
            for (char32_t c = lo.cp; c < 128 && c <= hi.cp; ++c) ascii_.set(c);
            if (hi.cp >= 128) wide.emplace_back(std::max<char32_t>(lo.cp, 128), hi.cp);
        }
        std::sort(wide.begin(), wide.end());
        for (const auto& [lo, hi] : wide) {
            // Ranges that overlap or touch become one: 200 to 210 and 211 to 220 end up as 200 to
            // 220. contains() relies on the ranges being sorted and apart.
            if (!ranges_.empty() && ranges_.back().second + 1 >= lo) {
                ranges_.back().second = std::max(ranges_.back().second, hi);
            } else {
                ranges_.emplace_back(lo, hi);
            }
        }
    }
    bool contains(char32_t c) const {
        if (c < 128) return ascii_.test(c);
        // Finds the first range that begins after c. As the ranges do not overlap, only the one
        // before it can hold c.
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c,
                                   [](char32_t v, const auto& r) { return v < r.first; });
        return it != ranges_.begin() && std::prev(it)->second >= c;
    }

    // The bytes a member's UTF-8 form begins with; nothing when an invalid byte (read as
    // U+FFFD) could be a member.
    std::optional<std::bitset<256>> first_bytes() const {
        std::bitset<256> out;
        for (unsigned c = 0; c < 128; ++c) out[c] = ascii_[c];
        for (const auto& [lo, hi] : ranges_) {
            if (lo <= 0xFFFD && hi >= 0xFFFD) return std::nullopt;
            const auto lead = [](char32_t c) {
                std::string u;
                zv::utf8::append(u, c);
                return static_cast<unsigned char>(u[0]);
            };
            // Lead bytes never decrease as code points rise, so the two ends bound the whole
            // range: U+00E4 to U+0107 sets C3 and C4.
            for (unsigned b = lead(lo); b <= lead(hi); ++b) out.set(b);
        }
        return out;
    }

private:
    std::bitset<128> ascii_;
    std::vector<std::pair<char32_t, char32_t>> ranges_;
};

// One character that passes a test: any, a class member, (not) white space.
template <class Test>
class CharMatcher final : public Matcher {
public:
    CharMatcher(Test test, std::optional<std::bitset<256>> first, PatternMatcher next)
        : test_(std::move(test)), first_(first), next_(std::move(next)) {}
    // Without a set the test may accept characters whose first byte cannot be narrowed down, so
    // the search has to try every position.
    bool first_bytes(std::bitset<256>& out) const override {
        if (!first_) return false;
        out |= *first_;
        return true;
    }
    PatResult run(RxBuf in, SelectorState& st) const override {
        if (in.rest.empty()) return PatResult::fail();
        size_t n = 0;
        const char32_t c = first_char(in.rest, n);
        if (!test_(c)) return PatResult::fail();
        return next_->run(in.advance(n), st).add_len(n);
    }

private:
    Test test_;
    std::optional<std::bitset<256>> first_;
    PatternMatcher next_;
};

template <class Test>
PatternMatcher char_matcher(Test test, std::optional<std::bitset<256>> first, PatternMatcher next) {
    return PatternMatcher::adopt(new CharMatcher<Test>(std::move(test), first, std::move(next)));
}

// The lead bytes of the white-space characters.
std::bitset<256> white_space_bytes() {
    std::bitset<256> out;
    // FindMatcher skips every byte that is not set here. A missing lead byte would lose matches,
    // whereas a superfluous one costs only an attempt.
    for (unsigned char b : {9, 10, 11, 12, 13, 32, 0xC2, 0xE1, 0xE2, 0xE3}) out.set(b);
    return out;
}

class AnchorMatcher final : public Matcher {
public:
    AnchorMatcher(bool at_end, PatternMatcher next) : at_end_(at_end), next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        // Offsets count from the start of the searched text and not of the current rest, so an
        // anchor also works in the middle of a pattern.
        const bool ok = at_end_ ? in.offs == in.total_len : in.offs == 0;
        return ok ? next_->run(in, st) : PatResult::fail();
    }
    bool first_bytes(std::bitset<256>& out) const override {
        // The end anchor needs no byte after it, so it cannot promise a first byte.
        return !at_end_ && next_->first_bytes(out);
    }

private:
    bool at_end_;
    PatternMatcher next_;
};

// "*": the longest rest first, then every shorter one down to nothing.
class GlobMatcher final : public Matcher {
public:
    explicit GlobMatcher(PatternMatcher next) : next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        const size_t n = in.rest.size();
        if (!st.step()) return PatResult::fail();
        // With ".wav" after the glob and the text "a.wav", the rests of 5 down to 2 bytes fail,
        // then p = 1 matches 4 bytes and the total is 5.
        if (PatResult r = next_->run(in.advance(n), st); r.matched) return r.add_len(n);
        for (size_t p = n; p-- > 0;) {
            // Positions inside a character are passed over before a step is spent on them. The
            // start is a boundary by definition, and is_boundary does not accept 0.
            if (p > 0 && !is_boundary(in.rest, p)) continue;
            if (!st.step()) return PatResult::fail();
            if (PatResult r = next_->run(in.advance(p), st); r.matched) return r.add_len(p);
        }
        return PatResult::fail();
    }

private:
    PatternMatcher next_;
};

class AltMatcher final : public Matcher {
public:
    AltMatcher(PatternMatcher left, PatternMatcher right)
        : left_(std::move(left)), right_(std::move(right)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        if (!st.step()) return PatResult::fail();
        // Both branches end in the same continuation, so the left one counts only if everything
        // after the alternative matches too. It then wins even where the right one would match
        // more.
        if (PatResult r = left_->run(in, st); r.matched) return r;
        return right_->run(in, st);
    }
    bool first_bytes(std::bitset<256>& out) const override {
        // The set must cover both branches, so one branch that cannot name its first bytes makes
        // the whole answer false.
        return left_->first_bytes(out) && right_->first_bytes(out);
    }

private:
    PatternMatcher left_;
    PatternMatcher right_;
};

// The capture number of one group, written by its entry and read by its exit.
struct CaptureCell : RcHead {
    size_t number = 0;
};

class CaptureExit final : public Matcher {
public:
    CaptureExit(Rc<CaptureCell> cell, PatternMatcher next)
        : cell_(std::move(cell)), next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        // The number was set by the entry of the same group earlier on this path.
        const size_t n = cell_->number;
        if (n >= st.capture_stack.size()) return next_->run(in, st);
        auto& rec = st.capture_stack[n];
        rec.second = in.offs - rec.first;
        // The record is copied before the rest runs: later groups push onto the same stack, which
        // may move its elements and leave rec dangling.
        const CaptureNode node{rec.first, rec.second, true};
        PatResult r = next_->run(in, st);
        if (!r.matched) return r;
        // Results fill up from the back, because the rest of the pattern returns first. With two
        // groups the second sizes the list to 2, and the first then sets slot 0 without shrinking
        // it.
        if (r.captures.size() < n + 1) r.captures.resize(n + 1);
        r.captures[n] = node;
        return r;
    }
    bool first_bytes(std::bitset<256>& out) const override { return next_->first_bytes(out); }

private:
    Rc<CaptureCell> cell_;
    PatternMatcher next_;
};

class CaptureEntry final : public Matcher {
public:
    CaptureEntry(Rc<CaptureCell> cell, PatternMatcher inner)
        : cell_(std::move(cell)), inner_(std::move(inner)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        // The number is the count of groups entered before on the current path, not the group's
        // place in the pattern. In "(^a)|(^b)" both groups get 0, since the first is popped before
        // the right branch runs.
        cell_->number = st.capture_stack.size();
        st.capture_stack.emplace_back(in.offs, 0);
        // The inner chain holds the group, its exit and everything after the group, so the record
        // stays on the stack until the whole rest has been decided.
        PatResult r = inner_->run(in, st);
        if (!st.capture_stack.empty()) st.capture_stack.pop_back();
        return r;
    }
    bool first_bytes(std::bitset<256>& out) const override { return inner_->first_bytes(out); }

private:
    Rc<CaptureCell> cell_;
    PatternMatcher inner_;
};

// Where the operand's last attempt ended, shared by a repetition and its operand's end.
struct LastEndCell : RcHead {
    // The cell belongs to the compiled pattern and not to the search state, so one run must be
    // over before the same pattern runs again. The match callbacks keep to this, as they are
    // called between searches.
    std::optional<size_t> offs;
};

class RepetitionEnd final : public Matcher {
public:
    RepetitionEnd(Rc<LastEndCell> cell, PatternMatcher next)
        : cell_(std::move(cell)), next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        // The end is noted before the rest is tried, so the loop can go on from here even when the
        // rest fails.
        cell_->offs = in.offs;
        return next_->run(in, st);
    }
    bool first_bytes(std::bitset<256>& out) const override { return next_->first_bytes(out); }

private:
    Rc<LastEndCell> cell_;
    PatternMatcher next_;
};

// Each repetition starts where the previous one's last attempt ended and is never matched
// again another way; the loop keeps the call depth independent of the count.
class RepetitionMatcher final : public Matcher {
public:
    RepetitionMatcher(bool zero_ok, bool greedy, Rc<LastEndCell> cell, PatternMatcher operand,
                      PatternMatcher next)
        : zero_ok_(zero_ok),
          greedy_(greedy),
          cell_(std::move(cell)),
          operand_(std::move(operand)),
          next_(std::move(next)) {}
    // For "$*a" followed by "b" on "aab", no repetition fails at "a". The first "a" ends at 1,
    // where "b" fails; the second ends at 2, where "b" matches, giving length 1 + 2 = 3. The third
    // attempt finds no "a", so that best result is returned.
    PatResult run(RxBuf in, SelectorState& st) const override {
        PatResult best;
        if (zero_ok_) {
            best = next_->run(in, st);
            if (!greedy_ && best.matched) return best;
        }
        size_t i = 0;
        while (true) {
            if (!st.step()) return PatResult::fail();
            // Without the reset, an operand that fails before reaching its end would leave the
            // previous end standing and look like a further repetition.
            cell_->offs.reset();
            // The operand's chain runs on through RepetitionEnd into the rest of the pattern, so a
            // match here is a complete one that only lacks the i bytes of the earlier repetitions.
            PatResult r = operand_->run(in.advance(i), st);
            if (r.matched) {
                r.add_len(i);
                if (!greedy_) return r;
                best = std::move(r);
            }
            // Stops when the operand did not reach its end, when it took no text and would repeat
            // for ever, or when its end lies before this window and the subtraction below would
            // wrap.
            if (!cell_->offs || *cell_->offs == in.offs + i || *cell_->offs < in.offs) return best;
            i = *cell_->offs - in.offs;
            // A case mapping inside the operand reports its end in the mapped text; an end
            // that is not a character boundary of this window ends the repetition.
            if (i > in.rest.size() || (i < in.rest.size() && i > 0 && !is_boundary(in.rest, i)))
                return best;
        }
    }
    bool first_bytes(std::bitset<256>& out) const override {
        // With no repetition allowed, a match may begin with whatever follows, so the operand's
        // bytes say too little.
        return !zero_ok_ && operand_->first_bytes(out);
    }

private:
    bool zero_ok_;
    bool greedy_;
    Rc<LastEndCell> cell_;
    PatternMatcher operand_;
    PatternMatcher next_;
};

class OptMatcher final : public Matcher {
public:
    OptMatcher(bool greedy, PatternMatcher operand, PatternMatcher next)
        : greedy_(greedy), operand_(std::move(operand)), next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        // The operand was compiled with the rest of the pattern behind it, so both choices are
        // complete: operand and rest, or the rest alone. Greedy only decides which is tried first.
        const Matcher& first = greedy_ ? *operand_ : *next_;
        const Matcher& second = greedy_ ? *next_ : *operand_;
        if (!st.step()) return PatResult::fail();
        if (PatResult r = first.run(in, st); r.matched) return r;
        return second.run(in, st);
    }

private:
    bool greedy_;
    PatternMatcher operand_;
    PatternMatcher next_;
};

class LookAheadMatcher final : public Matcher {
public:
    LookAheadMatcher(bool negated, PatternMatcher operand, PatternMatcher next)
        : negated_(negated), operand_(std::move(operand)), next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        // The operand ends in the end matcher, so it is judged alone. Only whether it matched is
        // kept; its length and captures are dropped, and the rest starts at the same place.
        const bool found = operand_->run(in, st).matched;
        if (found == negated_) return PatResult::fail();
        return next_->run(in, st);
    }
    // The operand can only rule out matches, so the first bytes of the rest remain a valid bound.
    bool first_bytes(std::bitset<256>& out) const override { return next_->first_bytes(out); }

private:
    bool negated_;
    PatternMatcher operand_;
    PatternMatcher next_;
};

// "$&L" and "$&U": everything after matches against the mapped rest of the text. Offsets and
// lengths found there are carried back to the searched text, so a mapping that changes byte
// lengths still reports whole characters of the text.
class CaseMapMatcher final : public Matcher {
public:
    CaseMapMatcher(bool upper, PatternMatcher next) : upper_(upper), next_(std::move(next)) {}
    PatResult run(RxBuf in, SelectorState& st) const override {
        // Declared out here because the mapped window and m may point into it until the results
        // have been carried back.
        CaseMapping local;
        const CaseMapping* m = cached(in.rest, st);
        if (!m) return PatResult::fail();
        // Both pointers lie in the same text, because cached() returns only a mapping whose source
        // the window ends.
        size_t start = static_cast<size_t>(in.rest.data() - m->source.data());
        std::optional<size_t> m0 = m->to_mapped(start);
        if (!m0) {
            // The window starts inside a character whose mapping changes its length.
            if (!st.spend(in.rest.size() / kCaseMapBytesPerStep + 1)) return PatResult::fail();
            local.source = in.rest;
            local.build(upper_);
            m = &local;
            start = 0;
            m0 = 0;
        }
        const std::string_view mapped = std::string_view(m->mapped).substr(*m0);
        // The total is adjusted so that the end anchor still holds. With total 10, offset 4 and 6
        // bytes left that map to 7, the total becomes 11, which is the offset 4 + 7 reached at the
        // end.
        const RxBuf win{mapped, in.offs, in.total_len - in.rest.size() + mapped.size()};
        PatResult r = next_->run(win, st);
        if (!r.matched) return r;
        // Takes a length counted in the mapped window and gives the length in the window of the
        // text. Rounding up includes the whole source character when a match ends inside its
        // mapping.
        auto back = [&](size_t mapped_len) {
            return m->to_source(std::min(*m0 + mapped_len, m->mapped.size()), true) - start;
        };
        r.len = back(r.len);
        for (CaptureNode& c : r.captures) {
            if (!c.present) continue;
            // The end is worked out first, because the next line may change the offset it depends
            // on.
            const size_t end = c.offs + c.len;
            // A capture that began before this item already has a text offset, and only its end,
            // if it lies further on, needs carrying back.
            if (c.offs >= in.offs) c.offs = in.offs + back(c.offs - in.offs);
            const size_t new_end = end >= in.offs ? in.offs + back(end - in.offs) : end;
            c.len = new_end >= c.offs ? new_end - c.offs : 0;
        }
        return r;
    }

    // A search for "$&L" followed by a literal looks for the literal in the mapped text.
    const LiteralMatcher* literal_after() const {
        return dynamic_cast<const LiteralMatcher*>(next_.get());
    }

    // The mapping of a text that `rest` ends: of the whole text the run searches, or of the
    // latest other text this item met (one that an item before it mapped), each made once and
    // paid for in steps. Nothing once the budget cannot pay for it.
    const CaseMapping* cached(std::string_view rest, SelectorState& st) const {
        // Compares addresses and not contents: the window must end exactly where the source ends,
        // so that its mapping is the tail of the source's mapping.
        const auto ends = [&](std::string_view src) {
            return src.data() != nullptr && rest.data() >= src.data() &&
                   rest.data() + rest.size() == src.data() + src.size();
        };
        const auto is_text = [&](std::string_view src) {
            return src.data() == st.text.data() && src.size() == st.text.size();
        };
        CaseMapping* other = nullptr;
        for (const auto& m : st.case_mappings) {
            // A mapping serves only the item that made it, as another one may map to the other
            // case.
            if (m->owner != this) continue;
            if (ends(m->source)) return m.get();
            if (!is_text(m->source)) other = m.get();
        }
        const std::string_view source = ends(st.text) ? st.text : rest;
        // The cost grows with the text, and the added 1 makes even a short text cost a step.
        if (!st.spend(source.size() / kCaseMapBytesPerStep + 1)) return nullptr;
        // Reusing the one slot for other texts keeps the list at no more than two mappings for
        // each item, however many windows are met.
        if (!is_text(source) && other) {
            other->source = source;
            other->build(upper_);
            return other;
        }
        auto m = std::make_unique<CaseMapping>();
        m->owner = this;
        m->source = source;
        m->build(upper_);
        // The list holds pointers to the mappings, so those handed out earlier stay valid when it
        // grows.
        st.case_mappings.push_back(std::move(m));
        return st.case_mappings.back().get();
    }

private:
    bool upper_;
    PatternMatcher next_;
};

class FindMatcher final : public Matcher {
public:
    // Looks at the outermost matcher once to choose how run() finds candidate positions: by
    // searching for a literal, in the mapped text, at the first position only, or by first byte.
    // If none applies, every character position is tried.
    explicit FindMatcher(PatternMatcher pattern) : pattern_(std::move(pattern)) {
        if (auto* lit = dynamic_cast<const LiteralMatcher*>(pattern_.get())) {
            literal_ = *lit->leading_literal();
        } else if (auto* map = dynamic_cast<const CaseMapMatcher*>(pattern_.get())) {
            // The plain pointer stays valid because pattern_ keeps the matcher alive.
            if (map->literal_after()) case_map_ = map;
        } else if (dynamic_cast<const GlobMatcher*>(pattern_.get())) {
            // The glob at the first position tries every rest that a later position would:
            // where it fails, every later attempt fails too.
            first_only_ = true;
        } else {
            std::bitset<256> first;
            if (pattern_->first_bytes(first)) first_ = first;
        }
    }
    PatResult run(RxBuf in, SelectorState& st) const override {
        if (case_map_) {
            if (const CaseMapping* m = case_map_->cached(in.rest, st))
                return run_mapped(*m, in, st);
        }
        const size_t n = in.rest.size();
        // The position n is included, so that a pattern that can be empty may still match at the
        // end.
        for (size_t p = 0; p <= n;) {
            if (!literal_.empty()) {
                // A literal starts with a lead byte, so where it occurs is a boundary.
                p = in.rest.find(literal_, p);
                if (p == std::string_view::npos) return PatResult::fail();
            } else if (first_) {
                // The bytes of the set are never continuation bytes: where one stands is a
                // boundary. A match that needs a first byte cannot be empty at the end.
                while (p < n && !(*first_)[static_cast<unsigned char>(in.rest[p])]) ++p;
                if (p == n) return PatResult::fail();
            }
            if (PatResult r = attempt(in, p, st); r.matched || first_only_) return r;
            // At the end there is no character left to measure, and adding 1 ends the loop.
            p += p < n ? char_len(in.rest, p) : 1;
        }
        return PatResult::fail();
    }

private:
    // Costs one step for each position tried. The pattern runs on the window from p, so p is added
    // to make the offset count from the start of in.
    PatResult attempt(RxBuf in, size_t p, SelectorState& st) const {
        if (!st.step()) return PatResult::fail();
        PatResult r = pattern_->run(in.advance(p), st);
        if (r.matched) r.offs += p;
        return r;
    }

    // Every match starts where the mapped text holds the literal; those places, carried back to
    // the text in order, are the only positions tried.
    PatResult run_mapped(const CaseMapping& m, RxBuf in, SelectorState& st) const {
        const size_t start = static_cast<size_t>(in.rest.data() - m.source.data());
        const auto m0 = m.to_mapped(start);
        if (!m0) return PatResult::fail();
        const std::string& lit = *case_map_->literal_after()->leading_literal();
        const std::string_view mapped(m.mapped);
        size_t last = SIZE_MAX;
        for (size_t q = *m0;; ++q) {
            q = mapped.find(lit, q);
            if (q == std::string_view::npos) return PatResult::fail();
            // Rounded down, because the literal may be found inside the mapping of one character;
            // the attempt then starts at that character.
            const size_t p = m.to_source(q, false) - start;
            // Neighbouring finds can lead to the same character. If "ß" maps to "SS" and the
            // literal is "S", both finds give its offset, which is tried once.
            if (p == last) continue;
            last = p;
            if (PatResult r = attempt(in, p, st); r.matched) return r;
        }
    }

    PatternMatcher pattern_;
    std::string literal_;
    std::optional<std::bitset<256>> first_;
    const CaseMapMatcher* case_map_ = nullptr;
    bool first_only_ = false;
};

class AnchoredMatcher final : public Matcher {
public:
    explicit AnchoredMatcher(PatternMatcher pattern) : pattern_(std::move(pattern)) {}
    // Tries the given start and no later position. The start anchor inside the pattern still makes
    // its own check.
    PatResult run(RxBuf in, SelectorState& st) const override { return pattern_->run(in, st); }

private:
    PatternMatcher pattern_;
};

template <class M, class... A>
PatternMatcher make(A&&... a) {
    return PatternMatcher::adopt(new M(std::forward<A>(a)...));
}

bool is_sym(const VVal& v, std::string_view name) { return v.is_sym() && v.sym_text() == name; }

}  // namespace

PatternMatcher end_continuation() { return make<EndMatcher>(); }

// An "Alt" node holds a branch and the remaining alternatives, so "a|b|c" becomes a chain to the
// right. Both sides share one continuation, which is why next may be moved only into the second
// call.
PatternMatcher compile_pattern(const VVal& tree, PatternMatcher next) {
    if (is_sym(tree.v_(0), "Alt")) {
        PatternMatcher left = compile_pattern_branch(tree.v_(1), next);
        PatternMatcher right = compile_pattern(tree.v_(2), std::move(next));
        return make<AltMatcher>(std::move(left), std::move(right));
    }
    return compile_pattern_branch(tree, std::move(next));
}

PatternMatcher compile_pattern_branch(const VVal& branch, PatternMatcher next) {
    // Built from the last item to the first, as each matcher needs its successor when it is made.
    // An empty branch is just its continuation and matches without taking text.
    for (size_t i = branch.len(); i-- > 0;) next = compile_atom(branch.v_(i), std::move(next));
    return next;
}

PatternMatcher compile_atom(const VVal& item, PatternMatcher next) {
    if (item.is_sym()) {
        const std::string& s = item.sym_text();
        if (s == "Glob") return make<GlobMatcher>(std::move(next));
        if (s == "Any")
            return char_matcher([](char32_t) { return true; }, std::nullopt, std::move(next));
        if (s == "WsChar" || s == "NWsChar") {
            const bool want = s == "WsChar";
            return char_matcher([want](char32_t c) { return zv::utf8::is_white_space(c) == want; },
                                want ? std::optional(white_space_bytes()) : std::nullopt,
                                std::move(next));
        }
        if (s == "Start" || s == "End") return make<AnchorMatcher>(s == "End", std::move(next));
        if (s == "ToLowercase" || s == "ToUppercase")
            return make<CaseMapMatcher>(s == "ToUppercase", std::move(next));
        // An unknown symbol adds no matcher, so the pattern goes on as if the item were absent.
        return next;
    }
    if (!item.is_pair()) return next;
    const std::string& head = item.pair_box().a.sym_text();
    const VVal& arg = item.pair_box().b;
    if (head == "I") return make<LiteralMatcher>(arg.sym_text(), std::move(next));
    if (head == "CCls" || head == "NCCls") {
        const bool want = head == "CCls";
        CharSet set(arg.str());
        // Taken before the set is moved into the test. A negated class gets no byte set, since it
        // accepts almost everything.
        const auto first = want ? set.first_bytes() : std::nullopt;
        return char_matcher(
            [set = std::move(set), want](char32_t c) { return set.contains(c) == want; }, first,
            std::move(next));
    }
    // A plain group leaves no matcher of its own. A case mapping inside it therefore also covers
    // what follows the group, because that is part of its continuation.
    if (head == "PatSub") return compile_pattern(arg, std::move(next));
    if (head == "PatCap") {
        auto cell = Rc<CaptureCell>::make();
        // The exit is placed between the group and the rest of the pattern, and shares the cell
        // with the entry that is put in front.
        PatternMatcher inner = compile_pattern(arg, make<CaptureExit>(cell, std::move(next)));
        return make<CaptureEntry>(std::move(cell), std::move(inner));
    }
    if (head == "ZwLA" || head == "ZwNegLA") {
        // Compiled with the end matcher in place of next, so that the look-ahead does not demand
        // the rest of the pattern as well.
        PatternMatcher op = compile_atom(arg, end_continuation());
        return make<LookAheadMatcher>(head == "ZwNegLA", std::move(op), std::move(next));
    }
    if (head == "Opt" || head == "Opt-") {
        PatternMatcher op = compile_atom(arg, next);
        return make<OptMatcher>(head == "Opt", std::move(op), std::move(next));
    }
    const bool zero_ok = head == "N0" || head == "N0-";
    const bool greedy = head == "N0" || head == "N1";
    auto cell = Rc<LastEndCell>::make();
    // Every head not handled above is built as a repetition. The end marker goes between the
    // operand and the rest, where it reports to the loop through the shared cell.
    PatternMatcher op = compile_atom(arg, make<RepetitionEnd>(cell, next));
    return make<RepetitionMatcher>(zero_ok, greedy, std::move(cell), std::move(op),
                                   std::move(next));
}

PatternMatcher compile_find_pattern(PatternMatcher pattern) {
    return make<FindMatcher>(std::move(pattern));
}

PatternMatcher compile_match_pattern(PatternMatcher pattern) {
    return make<AnchoredMatcher>(std::move(pattern));
}

// True only if every match must begin at the start. "$^a" qualifies and so does a group that
// begins with "$^", but "$^a|b" does not, as its second branch may match anywhere.
bool starts_anchored(const VVal& tree) {
    if (is_sym(tree.v_(0), "Alt") || !tree.is_vec()) return false;
    const VVal first = tree.v_(0);
    if (is_sym(first, "Start")) return true;
    if (first.is_pair()) {
        const VVal& head = first.pair_box().a;
        if (is_sym(head, "PatSub") || is_sym(head, "PatCap"))
            return starts_anchored(first.pair_box().b);
    }
    return false;
}

// The text must be the window the search ran over, since the offsets count from it. The whole
// match comes first, then the captures, with none for a group that took no part: "(^a)n" on
// "banana" gives "an" and "a".
VVal PatResult::to_vval(std::string_view text) const {
    if (!matched) return VVal();
    auto cut = [&](size_t o, size_t l) {
        // substr throws when the offset lies beyond the end, so the offset is limited first and
        // the length to what is left.
        o = std::min(o, text.size());
        return VVal::new_str(text.substr(o, std::min(l, text.size() - o)));
    };
    VVal v = VVal::vec1(cut(offs, len));
    for (const CaptureNode& c : captures) v.push(c.present ? cut(c.offs, c.len) : VVal());
    return v;
}

}  // namespace qorla::pattern
