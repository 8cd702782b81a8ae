// The server's records and traces beyond what the program uses: the trace line to the debugger output, and
// an observer through which tests see every record.
#pragma once

#include <ryn/server.h>

#include <functional>
#include <string>

namespace ryn {

enum class record_kind { error, information };

// Called with every record after it was written to its sink; an empty function removes the observer.
using record_observer = std::function<void(record_kind, const std::u16string&)>;
void set_record_observer(record_observer observer);

// One trace line (the text should end with a line feed) to the debugger output.
void trace(const std::u16string& text);

} // namespace ryn
