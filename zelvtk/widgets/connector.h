// Picks one connection between a column of outputs and a column of inputs, by a click or a drag
// from one side to the other.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/control.h"

namespace zelvtk {

using Connection = std::pair<size_t, size_t>;  // (output index, input index)

struct ConnectorState {
    std::optional<Connection> connection;
    std::vector<std::pair<std::string, bool>> outputs;  // (name, active)
    std::vector<std::pair<std::string, bool>> inputs;
    uint64_t generation = 0;
};

// The connector's shared data; copies share one record.
class ConnectorData {
public:
    void clear();
    void add_input(std::string name, bool active);
    void add_output(std::string name, bool active);
    void set_connection(size_t output, size_t input);
    void clear_connection();
    std::optional<Connection> get_connection() const { return cell_.borrow()->connection; }
    // Stores a gesture's result without counting a change.
    void store_connection(std::optional<Connection> c) { cell_.borrow_mut()->connection = c; }
    uint64_t generation() const { return cell_.borrow()->generation; }
    auto borrow() const { return cell_.borrow(); }

private:
    zv::SharedCell<ConnectorState> cell_ = zv::SharedCell<ConnectorState>::make();
};

class Connector final : public ControlWidget {
public:
    // (side, index); side false is an output, true an input.
    using Port = std::pair<bool, size_t>;

    explicit Connector(ConnectorData data);

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    uint64_t get_generation() override { return data_.generation(); }

    const std::vector<std::pair<Rect, Port>>& zones() const { return zones_; }

private:
    std::optional<Port> port_at(float x, float y) const;
    // The connection the gesture in progress makes, and whether it is that (not the stored one).
    std::pair<std::optional<Connection>, bool> current() const;

    ConnectorData data_;
    std::optional<Port> hover_;
    std::optional<Port> press_;
    std::vector<std::pair<Rect, Port>> zones_;
    std::vector<std::array<std::string, 2>> sources_;
    bool dragging_ = false;
    std::pair<float, float> mouse_{0.0f, 0.0f};
    float row_height_ = 0.0f;
};

}  // namespace zelvtk
