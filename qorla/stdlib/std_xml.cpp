// XML for scripts: a reader that hands every event to a callback as a vector, a writer function
// that takes such vectors, and a tree builder function that folds them into nested vectors.
#include <optional>
#include <string>

#include "common/utf8.h"
#include "qorla/core/iter.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/str_int.h"
#include "qorla/core/vval_fun.h"
#include "qorla/formats/xml_reader.h"
#include "qorla/formats/xml_writer.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// The event kinds' symbols, made once per call or function.
struct Kinds {
    VVal start = VVal::new_sym("start");
    VVal empty = VVal::new_sym("empty");
    VVal end = VVal::new_sym("end");
    VVal text = VVal::new_sym("text");
    VVal comment = VVal::new_sym("comment");
    VVal cdata = VVal::new_sym("cdata");
    VVal pi = VVal::new_sym("pi");
    VVal decl = VVal::new_sym("decl");
    VVal doctype = VVal::new_sym("doctype");
    // This is no event kind, and of() does not return it: the tree builder marks its element nodes
    // with it, whether they came from a start or an empty event.
    VVal elem = VVal::new_sym("elem");

    // The reference points into this struct, so it must not outlive it.
    const VVal& of(xml::EventKind k) const {
        switch (k) {
            case xml::EventKind::Start: return start;
            case xml::EventKind::Empty: return empty;
            case xml::EventKind::End: return end;
            case xml::EventKind::Text: return text;
            case xml::EventKind::Comment: return comment;
            case xml::EventKind::CData: return cdata;
            case xml::EventKind::PI: return pi;
            case xml::EventKind::Decl: return decl;
            // Eof would land here too; xml_read_sax returns on it before an event vector is made.
            default: return doctype;
        }
    }
};

// The kinds that a script's event vector can name. Unknown stands for any other text, which the
// writer and the tree builder skip without an error.
enum class Kind { Start, Empty, End, Text, Comment, CData, PI, DocType, Decl, Unknown };

// The comparison is exact and works on plain text, so the symbol :start and the string "start"
// mean the same, while "Start" is Unknown.
Kind kind_of(std::string_view k) {
    if (k == "start") return Kind::Start;
    if (k == "empty") return Kind::Empty;
    if (k == "end") return Kind::End;
    if (k == "text") return Kind::Text;
    if (k == "comment") return Kind::Comment;
    if (k == "cdata") return Kind::CData;
    if (k == "pi") return Kind::PI;
    if (k == "doctype") return Kind::DocType;
    if (k == "decl") return Kind::Decl;
    return Kind::Unknown;
}

// Builds the common message form: "XML error", 8 and "x" give "XML error at 8: x".
std::string at_pos(std::string_view what, size_t pos, std::string_view description) {
    return std::string(what) + " at " + std::to_string(pos) + ": " + std::string(description);
}

// What one reading keeps across events: the kind symbols and the symbols of the attribute
// names met so far (documents repeat a few names, so they are not looked up every time).
struct ReadState {
    explicit ReadState(const xml::Reader& rd) : r(rd) {}

    // Only a reference is held, so the reader must outlive this state. Its position is asked for
    // when a message is made, which must happen before the next event is read.
    const xml::Reader& r;
    Kinds kinds;
    // Pairs of a name's raw bytes and its symbol, searched from the front.
    std::vector<std::pair<std::string, Symbol>> names;

    // The search compares raw bytes, so a hit saves both the text conversion and the symbol
    // lookup.
    Symbol name_symbol(std::string_view raw) {
        for (const auto& [text, sym] : names) {
            if (text == raw) return sym;
        }
        std::string text = xml::lossy_text(raw, r.text_valid());
        Symbol sym = s2sym(text);
        // The limit keeps the linear search short. Once 32 names are stored, a new one still gets
        // its symbol but is converted again each time it appears.
        if (names.size() < 32) names.emplace_back(std::string(raw), sym);
        return sym;
    }

    // Unlike resolved(), this leaves references alone, so an & in a name or a declaration value
    // stays as written.
    VVal name(std::string_view raw) const {
        return VVal::new_str(xml::lossy_text(raw, r.text_valid()));
    }

    // A body or attribute value with its references resolved, or the description of why not.
    std::expected<VVal, std::string> resolved(std::string_view raw, size_t offset) const {
        // The shortcut needs both conditions: text that is not valid must be repaired, and an &
        // may begin a reference. Either one sends the value through resolve.
        if (r.text_valid() && raw.find('&') == std::string_view::npos) return VVal::new_str(raw);
        std::string out;
        out.reserve(raw.size());
        // The offset lets the message name a range within the whole document instead of within
        // this piece. On failure the partly filled text is dropped.
        if (auto err = xml::resolve(raw, offset, r.text_valid(), out)) {
            return std::unexpected(std::move(*err));
        }
        return VVal::new_str(std::move(out));
    }
};

