// The console tool's command line: options into the engine's settings, and the usage text.
#pragma once

#include <zeph/engine.h>

#include <string>
#include <vector>

namespace zeph {

enum class parse_outcome {
    run,
    unknown_option, // the argument is the option
    missing_value,  // the argument is the option that needs a value
    path_too_long,  // the argument is the path
};

struct parse_result {
    parse_outcome outcome = parse_outcome::run;
    std::u16string argument;
};

// The settings start from the tool's defaults; arguments[0] is the program name. made_name is the file
// name that -o without a path gives.
parse_result parse_command_line(const std::vector<std::u16string>& arguments, billing_settings& settings,
                                const std::u16string& made_name);

// "DDMM-mmm.LOG" of the UTC time st.
std::u16string made_file_name(const SYSTEMTIME& st);

// The usage text, line by line with its line ends.
std::u16string usage_text();

} // namespace zeph
