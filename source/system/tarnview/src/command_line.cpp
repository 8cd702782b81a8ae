/*
 * Turns the program's words into one action. The words are joined by single spaces, and the line
 * is then searched for a registration switch; help is looked for word by word during the joining,
 * so it wins over a switch anywhere on the line. Without a match the program serves.
 */
#include <tarnview/command_line.h>

#include <algorithm>
#include <cctype>

namespace tarnview {

const char usage_text[] =
    R"(Usage: tarnview [-RegServer | -UnregServer]

The operator's console: a local server of one class, the frame "Tarnwick.Browser.Frame.1", which clients
create by activation and open on a server object. Started without a switch it serves and opens no window
of its own; it ends once its last frame is gone.

Switches (with "-" or "/" in front, in any case; the rest of the line after the switch must be the switch
alone):
  RegServer    registers the frame class, its ProgIDs and the program's AppID
  UnregServer  removes them
  -h, --help   shows this text

The registry store is under $KRX_ROOT (default ./var).

Exit status: 0 when done; 1 when a registration failed (the message gives the HRESULT and its text).
)";

namespace {

bool same_no_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

action switch_of(std::string_view line) {
    // A dash or slash inside a path is just a failed try. In "/bin/tarnview -RegServer" the rests
    // "bin/tarnview -RegServer" and "tarnview -RegServer" fail, then "RegServer" matches.
    for (std::size_t at = line.find_first_of("-/"); at != std::string_view::npos;
         at = line.find_first_of("-/", at + 1)) {
        const std::string_view rest = line.substr(at + 1);
        if (same_no_case(rest, "UnregServer"))
            return action::unregister_server;
        if (same_no_case(rest, "RegServer"))
            return action::register_server;
    }
    return action::serve;
}

action parse_command_line(const std::vector<std::string>& words) {
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && (words[i] == "--help" || words[i] == "-h"))
            return action::help;
        if (i > 0)
            line += ' ';
        line += words[i];
    }
    return switch_of(line);
}

} // namespace tarnview
