// The hexagonal tile grid: flat-topped tiles in columns, every second column half a tile lower,
// drawn from a HexGridModel; middle-button pan, wheel zoom, and clicks and drags between tiles.
// LEDs and edge arrows are redrawn every frame from positions the last full draw collected.
// Tiles are kept in an image of the view; a draw repaints only the tiles that changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/control.h"
#include "zelvtk/painter.h"

namespace zelvtk {

// An edge of a tile; the numbers are the engine's cell directions.
enum class HexDir : uint8_t { TR = 0, BR = 1, B = 2, BL = 3, TL = 4, T = 5 };
// Inline: the application's models name edges without linking the widget.
inline std::string_view hex_dir_text(HexDir d) {
    static constexpr std::array<std::string_view, 6> kNames{"TR", "BR", "B", "BL", "TL", "T"};
    return kNames[static_cast<size_t>(d) % 6];
}

enum class HexHLight : uint8_t { Normal, Plain, Accent, HLight, Select };

inline constexpr size_t kHexLabelLen = 20;
using HexLabelBuf = std::span<char, kHexLabelLen>;

// A labelled tile: the label lies in the buffer the widget passed.
struct HexCell {
    std::string_view label;
    HexHLight hlight = HexHLight::Normal;
};

struct HexEdge {
    enum class Kind : uint8_t { NoArrow, Arrow, ArrowValue };
    Kind kind = Kind::NoArrow;
    float a = 0.0f;
    float b = 0.0f;
};

// What a hex grid shows; the application implements it over its data.
class HexGridModel {
public:
    virtual ~HexGridModel() = default;
    virtual size_t width() const = 0;
    virtual size_t height() const = 0;
    virtual bool cell_visible(size_t x, size_t y) const = 0;
    virtual bool cell_empty(size_t x, size_t y) const = 0;
    // An index into the style's colours.
    virtual uint8_t cell_color(size_t x, size_t y) const = 0;
    virtual std::optional<std::pair<float, float>> cell_led(size_t x, size_t y) const = 0;
    virtual std::optional<HexCell> cell_label(size_t x, size_t y, HexLabelBuf buf) const = 0;
    virtual HexEdge cell_edge(size_t x, size_t y, HexDir d) const = 0;
    virtual std::optional<std::string_view> cell_edge_label(size_t x, size_t y, HexDir d,
                                                            HexLabelBuf buf) const = 0;
    virtual uint64_t get_generation() const = 0;
};
using HexGridModelRef = zv::SharedCell<std::unique_ptr<HexGridModel>>;

struct HexEdgeAnchor {
    size_t x = 0, y = 0;
    HexDir dir = HexDir::T;
    float px = 0.0f, py = 0.0f, angle = 0.0f;
};
struct HexLedAnchor {
    size_t x = 0, y = 0;
    float px = 0.0f, py = 0.0f;
};

class HexGrid final : public ControlWidget {
public:
    // Grids larger than this are shown only up to it.
    static constexpr size_t kMaxSide = 1u << 16;

    explicit HexGrid(HexGridModelRef model) : model_(std::move(model)) {}

