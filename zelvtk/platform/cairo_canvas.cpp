// Cairo canvas: image surfaces for the screen and for every image, FreeType faces loaded from
// memory, stb_image for decoding.
#include "zelvtk/platform/cairo_canvas.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include <link.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "common/panic.h"
#include "common/sat_cast.h"
#include "common/splitmix64.h"
#include "common/utf8.h"
#include "zelvtk/platform/fonts.h"

namespace zelvtk {
namespace {

// A font loaded for the process. FreeType reads the face from its bytes as long as it lives: the
// font files compiled into the module live as long as the module, so only a caller's bytes are
// copied (a copy of ours would be lost at each unloading of the module).
struct LoadedFont {
    std::vector<uint8_t> copy;
    std::span<const uint8_t> bytes;
    FT_Face ft = nullptr;
    cairo_font_face_t* face = nullptr;
};

bool compiled_in(std::span<const uint8_t> ttf) {
    for (std::span<const uint8_t> f :
         {embedded::font_serif(), embedded::font_mono(), embedded::font_symbols()})
        if (ttf.data() == f.data() && ttf.size() == f.size()) return true;
    return false;
}

// Whether an object loaded in the process other than the one this code is in needs cairo (a
// host's toolkit, another plug-in).
bool cairo_needed_elsewhere() {
    struct Search {
        uintptr_t self = reinterpret_cast<uintptr_t>(&cairo_needed_elsewhere);
        bool found = false;
    } search;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto& s = *static_cast<Search*>(data);
            const ElfW(Dyn)* dyn = nullptr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type == PT_LOAD && s.self - start < ph.p_memsz) return 0;  // ours
                if (ph.p_type == PT_DYNAMIC) dyn = reinterpret_cast<const ElfW(Dyn)*>(start);
            }
            if (!dyn) return 0;
            uintptr_t strtab = 0;
            for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d)
                if (d->d_tag == DT_STRTAB) strtab = d->d_un.d_ptr;
            if (strtab == 0) return 0;
            // The loader relocates the entry in place; an object it did not (the vDSO) keeps the
            // offset.
            if (strtab < info->dlpi_addr) strtab += info->dlpi_addr;
            for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d) {
                if (d->d_tag != DT_NEEDED) continue;
                const char* name = reinterpret_cast<const char*>(strtab + d->d_un.d_val);
                if (std::strncmp(name, "libcairo.so", 11) == 0) s.found = true;
            }
            return s.found ? 1 : 0;
        },
        &search);
    return search.found;
}

// The fonts of the process (of the module, inside a host): FreeType's library, the faces loaded
// from font files, cairo's faces over them. Loaded at their first use and shared, so that every
// canvas, and every editor opened again, shares the faces and cairo's caches of their glyphs.
class FontStore {
public:
    // FreeType's library and its faces are not to be made concurrently.
    std::mutex m;

    // The face of a font file, held by the store; nullptr for bytes FreeType or cairo refuse.
    cairo_font_face_t* face_of(std::span<const uint8_t> ttf) {
        if (!lib_ && FT_Init_FreeType(&lib_) != 0) zv::panic("FreeType cannot start");
        for (const auto& f : loaded_)
            if (std::ranges::equal(f->bytes, ttf)) return f->face;
        auto f = std::make_unique<LoadedFont>();
        if (compiled_in(ttf)) {
            f->bytes = ttf;
        } else {
            f->copy.assign(ttf.begin(), ttf.end());
            f->bytes = f->copy;
        }
        if (FT_New_Memory_Face(lib_, f->bytes.data(), static_cast<FT_Long>(f->bytes.size()), 0,
                               &f->ft) != 0)
            return nullptr;
        f->face = cairo_ft_font_face_create_for_ft_face(f->ft, 0);
        if (cairo_font_face_status(f->face) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(f->face);
            FT_Done_Face(f->ft);
            return nullptr;
        }
        loaded_.push_back(std::move(f));
        return loaded_.back()->face;
    }
    // References handed to canvases (add_font) and given back (their destruction).
    void lent() { ++lent_; }
    void returned() { --lent_; }

