// The XML writer: element starts, attributes, contents and element ends, written as XML text into a
// caller's fixed wide buffer through the indenting text writer. It keeps the open elements' names, writes
// the ">" of a start tag only when something follows it, "/>" for an element that received nothing, and
// indents each new line by the nesting depth. Line breaks come only from "\n" in contents.
//
//     io::xml::output::stream<WCHAR, io::xml::output::indented_stream> out(buffer, capacity);
//     out << io::xml::element{"parameter"} << io::xml::attribute{"id", 7} << name << io::xml::terminator
//         << '\n';
//
// Markup is written as given: element and attribute names are the program's own constants and attribute
// values are integers. Wide text inserted as content is text from operators and devices and is escaped
// ("&", "<", ">"), so it can never break the document; narrow content is the program's own fixed text and
// is written unchanged. Misuse of the element operations throws a plain text (a const char*, not an
// error): "unexpected attribute", "unexpected startText", "unexpected terminator". A full buffer throws
// io::overflow; what was written before stays, terminated.
//
// Not thread-safe: a writer belongs to one render call.
#pragma once

#include <foundation/boolean.h>
#include <foundation/data/node_identity.h>
#include <foundation/integer.h>
#include <foundation/io/text/indented/output_stream.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/labels/enumeration.h>
#include <foundation/labels/general.h>
#include <foundation/labels/option_label.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace io::xml {

// Starts an element. The name is kept, not copied, until the element ends.
struct element {
    const char* name;
};

struct attribute {
    const char* name;
    std::int32_t value;
};

// startText closes the open start tag; terminator ends the innermost element.
enum token : std::int32_t { startText = 0, terminator = 1 };

namespace output {

template <class Char, class Base>
class stream;

using indented_stream = io::text::indented::output_stream<WCHAR, 32, io::text::output_stream<WCHAR>>;

template <>
class stream<WCHAR, indented_stream> : public indented_stream {
public:
    // Over the caller's buffer: empty text, at a line start, indentation 0, no element open.
    using indented_stream::indented_stream;
    // Writes nothing: elements still open stay unclosed in the buffer.
    ~stream() override = default;

    stream& start_element(const char* name);
    stream& operator<<(const element& start) { return start_element(start.name); }
    stream& operator<<(const attribute& attr);
    stream& operator<<(token t);

    // Contents. Each closes an open start tag first, then writes its characters through the indentation.
    stream& operator<<(char c);
    stream& operator<<(const char* text); // null writes nothing
    stream& operator<<(std::string_view text);
    stream& operator<<(const WCHAR* text);        // escaped; null writes nothing
    stream& operator<<(std::u16string_view text); // escaped
    stream& operator<<(std::int32_t value);
    stream& operator<<(integer<unsigned char, 10, 0, default_tag> value);
    stream& operator<<(_boolean<io::text::_bool__traits> value);
    stream& operator<<(enumeration<unit_type_base_traits> type);
    stream& operator<<(data::ipv4_address address);
    stream& operator<<(const data::node_identity& node);

    template <class E>
    stream& operator<<(labels::option_label<E> label) {
        return write_label(label.row());
    }

    // Anything else has no XML form here. Without this, a value would fall through to the plain text
    // writers of the base and skip the closing of the start tag and the indentation.
    template <class T>
    stream& operator<<(const T&) = delete;

    // The step before every piece of content: writes the pending ">" of an open start tag.
    void close_start_tag();
    // Wide content: closes an open start tag, then writes the text with "&", "<" and ">" escaped.
    stream& write_text(const WCHAR* text, std::size_t count);

    bool tag_closed() const noexcept { return m_tag_closed; }
    // Open elements, innermost last.
    const std::deque<const char*>& open_elements() const noexcept { return m_tags; }

private:
    stream& write_label(const labels::option* row);
    // The digits of a number, one character at a time, without closing a start tag.
    void write_decimal(std::int32_t value);

    std::deque<const char*> m_tags;
    bool m_tag_closed = true;
};

} // namespace output
} // namespace io::xml
