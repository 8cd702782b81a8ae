// The XML sink that a UI plug-in hands to its XML event renderers: the XML writer over the caller's buffer.
// Renderers set its indentation to 3 before writing, so every line they produce starts with three spaces.
#pragma once

#include <foundation/xml/writer.h>

namespace ui::event {

class xml_output : public io::xml::output::stream<WCHAR, io::xml::output::indented_stream> {
public:
    using stream::stream;
    ~xml_output() override = default;
};

} // namespace ui::event
