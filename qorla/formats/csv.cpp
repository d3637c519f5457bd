/*
 * Turns delimiter-separated text into a table of string fields and a table back into text.
 * parse_csv refuses an empty separator and gives the rest to a CsvReader, which takes one field
 * per pass of its loop from a shared position; end_field gathers the fields and moves the row into
 * the table once a field closes it. to_csv prepares the set of special characters once, then walks
 * rows and fields, quoting where escape_all or that set asks for it.
 */
#include "qorla/formats/csv.h"

#include <algorithm>
#include <vector>

#include "common/utf8.h"
#include "qorla/core/iter.h"

namespace qorla {

namespace {

// One code point of the data at a byte position; ASCII without the call.
inline zv::utf8::Decoded cp_at(std::string_view s, size_t pos) {
    // Unsigned first: where char is signed, a lead byte such as 0xC2 would be negative and pass
    // the ASCII test.
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) return {b, 1, true};
    return zv::utf8::decode(s, pos);
}

std::u32string code_points(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto d = cp_at(s, i);
        out.push_back(d.cp);
        i += d.len;
    }
    return out;
}

// Reads in code points, but matches the delimiter and the row separator by their UTF-8 forms:
// no form can begin inside another character's sequence, so where the bytes match the code
// points do, and runs of other characters are taken whole.
class CsvReader {
public:
    // Only the delimiter is copied. The separator and the data are views, so both must outlive
    // run().
    CsvReader(char32_t delim, std::string_view sep, std::string_view data)
        : sep_(sep), data_(data) {
        zv::utf8::append(delim_, delim);
    }

    // Serves one call, since the table is moved out. Both field readers move pos_ forward on
    // success, and the field that reaches the end of the data closes its row, so no half-built row
    // is left over. Empty data gives a table without rows.
    std::expected<VVal, std::string> run() {
        while (pos_ < data_.size()) {
            const bool ok = data_[pos_] == '"' ? quoted_field() : unquoted_field();
            if (!ok) return std::unexpected(std::move(error_));
        }
        return std::move(table_);
    }

private:
    // pos may be at most the data's size, past which substr throws. A tail shorter than `what`
    // does not match.
    bool at(size_t pos, std::string_view what) const { return data_.substr(pos).starts_with(what); }

    void end_field(VVal field, bool end_row) {
        row_.push_back(std::move(field));
        if (end_row) {
            const size_t n = row_.size();
            table_.push(VVal::new_lst(std::move(row_)));
            row_.clear();
            // The hint is the width of the row just closed, not of the widest so far: blank rows
            // after a row of 1000 fields soon go back to room for one.
            row_.reserve(n);
        }
    }

    // Called with pos_ on the opening quote. Without a closing quote the rest of the data becomes
    // the content and the row ends there, with no error.
    bool quoted_field() {
        ++pos_;
        // The content up to the closing quote is taken as read, line breaks included.
        std::string content;
        for (;;) {
            const size_t q = data_.find('"', pos_);
            if (q == std::string_view::npos) {
                content.append(data_.substr(pos_));
                pos_ = data_.size();
                break;
            }
            content.append(data_.substr(pos_, q - pos_));
            // For "a""b" the search stops at index 2, sees a quote at 3, adds one quote and goes
            // on from 4; the quote at 5 closes the field.
            if (q + 1 < data_.size() && data_[q + 1] == '"') {
                content.push_back('"');
                pos_ = q + 2;
                continue;
            }
            pos_ = q + 1;
            break;
        }
        VVal field = content.empty() ? empty_ : VVal::new_str(std::move(content));
        if (pos_ >= data_.size()) {
            end_field(std::move(field), true);
            return true;
        }
        // The separator is tried before the delimiter, here and in unquoted_field, so it wins
        // where both match: with "," and ",\n" the text "a,\n" ends the row.
        if (at(pos_, sep_)) {
            pos_ += sep_.size();
            end_field(std::move(field), true);
            return true;
        }
        if (at(pos_, delim_)) {
            pos_ += delim_.size();
            end_field(std::move(field), pos_ >= data_.size());
            return true;
        }
        error_ = "Runaway escaped field '\"', field data: [" + field.str() + "]";
        return false;
    }