    // When the module is unloaded (or the program ends). Cairo keeps scaled fonts of our faces
    // in static caches after their last use, and with them the FreeType faces, so those go only
    // with cairo's own reset of its static data: done when no canvas uses the fonts any more and
    // nothing else loaded needs cairo, which then goes with the module. Otherwise cairo may still
    // use the faces and everything stays.
    ~FontStore() {
        std::lock_guard lock(m);
        if (loaded_.empty()) return;
        if (lent_ != 0 || cairo_needed_elsewhere()) {
            // The bytes a face reads from stay with it.
            static auto* kept = new std::vector<std::unique_ptr<LoadedFont>>;
            *kept = std::move(loaded_);
            return;
        }
        for (const auto& f : loaded_) cairo_font_face_destroy(f->face);
        cairo_debug_reset_static_data();
        for (const auto& f : loaded_) FT_Done_Face(f->ft);
        FT_Done_FreeType(lib_);
    }

private:
    std::vector<std::unique_ptr<LoadedFont>> loaded_;
    FT_Library lib_ = nullptr;
    size_t lent_ = 0;
};

FontStore& font_store() {
    static FontStore store;
    return store;
}

// A new reference to the face of a font file, for a canvas (given back with
// return_font_face); nullptr for bytes FreeType or cairo refuse.
cairo_font_face_t* shared_font_face(std::span<const uint8_t> ttf) {
    FontStore& store = font_store();
    std::lock_guard lock(store.m);
    cairo_font_face_t* face = store.face_of(ttf);
    if (!face) return nullptr;
    store.lent();
    return cairo_font_face_reference(face);
}

void return_font_face(cairo_font_face_t* face) {
    FontStore& store = font_store();
    std::lock_guard lock(store.m);
    cairo_font_face_destroy(face);
    store.returned();
}

int px(float v) { return zv::sat_cast<int>(clamp_size(v)); }

}  // namespace

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
    return zv::SplitMix64(h ^ zv::SplitMix64(v).next_u64()).next_u64();
}

// The symbol face for the characters the canvas fonts lack, shared like the canvas fonts (held by
// the font store); null when it cannot be loaded.
cairo_font_face_t* fallback_face() {
    static cairo_font_face_t* face = [] {
        FontStore& store = font_store();
        std::lock_guard lock(store.m);
        return store.face_of(embedded::font_symbols());
    }();
    return face;
}

// The glyph of one character in a font; index 0 (the missing-glyph box) when the font lacks it.
std::optional<cairo_glyph_t> glyph_of(cairo_scaled_font_t* font, double x, std::string_view ch) {
    cairo_glyph_t* g = nullptr;
    int count = 0;
    std::optional<cairo_glyph_t> out;
    if (cairo_scaled_font_text_to_glyphs(font, x, 0.0, ch.data(), static_cast<int>(ch.size()), &g,
                                         &count, nullptr, nullptr,
                                         nullptr) == CAIRO_STATUS_SUCCESS &&
        count == 1) {
        out = g[0];
    }
    cairo_glyph_free(g);
    return out;
}

// The context's font at its current size with another face.
cairo_scaled_font_t* scaled_with_face(cairo_t* cr, cairo_font_face_t* face) {
    cairo_save(cr);
    cairo_set_font_face(cr, face);
    cairo_scaled_font_t* f = cairo_scaled_font_reference(cairo_get_scaled_font(cr));
    cairo_restore(cr);
    return f;
}

}  // namespace

