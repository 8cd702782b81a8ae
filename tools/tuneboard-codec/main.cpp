// tuneboard-codec: reads, writes and round-trips a modem configuration text ("Param File") for a build of
// the parameter editors, printing each reading failure as the transfer dialog shows it. A test program;
// not installed.
#include <tuneboard/config_text.h>
#include <tuneboard/qx54.h>
#include <tuneboard/qx71.h>
#include <tuneboard/rt3180a.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

const char usage_text[] =
    "usage: tuneboard-codec [--build 7.1|5.4|RT3180A-8.1] [--factory-settings] COMMAND [FILE]\n"
    "\n"
    "Reads a configuration text (FILE, or standard input for -) into the parameter image of a build,\n"
    "starting from the factory values, as the editor's transfer does.\n"
    "\n"
    "commands:\n"
    "  read FILE       read the text; report the first refused line and exit 1\n"
    "  write FILE      read the text and print the text the editor would store\n"
    "  roundtrip FILE  read, write, read the written text back and write it again; exit 1 unless the\n"
    "                  images and the two written texts are equal\n"
    "  lines FILE      apply every key line on its own to a factory image and print each refusal\n"
    "  factory         print the text of a factory image\n"
    "\n"
    "options:\n"
    "  --build BUILD       the firmware build: 7.1 (the default), 5.4 or RT3180A-8.1\n"
    "  --factory-settings  take the factory credentials and DES key from the settings under\n"
    "                      HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\KRX\\3.0\\Tuneboard (defaults otherwise)\n"
    "  --help              this text\n";

bool read_input(const std::string& path, std::string& text) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "tuneboard-codec: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// The RT3180A build: the same commands over its image and string area.
int run_rt3180a(const std::string& command, const std::string& path) {
    namespace rt = tuneboard::rt3180a;
    rt::configuration config;
    if (command == "factory" && path.empty()) {
        rt::read_lines(config, {});
        std::cout << rt::write_text(config);
        return 0;
    }
    if (command.empty() || path.empty() ||
        (command != "read" && command != "write" && command != "roundtrip" && command != "lines")) {
        std::cerr << usage_text;
        return exit_usage;
    }
    std::string text;
    if (!read_input(path, text))
        return exit_failed;
    const std::vector<std::string> lines = rt::split_lines(text);

    if (command == "lines") {
        int refused = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (auto failure = rt::read_lines(config, {lines[0], lines[i]})) {
                ++refused;
                std::cout << failure->message.substr(0, failure->message.rfind(" at line ")) << " at line "
                          << i + 1 << ".\n";
            }
        }
        return refused ? exit_failed : 0;
    }
    if (auto failure = rt::read_lines(config, lines)) {
        std::cerr << failure->message << "\n";
        return exit_failed;
    }
    if (command == "read")
        return 0;
    const std::string written = rt::write_text(config);
    if (command == "write") {
        std::cout << written;
        return 0;
    }
    rt::configuration again;
    if (auto failure = rt::read_lines(again, rt::split_lines(written))) {
        std::cerr << "the written text does not read back: " << failure->message << "\n";
        return exit_failed;
    }
    if (!(again.values == config.values) || rt::write_text(again) != written) {
        std::cerr << "the written text does not round-trip\n";
        return exit_failed;
    }
    std::cout << "round trip: " << written.size() << " bytes, images equal\n";
    return 0;
}

int run(int argc, char** argv) {
    bool from_settings = false;
    bool rt3180a = false;
    bool older = false;
    std::string command;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage_text;
            return 0;
        }
        if (arg == "--factory-settings") {
            from_settings = true;
        } else if (arg == "--build") {
            const std::string name = ++i < argc ? argv[i] : "";
            if (name != "7.1" && name != "5.4" && name != "RT3180A-8.1") {
                std::cerr << "tuneboard-codec: unknown build (7.1, 5.4 and RT3180A-8.1 are known)\n";
                return exit_usage;
            }
            rt3180a = name == "RT3180A-8.1";
            older = name == "5.4";
        } else if (command.empty()) {
            command = arg;
        } else if (path.empty()) {
            path = arg;
        } else {
            std::cerr << usage_text;
            return exit_usage;
        }
    }
    if (rt3180a)
        return run_rt3180a(command, path);
    const tuneboard::build& build = older ? tuneboard::qx54::definition() : tuneboard::qx71::definition();
    tuneboard::factory_settings settings =
        from_settings ? tuneboard::load_factory_settings() : tuneboard::factory_settings{};
    tuneboard::configuration config(build, settings);

    if (command == "factory" && path.empty()) {
        config.reset();
        std::cout << tuneboard::write_text(config);
        return 0;
    }
    if (command.empty() || path.empty() ||
        (command != "read" && command != "write" && command != "roundtrip" && command != "lines")) {
        std::cerr << usage_text;
        return exit_usage;
    }
    std::string text;
    if (!read_input(path, text))
        return exit_failed;

    if (command == "lines") {
        int refused = 0;
        std::size_t number = 0;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (++number == 1)
                continue;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            config.reset();
            try {
                if (line.size() > 300)
                    throw tuneboard::generic_error("Maximum record length exceeded.");
                tuneboard::read_line(config, line);
            } catch (const tuneboard::error& e) {
                ++refused;
                std::cout << tuneboard::transfer_message(e, "Param File", number) << "\n";
            }
        }
        return refused ? exit_failed : 0;
    }

    if (auto failure = tuneboard::read_text(config, text)) {
        std::cerr << failure->message << "\n";
        return exit_failed;
    }
    if (command == "read")
        return 0;
    std::string written = tuneboard::write_text(config);
    if (command == "write") {
        std::cout << written;
        return 0;
    }
    tuneboard::configuration again(build, settings);
    if (auto failure = tuneboard::read_text(again, written)) {
        std::cerr << "the written text does not read back: " << failure->message << "\n";
        return exit_failed;
    }
    std::string rewritten = tuneboard::write_text(again);
    if (!(again.working() == config.working()) || rewritten != written) {
        std::cerr << "the written text does not round-trip\n";
        return exit_failed;
    }
    std::cout << "round trip: " << written.size() << " bytes, images equal\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "tuneboard-codec: " << e.what() << "\n";
    } catch (const tuneboard::error& e) {
        std::cerr << "tuneboard-codec: " << e.text() << "\n";
    }
    return exit_failed;
}
