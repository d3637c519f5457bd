#include "qorla/formats/csv.h"

#include <algorithm>
#include <vector>

#include "common/utf8.h"
#include "qorla/core/iter.h"

namespace qorla {

namespace {

// One code point of the data at a byte position; ASCII without the call.
inline zv::utf8::Decoded cp_at(std::string_view s, size_t pos) {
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

class CsvReader {
public:
    CsvReader(char32_t delim, std::u32string sep, std::string_view data)
        : delim_(delim), sep_(std::move(sep)), data_(data) {}

    std::expected<VVal, std::string> run() {
        while (pos_ < data_.size()) {
            const bool ok = data_[pos_] == '"' ? quoted_field() : unquoted_field();
            if (!ok) return std::unexpected(std::move(error_));
        }
        return std::move(table_);
    }

private:
    // The number of bytes the row separator takes at pos, or 0 when it does not match there.
    size_t sep_match(size_t pos) const {
        size_t p = pos;
        for (char32_t want : sep_) {
            if (p >= data_.size()) return 0;
            const auto d = cp_at(data_, p);
            if (d.cp != want) return 0;
            p += d.len;
        }
        return p - pos;
    }

    void end_field(bool end_row) {
        row_.push_back(VVal::new_str(std::move(field_)));
        field_.clear();
        if (end_row) {
            table_.push(VVal::new_lst(std::move(row_)));
            row_.clear();
        }
    }

    bool quoted_field() {
        ++pos_;
        // The content up to the closing quote is taken as read, line breaks included.
        while (pos_ < data_.size()) {
            const size_t q = data_.find('"', pos_);
            if (q == std::string_view::npos) {
                field_.append(data_.substr(pos_));
                pos_ = data_.size();
                break;
            }
            field_.append(data_.substr(pos_, q - pos_));
            if (q + 1 < data_.size() && data_[q + 1] == '"') {
                field_.push_back('"');
                pos_ = q + 2;
                continue;
            }
            pos_ = q + 1;
            break;
        }
        if (pos_ >= data_.size()) {
            end_field(true);
            return true;
        }
        if (const size_t n = sep_match(pos_)) {
            pos_ += n;
            end_field(true);
            return true;
        }
        const auto d = cp_at(data_, pos_);
        if (d.cp == delim_) {
            pos_ += d.len;
            end_field(pos_ >= data_.size());
            return true;
        }
        error_ = "Runaway escaped field '\"', field data: [" + field_ + "]";
        return false;
    }

    bool unquoted_field() {
        const auto first_sep = static_cast<char32_t>(sep_[0]);
        for (;;) {
            const auto d = cp_at(data_, pos_);
            if (d.cp == first_sep) {
                if (const size_t n = sep_match(pos_)) {
                    pos_ += n;
                    end_field(true);
                    return true;
                }
            }
            pos_ += d.len;
            if (d.cp == delim_) {
                end_field(pos_ >= data_.size());
                return true;
            }
            field_.append(data_.substr(pos_ - d.len, d.len));
            if (pos_ >= data_.size()) {
                end_field(true);
                return true;
            }
        }
    }

    char32_t delim_;
    std::u32string sep_;
    std::string_view data_;
    size_t pos_ = 0;
    std::string field_;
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
    return CsvReader(delimiter, code_points(row_separator), data).run();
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
