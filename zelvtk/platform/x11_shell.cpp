// X11 window shell: xcb for the window and its events, Xlib only where GLX needs it, a poll loop
// that wakes for X events, close requests and the frame timer.
#include "zelvtk/platform/x11_shell.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace zelvtk::shell {

CloseRequest::CloseRequest() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
CloseRequest::~CloseRequest() {
    if (fd_ >= 0) ::close(fd_);
}

void CloseRequest::wake() {
    uint64_t one = 1;
    if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
}

void CloseRequest::request() {
    flag_.store(true, std::memory_order_release);
    wake();
}

void CloseRequest::request_shown(bool shown) {
    shown_.store(shown ? kShow : kHide, std::memory_order_release);
    wake();
}

std::optional<bool> CloseRequest::take_shown() const {
    uint8_t s = shown_.exchange(kNoChange, std::memory_order_acq_rel);
    if (s == kNoChange) return std::nullopt;
    return s == kShow;
}

std::string describe(const ShellEvent& e) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, sev::CursorEntered>)
                return "CursorEntered";
            else if constexpr (std::is_same_v<T, sev::CursorLeft>)
                return "CursorLeft";
            else if constexpr (std::is_same_v<T, sev::ButtonPressed>)
                return "ButtonPressed(" + std::to_string(v.button) + ")";
            else
                return "Event";
        },
        e);
}

namespace {

void report_x_error(Display* dpy, uint8_t code, uint8_t major, uint16_t minor) {
    char text[256] = {};
    XGetErrorText(dpy, code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d)\n", text, major, minor);
}

// Xlib has one error handler for the whole process, and inside a host it is the host's. Xlib
// reports errors to it only inside Xlib calls (xcb owns our event queue, so the errors of our
// other requests arrive there), so ours is installed only around our own Xlib and GLX calls and
// hands the errors of every display but ours to the handler it displaced. Several windows may be
// in such calls at once on their threads: the first installs, the last restores.
struct ErrorRouting {
    std::mutex m;
    int depth = 0;
    XErrorHandler displaced = nullptr;
    std::vector<Display*> ours;  // one entry per open display of ours
};

ErrorRouting& routing() {
    static ErrorRouting r;
    return r;
}

int route_x_error(Display* dpy, XErrorEvent* e) {
    ErrorRouting& r = routing();
    bool mine = false;
    XErrorHandler other = nullptr;
    {
        std::lock_guard lock(r.m);
        mine = std::ranges::find(r.ours, dpy) != r.ours.end();
        other = r.displaced;
    }
    if (!mine) return other ? other(dpy, e) : 0;
    report_x_error(dpy, e->error_code, e->request_code, e->minor_code);
    return 0;
}

// While it lives, Xlib reports our displays' errors to us.
class OwnErrors {
public:
    OwnErrors() {
        ErrorRouting& r = routing();
        std::lock_guard lock(r.m);
        if (r.depth++ == 0) r.displaced = XSetErrorHandler(route_x_error);
    }
    ~OwnErrors() {
        ErrorRouting& r = routing();
        std::lock_guard lock(r.m);
        if (--r.depth > 0) return;
        // A handler set meanwhile by someone else stays.
        if (XErrorHandler now = XSetErrorHandler(r.displaced); now != route_x_error)
            XSetErrorHandler(now);
    }
    OwnErrors(const OwnErrors&) = delete;
    OwnErrors& operator=(const OwnErrors&) = delete;

    static void adopt(Display* dpy) {
        std::lock_guard lock(routing().m);
        routing().ours.push_back(dpy);
    }
    // After the display closed: another thread's new display may reuse the address, so only one
    // entry goes.
    static void release(Display* dpy) {
        ErrorRouting& r = routing();
        std::lock_guard lock(r.m);
        if (auto it = std::ranges::find(r.ours, dpy); it != r.ours.end()) r.ours.erase(it);
    }
};

// Errors of our requests that xcb queued as events.
bool report_if_error(Display* dpy, const xcb_generic_event_t* e) {
    if (e->response_type != 0) return false;
    const auto* err = reinterpret_cast<const xcb_generic_error_t*>(e);
    report_x_error(dpy, err->error_code, err->major_code, err->minor_code);
    return true;
}

}  // namespace

