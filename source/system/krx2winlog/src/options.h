// The forwarder's command line: each argument an option, one leading '-' skipped, its first character
// deciding; 's' takes the next argument as the server name unless that starts with '-'.
#pragma once

#include <string>
#include <vector>

namespace krx2winlog {

enum class action { usage, version, install, list, uninstall };
enum class run_mode { none, console, service };

struct command_line {
    std::vector<action> actions; // in the order given
    run_mode mode = run_mode::service;
    std::string server = "localhost";
};

command_line parse_command_line(const std::vector<std::string>& args);

} // namespace krx2winlog