    // Quotes have no meaning once a field has begun without one: a"b is read as those three
    // characters.
    bool unquoted_field() {
        const size_t start = pos_;
        const char d0 = delim_[0];
        // Needs a separator of at least one byte, which parse_csv checks before building the
        // reader.
        const char s0 = sep_[0];
        for (size_t p = pos_; p < data_.size(); ++p) {
            const char c = data_[p];
            // Comparing first bytes passes over ordinary text cheaply; only a hit pays for the
            // full match.
            if (c != d0 && c != s0) continue;
            if (c == s0 && at(p, sep_)) {
                pos_ = p + sep_.size();
                end_field(text_field(data_.substr(start, p - start)), true);
                return true;
            }
            if (c == d0 && at(p, delim_)) {
                pos_ = p + delim_.size();
                end_field(text_field(data_.substr(start, p - start)), pos_ >= data_.size());
                return true;
            }
        }
        pos_ = data_.size();
        end_field(text_field(data_.substr(start)), true);
        return true;
    }

    // Empty fields (all the fields of blank rows) share one string: a string that is shared is
    // copied before it changes.
    VVal text_field(std::string_view text) const {
        return text.empty() ? empty_ : VVal::new_str(text);
    }

    const VVal empty_ = VVal::new_str("");
    std::string delim_;
    std::string_view sep_;
    std::string_view data_;
    size_t pos_ = 0;
    std::vector<VVal> row_;
    VVal table_ = VVal::vec();
    std::string error_;
};

// The characters that make a field need quotes.
class SpecialSet {
public:
    SpecialSet(char32_t delim, std::string_view sep) {
        std::u32string all = U"\t\r\n \"";
        all.push_back(delim);
        all += code_points(sep);
        for (char32_t c : all) {
            if (c < 128) {
                ascii_[c] = true;
            } else {
                other_.push_back(c);
            }
        }
    }
    // Empty text needs no quotes, so without escape_all an empty string and none are written
    // alike.
    bool needs_quotes(std::string_view text) const {
        for (size_t i = 0; i < text.size();) {
            const auto d = cp_at(text, i);
            i += d.len;
            if (d.cp < 128 ? ascii_[d.cp]
                           : std::find(other_.begin(), other_.end(), d.cp) != other_.end()) {
                return true;
            }
        }
        return false;
    }

private:
    bool ascii_[128] = {};
    std::u32string other_;
};

// Going byte by byte is enough, as a quote's byte cannot occur inside a longer UTF-8 sequence. a"b
// is written as "a""b".
void write_field(std::string& out, const std::string& text, bool quote) {
    if (!quote) {
        out += text;
        return;
    }
    out.push_back('"');
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

std::expected<VVal, std::string> parse_csv(char32_t delimiter, std::string_view row_separator,
                                           std::string_view data) {
    if (row_separator.empty()) return std::unexpected(std::string("Empty CSV row separator"));
    return CsvReader(delimiter, row_separator, data).run();
}

std::string to_csv(char32_t delimiter, std::string_view row_separator, bool escape_all,
                   const VVal& table) {
    const SpecialSet special(delimiter, row_separator);
    std::string delim_text;
    zv::utf8::append(delim_text, delimiter);
    std::string out;
    table.with_iter([&](ValueIter& rows) {
        while (auto row = rows.next()) {
            bool first = true;
            row->value.with_iter([&](ValueIter& fields) {
                while (auto f = fields.next()) {
                    // Written before the test for none, so a none field keeps its place: 1, none,
                    // 2 gives 1,,2.
                    if (!first) out += delim_text;
                    first = false;
                    if (f->value.is_none()) {
                        if (escape_all) out += "\"\"";
                        continue;
                    }
                    const std::string text = f->value.s_raw();
                    write_field(out, text, escape_all || special.needs_quotes(text));
                }
            });
            out += row_separator;
        }
    });
    return out;
}

}  // namespace qorla