struct Window::Impl {
    Display* dpy = nullptr;
    xcb_connection_t* conn = nullptr;
    xcb_window_t win = 0;
    xcb_colormap_t cmap = 0;
    GLXContext ctx = nullptr;
    GLXWindow glx_win = 0;
    xcb_atom_t wm_protocols = 0;
    xcb_atom_t wm_delete = 0;
    uint32_t w = 0, h = 0;
    GLuint tex = 0;
    int tex_w = 0, tex_h = 0;
    bool exposed = true;
    using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
    bool copy_checked = false;
    CopySubBuffer copy_sub = nullptr;
    // Set when the damage of partial frames is put into the window by the X server itself
    // (software GL only, see present); the texture then lacks it until the next whole frame.
    xcb_gcontext_t put_gc = 0;
    bool tex_stale = false;
    std::vector<uint8_t> put_rows;
    xcb_visualid_t visual = 0;
    // Viewable: mapped, and so is every window above it. A host hides an editor by unmapping its
    // own window (VST3 has no other way), which leaves ours mapped but out of sight.
    bool viewable = false;
    bool newly_mapped = false;
    bool viewable_changed = false;
    // The windows above ours up to the root, watched for being unmapped, mapped or reparented.
    std::vector<xcb_window_t> ancestors;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* kstate = nullptr;

