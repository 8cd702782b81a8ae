// An event log export read back as XML, for the tests that drive the console: each event's type and
// source element texts. Qt-free face over Qt's stream reader.
#pragma once

#include <string>
#include <vector>

namespace ryn_ui_testing {

struct exported_event {
    std::string type;
    std::string source;
    bool operator==(const exported_event&) const = default;
};

// The events of an export's text (after its byte-order mark); false, with the reader's error and line,
// when the text is not well-formed XML.
bool read_export(const std::u16string& text, std::vector<exported_event>& events, std::string& error);

} // namespace ryn_ui_testing
