// The plain-text sink that a UI plug-in hands to its text event renderers: the checked text writer over the
// caller's buffer.
#pragma once

#include <foundation/io/text/output_stream.h>

namespace ui::event {

class text_output : public io::text::output_stream<WCHAR> {
public:
    using output_stream::output_stream;
    ~text_output() override = default;
};

} // namespace ui::event