    ~Impl() {
        if (kstate) xkb_state_unref(kstate);
        if (keymap) xkb_keymap_unref(keymap);
        if (xkb) xkb_context_unref(xkb);
        if (!dpy) return;
        {
            OwnErrors own;
            if (ctx) {
                if (tex) glDeleteTextures(1, &tex);
                glXMakeContextCurrent(dpy, 0, 0, nullptr);
                glXDestroyContext(dpy, ctx);
            }
            if (glx_win) glXDestroyWindow(dpy, glx_win);
            if (put_gc) xcb_free_gc(conn, put_gc);
            if (win) xcb_destroy_window(conn, win);
            if (cmap) xcb_free_colormap(conn, cmap);
            // One round trip: the server has carried all of it out, and the errors it found are
            // queued, before the window counts as gone.
            std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
                report_if_error(dpy, e);
                std::free(e);
            }
            XCloseDisplay(dpy);
        }
        OwnErrors::release(dpy);
    }

    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(conn, cookie, nullptr);
        xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }

    void setup_keys() {
        if (!xkb_x11_setup_xkb_extension(
                conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return;
        xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!xkb) return;
        int32_t dev = xkb_x11_get_core_keyboard_device_id(conn);
        if (dev < 0) return;
        keymap = xkb_x11_keymap_new_from_device(xkb, conn, dev, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) kstate = xkb_x11_state_new_from_device(keymap, conn, dev);
    }

    KeyEvent key_event(xcb_keycode_t code, uint16_t state, bool down) {
        KeyEvent k;
        k.state = down ? KeyState::Down : KeyState::Up;
        k.code = code_from_evdev(code >= 8 ? code - 8u : 0u);
        if (state & XCB_MOD_MASK_SHIFT) k.modifiers.bits |= Modifiers::kShift;
        if (state & XCB_MOD_MASK_CONTROL) k.modifiers.bits |= Modifiers::kControl;
        if (state & XCB_MOD_MASK_1) k.modifiers.bits |= Modifiers::kAlt;
        if (state & XCB_MOD_MASK_4) k.modifiers.bits |= Modifiers::kMeta;
        if (kstate) {
            xkb_keysym_t sym = xkb_state_key_get_one_sym(kstate, code);
            char text[64] = {};
            xkb_state_key_get_utf8(kstate, code, text, sizeof text);
            k.key = key_from_keysym(sym, text);
            xkb_state_update_key(kstate, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        }
        return k;
    }

    bool watched(xcb_window_t w) const {
        return w == win || std::ranges::find(ancestors, w) != ancestors.end();
    }

    // Asks for the structure events of every window above ours. The selection is this
    // connection's own and leaves the owners' selections as they are.
    void watch_ancestors() {
        ancestors.clear();
        for (xcb_window_t w = win;;) {
            xcb_query_tree_reply_t* t =
                xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr);
            if (!t) break;
            const xcb_window_t up = t->parent, root = t->root;
            std::free(t);
            if (up == 0 || up == root) break;
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(conn, up, XCB_CW_EVENT_MASK, &mask);
            ancestors.push_back(up);
            w = up;
        }
    }

    // One round trip, only when a watched window changed.
    void refresh_viewable() {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, win), nullptr);
        const bool now = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        if (now == viewable) return;
        viewable = now;
        viewable_changed = true;
        if (now) newly_mapped = exposed = true;
    }

    std::optional<ShellEvent> translate(xcb_generic_event_t* e) {
        switch (e->response_type & 0x7f) {
            case XCB_MOTION_NOTIFY: {
                auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
                return sev::CursorMoved{double(m->event_x), double(m->event_y)};
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: {
                auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
                bool press = (e->response_type & 0x7f) == XCB_BUTTON_PRESS;
                if (b->detail >= 4 && b->detail <= 7) {
                    if (!press) return std::nullopt;
                    float y = b->detail == 4 ? 1.0f : (b->detail == 5 ? -1.0f : 0.0f);
                    float x = b->detail == 6 ? -1.0f : (b->detail == 7 ? 1.0f : 0.0f);
                    return sev::WheelLines{x, y};
                }
                if (press) return sev::ButtonPressed{b->detail};
                return sev::ButtonReleased{b->detail};
            }
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE: {
                auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
                bool down = (e->response_type & 0x7f) == XCB_KEY_PRESS;
                KeyEvent ke = key_event(k->detail, k->state, down);
                if (down) return sev::KeyDown{std::move(ke)};
                return sev::KeyUp{std::move(ke)};
            }
            case XCB_EXPOSE: exposed = true; return std::nullopt;
            case XCB_MAP_NOTIFY:
                if (watched(reinterpret_cast<xcb_map_notify_event_t*>(e)->window))
                    refresh_viewable();
                return std::nullopt;
            case XCB_UNMAP_NOTIFY:
                if (watched(reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window))
                    refresh_viewable();
                return std::nullopt;
            case XCB_REPARENT_NOTIFY:
                if (watched(reinterpret_cast<xcb_reparent_notify_event_t*>(e)->window)) {
                    watch_ancestors();
                    refresh_viewable();
                }
                return std::nullopt;
            case XCB_ENTER_NOTIFY: return sev::CursorEntered{};
            case XCB_LEAVE_NOTIFY: return sev::CursorLeft{};
            case XCB_FOCUS_IN: return sev::Focused{};
            case XCB_FOCUS_OUT: return sev::Unfocused{};
            case XCB_CONFIGURE_NOTIFY: {
                auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
                if (c->window != win || (c->width == w && c->height == h)) return std::nullopt;
                w = c->width, h = c->height;
                return sev::Resized{w, h, 1.0};
            }
            case XCB_CLIENT_MESSAGE: {
                auto* c = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (c->type == wm_protocols && c->data.data32[0] == wm_delete)
                    return sev::WillClose{};
                return std::nullopt;
            }
            default: return std::nullopt;
        }
    }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::expected<std::unique_ptr<Window>, std::string> Window::create(std::string_view title,
                                                                   uint32_t w, uint32_t h,
                                                                   std::optional<uint32_t> parent) {
    OwnErrors own;
    auto impl = std::make_unique<Impl>();
    impl->dpy = XOpenDisplay(nullptr);
    if (!impl->dpy) return std::unexpected("cannot open the X display");
    OwnErrors::adopt(impl->dpy);
    impl->conn = XGetXCBConnection(impl->dpy);
    XSetEventQueueOwner(impl->dpy, XCBOwnsEventQueue);
    int screen_no = DefaultScreen(impl->dpy);
    static const int attrs[] = {GLX_X_RENDERABLE,
                                1,
                                GLX_DRAWABLE_TYPE,
                                GLX_WINDOW_BIT,
                                GLX_RENDER_TYPE,
                                GLX_RGBA_BIT,
                                GLX_RED_SIZE,
                                8,
                                GLX_GREEN_SIZE,
                                8,
                                GLX_BLUE_SIZE,
                                8,
                                GLX_DOUBLEBUFFER,
                                1,
                                0};
    int n = 0;
    GLXFBConfig* configs = glXChooseFBConfig(impl->dpy, screen_no, attrs, &n);
    if (!configs || n == 0) {
        if (configs) XFree(configs);
        return std::unexpected("no GLX frame buffer configuration");
    }
    GLXFBConfig fb = configs[0];
    XFree(configs);
    int visual_id = 0;
    glXGetFBConfigAttrib(impl->dpy, fb, GLX_VISUAL_ID, &visual_id);
    impl->visual = static_cast<xcb_visualid_t>(visual_id);

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->conn));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    impl->cmap = xcb_generate_id(impl->conn);
    xcb_create_colormap(impl->conn, XCB_COLORMAP_ALLOC_NONE, impl->cmap, screen->root,
                        static_cast<xcb_visualid_t>(visual_id));
    impl->win = xcb_generate_id(impl->conn);
    impl->w = std::max<uint32_t>(w, 1), impl->h = std::max<uint32_t>(h, 1);
    uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    uint32_t values[] = {0, 0,
                         XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                             XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW |
                             XCB_EVENT_MASK_LEAVE_WINDOW | XCB_EVENT_MASK_FOCUS_CHANGE,
                         impl->cmap};
    xcb_window_t parent_win = parent ? *parent : screen->root;
    xcb_void_cookie_t made = xcb_create_window_checked(
        impl->conn, 24, impl->win, parent_win, 0, 0,
        static_cast<uint16_t>(std::min<uint32_t>(impl->w, 32767)),
        static_cast<uint16_t>(std::min<uint32_t>(impl->h, 32767)), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        static_cast<xcb_visualid_t>(visual_id), mask, values);
    if (xcb_generic_error_t* err = xcb_request_check(impl->conn, made)) {
        free(err);
        impl->win = 0;
        return std::unexpected("cannot create the window");
    }
    std::string t(title);
    xcb_icccm_set_wm_name(impl->conn, impl->win, XCB_ATOM_STRING, 8,
                          static_cast<uint32_t>(t.size()), t.data());
    impl->wm_protocols = impl->atom("WM_PROTOCOLS");
    impl->wm_delete = impl->atom("WM_DELETE_WINDOW");
    xcb_icccm_set_wm_protocols(impl->conn, impl->win, impl->wm_protocols, 1, &impl->wm_delete);

    impl->ctx = glXCreateNewContext(impl->dpy, fb, GLX_RGBA_TYPE, nullptr, True);
    if (!impl->ctx) return std::unexpected("cannot create the OpenGL context");
    impl->glx_win = glXCreateWindow(impl->dpy, fb, impl->win, nullptr);
    if (!impl->glx_win ||
        !glXMakeContextCurrent(impl->dpy, impl->glx_win, impl->glx_win, impl->ctx))
        return std::unexpected("cannot make the OpenGL context current");
    impl->setup_keys();
    if (parent) impl->watch_ancestors();
    xcb_flush(impl->conn);
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

