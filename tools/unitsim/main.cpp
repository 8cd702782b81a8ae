// unitsim: simulated modem units for trying and testing the equipment server.
#include "simulator.h"

#include <charconv>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* const usage =
    "Usage: unitsim [OPTIONS]\n"
    "Simulates modem units, each on its own IPv4 address, for the equipment server.\n"
    "\n"
    "  --unit ADDR[/NETWORK]  add a unit (repeatable); its command port is BasePort+3 on ADDR and it joins\n"
    "                         the multicast group on BasePort+2 on ADDR's interface\n"
    "  --rt3180 ADDR[/NETWORK] add an RT3180 unit (repeatable; model rt3180)\n"
    "  --moka ADDR[/NETWORK]  add a MOKA unit (repeatable; model moka)\n"
    "  --qx410l, --qx410i, --qx404l, --qx404i, --qx402l, --qx402i ADDR[/NETWORK]\n"
    "                         add a QX unit of that model (repeatable; the QX402 units answer as QX404)\n"
    "  --base-port N          the server's BasePort (default 49152)\n"
    "  --server ADDR          where unsolicited datagrams go (default 127.0.0.1, at BasePort)\n"
    "  --group ADDR           the multicast group of '@' and 'L' commands (default 239.4.5.6)\n"
    "  --script FILE          run the commands of FILE first, then those of standard input\n"
    "  --help                 print this text\n"
    "\n"
    "Without input left and with the script done, unitsim ends.\n"
    "\n";

// The limit of 65532 leaves room for the command port at BasePort+3, at most 65535. Signs, blanks
// and trailing characters are refused, and port is unchanged on failure.
bool port_value(const std::string& text, std::uint16_t& port) {
    unsigned value = 0;
    const auto [end, rc] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (rc != std::errc() || end != text.data() + text.size() || value == 0 || value > 65532)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Returns the exit status for a bad command line, 2, so that main() can report and leave in one
// statement; a unit that fails to start gives 1.
int bad_usage(const std::string& what) {
    std::cerr << "unitsim: " << what << "\nTry 'unitsim --help'.\n";
    return 2;
}

} // namespace

// Reads the whole command line before creating the simulator. A bad option therefore starts no
// unit, and --base-port or --server counts for every unit wherever it stands.
int main(int argc, char** argv) {
    unitsim::settings config;
    std::vector<std::string> script;
    struct unit_option {
        std::uint32_t address;
        std::uint8_t network;
        unitsim::unit_model model;
    };
    std::vector<unit_option> units;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage << unitsim::command_help;
            return 0;
        }
        // Every option from here on takes a value, so an unknown option at the end of the line is
        // reported here as well.
        if (i + 1 >= argc)
            return bad_usage("missing value or unknown option: " + arg);
        const std::string value = argv[++i];
        // The model name is the option without its dashes: --moka looks up "moka". A result of
        // plain is taken to mean that this is no model option.
        const bool model_option =
            arg.starts_with("--") && unitsim::model_named(arg.substr(2)) != unitsim::unit_model::plain;
        if (arg == "--unit" || model_option) {
            const auto slash = value.find('/');
            std::uint32_t address = 0;
            unsigned network = 1;
            const std::string id = slash == std::string::npos ? "1" : value.substr(slash + 1);
            const auto [end, rc] = std::from_chars(id.data(), id.data() + id.size(), network);
            if (!unitsim::parse_address(value.substr(0, slash), address) || rc != std::errc() ||
                end != id.data() + id.size() || network > 255)
                return bad_usage("bad unit: " + value);
            const auto model =
                model_option ? unitsim::model_named(arg.substr(2)) : unitsim::unit_model::plain;
            units.push_back({address, static_cast<std::uint8_t>(network), model});
        } else if (arg == "--base-port") {
            if (!port_value(value, config.base_port))
                return bad_usage("bad port: " + value);
        } else if (arg == "--server") {
            if (!unitsim::parse_address(value, config.server))
                return bad_usage("bad address: " + value);
        } else if (arg == "--group") {
            if (!unitsim::parse_address(value, config.group) || (config.group >> 28) != 0xE)
                return bad_usage("bad multicast group: " + value);
        } else if (arg == "--script") {
            std::ifstream in(value);
            if (!in)
                return bad_usage("cannot read " + value);
            // Lines are kept in memory and several --script options add up in the order given.
            for (std::string line; std::getline(in, line);)
                script.push_back(line);
        } else {
            return bad_usage("unknown option: " + arg);
        }
    }

    unitsim::simulator sim(config, std::cout);
    // Units start in command-line order, and the first failure ends the program, even if earlier
    // units are already up. The model is set only once the unit has started.
    for (const unit_option& u : units) {
        if (!sim.start_unit(u.address, u.network))
            return 1;
        sim.set_model(u.address, u.model);
    }
    // The script is handed over to be run ahead of standard input, and the result of run() becomes
    // the exit status.
    return sim.run(STDIN_FILENO, std::move(script));
}
