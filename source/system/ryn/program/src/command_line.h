// The server's command line: one switch at most, "-" or "/" in front, any case.
#pragma once

#include <string>
#include <vector>

namespace ryn::program {

enum class action {
    run,               // no switch
    register_server,   // RegServer
    unregister_server, // UnregServer
    install_service,   // Service
    help,              // --help, -h
    bad_usage,         // anything else: the command's message says what
};

struct command {
    action what = action::run;
    std::string message;
};

// The arguments after the program name.
command parse_command_line(const std::vector<std::string>& args);

extern const char usage_text[];

} // namespace ryn::program