// The glyphs of a text in the context's current font, placed from (0, 0); a character the font
// lacks comes from the symbol face when that has it. Cairo's text calls put the whole context
// into a lasting error state on text that is not UTF-8, after which nothing is drawn any more;
// so broken bytes become U+FFFD here, and a text ends at its first NUL as it did as a C string.
// The layout holds the scaled font it was made in, so the canvas keeps it for the next time the
// same text is drawn or measured in the same font, size and transform.
class TextGlyphs {
public:
    TextGlyphs(cairo_t* cr, std::string_view text) {
        text = text.substr(0, text.find('\0'));
        std::string fixed;
        if (!zv::utf8::is_valid(text)) {
            fixed = zv::utf8::to_valid_lossy(text);
            text = fixed;
        }
        int len = static_cast<int>(std::min<size_t>(text.size(), INT32_MAX));
        primary_ = cairo_scaled_font_reference(cairo_get_scaled_font(cr));
        cairo_glyph_t* glyphs = nullptr;
        int n = 0;
        if (cairo_scaled_font_text_to_glyphs(primary_, 0.0, 0.0, text.data(), len, &glyphs, &n,
                                             nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
            glyphs_.assign(glyphs, glyphs + n);
        }
        cairo_glyph_free(glyphs);
        if (!complete() && fallback_face() != nullptr) {
            substitute(cr, text);
        } else {
            cairo_text_extents_t te{};
            if (!glyphs_.empty())
                cairo_scaled_font_glyph_extents(primary_, glyphs_.data(), count(), &te);
            advance_ = te.x_advance;
        }
        cairo_font_extents_t fe{};
        cairo_scaled_font_extents(primary_, &fe);
        middle_ = (fe.ascent - fe.descent) / 2.0;
    }
    TextGlyphs(const TextGlyphs&) = delete;
    TextGlyphs& operator=(const TextGlyphs&) = delete;
    ~TextGlyphs() {
        cairo_scaled_font_destroy(primary_);
        if (fallback_) cairo_scaled_font_destroy(fallback_);
    }

    // Whether every character has a glyph of its own (none is drawn as the missing-glyph box).
    bool complete() const {
        return std::ranges::none_of(glyphs_, [](const auto& g) { return g.index == 0; });
    }
    double advance() const { return advance_; }
    // From the baseline to the font's middle.
    double middle() const { return middle_; }
    // Shows the glyphs with the text's origin at (x, y), each run in the font it came from; the
    // context's font must be the layout's.
    void show(cairo_t* cr, double x, double y, std::vector<cairo_glyph_t>& placed) const {
        placed.assign(glyphs_.begin(), glyphs_.end());
        for (auto& g : placed) g.x += x, g.y += y;
        if (!fallback_) {
            if (!placed.empty()) cairo_show_glyphs(cr, placed.data(), count());
            return;
        }
        for (size_t i = 0; i < placed.size();) {
            size_t end = i;
            while (end < placed.size() && from_fallback_[end] == from_fallback_[i]) ++end;
            cairo_set_scaled_font(cr, from_fallback_[i] ? fallback_ : primary_);
            cairo_show_glyphs(cr, placed.data() + i, static_cast<int>(end - i));
            i = end;
        }
        cairo_set_scaled_font(cr, primary_);
    }

private:
    int count() const { return static_cast<int>(glyphs_.size()); }

    // Lays the text out again character by character, taking each missing glyph from the
    // symbol face; a character neither has keeps the font's box.
    void substitute(cairo_t* cr, std::string_view text) {
        fallback_ = scaled_with_face(cr, fallback_face());
        glyphs_.clear();
        double x = 0.0;
        for (size_t pos = 0; pos < text.size();) {
            const std::string_view ch = text.substr(pos, zv::utf8::decode(text, pos).len);
            pos += ch.size();
            std::optional<cairo_glyph_t> g = glyph_of(primary_, x, ch);
            bool fb = false;
            if (g && g->index == 0) {
                if (auto alt = glyph_of(fallback_, x, ch); alt && alt->index != 0) {
                    g = alt;
                    fb = true;
                }
            }
            if (!g) continue;
            cairo_text_extents_t te{};
            cairo_scaled_font_glyph_extents(fb ? fallback_ : primary_, &*g, 1, &te);
            glyphs_.push_back(*g);
            from_fallback_.push_back(fb);
            x += te.x_advance;
        }
        advance_ = x;
    }

    std::vector<cairo_glyph_t> glyphs_;
    std::vector<bool> from_fallback_;
    cairo_scaled_font_t* primary_ = nullptr;
    cairo_scaled_font_t* fallback_ = nullptr;
    double advance_ = 0.0;
    double middle_ = 0.0;
};

namespace {

uint64_t text_hash(std::string_view t) {
    uint64_t h = t.size();
    for (unsigned char c : t) h = mix(h, c);
    return h;
}

}  // namespace

uint64_t CairoCanvas::fbits(double v) { return std::bit_cast<uint64_t>(v); }

void CairoCanvas::sign(std::initializer_list<uint64_t> values) {
    Surface* s = target_surface();
    uint64_t h = s->sig;
    for (double v : {cur_.xx, cur_.yx, cur_.xy, cur_.yy, cur_.x0, cur_.y0}) h = mix(h, fbits(v));
    h = mix(h, cur_.has_scissor);
    if (cur_.has_scissor)
        for (double v : {cur_.sx0, cur_.sy0, cur_.sx1, cur_.sy1}) h = mix(h, fbits(v));
    for (uint64_t v : values) h = mix(h, v);
    s->sig = h;
}

CairoCanvas::Surface CairoCanvas::make_surface(int w, int h) {
    Surface s;
    s.w = std::max(w, 0);
    s.h = std::max(h, 0);
    s.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.w, s.h);
    s.cr = cairo_create(s.surface);
    return s;
}

