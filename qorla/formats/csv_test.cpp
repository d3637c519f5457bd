// The CSV reader's memory: what a table holds grows with its rows and fields, not with the
// widest row read before them.
#include "qorla/formats/csv.h"

#include <malloc.h>

#include <string>

#include <gtest/gtest.h>

namespace qorla {
namespace {

// Bytes the allocator hands out while `f` keeps its result.
template <class F>
size_t bytes_held(F&& f) {
    const size_t before = mallinfo2().uordblks;
    auto kept = f();
    const size_t after = mallinfo2().uordblks;
    return after > before ? after - before : 0;
}

TEST(CsvMemory, RowsCostInProportionToTheirFields) {
    struct Case {
        const char* what;
        std::string data;
        size_t rows;
    };
    const std::string wide = std::string(999, ',') + "\n";
    const Case cases[] = {
        {"blank rows", std::string(1000000, '\n'), 1000000},
        {"blank rows after a wide one", wide + std::string(100000, '\n'), 100001},
    };
    for (const Case& c : cases) {
        size_t got_rows = 0;
        const size_t held = bytes_held([&] {
            auto t = parse_csv(U',', "\n", c.data);
            got_rows = t ? t->len() : 0;
            return t;
        });
        EXPECT_EQ(got_rows, c.rows) << c.what;
        // A row of one empty field: the row and its one slot, and the table's slot (which
        // grows by doubling); the empty fields share one string (once 160 bytes a row).
        EXPECT_LT(held / c.rows, 112u) << c.what;
    }
}

}  // namespace
}  // namespace qorla
