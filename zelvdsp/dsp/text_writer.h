// The byte sink that display texts are written into: a fixed buffer in a widget model, a string
// in a script binding. A sink may refuse text (a full buffer), and the writer reports it.
#pragma once

#include <string>
#include <string_view>

namespace zelv {

class TextWriter {
public:
    virtual ~TextWriter() = default;
    // Appends the text; false when the sink could not take all of it.
    virtual bool write(std::string_view text) = 0;
};

// Appends to a string; never fails.
class StringWriter final : public TextWriter {
public:
    bool write(std::string_view text) override {
        out += text;
        return true;
    }

    std::string out;
};

}  // namespace zelv