void CairoCanvas::free_surface(Surface& s) {
    if (s.cr) cairo_destroy(s.cr);
    if (s.surface) cairo_surface_destroy(s.surface);
    s = Surface{};
}

void CairoCanvas::set_size(int w, int h) {
    w = px(static_cast<float>(w));
    h = px(static_cast<float>(h));
    if (w == screen_.w && h == screen_.h) return;
    free_surface(screen_);
    screen_ = make_surface(w, h);
    state_dirty_ = true;
}

CairoCanvas::Surface* CairoCanvas::target_surface() {
    if (cur_.target) {
        auto it = images_.find(*cur_.target);
        if (it != images_.end()) return &it->second;
    }
    return &screen_;
}

void CairoCanvas::materialise(Surface& s) {
    if (!s.clear_pending) return;
    s.clear_pending = false;
    cairo_save(s.cr);
    cairo_identity_matrix(s.cr);
    cairo_reset_clip(s.cr);
    cairo_set_operator(s.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(s.cr, s.clear_color.r, s.clear_color.g, s.clear_color.b, s.clear_alpha);
    cairo_paint(s.cr);
    cairo_restore(s.cr);
}

cairo_t* CairoCanvas::ctx() {
    materialise(*target_surface());
    return ctx_deferred();
}

cairo_t* CairoCanvas::ctx_deferred() {
    Surface* s = target_surface();
    if (state_dirty_) {
        cairo_identity_matrix(s->cr);
        cairo_reset_clip(s->cr);
        if (frame_clip_) {
            cairo_new_path(s->cr);
            cairo_rectangle(s->cr, frame_clip_->x, frame_clip_->y, frame_clip_->w, frame_clip_->h);
            cairo_clip(s->cr);
        }
        if (cur_.has_scissor) {
            cairo_new_path(s->cr);
            cairo_rectangle(s->cr, cur_.sx0, cur_.sy0, cur_.sx1 - cur_.sx0, cur_.sy1 - cur_.sy0);
            cairo_clip(s->cr);
        }
        state_dirty_ = false;
    }
    cairo_matrix_t m;
    cairo_matrix_init(&m, cur_.xx, cur_.yx, cur_.xy, cur_.yy, cur_.x0, cur_.y0);
    cairo_set_matrix(s->cr, &m);
    return s->cr;
}

void CairoCanvas::save() { stack_.push_back(cur_); }

void CairoCanvas::restore() {
    if (stack_.empty()) return;
    cur_ = stack_.back();
    stack_.pop_back();
    state_dirty_ = true;
}

void CairoCanvas::translate(float x, float y) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, cur_.xx, cur_.yx, cur_.xy, cur_.yy, cur_.x0, cur_.y0);
    cairo_matrix_translate(&m, clamp_coord(x), clamp_coord(y));
    cur_.xx = m.xx, cur_.yx = m.yx, cur_.xy = m.xy, cur_.yy = m.yy, cur_.x0 = m.x0, cur_.y0 = m.y0;
}

