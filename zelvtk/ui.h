// The UI root: layers of widget trees, the per-frame bookkeeping (popups, tree and layout
// changes, redraw requests), drawing, input dispatch with drag and drop and popups, and the GUI
// test runner. The window drives it through WindowUI.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "zelvtk/platform/recording_canvas.h"
#include "zelvtk/test_driver.h"
#include "zelvtk/widget.h"
#include "zelvtk/widget_store.h"
#include "zelvtk/window.h"

namespace zelvtk {

struct Layer {
    uint64_t index = 0;
    Widget root;
    std::optional<WidgetTree> tree;
    std::vector<std::pair<Widget, PopupPos>> popups;
};

struct HitRecord {
    uint64_t layer = 0;
    uint64_t depth = 0;
    Rect pos;
    bool hit_testable = false;
    uint64_t id = 0;
};

struct DragState {
    uint64_t source = 0;
    uint64_t query_target = 0;
    std::optional<Widget> drag_widget;
    std::optional<DragData> data;
    float mouse_x = 0.0f;
    float mouse_y = 0.0f;
    bool pressed = false;
    bool dragging = false;
    bool accepted = false;
};

using FrameCallback = std::function<void(AppContext&)>;

class UI final : public WindowUI {
public:
    explicit UI(ContextRef context);
    ~UI() override;

    void set_frame_callback(FrameCallback cb) { frame_cb_ = std::move(cb); }
    void add_layer_root(Widget root);
    void install_test_script(TestScript script);

    void pre_frame() override;
    void post_frame() override;
    bool is_active() override { return true; }
    void handle_input_event(const InputEvent& ev) override;
    std::vector<Rect> draw(Painter& p, Color background, float alpha) override;
    void set_window_size(float w, float h, float dpi) override;
    const std::map<std::string, std::vector<uint8_t>>& get_image_data() override {
        return image_data_;
    }

    const UINotifierRef& notifier() const { return notifier_; }
    const WidgetStoreRef& store() const { return store_; }
    const std::vector<HitRecord>& hit_list() const { return hits_; }
    const TestDriver* test_driver() const { return driver_.get(); }

private:
    enum class AutoHide { HideAll, KeepAround };
    void relayout();
    void on_tree_changed();
    void on_layout_changed();
    void do_auto_hide(AutoHide mode, uint64_t keep_id);
    uint64_t hit_test(float x, float y) const;
    void drag_step(uint64_t found, float x, float y);
    void send(uint64_t id, const Event& ev);
    void place_popups(Layer& layer);
    void reset_drag() { drag_ = DragState{}; }
    // What a frame draws over the layers' cache images, recorded to find out whether it changed.
    struct Overlay {
        uint64_t id = 0;
        uint64_t layer = 0;
        Rect rect;
        std::unique_ptr<RecordingCanvas> drawing;
    };
    void record_overlays(Layer& layer, Painter& p);
    void damage_overlays();
    void damage(Rect r) { damage_.push_back(r); }
    std::optional<Rect> drag_rect(float dpi) const;
    void draw_drag(Rect window, Painter& p);
    std::vector<Rect> damage_rects() const;

    std::vector<Layer> layers_;
    WidgetStoreRef store_;
    UINotifierRef notifier_;
    std::vector<HitRecord> hits_;
    RedrawSet redraw_;
    // Widgets whose redraw was asked for since the last frame: their rectangles changed.
    std::vector<uint64_t> requested_;
    std::vector<Rect> damage_;
    bool damage_all_ = true;
    std::vector<Overlay> overlays_;
    std::vector<Overlay> fresh_;
    std::vector<std::unique_ptr<RecordingCanvas>> spare_;
    std::optional<Rect> last_drag_;
    // The layers' cache images are drawn onto it while they are brought up to date; only the
    // composition of the changed rectangles draws them onto the window.
    std::optional<ImgRef> scratch_;
    std::vector<uint64_t> work_;
    LayoutCache layout_cache_;
    FrameTimeMeasurement layout_measure_{"layout"};
    std::unique_ptr<TestDriver> driver_;
    // Per layer, the labels its tree drew when it was last redrawn (kept for a test driver).
    std::vector<std::vector<LabelRecord>> tree_labels_;
    std::optional<std::vector<TestScript>> waiting_;
    std::optional<TestScript> running_;
    uint64_t run_count_ = 0;
    uint64_t fail_count_ = 0;
    DragState drag_;
    Event drop_query_;
    DropAcceptCell drop_cell_;
    DragData placeholder_;
    Event hover_event_;
    uint64_t last_hover_ = UINT64_MAX;
    std::vector<std::pair<uint64_t, std::unordered_set<uint64_t>>> auto_hide_;
    std::optional<FrameCallback> frame_cb_;
    ContextRef context_;
    std::map<std::string, std::vector<uint8_t>> image_data_;
    float win_w_ = 0.0f;
    float win_h_ = 0.0f;
    float dpi_ = 1.0f;
};

}  // namespace zelvtk
