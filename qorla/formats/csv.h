// Delimiter-separated text to and from tables: a table is a vector of rows, a row a vector of
// fields. The reader gives string fields only; both sides count in code points.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qorla/core/vval.h"

namespace qorla {

// The table of `data`, or the message of a quoted field whose closing quote is followed by
// something other than the delimiter, the row separator or the end. A row ends at the row
// separator, at the end of the data, and at a delimiter that is the data's last character (so
// "a," is one field); data ending in the row separator gives no empty last row. Quoted fields
// keep their content as read (line breaks included); a doubled quote is one quote. An empty row
// separator is refused: an unquoted field could never advance past it.
std::expected<VVal, std::string> parse_csv(char32_t delimiter, std::string_view row_separator,
                                           std::string_view data);

// The CSV text of a table (anything iterable of anything iterable). A field is quoted when
// escape_all is set or when it holds a tab, CR, LF, space, double quote, the delimiter or any
// character of the row separator; none is an empty field ("" under escape_all). Every row, the
// last one too, ends with the row separator.
std::string to_csv(char32_t delimiter, std::string_view row_separator, bool escape_all,
                   const VVal& table);

}  // namespace qorla