void CairoCanvas::rotate(float radians) {
    if (!std::isfinite(radians)) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, cur_.xx, cur_.yx, cur_.xy, cur_.yy, cur_.x0, cur_.y0);
    cairo_matrix_rotate(&m, radians);
    cur_.xx = m.xx, cur_.yx = m.yx, cur_.xy = m.xy, cur_.yy = m.yy, cur_.x0 = m.x0, cur_.y0 = m.y0;
}

void CairoCanvas::scissor(float x, float y, float w, float h) {
    x = clamp_coord(x);
    y = clamp_coord(y);
    w = std::max(clamp_coord(w), 0.0f);
    h = std::max(clamp_coord(h), 0.0f);
    double xs[4] = {x, x + w, x, x + w};
    double ys[4] = {y, y, y + h, y + h};
    double lo_x = 1e30, lo_y = 1e30, hi_x = -1e30, hi_y = -1e30;
    for (int i = 0; i < 4; ++i) {
        double tx = cur_.xx * xs[i] + cur_.xy * ys[i] + cur_.x0;
        double ty = cur_.yx * xs[i] + cur_.yy * ys[i] + cur_.y0;
        lo_x = std::min(lo_x, tx), hi_x = std::max(hi_x, tx);
        lo_y = std::min(lo_y, ty), hi_y = std::max(hi_y, ty);
    }
    cur_.has_scissor = true;
    cur_.sx0 = lo_x, cur_.sy0 = lo_y, cur_.sx1 = hi_x, cur_.sy1 = hi_y;
    state_dirty_ = true;
}

void CairoCanvas::reset_scissor() {
    cur_.has_scissor = false;
    state_dirty_ = true;
}

void CairoCanvas::set_frame_clip(std::optional<Rect> r) {
    if (r) {
        float x = clamp_coord(r->x), y = clamp_coord(r->y);
        r = Rect{x, y, std::max(clamp_coord(r->w), 0.0f), std::max(clamp_coord(r->h), 0.0f)};
    }
    frame_clip_ = r;
    state_dirty_ = true;
}

bool CairoCanvas::covers(float x, float y, float w, float h) {
    Surface* t = target_surface();
    bool untransformed = cur_.xx == 1 && cur_.yy == 1 && cur_.xy == 0 && cur_.yx == 0 &&
                         cur_.x0 == 0 && cur_.y0 == 0 && !cur_.has_scissor && !frame_clip_;
    return untransformed && x <= 0 && y <= 0 && x + w >= t->w && y + h >= t->h;
}

void CairoCanvas::begin_path() {
    cairo_new_path(ctx_deferred());
    path_sig_ = 0;
    path_covers_ = false;
}
void CairoCanvas::move_to(float x, float y) {
    x = clamp_coord(x), y = clamp_coord(y);
    cairo_move_to(ctx_deferred(), x, y);
    path_covers_ = false;
    path_sig_ = mix(mix(mix(path_sig_, 1), fbits(x)), fbits(y));
}
void CairoCanvas::line_to(float x, float y) {
    x = clamp_coord(x), y = clamp_coord(y);
    cairo_line_to(ctx_deferred(), x, y);
    path_covers_ = false;
    path_sig_ = mix(mix(mix(path_sig_, 2), fbits(x)), fbits(y));
}
void CairoCanvas::close_path() {
    cairo_close_path(ctx_deferred());
    path_covers_ = false;
    path_sig_ = mix(path_sig_, 3);
}
void CairoCanvas::rect(float x, float y, float w, float h) {
    x = clamp_coord(x), y = clamp_coord(y), w = clamp_coord(w), h = clamp_coord(h);
    cairo_rectangle(ctx_deferred(), x, y, w, h);
    path_covers_ = path_sig_ == 0 && covers(x, y, w, h);
    for (float v : {4.0f, x, y, w, h}) path_sig_ = mix(path_sig_, fbits(v));
}
void CairoCanvas::arc(float cx, float cy, float r, float a0, float a1) {
    if (!std::isfinite(a0) || !std::isfinite(a1)) return;
    cx = clamp_coord(cx), cy = clamp_coord(cy), r = std::max(clamp_coord(r), 0.0f);
    cairo_arc(ctx_deferred(), cx, cy, r, a0, a1);
    path_covers_ = false;
    for (float v : {5.0f, cx, cy, r, a0, a1}) path_sig_ = mix(path_sig_, fbits(v));
}