// The attributes element of a start or empty event: none without attributes, a map of name
// symbols to values, or the error value of the first attribute that cannot be read.
VVal start_attrs(Env& env, ReadState& st, const xml::Event& e) {
    // Stays none until the first attribute is met, so an element without attributes carries none
    // and not an empty map.
    VVal result;
    xml::AttrIter it(e.body, e.body_offset);
    for (;;) {
        auto a = it.next();
        if (!a) {
            // The error value takes the place of the whole map, so attributes already read are
            // lost: x='1' followed by a second x yields just the error.
            return env.new_err(at_pos("XML parse attribute error", st.r.position(), a.error()));
        }
        // Two layers are checked in turn: the outer one says whether reading failed, the inner one
        // is empty after the last attribute.
        if (!*a) return result;
        if (result.is_none()) result = VVal::map();
        const xml::Attr& attr = **a;
        auto value = st.resolved(attr.value, attr.value_offset);
        if (!value) return env.new_err(at_pos("XML error", st.r.position(), value.error()));
        (void)result.set_key_sym(st.name_symbol(attr.key), std::move(*value));
    }
}

// The event vector of one read event, or the error value that ends the reading.
std::expected<VVal, VVal> event_vector(Env& env, ReadState& st, const xml::Event& e) {
    const VVal& kind = st.kinds.of(e.kind);
    switch (e.kind) {
        case xml::EventKind::Start:
        case xml::EventKind::Empty: {
            // A failure inside the attributes arrives here as an ordinary value and goes into the
            // event, so the reading continues.
            VVal attrs = start_attrs(env, st, e);
            return VVal::vec3(kind, st.name(e.name), std::move(attrs));
        }
        case xml::EventKind::End: return VVal::vec2(kind, st.name(e.name));
        case xml::EventKind::Decl: {
            auto d = xml::read_decl(e);
            if (!d) {
                return std::unexpected(
                    env.new_err(at_pos("XML error", st.r.position(), d.error())));
            }
            // Absent parts become none but keep their place, so standalone is element 3 even when
            // no encoding is given.
            auto text = [&](std::optional<std::string_view> v) { return v ? st.name(*v) : VVal(); };
            return VVal::vec4(kind, text(d->version), text(d->encoding), text(d->standalone));
        }
        // Text, comments, CDATA, processing instructions and doctypes all have their references
        // resolved. A failure here ends the reading, unlike one in an attribute.
        default: {
            auto body = st.resolved(e.body, e.body_offset);
            if (!body) {
                return std::unexpected(
                    env.new_err(at_pos("XML error", st.r.position(), body.error())));
            }
            return VVal::vec2(kind, std::move(*body));
        }
    }
}

// The attributes of a start or empty event vector: every keyed item of element 2.
xml::Writer::Attrs event_attrs(const VVal& event) {
    xml::Writer::Attrs attrs;
    const VVal a = event.v_(2);
    if (a.is_none()) return attrs;
    a.with_iter([&](ValueIter& it) {
        while (auto item = it.next()) {
            // Items without a key, such as those of $[1, 2], are passed over. Values are taken as
            // text, so the number 5 is written as "5".
            if (item->key) attrs.emplace_back(item->key->s_raw(), item->value.s_raw());
        }
    });
    return attrs;
}

// Returns nothing on success and the reason when the writer refuses the event. Kinds that end in
// break have no failure to report.
std::optional<std::string> write_event(xml::Writer& w, const VVal& event) {
    const VVal k = event.v_(0);
    if (k.is_none()) return std::nullopt;
    // Element 1 is the element name, the body or the declaration version, depending on the kind.
    const std::string payload = event.v_s_raw(1);
    switch (kind_of(k.s_raw())) {
        case Kind::Start: return w.start(payload, event_attrs(event));
        case Kind::Empty: return w.empty(payload, event_attrs(event));
        case Kind::End: return w.end(payload);
        case Kind::Text: w.text(payload); break;
        case Kind::Comment: w.comment(payload); break;
        case Kind::CData: w.cdata(payload); break;
        case Kind::PI: return w.pi(payload);
        case Kind::DocType: w.doctype(payload); break;
        case Kind::Decl: {
            const VVal enc = event.v_(2);
            const VVal sa = event.v_(3);
            std::optional<std::string> enc_text;
            std::optional<std::string> sa_text;
            // None and a missing element look the same here, and both leave the part out of the
            // declaration.
            if (!enc.is_none()) enc_text = enc.s_raw();
            if (!sa.is_none()) sa_text = sa.s_raw();
            return w.decl(payload, enc_text, sa_text);
        }
        case Kind::Unknown: break;
    }
    return std::nullopt;
}

// The tree builder's state: the node receiving children and the nodes around it.
struct TreeBuilder {
    Kinds kinds;
    // The enclosing nodes, with the innermost last.
    std::vector<VVal> node_stack;
    // A node is kind, name, attributes, children. The root has neither name nor attributes.
    VVal current = VVal::vec4(VVal::new_sym("root"), VVal(), VVal(), VVal::vec());

    // Can be const because it changes the list that the current node refers to, not the member
    // itself. Whoever holds the node sees the new child.
    void append(VVal node) const {
        const VVal children = current.v_(3);
        // After an end without a start the current node is none and has no list, so the new node
        // is dropped.
        if (children.tag() == VTag::Lst) children.push(std::move(node));
    }

