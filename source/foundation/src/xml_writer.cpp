#include <foundation/error.h>
#include <foundation/xml/writer.h>

#include <cstring>

namespace io::xml::output {

namespace {

using writer = stream<WCHAR, indented_stream>;

constexpr std::u16string_view no_text;

} // namespace

void writer::close_start_tag() {
    if (!m_tag_closed) {
        write(">", 1);
        m_tag_closed = true;
    }
}

writer& writer::start_element(const char* name) {
    if (name == nullptr)
        throw bad_pointer{};
    close_start_tag();
    m_tags.push_back(name);
    write("<", 1);
    write(name, std::strlen(name));
    m_tag_closed = false;
    set_indent(indent() + 1);
    return *this;
}

writer& writer::operator<<(const attribute& attr) {
    if (m_tag_closed)
        throw "unexpected attribute";
    if (attr.name == nullptr)
        throw bad_pointer{};
    write(" ", 1);
    write(attr.name, std::strlen(attr.name));
    write("=\"", 2);
    write_decimal(attr.value);
    write("\"", 1);
    return *this;
}

writer& writer::operator<<(token t) {
    switch (t) {
    case startText:
        if (m_tag_closed)
            throw "unexpected startText";
        write(">", 1);
        m_tag_closed = true;
        return *this;
    case terminator:
        // Nothing to end is the same misuse as a token that is not one: refused before anything changes.
        if (m_tags.empty())
            throw "unexpected terminator";
        // The indentation falls first, so an end tag that begins a line lines up with its start tag.
        set_indent(indent() - 1);
        if (!m_tag_closed) {
            write("/>", 2);
        } else {
            write("</", 2);
            write(m_tags.back(), std::strlen(m_tags.back()));
            write(">", 1);
        }
        m_tags.pop_back();
        m_tag_closed = true;
        return *this;
    }
    throw "unexpected terminator";
}

writer& writer::operator<<(char c) {
    close_start_tag();
    write(&c, 1);
    return *this;
}

writer& writer::operator<<(const char* text) {
    return *this << (text ? std::string_view(text) : std::string_view());
}

writer& writer::operator<<(std::string_view text) {
    close_start_tag();
    write(text.data(), text.size());
    return *this;
}

writer& writer::operator<<(const WCHAR* text) {
    return *this << (text ? std::u16string_view(text) : no_text);
}

writer& writer::operator<<(std::u16string_view text) {
    return write_text(text.data(), text.size());
}

writer& writer::write_text(const WCHAR* text, std::size_t count) {
    close_start_tag();
    const WCHAR* run = text;
    const WCHAR* end = text + count;
    for (const WCHAR* p = text; p < end; ++p) {
        const char* entity = nullptr;
        std::size_t length = 0;
        switch (*p) {
        case u'&':
            entity = "&amp;";
            length = 5;
            break;
        case u'<':
            entity = "&lt;";
            length = 4;
            break;
        case u'>':
            entity = "&gt;";
            length = 4;
            break;
        default:
            continue;
        }
        write(run, static_cast<std::size_t>(p - run));
        write(entity, length);
        run = p + 1;
    }
    write(run, static_cast<std::size_t>(end - run));
    return *this;
}

void writer::write_decimal(std::int32_t value) {
    if (value < 0)
        write("-", 1);
    // Through the unsigned type, so the most negative value keeps all ten digits.
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    char digits[10];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0)
        write(&digits[--n], 1);
}

writer& writer::operator<<(std::int32_t value) {
    // Every character of a content goes through the closing step; only the first can write ">".
    close_start_tag();
    write_decimal(value);
    return *this;
}

writer& writer::operator<<(integer<unsigned char, 10, 0, default_tag> value) {
    close_start_tag();
    write_decimal(value.value);
    return *this;
}

writer& writer::operator<<(_boolean<io::text::_bool__traits> value) {
    const std::u16string_view word =
        value.value ? io::text::_bool__traits::true_wide_label : io::text::_bool__traits::false_wide_label;
    close_start_tag();
    write(word.data(), word.size());
    return *this;
}

writer& writer::write_label(const labels::option* row) {
    if (row)
        return *this << std::u16string_view(row->wide_label);
    return *this << std::string_view(labels::invalid_label);
}

writer& writer::operator<<(enumeration<unit_type_base_traits> type) {
    const int i = labels::find_code(unit_type_base_traits::options, type.value);
    return write_label(i < 0 ? nullptr : &unit_type_base_traits::options[static_cast<std::size_t>(i)]);
}

writer& writer::operator<<(data::ipv4_address address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        *this << integer<unsigned char, 10, 0, default_tag>{
            static_cast<unsigned char>(address.value >> shift)};
        if (shift != 0)
            *this << '.';
    }
    return *this;
}

writer& writer::operator<<(const data::node_identity& node) {
    return *this << node.type << '-' << node.address;
}

} // namespace io::xml::output
