// Literal text of values (what the runtime shows a person and the parser reads back), cycle
// labels for payloads reached more than once and escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qorla/core/fnv1a.h"
#include "qorla/core/vval.h"

namespace qorla {

struct IdHash {
    // FNV-1a over the eight bytes of the identity number, lowest byte first.
    size_t operator()(int64_t id) const;
};

// Identity number -> label. Open addressing with linear probing over one flat array: printing a
// large value enters every payload it holds, and a node per entry made that the slow part.
class IdLabels {
public:
    // Room for two entries at first (the table is at most half full).
    IdLabels() : slots_(4, Slot{kFree, 0}) {}

    // The label under id, entered as 0 when absent; and whether it was entered now. The pointer
    // is valid until the next entry is made.
    std::pair<int64_t*, bool> try_emplace(int64_t id) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        Slot& s = probe(id);
        if (s.id == id) return {&s.label, false};
        s = Slot{id, 0};
        ++count_;
        return {&s.label, true};
    }
    // The label under id, or null.
    int64_t* find(int64_t id) {
        Slot& s = probe(id);
        return s.id == id ? &s.label : nullptr;
    }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }

private:
    // Identity numbers are addresses or 0, never this.
    static constexpr int64_t kFree = INT64_MIN;
    struct Slot {
        int64_t id;
        int64_t label;
    };
    // The slot holding id, or the free slot where it would go.
    Slot& probe(int64_t id) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = table_slot(IdHash()(id), mask);; i = (i + 1) & mask) {
            if (slots_[i].id == id || slots_[i].id == kFree) return slots_[i];
        }
    }
    void grow() {
        std::vector<Slot> old(2 * slots_.size(), Slot{kFree, 0});
        old.swap(slots_);
        for (const Slot& s : old) {
            if (s.id != kFree) probe(s.id) = s;
        }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// The record of one printing run: identity number -> label (0 seen once, N > 0 to be printed
// with label N, -N printed already).
class CycleCheck {
public:
    // Walks v, giving a label to every payload reached a second time.
    void touch_walk(const VVal& v);

    IdLabels labels;
    int64_t next_label = 1;
};

// Appends the escape of one character; byte mode for bytes and byte strings.
void format_escape_char(std::string& out, char32_t c, bool byte_mode);
std::string format_escape_char(char32_t c, bool byte_mode);
// A double-quoted text, every character escaped in the mode.
std::string format_vval_str(std::string_view text, bool byte_mode);
// The quoted body of a byte string (without "$b").
std::string format_vval_byt(const Bytes& bytes);

// Float text as the language writes it (positional, "-0", "NaN", "inf").
void append_float_text(std::string& out, double v);
// Diagnostic float text: as above, whole numbers with ".0".
std::string debug_float_text(double v);

}  // namespace qorla
