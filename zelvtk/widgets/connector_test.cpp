/*
 * Drives a Connector with simulated mouse input inside a 400 x 200 window and checks what it
 * reports and stores. The rig fills a ConnectorData with ports and gives the widget a copy, which
 * shares the same record, so a test can set or read the stored connection through its own copy.
 * Events named "change" and "connection_hover" are collected in order, and the tests read them
 * back after a click, a drag or a plain move. Ports are addressed by the centre of their row, and
 * one test also reads pixels of a drawn frame.
 */
#include "zelvtk/widgets/connector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvtk {
namespace {

// A connector of 300 x 100 at the window origin: columns 100 wide, outputs at 0, inputs at 199.
struct ConnRig {
    ConnRig(std::vector<bool> outputs, std::vector<bool> inputs) : rig(400, 200) {
        for (size_t i = 0; i < outputs.size(); ++i)
            data.add_output("out" + std::to_string(i), outputs[i]);
        for (size_t i = 0; i < inputs.size(); ++i)
            data.add_input("in" + std::to_string(i), inputs[i]);
        auto c = std::make_unique<Connector>(data);
        // The raw pointer has to be taken before the unique_ptr is moved into the Control, and it
        // is good for as long as the mounted control lives.
        conn = c.get();
        rigs::mount(rig, widget, "conn", Control::widget(CtrlKind::Connector, std::move(c)), 300,
                    100);
        // The handlers capture this, so a ConnRig must stay at its address while events can still
        // arrive.
        for (const char* n : {"change", "connection_hover"})
            widget.reg(n, [this](AppContext&, Widget, const Event& e) { events.push_back(e); });
    }
    // The centre of a port's row (rows split the height evenly).
    std::pair<float, float> port(bool input, size_t i) const {
        // The longer column sets the row count: with two outputs and one input, rows are 50 high
        // and index 1 has its centre at y 75.
        size_t n = std::max(data.borrow()->outputs.size(), data.borrow()->inputs.size());
        float rh = std::floor(100.0f / static_cast<float>(n));
        return {input ? 250.0f : 50.0f, (static_cast<float>(i) + 0.5f) * rh};
    }
    void at(std::pair<float, float> p) { rig.move(p.first, p.second); }
    std::optional<Connection> last_change() const {
        // Searches from the newest event back, so a hover reported after the change does not hide
        // it.
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == "change") return std::get<ev::ConnectionChange>(it->data).connection;
        // A change to no connection also returns nullopt; the recorded failure is what tells a
        // missing event apart from it.
        ADD_FAILURE() << "no change";
        return std::nullopt;
    }

    rigs::UIRig rig;
    ConnectorData data;
    Connector* conn = nullptr;
    Widget widget = Widget::make(new_style());
    std::vector<Event> events;
};

TEST(Connector, ClickOnAnInputWithOneOutputConnectsThem) {
    ConnRig c({true}, {true, true});
    c.at(c.port(true, 1));
    c.rig.press();
    c.rig.release();
    EXPECT_EQ(c.last_change(), (Connection{0, 1}));
    EXPECT_EQ(c.data.get_connection(), (Connection{0, 1}));
}

TEST(Connector, DragToAnInactiveInputKeepsTheStoredConnection) {
    ConnRig c({true, true}, {true, false});
    c.at(c.port(false, 1));
    c.rig.press();
    c.at(c.port(true, 1));
    c.rig.release();
    // A refused drag still sends a change event, carrying the stored connection, which is empty
    // here.
    EXPECT_EQ(c.last_change(), std::nullopt);
    c.data.set_connection(1, 0);
    c.at(c.port(false, 0));
    c.rig.press();
    c.at(c.port(true, 1));
    c.rig.release();
    EXPECT_EQ(c.last_change(), (Connection{1, 0}));
    // Dragging between two active ports connects them.
    c.at(c.port(false, 0));
    c.rig.press();
    c.at(c.port(true, 0));
    c.rig.release();
    EXPECT_EQ(c.last_change(), (Connection{0, 0}));
    // The stored connection's line leaves the output's box in the style's colour.
    c.rig.move(390, 190);
    rigs::quiet_frame(c.rig);
    // x 110 lies just right of the 100 wide output column. The connection is now {0, 0}, so row 0
    // (y 25) carries the line and row 1 (y 75) shows background.
    EXPECT_EQ(c.rig.canvas.at(110, 25), rigs::pixel_of(c.widget.style()->color));
    EXPECT_EQ(c.rig.canvas.at(110, 75), rigs::pixel_of(c.widget.style()->bg_color));
}

TEST(Connector, HoverIsReportedOncePerPort) {
    ConnRig c({true, true}, {true, true});
    c.rig.move(40, 10);
    c.rig.move(60, 20);
    c.rig.move(250, 20);
    // The first two moves stay in output 0's row, 50 high, and give one event; the third reaches
    // input 0 and gives the second.
    ASSERT_EQ(c.events.size(), 2u);
    auto h = std::get<ev::ConnectionHover>(c.events[1].data);
    EXPECT_EQ(std::pair(h.input_side, h.index), (std::pair<bool, uint64_t>(true, 0)));
    // The zones: outputs at the left edge, inputs from 2 column widths minus the scale on.
    ASSERT_EQ(c.conn->zones().size(), 4u);
    EXPECT_EQ(c.conn->zones()[1].first, (Rect{199, 0, 100, 50}));
}

}  // namespace
}  // namespace zelvtk
