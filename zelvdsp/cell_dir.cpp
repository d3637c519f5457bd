// Neighbour arithmetic of the hex grid and the searches around one cell.
#include "zelvdsp/cell_dir.h"

#include <fmt/format.h>
#include <cstring>

namespace zelv {

namespace {

// Signed offsets (dx, dy) to the neighbour in each edge direction, for even and odd columns.
struct Offset {
    int dx;
    // Only the row offset depends on column parity, since odd columns sit half a cell lower. TR of
    // (2, 3) is (3, 2), while TR of (3, 3) is (4, 3).
    int dy_even;
    int dy_odd;
};

// Indexed by CellDir::as_u8(), so the row order must follow the numeric values of the directions.
constexpr std::array<Offset, 7> kOffsets = {{
    {1, -1, 0},   // TR
    {1, 0, 1},    // BR
    {0, 1, 1},    // B
    {-1, 0, 1},   // BL
    {-1, -1, 0},  // TL
    {0, -1, -1},  // T
    {0, 0, 0},    // C
}};

// Works in signed 64-bit because size_t would wrap below zero; T of (0, 0) gives row -1 and so no
// position. There is no upper limit here, and callers rely on the grid lookup for that.
std::optional<CellPos> offset(CellDir dir, CellPos p) {
    const Offset& o = kOffsets[dir.as_u8()];
    const int64_t nx = static_cast<int64_t>(p.x) + o.dx;
    const int64_t ny = static_cast<int64_t>(p.y) + (p.x % 2 == 0 ? o.dy_even : o.dy_odd);
    if (nx < 0 || ny < 0) return std::nullopt;
    return CellPos{static_cast<size_t>(nx), static_cast<size_t>(ny)};
}

// A missing position or one outside the grid counts as not free, so searches stop at the border
// without checks of their own.
bool is_free(const CellGrid& m, std::optional<CellPos> p) {
    if (!p) return false;
    const Cell* c = m.get(p->x, p->y);
    return c != nullptr && c->is_empty();
}

// Writes its own leading comma, so it must follow a field already in the text. Port 2 on out1
// becomes ", out1: Some(2)".
void append_port(std::string& out, std::string_view name, std::optional<uint8_t> port) {
    if (port) {
        fmt::format_to(std::back_inserter(out), ", {}: Some({})", name, *port);
    } else {
        fmt::format_to(std::back_inserter(out), ", {}: None", name);
    }
}

}  // namespace

std::string_view CellDir::name() const {
    switch (v_) {
        case TR: return "TR";
        case BR: return "BR";
        case B: return "B";
        case BL: return "BL";
        case TL: return "TL";
        case T: return "T";
        case C: return "C";
    }
    return "C";
}

// The order of the returned span is also the search order, and so decides which edge
// find_first_adjacent_free prefers.
std::span<const CellDir> CellDir::group() const {
    if (is_output()) return kOutputEdges;
    if (is_input()) return kInputEdges;
    return kAllEdges;
}

std::optional<CellPos> CellDir::offs_pos(CellPos p) const { return offset(*this, p); }

// The result points from a to b. C is not tried, so two equal positions yield nothing.
std::optional<CellDir> CellDir::are_adjacent(CellPos a, CellPos b) {
    for (uint8_t d = 0; d < 6; ++d) {
        const CellDir dir = CellDir::from(d);
        if (offset(dir, a) == b) return dir;
    }
    return std::nullopt;
}

// Greedy walk that takes the neighbour with the smallest squared distance in plain column and row
// numbers; on a tie the earlier direction wins. From (0, 0) to (2, 0) it goes BR to (1, 0), then
// TR. Occupied cells are not considered, and equal ends give an empty path.
std::vector<CellDir> CellDir::path_from_to(CellPos start, CellPos target) {
    std::vector<CellDir> path;
    CellPos cur = start;
    if (cur == target) return path;
    // The cap guarantees an end even if the greedy choice does not arrive, so the path's last step
    // need not be the target.
    while (path.size() < 1024) {
        std::optional<CellDir> best;
        CellPos best_pos;
        float best_dist = 99999.0f;
        for (uint8_t d = 0; d < 6; ++d) {
            const CellDir dir = CellDir::from(d);
            const auto n = offset(dir, cur);
            if (!n) continue;
            const float dx = static_cast<float>(target.x) - static_cast<float>(n->x);
            const float dy = static_cast<float>(target.y) - static_cast<float>(n->y);
            const float dist = dx * dx + dy * dy;
            if (dist < best_dist) {
                best_dist = dist;
                best = dir;
                best_pos = *n;
            }
        }
        if (!best) break;
        path.push_back(*best);
        cur = best_pos;
        if (cur == target) break;
    }
    return path;
}

// Returns a changed copy and leaves this cell alone. All three inputs are replaced, so an empty
// argument clears that port.
Cell Cell::input(std::optional<uint8_t> i1, std::optional<uint8_t> i2,
                 std::optional<uint8_t> i3) const {
    Cell c = *this;
    c.in1 = i1;
    c.in2 = i2;
    c.in3 = i3;
    return c;
}

Cell Cell::out(std::optional<uint8_t> o1, std::optional<uint8_t> o2,
               std::optional<uint8_t> o3) const {
    Cell c = *this;
    c.out1 = o1;
    c.out2 = o2;
    c.out3 = o3;
    return c;
}

// The view points into the caller's buffer, is not null-terminated and lives only as long as buf.
// A name that does not fit yields nothing instead of being cut.
std::optional<std::string_view> Cell::label(std::span<char> buf) const {
    if (is_empty()) return std::nullopt;
    const std::string text = node_id.to_string();
    if (text.size() > buf.size()) return std::nullopt;
    std::memcpy(buf.data(), text.data(), text.size());
    return std::string_view(buf.data(), text.size());
}

// Both coordinates are checked before either is stored, so a failed move leaves the cell
// unchanged. At x = 255 a step to TR would need 256 and is refused.
bool Cell::offs_dir(CellDir dir) {
    const auto n = offset(dir, pos());
    if (!n || n->x > UINT8_MAX || n->y > UINT8_MAX) return false;
    x = static_cast<uint8_t>(n->x);
    y = static_cast<uint8_t>(n->y);
    return true;
}

// This mapping of edges to ports must stay the mirror of set_io_dir, or a port would be read from
// a different edge than it was written to.
std::optional<uint8_t> Cell::local_port_idx(CellDir dir) const {
    switch (dir.value()) {
        case CellDir::TR: return out1;
        case CellDir::BR: return out2;
        case CellDir::B: return out3;
        case CellDir::BL: return in3;
        case CellDir::TL: return in2;
        case CellDir::T: return in1;
        case CellDir::C: return std::nullopt;
    }
    return std::nullopt;
}

void Cell::set_io_dir(CellDir dir, std::optional<uint8_t> port) {
    switch (dir.value()) {
        case CellDir::TR: out1 = port; break;
        case CellDir::BR: out2 = port; break;
        case CellDir::B: out3 = port; break;
        case CellDir::BL: in3 = port; break;
        case CellDir::TL: in2 = port; break;
        case CellDir::T: in1 = port; break;
        case CellDir::C: break;
    }
}

// A free neighbour on an edge with a port set wins at once; the first free edge without one is
// only the fallback, returned with an empty port.
std::optional<std::pair<CellDir, std::optional<uint8_t>>> Cell::find_first_adjacent_free(
    const CellGrid& m, CellDir dir) const {
    std::optional<CellDir> first_free;
    for (CellDir d : dir.group()) {
        if (!is_free(m, d.offs_pos(pos()))) continue;
        // Tests whether a port is present, not its number, so port 0 counts as set.
        if (const auto port = local_port_idx(d)) return std::pair{d, port};
        if (!first_free) first_free = d;
    }
    if (first_free) return std::pair{*first_free, std::optional<uint8_t>{}};
    return std::nullopt;
}

std::vector<std::pair<CellDir, CellPos>> Cell::find_all_adjacent_free(const CellGrid& m,
                                                                      CellDir dir) const {
    std::vector<std::pair<CellDir, CellPos>> out;
    for (CellDir d : dir.group()) {
        const auto n = d.offs_pos(pos());
        // is_free is false for an empty position, which makes the dereference of n valid.
        if (is_free(m, n)) out.emplace_back(d, *n);
    }
    return out;
}

// A connection needs a port on both sides: this cell's edge and the opposite edge of the
// neighbour. The neighbour's position is returned.
std::optional<CellPos> Cell::is_port_dir_connected(const CellGrid& m, CellDir dir) const {
    if (dir == CellDir::C || !has_dir_set(dir)) return std::nullopt;
    const auto n = dir.offs_pos(pos());
    if (!n) return std::nullopt;
    const Cell* other = m.get(n->x, n->y);
    if (other == nullptr || !other->has_dir_set(dir.flip())) return std::nullopt;
    return n;
}

// Edges without a port are listed too, because is_port_dir_connected returns nothing for them as
// well.
std::vector<CellDir> Cell::find_unconnected_ports(const CellGrid& m, CellDir dir) const {
    std::vector<CellDir> out;
    for (CellDir d : dir.group()) {
        if (!is_port_dir_connected(m, d)) out.push_back(d);
    }
    return out;
}

// Doubled braces print as single ones, and the closing brace is added last because append_port
// keeps extending the open list.
std::string Cell::diagnostic() const {
    std::string out = fmt::format("Cell {{ node_id: {}, x: {}, y: {}", node_id.diagnostic(), x, y);
    append_port(out, "out1", out1);
    append_port(out, "out2", out2);
    append_port(out, "out3", out3);
    append_port(out, "in1", in1);
    append_port(out, "in2", in2);
    append_port(out, "in3", in3);
    out += " }";
    return out;
}

}  // namespace zelv