void CairoCanvas::fill(Color c) {
    cairo_t* cr = ctx();
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_fill_preserve(cr);
    sign({6, path_sig_, fbits(c.r), fbits(c.g), fbits(c.b)});
}

void CairoCanvas::fill_image(ImageId img, float x, float y, float w, float h, float angle,
                             float alpha) {
    auto it = images_.find(img);
    if (it == images_.end() || it->second.w == 0 || it->second.h == 0) return;
    x = clamp_coord(x), y = clamp_coord(y), w = clamp_coord(w), h = clamp_coord(h);
    if (w == 0.0f || h == 0.0f || !std::isfinite(angle)) return;
    materialise(it->second);
    Surface* t = target_surface();
    // An opaque image over the whole target replaces everything that was there.
    bool replaces =
        path_covers_ && alpha >= 1.0f && it->second.opaque && angle == 0.0f && covers(x, y, w, h);
    uint64_t shown = t->clear_pending ? t->shown_sig : t->sig;
    if (replaces) {
        t->sig = 0;
        t->opaque = true;
        t->clear_pending = false;  // nothing of a waiting clear would remain
    }
    sign({7, path_sig_, it->second.sig, fbits(x), fbits(y), fbits(w), fbits(h), fbits(angle),
          fbits(alpha)});
    // The pixels already show exactly this: nothing to draw.
    if (t->sig == shown && (replaces || t->clear_pending)) {
        t->clear_pending = false;
        return;
    }
    cairo_t* cr = ctx();
    cairo_surface_flush(it->second.surface);
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(it->second.surface);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, x, y);
    cairo_matrix_rotate(&m, angle);
    cairo_matrix_scale(&m, w / it->second.w, h / it->second.h);
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(pat, &m);
    if (alpha >= 1.0f) {
        cairo_set_source(cr, pat);
        cairo_fill_preserve(cr);
    } else {
        cairo_save(cr);
        cairo_clip_preserve(cr);
        cairo_set_source(cr, pat);
        cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0f, 1.0f));
        cairo_restore(cr);
    }
    cairo_pattern_destroy(pat);
}

void CairoCanvas::stroke(Color c, float width) {
    cairo_t* cr = ctx();
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_set_line_width(cr, std::max(clamp_coord(width), 0.0f));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke_preserve(cr);
    sign({8, path_sig_, fbits(c.r), fbits(c.g), fbits(c.b), fbits(width)});
}

std::optional<FontId> CairoCanvas::add_font(std::span<const uint8_t> ttf) {
    cairo_font_face_t* cf = shared_font_face(ttf);
    if (!cf) return std::nullopt;
    fonts_.push_back(Font{cf});
    return static_cast<FontId>(fonts_.size() - 1);
}

void CairoCanvas::set_font(cairo_t* cr, FontId font, float size) {
    cairo_set_font_face(cr, fonts_[static_cast<size_t>(font)].cairo_face);
    cairo_set_font_size(cr, std::clamp(clamp_coord(size), 0.0f, 4096.0f));
}

// Laid-out texts by font, size, transform and text. Laying a text out (glyph lookup, extents,
// the scaled font) costs more than drawing its few glyphs, and labels repeat from frame to frame.
struct CairoCanvas::TextCache {
    static constexpr size_t kMaxTexts = 4096;
    std::unordered_map<std::string, std::unique_ptr<TextGlyphs>> texts;
    std::string key;
    std::vector<cairo_glyph_t> placed;
};

