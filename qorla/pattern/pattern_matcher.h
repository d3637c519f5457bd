// The compiled pattern: a chain of matchers in continuation-passing style. Each item matches at
// the current position and asks the matcher of everything after it (its continuation) whether
// the rest matches, so a match is a depth-first search whose depth is the pattern's length;
// repetitions loop instead of nesting.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorla/core/rc.h"
#include "qorla/core/vval.h"

namespace qorla::pattern {

// The input window: the text from the current position on, and where that position lies in
// the text the run started on. Passed by value; never owns the text.
struct RxBuf {
    std::string_view rest;
    size_t offs = 0;
    size_t total_len = 0;

    static RxBuf over(std::string_view text) { return {text, 0, text.size()}; }
    RxBuf advance(size_t n) const { return {rest.substr(n), offs + n, total_len}; }
};

// One capture record: where the captured text starts and its byte length. Only the record
// that a match path put in front is ever read, so a slot holds just that one.
struct CaptureNode {
    size_t offs = 0;
    size_t len = 0;
    bool present = false;
};

struct PatResult {
    bool matched = false;
    size_t offs = 0;
    size_t len = 0;
    // Indexed by capture number; empty when nothing was captured (no allocation).
    std::vector<CaptureNode> captures;

    static PatResult fail() { return {}; }
    static PatResult ok() { return {true, 0, 0, {}}; }
    PatResult& add_len(size_t n) {
        len += n;
        return *this;
    }
    // The match value over the text it was matched on: none, or [whole, capture 0, ...] with
    // none for a capture number without a record.
    VVal to_vval(std::string_view text) const;
};

// A case-mapped copy of a text that one mapping item keeps for a run: the windows of one
// search are suffixes of the same text, so the text is mapped once, not at every position.
struct CaseMapping {
    // A character whose mapping is not one character of its own byte length; between such
    // characters the two texts correspond byte for byte.
    struct Uneven {
        size_t src;
        size_t dst;
        size_t src_len;
        size_t dst_len;
    };
    const void* owner = nullptr;
    std::string_view source;
    std::string mapped;
    std::vector<Uneven> uneven;

    void build(bool upper);
    // Where the mapping of the character at source offset s starts; nothing when s lies inside
    // an uneven character.
    std::optional<size_t> to_mapped(size_t s) const;
    // The source offset of mapped offset d: inside an uneven character's mapping, its end
    // (rounding up) or its start (rounding down).
    size_t to_source(size_t d, bool round_up) const;
};

// Backtracking steps a run may take per byte of its text; a pattern that needs more (nested or
// chained repetitions that fail late) is given up as too complex.
inline constexpr uint64_t kPatternStepsPerByte = 1024;
// The most steps any run may take, whatever the length of its text: about half a second of the
// slowest steps (a repetition whose continuation fails at every count), so that a quadratic
// search of a long text ends soon instead of after minutes.
inline constexpr uint64_t kPatternMaxSteps = uint64_t{1} << 24;
// The budget of a run over a text of `len` bytes.
constexpr uint64_t pattern_budget(size_t len) {
    return len >= kPatternMaxSteps / kPatternStepsPerByte ? kPatternMaxSteps
                                                          : kPatternStepsPerByte * (len + 1);
}
// The bytes of case mapping ("$&L", "$&U") that cost one step.
inline constexpr uint64_t kCaseMapBytesPerStep = 16;
// The message of a search given up past its budget.
inline constexpr std::string_view kPatternTooComplex = "pattern too complex";

// The state of one run, shared by every matcher of it.
struct SelectorState {
    size_t input_len = 0;
    // The whole text the run searches (every window is a suffix of it), when the caller knows
    // it: case mappings over it are made once and kept.
    std::string_view text;
    // (start, length) of every capture group entered on the current match path.
    std::vector<std::pair<size_t, size_t>> capture_stack;
    // Values captured by selector nodes; patterns leave it alone.
    std::vector<VVal> selector_captures;
    // Case mappings made during the run, kept for later windows over the same text.
    std::vector<std::unique_ptr<CaseMapping>> case_mappings;
    // The backtracking steps (attempts of a search, of a glob, a repetition, an option or an
    // alternative) left to the run; none left fails every later step and sets too_complex.
    uint64_t steps_left = UINT64_MAX;
    bool too_complex = false;

    // Gives the run its budget for a text of `len` bytes (pattern_budget).
    void budget_for(size_t len) { steps_left = pattern_budget(len); }
    // Takes one step; false once the budget is spent.
    bool step() {
        if (steps_left == 0) {
            too_complex = true;
            return false;
        }
        --steps_left;
        return true;
    }

    // Takes n steps at once, for work that grows with the text; false (and nothing left) when
    // fewer are left.
    bool spend(uint64_t n) {
        if (n > steps_left) {
            steps_left = 0;
            too_complex = true;
            return false;
        }
        steps_left -= n;
        return true;
    }

    // Makes `t` the text later windows are suffixes of; mappings of an earlier text go.
    void set_text(std::string_view t) {
        text = t;
        case_mappings.clear();
    }
};

class Matcher : public RcHead {
public:
    virtual ~Matcher() = default;
    virtual PatResult run(RxBuf in, SelectorState& st) const = 0;
    // Adds every byte that a match starting here can begin with; false when a match may be
    // empty or begin with any byte. A search skips the positions no match can start at.
    virtual bool first_bytes(std::bitset<256>&) const { return false; }
};
using PatternMatcher = Rc<Matcher>;

// The matcher that ends every chain: matched, nothing consumed.
PatternMatcher end_continuation();

// The tree (a branch vector or an Alt form) followed by `next`.
PatternMatcher compile_pattern(const VVal& tree, PatternMatcher next);
PatternMatcher compile_pattern_branch(const VVal& branch, PatternMatcher next);
PatternMatcher compile_atom(const VVal& item, PatternMatcher next);
// Tries the pattern at every character boundary from the left (search); the result's offs is
// where the match starts in the window.
PatternMatcher compile_find_pattern(PatternMatcher pattern);
// Tries the pattern at the start of the window only.
PatternMatcher compile_match_pattern(PatternMatcher pattern);
// Whether a tree begins with "$^", directly or as the first item of a leading group.
bool starts_anchored(const VVal& tree);

// Byte length of the character at pos (an invalid byte counts as one character).
size_t char_len(std::string_view text, size_t pos);

}  // namespace qorla::pattern
