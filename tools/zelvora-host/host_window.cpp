/*
 * Opens a top-level X11 window on a connection of its own and uses that connection for everything
 * after: showing and hiding it, watching for its closing, and looking at the windows other clients
 * put below it. Opening connects, picks the screen, creates and maps the window, then waits for a
 * server reply so that its id can be handed out. Close requests are seen only when polled, and
 * once seen they stay set. The tree queries ask the server afresh on every call, each a blocking
 * round trip, so their results are snapshots.
 */
#include "tools/zelvora-host/host_window.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace zelvora::host {

struct HostWindow::Conn {
    xcb_connection_t* c = nullptr;
    ~Conn() {
        if (c) xcb_disconnect(c);
    }
};

namespace {

// Gives an empty string when the window is gone, has no title or stores it in units other than
// bytes. The 1024 counts 32-bit units, so up to 4096 bytes of title are read.
std::string window_title(xcb_connection_t* c, uint32_t window) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    std::string out;
    if (r && r->format == 8)
        out.assign(static_cast<const char*>(xcb_get_property_value(r)),
                   static_cast<size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return out;
}

}  // namespace

uint32_t x_atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const uint32_t atom = r ? r->atom : 0;
    std::free(r);
    return atom;
}

std::expected<std::unique_ptr<HostWindow>, std::string> HostWindow::open(const std::string& title,
                                                                         uint32_t width,
                                                                         uint32_t height) {
    auto conn = std::make_unique<Conn>();
    int screen_no = 0;
    conn->c = xcb_connect(nullptr, &screen_no);
    // A failed xcb_connect still returns a connection object, which carries the error; Conn
    // releases it on the early return.
    if (const int e = conn->c ? xcb_connection_has_error(conn->c) : -1)
        return std::unexpected("cannot connect to the X display (error " + std::to_string(e) + ")");
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn->c));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return std::unexpected("the X display has no such screen");
    const xcb_screen_t* screen = it.data;
    // X11 sizes are 16-bit and must not be zero: 65535 still passes, while 65536 would become 0 in
    // the casts below.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return std::unexpected("the editor's size does not fit a window");

    // From here the window object owns the connection, so a later early return cleans up through
    // its destructor.
    std::unique_ptr<HostWindow> w(new HostWindow(std::move(conn)));
    xcb_connection_t* c = w->conn_->c;
    w->window_ = xcb_generate_id(c);
    // The values must follow the order of their mask bits, back pixel before event mask. Structure
    // events bring the notice of the window's own destruction.
    const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w->window_, screen->root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    const uint32_t protocols = x_atom(c, "WM_PROTOCOLS");
    w->delete_atom_ = x_atom(c, "WM_DELETE_WINDOW");
    // Announcing WM_DELETE_WINDOW makes the window manager send a message on closing instead of
    // cutting the client off.
    if (protocols && w->delete_atom_)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, protocols, XCB_ATOM_ATOM, 32, 1,
                            &w->delete_atom_);
    // Which process the window belongs to, for tools that look for it.
    if (const uint32_t pid_atom = x_atom(c, "_NET_WM_PID")) {
        const uint32_t pid = static_cast<uint32_t>(getpid());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w->window_, pid_atom, XCB_ATOM_CARDINAL, 32,
                            1, &pid);
    }
    xcb_map_window(c, w->window_);
    // The window must exist on the server before a plug-in's own connection refers to it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c)) return std::unexpected("the X connection broke");
    return w;
}

HostWindow::HostWindow(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}

// The body runs before conn_ is released, so the connection is still open here; the flush sends
// the buffered request before the disconnect.
HostWindow::~HostWindow() {
    if (conn_->c && window_ && !xcb_connection_has_error(conn_->c)) {
        xcb_destroy_window(conn_->c, window_);
        xcb_flush(conn_->c);
    }
}

bool HostWindow::poll_close_requested() {
    xcb_connection_t* c = conn_->c;
    if (xcb_connection_has_error(c)) return true;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
        // The top bit marks events sent by another client, as the window manager's are: a client
        // message, 33, then arrives as 161 and is masked back to 33.
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if (m->format == 32 && m->data.data32[0] == delete_atom_) close_requested_ = true;
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(ev);
            if (d->window == window_) close_requested_ = true;
        }
        std::free(ev);
    }
    // An empty queue and a broken connection both end the loop with null, so the connection is
    // checked again.
    return close_requested_ || xcb_connection_has_error(c);
}

void HostWindow::set_shown(bool shown) {
    xcb_connection_t* c = conn_->c;
    if (xcb_connection_has_error(c)) return;
    if (shown)
        xcb_map_window(c, window_);
    else
        xcb_unmap_window(c, window_);
    // The server handles a connection's requests in order, so this reply proves the map or unmap
    // before it was processed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The list is empty both when there are no children and when the server gives no answer.
std::vector<ChildWindow> HostWindow::children_of(uint32_t window) {
    xcb_connection_t* c = conn_->c;
    std::vector<ChildWindow> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    for (int i = 0; i < n; ++i) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr);
        // A child can vanish between the tree query and this one; it is left out.
        if (!g) continue;
        out.push_back({kids[i], window_title(c, kids[i]), g->width, g->height});
        std::free(g);
    }
    // kids points into this reply, so it is freed only after the loop.
    std::free(tree);
    return out;
}

std::vector<ChildWindow> HostWindow::children() { return children_of(window_); }

std::optional<ChildWindow> HostWindow::find_child(const std::string& title) {
    // Siblings are all compared before any is descended into, and the last one pushed is searched
    // first: with children A and B, the titles of A and B come first, then B's subtree, then A's.
    std::vector<uint32_t> todo{window_};
    while (!todo.empty()) {
        const uint32_t w = todo.back();
        todo.pop_back();
        for (const ChildWindow& k : children_of(w)) {
            if (k.title == title) return k;
            todo.push_back(k.id);
        }
    }
    return std::nullopt;
}

// The children are looked at before the deadline, so even a zero timeout checks once.
bool HostWindow::wait_until_childless(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!children().empty()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace zelvora::host
