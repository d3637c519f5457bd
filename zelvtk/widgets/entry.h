// A single-line text entry over a shared editable text: typing, Backspace, Delete, cursor keys
// and Enter while it is the active widget; a text set from outside is shown with the cursor at
// its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/control.h"

namespace zelvtk {

class EditableText {
public:
    virtual ~EditableText() = default;
    virtual uint64_t get_generation() = 0;
    // Replaces the text without counting a change.
    virtual void update(std::string text) = 0;
    virtual std::string get() = 0;
};
using EditableTextRef = std::shared_ptr<EditableText>;

// The toolkit's editable text; copies share one text.
class TextField final : public EditableText {
public:
    // Replaces the text and counts a change, so an entry shows it.
    void set(std::string text);
    uint64_t get_generation() override { return cell_.borrow()->generation; }
    void update(std::string text) override { cell_.borrow_mut()->text = std::move(text); }
    std::string get() override { return cell_.borrow()->text; }

private:
    struct Field {
        std::string text;
        uint64_t generation = 0;
    };
    zv::SharedCell<Field> cell_ = zv::SharedCell<Field>::make();
};

class Entry final : public ControlWidget {
public:
    explicit Entry(EditableTextRef text) : text_(std::move(text)) {}

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    // Reloads the text when it changed from outside.
    uint64_t get_generation() override;

    std::string text() const;
    size_t cursor() const { return cursor_; }

private:
    EditableTextRef text_;
    std::u32string chars_;
    uint64_t seen_ = 0;
    size_t cursor_ = 0;
    std::pair<float, float> mouse_{0.0f, 0.0f};
};

}  // namespace zelvtk
