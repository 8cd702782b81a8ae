// What the console program is asked to do by its command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnview {

enum class action { serve, register_server, unregister_server, help };

// The whole line, the program's path included, is searched for a switch character, "-" or "/"; the whole
// remainder after it is compared without case with "UnregServer", then "RegServer". Without a match the
// search goes on after that character. No match: serve (the switch COM passes among others).
action switch_of(std::string_view line);

// The words of argv joined by blanks, as one line; "--help" or "-h" as a word of its own asks for help.
action parse_command_line(const std::vector<std::string>& words);

extern const char usage_text[];

} // namespace tarnview
