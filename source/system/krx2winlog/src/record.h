// The text of one event-log record: the event's kind, label, local date and time, source, and the text and
// XML renderings of its payload, as XML without declaration, as long as its pieces make it.
#pragma once

#include <win/error.h>
#include <win/types.h>

#include <string>

namespace krx2winlog {

// One rendered piece: its text, or (failed) the error text that goes into an "error" attribute.
struct rendered {
    HRESULT hr = S_OK;
    std::u16string text;
};

struct record_parts {
    std::u16string kind; // "{...}"
    rendered label;
    int month = 0, day = 0, year = 0;
    int hour = 0, minute = 0, second = 0;
    bool has_source = false;
    rendered source;
    bool has_payload = false;
    rendered description;
    rendered xml;
    // False when the XML rendering is plain text (the kind has no XML renderer): it is escaped then.
    bool xml_is_markup = true;
};

struct record {
    std::u16string text;
    // The XML rendering's result with a payload, else the label's.
    HRESULT result = S_OK;
    WORD type = 0;
};

record make_record(const record_parts& parts);

// "&", "<", ">" (and in attributes '"') as entities.
std::u16string escape_xml(std::u16string_view text, bool attribute);

// Warning when the rendering failed, else error when the text holds "fail", else success.
WORD record_type(HRESULT result, std::u16string_view text);

} // namespace krx2winlog