    // The tile (column, row) under a window position; may lie outside the model's size.
    std::pair<int32_t, int32_t> get_mouse_tile_pos(float x, float y) const;

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void draw_frame(const Widget& w, const Style& style, float dpi, Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    uint64_t get_generation() override;
    std::optional<std::pair<int64_t, int64_t>> mouse_tile_pos(float x, float y) override {
        auto [c, r] = get_mouse_tile_pos(x, y);
        return std::pair<int64_t, int64_t>{c, r};
    }

    float zoom() const { return zoom_; }
    std::pair<float, float> pan_offs() const { return pan_offs_; }
    std::pair<int32_t, int32_t> hover_tile() const { return hover_tile_; }
    std::optional<std::pair<int32_t, int32_t>> drag_source_mark() const { return drag_mark_; }
    const std::vector<HexLedAnchor>& led_positions() const { return leds_; }
    const std::vector<HexEdgeAnchor>& edge_positions() const { return edges_; }

private:
    float scaled() const { return tile_size_ * zoom_ * dpi_; }
    std::pair<float, float> pan() const;
    std::pair<int32_t, int32_t> center_tile() const;
    // Font heights of one draw, the same for every tile.
    struct TileFonts {
        float label;  // cell labels
        float edge;   // edge labels
        float plain;  // cell labels of plain cells
    };
    using Points = std::array<std::pair<float, float>, 6>;
    // A stroked outline as an image, drawn where the tile's outline would be stroked: tiles of one
    // colour share a few shapes, and cairo strokes a shape once instead of once per tile.
    struct Stamp {
        std::optional<ImgRef> img;
        float x = 0.0f, y = 0.0f;  // the image's place relative to the outline's smallest corner
    };
    using Stamps = std::unordered_map<std::string, Stamp>;
    struct Outline {
        float width = 0.0f;
        Color c;
        Points points;
    };
    // Where a stamp of this outline goes (its smallest corner) and the key of its image.
    static std::string stamp_key(float width, Color c, const Points& pts,
                                 std::pair<float, float>& corner);
    // Paints a tile, or with paint false only records its labels, anchors and what it shows
    // (into key). With outlines it only gathers the outlines it would stroke; with stamps it
    // draws them from there.
    void draw_tile(Painter& p, const HexGridModel& m, const Widget& w, const TileFonts& fonts,
                   size_t x, size_t y, float X, float Y, Color border, float bw,
                   std::pair<float, float> offs, bool paint, std::string* key,
                   std::vector<Outline>* outlines = nullptr, const Stamps* stamps = nullptr);
    // One drawn tile and what it showed.
    struct Tile {
        size_t x = 0, y = 0;
        float X = 0.0f, Y = 0.0f;
        Color border;
        float bw = 0.0f;
        std::string key;
    };

    // An overlay shape of a fixed colour (an LED's rim, a plain arrow) at its place within a
    // pixel: drawn the same wherever it lies, so it is drawn once into an image while the zoom
    // stays and composited from there every frame.
    struct FrameShape {
        enum class Kind : uint8_t { LedRim, Arrow };
        Kind kind = Kind::LedRim;
        float size = 0.0f, angle = 0.0f, xo = 0.0f, yo = 0.0f;
        Color c;
        float fx = 0.0f, fy = 0.0f;  // the anchor's place within its pixel
        bool operator==(const FrameShape&) const = default;
    };
    struct FrameStamp {
        FrameShape shape;
        ImgRef img;
        float x = 0.0f, y = 0.0f;  // the image's place relative to the anchor's pixel
    };
    // Draws the shape with its anchor at (x, y).
    void draw_shape(Painter& p, const FrameShape& s, float x, float y) const;
    // The shape for an anchor at (x, y), and its image when one was made.
    const FrameStamp* frame_stamp(FrameShape& s, float x, float y) const;
    void make_frame_stamps(Painter& p);

    HexGridModelRef model_;
    // The tiles as last drawn into an image of the view, redrawn only where a tile changed.
    std::optional<ImgRef> image_;
    std::string view_key_;
    std::vector<Tile> tiles_;
    // Stamps of the outlines drawn so far, kept while the zoom stays.
    Stamps stamps_;
    std::string stamps_view_;
    std::vector<FrameStamp> frame_stamps_;
    std::vector<HexLedAnchor> leds_;
    std::vector<HexEdgeAnchor> edges_;
    float tile_size_ = 54.0f;
    float zoom_ = 1.0f;
    int32_t zoom_level_ = 0;
    float dpi_ = 1.0f;
    float cell_font_size_ = 14.0f;
    float edge_font_size_ = 10.0f;
    std::optional<std::pair<int32_t, int32_t>> drag_mark_;
    std::pair<float, float> pan_offs_{0.0f, 0.0f};
    bool panning_ = false;
    std::pair<float, float> pan_delta_{0.0f, 0.0f};
    std::optional<std::pair<int32_t, int32_t>> drag_start_;
    std::pair<int32_t, int32_t> hover_tile_{1000, 1000};
    Rect screen_rect_;
    std::pair<float, float> mouse_pos_{0.0f, 0.0f};
    std::pair<float, float> press_pos_{0.0f, 0.0f};
    std::optional<MButton> pressed_;
};

}  // namespace zelvtk