CairoCanvas::CairoCanvas(int w, int h) : text_cache_(std::make_unique<TextCache>()) {
    screen_ = make_surface(px(static_cast<float>(w)), px(static_cast<float>(h)));
}

CairoCanvas::~CairoCanvas() {
    for (auto& [id, s] : images_) free_surface(s);
    free_surface(screen_);
    for (auto& f : fonts_) return_font_face(f.cairo_face);
}

const TextGlyphs& CairoCanvas::laid_out(cairo_t* cr, FontId font, float size,
                                        std::string_view text) {
    TextCache& tc = *text_cache_;
    const float sz = std::clamp(clamp_coord(size), 0.0f, 4096.0f);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    tc.key.clear();
    auto put = [&](const auto& v) { tc.key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(font), put(sz), put(m.xx), put(m.yx), put(m.xy), put(m.yy);
    tc.key += text;
    // The face and size give the layout's font again: cairo keeps the context's scaled font
    // while they stay, which setting the scaled font itself would not.
    set_font(cr, font, size);
    if (auto it = tc.texts.find(tc.key); it != tc.texts.end()) return *it->second;
    if (tc.texts.size() >= TextCache::kMaxTexts) tc.texts.clear();
    auto made = std::make_unique<TextGlyphs>(cr, text);
    return *tc.texts.emplace(tc.key, std::move(made)).first->second;
}

bool CairoCanvas::fill_text(FontId font, float size, TextAlign align, Color c, float x, float y,
                            std::string_view text) {
    if (font < 0 || static_cast<size_t>(font) >= fonts_.size()) return false;
    cairo_t* cr = ctx();
    const TextGlyphs& glyphs = laid_out(cr, font, size, text);
    double ax = clamp_coord(x);
    if (align == TextAlign::Center) ax -= glyphs.advance() / 2.0;
    if (align == TextAlign::Right) ax -= glyphs.advance();
    cairo_new_path(cr);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    glyphs.show(cr, ax, clamp_coord(y) + glyphs.middle(), text_cache_->placed);
    sign({9, static_cast<uint64_t>(font), fbits(size), static_cast<uint64_t>(align), fbits(c.r),
          fbits(c.g), fbits(c.b), fbits(x), fbits(y), text_hash(text)});
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

std::optional<float> CairoCanvas::text_width(FontId font, float size, std::string_view text) {
    if (font < 0 || static_cast<size_t>(font) >= fonts_.size()) return std::nullopt;
    cairo_t* cr = screen_.cr;
    cairo_save(cr);
    double advance = laid_out(cr, font, size, text).advance();
    cairo_restore(cr);
    return static_cast<float>(advance);
}

bool CairoCanvas::has_glyph(FontId font, char32_t cp) {
    if (font < 0 || static_cast<size_t>(font) >= fonts_.size()) return false;
    std::string ch;
    zv::utf8::append(ch, cp);
    cairo_t* cr = screen_.cr;
    cairo_save(cr);
    const bool has = laid_out(cr, font, 12.0f, ch).complete();
    cairo_restore(cr);
    return has;
}

std::optional<float> CairoCanvas::font_height(FontId font, float size) {
    if (font < 0 || static_cast<size_t>(font) >= fonts_.size()) return std::nullopt;
    cairo_t* cr = screen_.cr;
    cairo_save(cr);
    set_font(cr, font, size);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_restore(cr);
    return static_cast<float>(fe.height);
}

std::optional<ImageId> CairoCanvas::create_image(int w, int h) {
    Surface s = make_surface(px(static_cast<float>(w)), px(static_cast<float>(h)));
    if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) {
        free_surface(s);
        return std::nullopt;
    }
    ImageId id = next_image_++;
    s.sig = mix(0xfeed, next_sig_++);  // a fresh image: nothing drawn yet
    images_.emplace(id, s);
    return id;
}

std::expected<ImageId, std::string> CairoCanvas::decode_image(std::span<const uint8_t> bytes) {
    int w = 0, h = 0, n = 0;
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return std::unexpected("image too large");
    stbi_uc* rgba =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
    if (!rgba) return std::unexpected(std::string(stbi_failure_reason()));
    if (w > static_cast<int>(kMaxImageSide) || h > static_cast<int>(kMaxImageSide)) {
        stbi_image_free(rgba);
        return std::unexpected("image too large");
    }
    auto id = create_image(w, h);
    if (!id) {
        stbi_image_free(rgba);
        return std::unexpected("cannot create image");
    }
    Surface& s = images_[*id];
    cairo_surface_flush(s.surface);
    uint8_t* dst = cairo_image_surface_get_data(s.surface);
    int stride = cairo_image_surface_get_stride(s.surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<ptrdiff_t>(y) * stride);
        const stbi_uc* src = rgba + static_cast<ptrdiff_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            uint32_t a = src[4 * x + 3];
            uint32_t r = src[4 * x] * a / 255, g = src[4 * x + 1] * a / 255,
                     b = src[4 * x + 2] * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s.surface);
    s.sig = mix(0xdec0de, next_sig_++);
    stbi_image_free(rgba);
    return *id;
}

