// The markup parser: one pass over each line, a small state machine, no recursion.
#include "zelvtk/widgets/glim_text_markup.h"

#include <algorithm>

#include "common/utf8.h"

namespace zelvtk {
namespace {

// Plain is outside brackets, Header runs from '[' to ':' or ']', and Body from ':' to the closing
// ']'.
enum class State { Plain, Header, Body };

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Serves one line only, since run() moves the result out. The default colour and the fragment
// budget are references to the caller's variables, so they carry over to later lines, while font
// size, wrap and alignment start afresh.
class LineParser {
public:
    LineParser(std::string_view line, float font_size, float dpi, uint32_t& default_color,
               size_t& frags_left, GTMeasure& m)
        : s_(line), dpi_(dpi), default_color_(default_color), frags_left_(frags_left), m_(m) {
        line_font_ = font_size;
        reset_frag();
    }

    // Text left at the end becomes the last fragment, even from an unclosed body. A line with
    // neither text nor bracket gets one empty fragment, which gives it a line height; "[c3" alone
    // gives none.
    GTLine run() {
        while (pos_ < s_.size()) step();
        if (!text_.empty())
            finish();
        else if (!header_seen_)
            finish();
        return std::move(line_);
    }

private:
    char32_t peek() const { return pos_ < s_.size() ? zv::utf8::decode(s_, pos_).cp : 0; }
    // Has no end check of its own: callers make sure that pos_ is inside the line.
    char32_t next() {
        auto d = zv::utf8::decode(s_, pos_);
        pos_ += d.len;
        return d.cp;
    }
    // The character just read from at: as it was, or U+FFFD for an invalid byte.
    void take(size_t at, char32_t c) {
        // U+FFFD may also stand in the text itself, so the bytes decide whether this one marks a
        // bad sequence.
        if (c == 0xFFFD && !zv::utf8::is_valid(s_.substr(at, pos_ - at)))
            zv::utf8::append(text_, c);
        else
            text_.append(s_.substr(at, pos_ - at));
    }
    // Decimal digits after a letter, saturating; none give 0.
    uint32_t number(uint32_t max) {
        uint64_t n = 0;
        while (pos_ < s_.size() && is_digit(peek())) {
            // Capping after each digit keeps the product within 64 bits while all digits are still
            // consumed. With a maximum of 4096, "99999" goes 9, 99, 999, 4096, 4096.
            n = std::min<uint64_t>(n * 10 + (next() - U'0'), max);
        }
        return static_cast<uint32_t>(n);
    }
    float size() { return static_cast<float>(number(kMaxMarkupSize)) * dpi_; }
    // Stops in front of the colon, which header() then reads to open the body. Without a colon it
    // takes the rest of the line, and the unfinished header yields no fragment.
    std::string key() {
        size_t end = s_.find(':', pos_);
        if (end == std::string_view::npos) end = s_.size();
        std::string k(s_.substr(pos_, end - pos_));
        pos_ = end;
        return k;
    }

    // Makes 'c' end with its fragment, while 't' and 'f' last because they changed the values
    // copied here.
    void reset_frag() {
        frag_ = GTFragment{};
        frag_.color = default_color_;
        frag_.font_size = line_font_;
    }

    void finish() {
        if (frags_left_ == 0) {
            // Past the bound the rest of the text is cut.
            text_.clear();
            // Moving to the end also stops the loop in run(), whichever state called finish().
            pos_ = s_.size();
            return;
        }
        --frags_left_;
        GTFragment f = std::move(frag_);
        f.font_size = line_font_;
        if (f.is_active) {
            // The command is taken before the brackets are added: "[a:one]" shows "[one]" but
            // carries "one". The brackets count in the measured width.
            f.cmd = text_;
            f.text = "[" + text_ + "]";
        } else {
            f.text = std::move(text_);
        }
        text_.clear();
        float tw = m_.text_width(f.font_size, f.text);
        float lh = m_.line_height(f.font_size);
        f.space = m_.text_width(f.font_size, " ");
        switch (f.typ) {
            case FragType::Text:
                // One logical pixel is added to text that has a width. Empty text takes no width
                // but keeps the line height.
                f.width = tw > 0.01f ? tw + dpi_ : 0.0f;
                f.height = lh;
                break;
            case FragType::Value:
                f.height_font = lh;
                // The markup's height is the part besides the text, and two text lines are added
                // to it. An active value without a height, at a line height of 16 and dpi 1, gets
                // 40 + 32 = 72.
                if (f.is_active && f.height < 1.0f) f.height = 40.0f * dpi_;
                f.width = std::max(f.width, 6.0f * dpi_ + tw);
                f.height = f.height + 2.0f * lh;
                break;
            case FragType::Graph:
                f.width_txt = tw + dpi_;
                f.height_font = lh;
                f.width = std::max(f.width, tw + dpi_);
                f.height = f.height + lh;
                break;
            // An image keeps the size given by 'w' and 'h'; its text does not widen it.
            case FragType::Image: break;
        }
        line_.frags.push_back(std::move(f));
        reset_frag();
    }