uint32_t Window::id() const { return impl_->win; }
std::pair<uint32_t, uint32_t> Window::size() const { return {impl_->w, impl_->h}; }

namespace {

struct PixelBox {
    int x, y, w, h;
};
// A rectangle in whole pixels within w x h.
PixelBox pixel_box(const Rect& r, int w, int h) {
    int x0 = std::clamp(static_cast<int>(r.x), 0, w), y0 = std::clamp(static_cast<int>(r.y), 0, h);
    int x1 = std::clamp(static_cast<int>(std::ceil(r.x + r.w)), x0, w),
        y1 = std::clamp(static_cast<int>(std::ceil(r.y + r.h)), y0, h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Whether the window takes the canvas's pixels (BGRA words in memory) as a plain image: a
// depth-24 true-colour visual with 8-bit channels in 32-bit pixels, least significant byte first.
bool takes_bgra_images(xcb_connection_t* conn, xcb_visualid_t visual) {
    const xcb_setup_t* setup = xcb_get_setup(conn);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool bits32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == 24) bits32 = f.data->bits_per_pixel == 32;
    if (!bits32) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != 24) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                           v.data->blue_mask == 0xff;
        }
    return false;
}

bool software_gl() {
    const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return r &&
           (std::strstr(r, "llvmpipe") || std::strstr(r, "softpipe") || std::strstr(r, "swrast"));
}

}  // namespace