std::optional<ImageSize> CairoCanvas::image_size(ImageId img) const {
    auto it = images_.find(img);
    if (it == images_.end()) return std::nullopt;
    return ImageSize{it->second.w, it->second.h};
}

void CairoCanvas::delete_image(ImageId img) {
    auto it = images_.find(img);
    if (it == images_.end()) return;
    if (cur_.target == img) {
        cur_.target.reset();
        state_dirty_ = true;
    }
    free_surface(it->second);
    images_.erase(it);
}

void CairoCanvas::set_render_target(std::optional<ImageId> img) {
    materialise(*target_surface());
    if (img && !images_.contains(*img)) img.reset();
    cur_.target = img;
    state_dirty_ = true;
}

void CairoCanvas::clear_rect(float x, float y, float w, float h, Color c, float alpha) {
    x = clamp_coord(x), y = clamp_coord(y), w = clamp_coord(w), h = clamp_coord(h);
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    Surface* t = target_surface();
    if (covers(x, y, w, h)) {
        // A clear of the whole surface leaves nothing of what was there; it waits for the
        // drawing after it (fill_image), which may show that the pixels are right already.
        if (!t->clear_pending) t->shown_sig = t->sig;
        t->clear_pending = true;
        t->clear_color = c;
        t->clear_alpha = alpha;
        t->sig = 0;
        t->opaque = alpha >= 1.0f;
        sign({10, fbits(x), fbits(y), fbits(w), fbits(h), fbits(c.r), fbits(c.g), fbits(c.b),
              fbits(alpha)});
        return;
    }
    cairo_t* cr = ctx();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
    cairo_new_path(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
    if (alpha < 1.0f) t->opaque = false;
    sign({10, fbits(x), fbits(y), fbits(w), fbits(h), fbits(c.r), fbits(c.g), fbits(c.b),
          fbits(alpha)});
}

void CairoCanvas::flush() {
    materialise(*target_surface());
    cairo_surface_flush(target_surface()->surface);
}

const uint8_t* CairoCanvas::screen_data() {
    materialise(screen_);
    cairo_surface_flush(screen_.surface);
    return cairo_image_surface_get_data(screen_.surface);
}

int CairoCanvas::screen_stride() const { return cairo_image_surface_get_stride(screen_.surface); }

Pixel CairoCanvas::pixel(std::optional<ImageId> img, int x, int y) {
    Surface* s = &screen_;
    if (img) {
        auto it = images_.find(*img);
        if (it == images_.end()) return {};
        s = &it->second;
    }
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) return {};
    materialise(*s);
    cairo_surface_flush(s->surface);
    const uint8_t* data = cairo_image_surface_get_data(s->surface);
    uint32_t v;
    std::memcpy(
        &v, data + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(s->surface) + 4 * x,
        4);
    uint32_t a = v >> 24;
    auto un = [a](uint32_t c) { return static_cast<uint8_t>(a == 0 ? 0 : (c * 255 + a / 2) / a); };
    return Pixel{un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), static_cast<uint8_t>(a)};
}

}  // namespace zelvtk
