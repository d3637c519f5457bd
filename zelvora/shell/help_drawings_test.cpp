// The help page's gesture drawings: each shows its own drag, with the cells before and after it
// where the gesture's explanation puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zelvdsp/cell_dir.h"
#include "zelvora/shell/editor.h"

namespace zelvora::shell {
namespace {

using zelv::CellPos;

// The page's text: the raw string exported as `help` by the texts script.
std::string help_page() {
    for (const auto& [path, text] : builtin_script_sources()) {
        if (path != "qolib/texts.qo") continue;
        const std::string open = "!@export help = $q\u00b0";
        const size_t start = text.find(open);
        if (start == std::string::npos) return {};
        const size_t body = start + open.size();
        return text.substr(body, text.find("\u00b0;", body) - body);
    }
    return {};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// What a picture shows in one cell: the node's name, the port note under it, the drag marker
// above it; all empty for an empty cell.
struct Shown {
    std::string name, note, marker;
    bool operator==(const Shown&) const = default;
};
using Picture = std::map<std::pair<size_t, size_t>, Shown>;

// The pictures are grids of 4 by 2 cells, 7 characters per column, 4 lines per row, odd columns
// half a cell lower; the picture before the drag starts at column 2, the one after at column 38.
constexpr size_t kBefore = 2, kAfter = 38;

std::string trimmed(const std::vector<std::string>& lines, size_t line, size_t col, size_t n) {
    if (line >= lines.size() || col >= lines[line].size()) return {};
    std::string s = lines[line].substr(col, n);
    s.erase(0, s.find_first_not_of(" ._/\\"));
    s.erase(s.find_last_not_of(" ._/\\") + 1);
    return s;
}

Picture read_picture(const std::vector<std::string>& lines, size_t origin) {
    Picture p;
    for (size_t c = 0; c < 4; ++c) {
        for (size_t r = 0; r < 2; ++r) {
            const size_t y = 4 * r + 2 * (c % 2), x = origin + 7 * c;
            p[{c, r}] = {trimmed(lines, y + 2, x + 1, 7), trimmed(lines, y + 3, x + 1, 7),
                         trimmed(lines, y + 1, x + 2, 5)};
        }
    }
    return p;
}

struct Gesture {
    const char* heading;
    CellPos from, to;
    bool from_node, to_node, adjacent;                         // as the explanation says
    std::map<std::pair<size_t, size_t>, Shown> before, after;  // the cells that are not empty
};

const Shown kSin{"Sin 0", "", ""}, kAmp{"Amp 0", "", ""}, kOut{"Out 0", "", ""};
Shown with_note(Shown s, std::string note) {
    s.note = std::move(note);
    return s;
}
Shown marked(Shown s, std::string m) {
    s.marker = std::move(m);
    return s;
}
const Shown kFrom{"", "", "(1)"}, kTo{"", "", "(2)"};

const std::vector<Gesture>& gestures() {
    static const std::vector<Gesture> g = {
        {"(LMB) Create two connected nodes with default ports:",
         {0, 0},
         {1, 0},
         false,
         false,
         true,
         {{{0, 0}, kFrom}, {{1, 0}, kTo}},
         {{{0, 0}, with_note(kSin, "sig>")}, {{1, 0}, with_note(kAmp, ">inp")}}},
        {"(LMB) Create one new connected node with default ports:",
         {0, 0},
         {1, 0},
         false,
         true,
         true,
         {{{0, 0}, kFrom}, {{1, 0}, marked(kAmp, "(2)")}},
         {{{0, 0}, with_note(kSin, "sig>")}, {{1, 0}, with_note(kAmp, ">inp")}}},
        {"(LMB) (Re)Connect Adjacent Cells:",
         {0, 0},
         {1, 0},
         true,
         true,
         true,
         {{{0, 0}, marked(kSin, "(1)")}, {{1, 0}, marked(kAmp, "(2)")}},
         {{{0, 0}, with_note(kSin, "sig>")}, {{1, 0}, with_note(kAmp, ">gain")}}},
        // The cluster moves by the drag; the adjacent, unconnected Out stays.
        {"(LMB) Move Cluster:",
         {0, 0},
         {2, 0},
         true,
         false,
         false,
         {{{0, 0}, marked(with_note(kSin, "sig>"), "(1)")},
          {{1, 0}, with_note(kAmp, ">inp")},
          {{0, 1}, kOut},
          {{2, 0}, kTo}},
         {{{2, 0}, with_note(kSin, "sig>")}, {{3, 0}, with_note(kAmp, ">inp")}, {{0, 1}, kOut}}},
        {"(LMB) Create Linked Copy close to destination:",
         {0, 0},
         {3, 0},
         true,
         true,
         false,
         {{{0, 0}, marked(kSin, "(1)")}, {{3, 0}, marked(kAmp, "(2)")}},
         {{{0, 0}, kSin}, {{3, 0}, kAmp}, {{2, 0}, kSin}}},
        {"(LMB) Create Linked Copy at empty drag source:",
         {0, 0},
         {3, 0},
         false,
         true,
         false,
         {{{0, 0}, kFrom}, {{3, 0}, marked(kSin, "(2)")}},
         {{{0, 0}, kSin}, {{3, 0}, kSin}}},
        {"(RMB) Create two connected nodes with explicit port selection menu:",
         {0, 0},
         {1, 0},
         false,
         false,
         true,
         {{{0, 0}, kFrom}, {{1, 0}, kTo}},
         {{{0, 0}, with_note(kSin, "sig>")}, {{1, 0}, with_note(kAmp, ">gain")}}},
        {"(RMB) Create one new connected node with explicit port selection menu:",
         {0, 0},
         {1, 0},
         false,
         true,
         true,
         {{{0, 0}, kFrom}, {{1, 0}, marked(kAmp, "(2)")}},
         {{{0, 0}, with_note(kSin, "sig>")}, {{1, 0}, with_note(kAmp, ">att")}}},
        // Only the dragged cell moves; its connection is gone.
        {"(RMB) Move node:",
         {0, 0},
         {3, 1},
         true,
         false,
         false,
         {{{0, 0}, marked(with_note(kSin, "sig>"), "(1)")},
          {{1, 0}, with_note(kAmp, ">inp")},
          {{3, 1}, kTo}},
         {{{3, 1}, kSin}, {{1, 0}, kAmp}}},
        {"(RMB) Create New Instance close to destination:",
         {0, 0},
         {3, 0},
         true,
         true,
         false,
         {{{0, 0}, marked(kSin, "(1)")}, {{3, 0}, marked(kAmp, "(2)")}},
         {{{0, 0}, kSin}, {{3, 0}, kAmp}, {{2, 0}, {"Sin 1", "", ""}}}},
        // The part behind the split moves one cell on, along the drag, leaving a free cell.
        {"(RMB) Split a cluster",
         {0, 0},
         {1, 0},
         true,
         true,
         true,
         {{{0, 0}, marked(kSin, "(1)")}, {{1, 0}, marked(kAmp, "(2)")}, {{2, 0}, kOut}},
         {{{0, 0}, kSin}, {{2, 1}, kAmp}, {{3, 0}, kOut}}},
        {"(RMB) Create a New Instance at empty drag source:",
         {0, 0},
         {3, 0},
         false,
         true,
         false,
         {{{0, 0}, kFrom}, {{3, 0}, marked(kSin, "(2)")}},
         {{{0, 0}, {"Sin 1", "", ""}}, {{3, 0}, kSin}}},
    };
    return g;
}

// The drawing under a gesture's heading: its lines up to the caption.
std::vector<std::string> drawing_of(const std::vector<std::string>& page, const char* heading) {
    const std::string h = std::string("[c15:") + heading + "]";
    auto it = std::find(page.begin(), page.end(), h);
    if (it == page.end()) return {};
    auto end = std::find_if(it, page.end(), [](const std::string& l) {
        return l.find("drag (1) -> (2)") != std::string::npos;
    });
    if (end == page.end()) return {};
    return {it + 1, end + 1};
}

Picture expected(const std::map<std::pair<size_t, size_t>, Shown>& cells) {
    Picture p;
    for (size_t c = 0; c < 4; ++c)
        for (size_t r = 0; r < 2; ++r) p[{c, r}] = {};
    for (const auto& [pos, s] : cells) p[pos] = s;
    return p;
}

TEST(HelpDrawings, EachGestureShowsItsOwnDragBeforeAndAfter) {
    const std::vector<std::string> page = lines_of(help_page());
    std::vector<std::vector<std::string>> drawings;
    for (const Gesture& g : gestures()) {
        SCOPED_TRACE(g.heading);
        const std::vector<std::string> d = drawing_of(page, g.heading);
        ASSERT_FALSE(d.empty());
        const char* button = std::string_view(g.heading).starts_with("(LMB)") ? "LMB" : "RMB";
        EXPECT_EQ(d.back(), std::string("  ") + button + " drag (1) -> (2)");
        EXPECT_NE(d[5].find("==>"), std::string::npos);
        const Picture before = read_picture(d, kBefore);
        const Picture after = read_picture(d, kAfter);
        EXPECT_EQ(before, expected(g.before));
        EXPECT_EQ(after, expected(g.after));
        // The drag the picture shows is the one the explanation describes.
        EXPECT_EQ(before.at({g.from.x, g.from.y}).marker, "(1)");
        EXPECT_EQ(before.at({g.to.x, g.to.y}).marker, "(2)");
        EXPECT_EQ(!before.at({g.from.x, g.from.y}).name.empty(), g.from_node);
        EXPECT_EQ(!before.at({g.to.x, g.to.y}).name.empty(), g.to_node);
        EXPECT_EQ(zelv::CellDir::are_adjacent(g.from, g.to).has_value(), g.adjacent);
        drawings.emplace_back(d.begin(), d.end() - 1);  // the pictures, without the caption
    }
    ASSERT_EQ(drawings.size(), 12u);
    for (size_t i = 0; i < drawings.size(); ++i)
        for (size_t j = i + 1; j < drawings.size(); ++j)
            EXPECT_NE(drawings[i], drawings[j]) << i << " " << j;
}

}  // namespace
}  // namespace zelvora::shell