    void step() {
        switch (state_) {
            case State::Plain: plain(); break;
            case State::Header: header(); break;
            case State::Body: body(); break;
        }
    }

    void plain() {
        size_t at = pos_;
        char32_t c = next();
        if (c == U'[') {
            if (peek() == U'[') {
                next();
                text_ += '[';
                return;
            }
            // Closes the text before the bracket even when it is empty, except at the start of the
            // line. So "[c3:red][c4:blue]" gives "red", "" and "blue", and fragment indices count
            // the empty one.
            if (!(first_bracket_ && text_.empty())) finish();
            first_bracket_ = false;
            header_seen_ = true;
            state_ = State::Header;
            return;
        }
        // Once 'R' has been read, whitespace separates words and is dropped, a run of it making no
        // empty fragments. Whitespace in a body is kept, so "[c1:a b]" stays one fragment.
        if (line_.wrap && zv::utf8::is_white_space(c)) {
            if (!text_.empty()) finish();
            return;
        }
        take(at, c);
    }

    void header() {
        char32_t c = next();
        switch (c) {
            case U'c': frag_.color = number(UINT32_MAX); break;
            case U'C': frag_.color2 = number(UINT32_MAX); break;
            case U't':
                default_color_ = number(UINT32_MAX);
                frag_.color = default_color_;
                break;
            case U'f': line_font_ = frag_.font_size = size(); break;
            case U'w': frag_.width = frag_.width_txt = size(); break;
            case U'h': frag_.height = frag_.height_font = size(); break;
            case U'a': frag_.is_active = true; break;
            case U'R': line_.wrap = true; break;
            case U'L':
                if (pos_ < s_.size()) {
                    char32_t v = next();
                    line_.valign = v == U'm'   ? GTVAlign::Middle
                                   : v == U't' ? GTVAlign::Top
                                               : GTVAlign::Bottom;
                }
                break;
            // The key takes everything up to the colon, so sizes and flags have to come before
            // 'v', 'g' or 'I', as in "[w30h8gs:]".
            case U'v': frag_.typ = FragType::Value, frag_.key = key(); break;
            case U'g': frag_.typ = FragType::Graph, frag_.key = key(); break;
            case U'I': frag_.typ = FragType::Image, frag_.key = key(); break;
            case U':': state_ = State::Body; break;
            case U']':
                // A header closed without a colon still makes a fragment, with empty text.
                finish();
                state_ = State::Plain;
                break;
            default: break;
        }
    }

    void body() {
        size_t at = pos_;
        char32_t c = next();
        if (c == U']') {
            // Only "]]" is an escape here, and a '[' is ordinary text. Outside brackets it is the
            // reverse: "[[" is the escape and "]]" stays as two characters.
            if (peek() == U']') {
                next();
                text_ += ']';
                return;
            }
            finish();
            state_ = State::Plain;
            return;
        }
        take(at, c);
    }

    std::string_view s_;
    size_t pos_ = 0;
    float dpi_;
    uint32_t& default_color_;
    size_t& frags_left_;
    GTMeasure& m_;
    float line_font_ = 14.0f;
    State state_ = State::Plain;
    bool first_bracket_ = true;
    bool header_seen_ = false;
    std::string text_;
    GTFragment frag_;
    GTLine line_;
};

}  // namespace

std::vector<GTLine> parse_glim_text(std::string_view text, float font_size, float dpi,
                                    GTMeasure& measure) {
    dpi = clamp_dpi(dpi);
    float fs = std::clamp(clamp_size(font_size), 0.0f, static_cast<float>(kMaxMarkupSize)) * dpi;
    text = text.substr(0, kMaxMarkupBytes);
    uint32_t default_color = 9;
    size_t frags_left = kMaxMarkupFrags;
    std::vector<GTLine> lines;
    size_t start = 0;
    // The <= lets empty text give one line and a final newline a last empty one: "a\n" gives two.
    // Without a further newline, start becomes size + 1 and the loop ends.
    while (start <= text.size() && lines.size() < kMaxMarkupLines && frags_left > 0) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Drops the carriage return of a CRLF ending, which would otherwise show up in the last
        // fragment.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, kMaxMarkupLineBytes);
        lines.push_back(LineParser(line, fs, dpi, default_color, frags_left, measure).run());
        start = end + 1;
    }
    return lines;
}

}  // namespace zelvtk
