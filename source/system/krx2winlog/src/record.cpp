#include "record.h"

#include <win/eventlog.h>

namespace krx2winlog {

namespace {

void append_number(std::u16string& out, int value) {
    std::string digits = std::to_string(value);
    out.append(digits.begin(), digits.end());
}

void append_two_digits(std::u16string& out, int value) {
    out += static_cast<char16_t>(u'0' + value / 10 % 10);
    out += static_cast<char16_t>(u'0' + value % 10);
}

// Text with each line after the first indented by depth spaces.
void append_indented(std::u16string& out, std::u16string_view text, std::size_t depth) {
    for (char16_t c : text) {
        out += c;
        if (c == u'\n')
            out.append(depth, u' ');
    }
}

// One element at depth 1: <name>text</name>, or <name error="..."/> for a failed piece.
void append_element(std::u16string& out, const char16_t* name, const rendered& piece, bool markup = false) {
    out += u" <";
    out += name;
    if (FAILED(piece.hr)) {
        out += u" error=\"" + escape_xml(piece.text, true) + u"\"/>\n";
        return;
    }
    out += u">";
    append_indented(out, markup ? piece.text : escape_xml(piece.text, false), 2);
    out += u"</";
    out += name;
    out += u">\n";
}

} // namespace

std::u16string escape_xml(std::u16string_view text, bool attribute) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += attribute ? u"&quot;" : u"\"";
            break;
        default:
            out += c;
        }
    }
    return out;
}

WORD record_type(HRESULT result, std::u16string_view text) {
    if (result != S_OK)
        return EVENTLOG_WARNING_TYPE;
    return text.find(u"fail") != std::u16string_view::npos ? EVENTLOG_ERROR_TYPE : EVENTLOG_SUCCESS;
}

record make_record(const record_parts& parts) {
    record r;
    std::u16string& out = r.text;
    out = u"<event>\n <type id=\"" + escape_xml(parts.kind, true) + u"\"";
    if (FAILED(parts.label.hr))
        out += u" error=\"" + escape_xml(parts.label.text, true) + u"\"/>\n";
    else {
        out += u">";
        append_indented(out, escape_xml(parts.label.text, false), 2);
        out += u"</type>\n";
    }
    out += u" <date>";
    append_number(out, parts.month);
    out += u'\\';
    append_number(out, parts.day);
    out += u'\\';
    append_number(out, parts.year);
    out += u"</date>\n <time>";
    append_two_digits(out, parts.hour);
    out += u':';
    append_two_digits(out, parts.minute);
    out += u':';
    append_two_digits(out, parts.second);
    out += u"</time>\n";
    if (parts.has_source)
        append_element(out, u"source", parts.source);
    r.result = parts.label.hr;
    if (parts.has_payload) {
        append_element(out, u"description", parts.description);
        if (FAILED(parts.xml.hr)) {
            append_element(out, u"data", parts.xml);
        } else {
            out += u" <data>\n  ";
            const std::u16string xml =
                parts.xml_is_markup ? parts.xml.text : escape_xml(parts.xml.text, false);
            std::u16string_view body = xml;
            const bool ends_with_break = !body.empty() && body.back() == u'\n';
            if (ends_with_break)
                body.remove_suffix(1);
            append_indented(out, body, 2);
            out += ends_with_break ? u"\n </data>\n" : u"</data>\n";
        }
        r.result = parts.xml.hr;
    }
    out += u"</event>\n";
    r.type = record_type(r.result, out);
    return r;
}

} // namespace krx2winlog