void Window::put_damage(const uint8_t* bgra, int w, int h, int stride,
                        std::span<const Rect> damage) {
    Impl& m = *impl_;
    const int ww = std::min(w, static_cast<int>(m.w)), wh = std::min(h, static_cast<int>(m.h));
    const size_t max_bytes = size_t{xcb_get_maximum_request_length(m.conn)} * 4;
    for (const Rect& r : damage) {
        auto [x, y, rw, rh] = pixel_box(r, ww, wh);
        if (rw == 0 || rh == 0) continue;
        const size_t row = static_cast<size_t>(rw) * 4;
        // The request's own fields take 24 bytes; a row always fits (widths end at 32767).
        const int per = static_cast<int>(std::max<size_t>((max_bytes - 32) / row, 1));
        for (int y0 = y; y0 < y + rh; y0 += per) {
            const int n = std::min(per, y + rh - y0);
            m.put_rows.resize(row * static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                std::memcpy(m.put_rows.data() + row * static_cast<size_t>(i),
                            bgra + static_cast<ptrdiff_t>(y0 + i) * stride + x * 4, row);
            xcb_put_image(m.conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m.win, m.put_gc,
                          static_cast<uint16_t>(rw), static_cast<uint16_t>(n),
                          static_cast<int16_t>(x), static_cast<int16_t>(y0), 0, 24,
                          static_cast<uint32_t>(m.put_rows.size()), m.put_rows.data());
        }
    }
}

void Window::present(const uint8_t* bgra, int w, int h, int stride, std::span<const Rect> damage) {
    Impl& m = *impl_;
    bool resized = w != m.tex_w || h != m.tex_h;
    if (damage.empty() && !m.exposed && !resized) return;
    // Only a repaint of the whole window swaps; damage alone is put into the window as images
    // (software GL), or drawn into the back buffer and copied to the front rectangle by
    // rectangle, where the server offers that.
    bool whole = m.exposed || resized;
    m.exposed = false;
    OwnErrors own;
    if (!m.copy_checked) {
        m.copy_checked = true;
        const char* ext = glXQueryExtensionsString(m.dpy, DefaultScreen(m.dpy));
        if (ext && std::strstr(ext, "GLX_MESA_copy_sub_buffer"))
            m.copy_sub = reinterpret_cast<Impl::CopySubBuffer>(
                glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
        // With software GL a partial frame through GL wakes every rasteriser thread of the
        // driver for a few small rectangles, each frame; the X server takes them as they are.
        // The driver presents through this same connection, so the two stay in order.
        if (software_gl() && takes_bgra_images(m.conn, m.visual)) {
            m.put_gc = xcb_generate_id(m.conn);
            const uint32_t no_exposures = 0;
            xcb_create_gc(m.conn, m.put_gc, m.win, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
        }
    }
    if (!m.copy_sub && !m.put_gc) whole = true;
    if (!whole && m.put_gc) {
        put_damage(bgra, w, h, stride, damage);
        m.tex_stale = true;
        return;
    }
    // The GL driver learns a drawable's new size only after a swap, and partial frames swap
    // nothing: a swap first, or the picture lands in a back buffer of the old size, shifted and
    // partly missing, its rest stale until damage paints over it.
    if (resized) glXSwapBuffers(m.dpy, m.glx_win);
    if (!m.tex) {
        glGenTextures(1, &m.tex);
        glBindTexture(GL_TEXTURE_2D, m.tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, m.tex);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    if (resized) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        m.tex_w = w, m.tex_h = h;
        m.tex_stale = false;
    } else if (std::exchange(m.tex_stale, false)) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    } else {
        for (const Rect& r : damage) {
            auto [x, y, rw, rh] = pixel_box(r, w, h);
            if (rw == 0 || rh == 0) continue;
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, y);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, rw, rh, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
        }
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glViewport(0, 0, static_cast<GLsizei>(m.w), static_cast<GLsizei>(m.h));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m.w, m.h, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    auto quad = [&] {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(0, 0);
        glTexCoord2f(1, 0), glVertex2f(static_cast<float>(w), 0);
        glTexCoord2f(1, 1), glVertex2f(static_cast<float>(w), static_cast<float>(h));
        glTexCoord2f(0, 1), glVertex2f(0, static_cast<float>(h));
        glEnd();
    };
    if (whole) {
        quad();
        glDisable(GL_TEXTURE_2D);
        glXSwapBuffers(m.dpy, m.glx_win);
        return;
    }
    const int ww = static_cast<int>(m.w), wh = static_cast<int>(m.h);
    glEnable(GL_SCISSOR_TEST);
    for (const Rect& r : damage) {
        // GL counts rows from the bottom.
        auto [x, y, rw, rh] = pixel_box(r, ww, wh);
        if (rw == 0 || rh == 0) continue;
        glScissor(x, wh - y - rh, rw, rh);
        quad();
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_TEXTURE_2D);
    for (const Rect& r : damage) {
        auto [x, y, rw, rh] = pixel_box(r, ww, wh);
        if (rw != 0 && rh != 0) m.copy_sub(m.dpy, m.glx_win, x, wh - y - rh, rw, rh);
    }
}

namespace {

// Waits for X events or a request; a request's wake-up is consumed, its flags stay to be read.
void wait_for(pollfd (&fds)[2], int timeout_ms) {
    if (poll(fds, 2, timeout_ms) <= 0 || !(fds[1].revents & POLLIN)) return;
    uint64_t n;
    (void)!::read(fds[1].fd, &n, sizeof n);
}

}  // namespace

void Window::run(Handler& h, const CloseRequest& close, int frame_ms) {
    Impl& m = *impl_;
    xcb_map_window(m.conn, m.win);
    xcb_flush(m.conn);
    using clock = std::chrono::steady_clock;
    auto next_tick = clock::now() + std::chrono::milliseconds(frame_ms);
    pollfd fds[2] = {{xcb_get_file_descriptor(m.conn), POLLIN, 0}, {close.fd(), POLLIN, 0}};
    while (!close.requested()) {
        if (xcb_connection_has_error(m.conn)) return;
        bool closing = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(m.conn)) {
            if (report_if_error(m.dpy, e)) {
                free(e);
                continue;
            }
            auto se = m.translate(e);
            free(e);
            if (!se) continue;
            h.on_event(*se);
            if (std::holds_alternative<sev::WillClose>(*se)) closing = true;
        }
        if (closing || close.requested()) return;
        if (auto shown = close.take_shown()) {
            if (*shown)
                xcb_map_window(m.conn, m.win);
            else
                xcb_unmap_window(m.conn, m.win);
            xcb_flush(m.conn);
        }
        if (std::exchange(m.viewable_changed, false)) h.on_viewable(m.viewable);
        // Out of sight, nothing is drawn: the loop waits for X events and requests only.
        if (!m.viewable) {
            wait_for(fds, -1);
            continue;
        }
        auto now = clock::now();
        if (std::exchange(m.newly_mapped, false)) next_tick = now;
        if (now >= next_tick) {
            h.on_frame();
            xcb_flush(m.conn);
            next_tick += std::chrono::milliseconds(frame_ms);
            if (next_tick < now) next_tick = now + std::chrono::milliseconds(frame_ms);
            continue;
        }
        int wait =
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - now).count()) +
            1;
        wait_for(fds, wait);
    }
}

}  // namespace zelvtk::shell
