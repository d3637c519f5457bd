// Test support for the input and output builtins: standard input from a string (optionally
// failing after it), and a script context whose output is captured.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "qorla/runtime/env.h"
#include "qorla/testing/compiler_testing.h"

namespace qorla::testing {

// Lines of a fixed text; after it, the end of input or, when given, a read error.
class StringReader : public StdReader {
public:
    explicit StringReader(std::string text, std::optional<std::string> error_at_end = {})
        : text_(std::move(text)), error_(std::move(error_at_end)) {}
    std::expected<std::optional<std::string>, std::string> read_line() override {
        if (pos_ == text_.size()) {
            if (error_) return std::unexpected(*error_);
            return std::nullopt;
        }
        size_t end = text_.find('\n', pos_);
        end = end == std::string::npos ? text_.size() : end + 1;
        std::string line = text_.substr(pos_, end - pos_);
        pos_ = end;
        return line;
    }

private:
    std::string text_;
    size_t pos_ = 0;
    std::optional<std::string> error_;
};

// A script context reading input from a string and writing into `out`.
struct StdioContext {
    explicit StdioContext(std::string input = "", std::optional<std::string> error_at_end = {})
        : out(Rc<StringWriter>::make()) {
        Env& e = sc.ctx.env();
        e.stdio.write = Rc<StdWriter>(Rc<StringWriter>(out));
        e.stdio.read = Rc<StdReader>::adopt(new StringReader(std::move(input), error_at_end));
    }
    std::string run(std::string_view code) { return sc.run(code); }

    ScriptContext sc;
    Rc<StringWriter> out;
};

}  // namespace qorla::testing
