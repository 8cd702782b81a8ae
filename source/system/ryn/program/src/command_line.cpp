/*
 * Turns the program's arguments into a single action, with a message when the usage is wrong.
 * Nothing is carried out or printed here: the caller acts on the returned command and can show the
 * usage text for help.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ryn::program {

const char usage_text[] =
    R"(Usage: ryn [-RegServer | -UnregServer | -Service]

The management server. Without a switch it runs: as a service in the foreground when it is registered
as one (-Service), otherwise as a local server that ends after 6 seconds without clients.

Switches (with "-" or "/" in front, in any case):
  RegServer    registers the server's classes and AppID (not as a service) and removes its unit file
  UnregServer  removes the server's classes, AppID and unit file
  Service      registers as RegServer does and as a service: sets LocalService and writes the unit file
               krx-ryn.service into $KRX_SYSTEMD_DIR (default /etc/systemd/system); an existing unit
               is kept as it is; the unit is neither enabled nor started
  -h, --help   shows this text

The registry store is under $KRX_ROOT (default ./var).

Exit status: 0 when done; 1 when a registration failed or the server could not start (the message
gives the HRESULT and its text); 2 for wrong usage; 3 when the start-up ended the server.
)";

namespace {

// The form of equal with both ends also compares the lengths, so "Serv" does not match "Service".
// The casts are needed because tolower is undefined for negative char values.
bool same_no_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

command parse_command_line(const std::vector<std::string>& args) {
    if (args.empty())
        return {action::run, {}};
    if (args.size() > 1)
        return {action::bad_usage, "ryn: one switch at most (see ryn --help)"};

    const std::string& arg = args[0];
    // Compared exactly and before the table, so "-H" and "/help" count as unknown switches.
    if (arg == "--help" || arg == "-h")
        return {action::help, {}};

    struct entry {
        std::string_view name;
        action what;
    };
    static constexpr entry switches[] = {
        {"RegServer", action::register_server},
        {"UnregServer", action::unregister_server},
        {"Service", action::install_service},
    };
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/')) {
        // Removes one leading character only: "/service" matches Service, but "--Service" leaves
        // "-Service" and is refused.
        const std::string_view name = std::string_view(arg).substr(1);
        for (const entry& e : switches)
            if (same_no_case(name, e.name))
                return {e.what, {}};
    }
    // Reached by an empty argument, by one without a prefix and by a name not in the table.
    return {action::bad_usage, "ryn: unknown switch '" + arg + "' (see ryn --help)"};
}

} // namespace ryn::program