    void event(const VVal& e) {
        const Kind k = kind_of(e.v_(0).s_raw());
        switch (k) {
            case Kind::Start:
                // The new node is not yet linked to its parent; that happens at its end event.
                // Until then the parent is reachable only through the stack.
                node_stack.push_back(current);
                current = VVal::vec4(kinds.elem, e.v_(1), e.v_(2), VVal::vec());
                break;
            case Kind::End: {
                VVal parent;
                // The name of the end event is not compared with the open node. With an empty
                // stack the parent stays none, and so does the current node until the next start.
                if (!node_stack.empty()) {
                    parent = std::move(node_stack.back());
                    node_stack.pop_back();
                }
                const VVal children = parent.v_(3);
                // The finished node must be added before current is overwritten on the next line.
                if (children.tag() == VTag::Lst) children.push(current);
                current = std::move(parent);
                break;
            }
            // Children are none here, while a start event creates an empty list, so the tree keeps
            // the two spellings of an empty element apart.
            case Kind::Empty: append(VVal::vec4(kinds.elem, e.v_(1), e.v_(2), VVal())); break;
            case Kind::Text: append(VVal::vec2(kinds.text, e.v_(1))); break;
            case Kind::Comment: append(VVal::vec2(kinds.comment, e.v_(1))); break;
            case Kind::CData: append(VVal::vec2(kinds.cdata, e.v_(1))); break;
            case Kind::PI: append(VVal::vec2(kinds.pi, e.v_(1))); break;
            case Kind::DocType: append(VVal::vec2(kinds.doctype, e.v_(1))); break;
            case Kind::Decl:
                append(VVal::vec2(kinds.decl, VVal::map3("version", e.v_(1), "encoding", e.v_(2),
                                                         "standalone", e.v_(3))));
                break;
            case Kind::Unknown: break;
        }
    }
};

}  // namespace

// Runs the callback once for each event and returns its last value, or none if there was no event.
// Events handed out before an error are not taken back.
VResult xml_read_sax(Env& env, size_t) {
    const VVal text_arg = env.arg(0);
    const VVal callback = env.arg(1);
    const bool keep_space = env.arg(2).b();
    // The text may be a view into this buffer, and the reader works on that view, so the buffer is
    // declared first and lives through the whole loop.
    std::string buf;
    const std::string_view text = pattern::text_of(text_arg, buf);
    xml::Reader reader(text, !keep_space);
    ReadState state(reader);
    VVal result;
    for (;;) {
        auto e = reader.next();
        if (!e) {
            return env.new_err(at_pos("XML parse error", e.error().pos, e.error().description));
        }
        if (e->kind == xml::EventKind::Eof) return result;
        auto event = event_vector(env, state, *e);
        if (!event) return std::move(event.error());
        env.push(std::move(*event));
        VResult r = callback.call_internal(env, 1);
        // The argument is removed before the outcome is looked at, so the stack is balanced on the
        // returning paths too.
        env.popn(1);
        // An ordinary value is kept in result and the loop goes on. A break, an error value or a
        // panic ends it: break 42 makes the call return 42.
        if (auto end = loop_outcome(std::move(r), result)) return std::move(*end);
    }
}

VResult xml_create_sax_writer(Env& env, size_t) {
    const VVal w = env.arg(0);
    std::optional<size_t> width;
    // None means no indentation at all, which differs from 0: that still puts elements on new
    // lines.
    if (!w.is_none()) {
        const int64_t n = w.i();
        // A level's indentation is written out in full, so the width stays small.
        if (n < 0 || n > 1024) {
            return env.new_err("Bad XML indentation width " + std::to_string(n) +
                               ": 0 to 1024 spaces");
        }
        width = static_cast<size_t>(n);
    }
    // The function owns its writer, so open levels and text carry over from call to call, and
    // copies of the function value share them.
    return VValFun::new_fun(
        [writer = xml::Writer(width)](Env& env, size_t argc) mutable -> VResult {
            if (argc == 0) {
                // Taking the text empties the writer, so a second call without an argument gives
                // "".
                std::string s = writer.take();
                if (!zv::utf8::is_valid(s)) {
                    return std::unexpected(
                        StackAction::panic_msg("XML writer should output correct UTF-8"));
                }
                return VVal::new_str(std::move(s));
            }
            if (auto err = write_event(writer, env.arg(0))) {
                return env.new_err("XML writer error: " + *err);
            }
            return VVal();
        },
        0, 1, false);
}

// Each call returns the current node, so the function can serve directly as the callback of
// xml_read_sax: once all elements are closed, the reading's result is the root.
VResult xml_create_tree_builder(Env&, size_t) {
    return VValFun::new_fun(
        [b = TreeBuilder()](Env& env, size_t argc) mutable -> VResult {
            // Without an argument nothing changes, and the call just looks at the current node.
            if (argc > 0) b.event(env.arg(0));
            return b.current;
        },
        0, 1, false);
}

}  // namespace qorla::stdlib
