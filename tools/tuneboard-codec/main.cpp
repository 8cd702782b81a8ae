// tuneboard-codec: reads, writes and round-trips a modem configuration text ("Param File") for a build of
// the parameter editors, printing each reading failure as the transfer dialog shows it. A test program;
// not installed.
#include <tuneboard/config_text.h>
#include <tuneboard/qx54.h>
#include <tuneboard/qx71.h>
#include <tuneboard/rt3180a.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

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
    "  roundtrip FILE  read, write, read the written text back and write it again; list the changes\n"
    "                  the writer makes by its rules apart from the losses; exit 1 only for a loss\n"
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

// The bytes of an entry the generic store writes (of one byte, the bits in mask); none for the special
// and ignored forms.
struct field {
    std::size_t at = 0;
    std::size_t size = 0;
    unsigned mask = 0xFF;
};

field field_of(const tuneboard::key_spec& spec, std::int32_t element) {
    using tuneboard::form;
    field f;
    f.at = spec.offset + static_cast<std::size_t>(spec.count > 1 ? element : 0) * spec.stride;
    switch (spec.kind) {
    case form::ignored:
    case form::special:
        break;
    case form::option_bits:
        f.size = 1;
        f.mask = ((1u << spec.width) - 1u) << spec.shift;
        break;
    case form::option_byte:
    case form::u8:
    case form::percent:
        f.size = 1;
        break;
    case form::option_u16:
    case form::u16:
    case form::port:
    case form::seconds:
    case form::milliseconds:
        f.size = 2;
        break;
    case form::address:
    case form::u32:
    case form::s32:
    case form::tenths:
    case form::mhz:
    case form::kbps:
    case form::power:
    case form::signed_tenths:
        f.size = 4;
        break;
    case form::address_bits:
        f.size = 5;
        break;
    case form::mac:
        f.size = 6;
        break;
    case form::hex_key:
        f.size = 24;
        break;
    case form::user_password:
        f.size = 2u * spec.width;
        break;
    case form::model:
        f.size = 22;
        break;
    case form::text:
        f.size = spec.width;
        break;
    }
    return f;
}

std::string field_hex(const tuneboard::image& img, const field& f) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < f.size; ++i) {
        std::snprintf(two, sizeof two, "%02X", img.u8(f.at + i) & (f.size == 1 ? f.mask : 0xFFu));
        out += two;
    }
    return out;
}

bool same_field(const tuneboard::image& a, const tuneboard::image& b, const field& f) {
    for (std::size_t i = 0; i < f.size; ++i)
        if (((a.u8(f.at + i) ^ b.u8(f.at + i)) & (f.size == 1 ? f.mask : 0xFFu)) != 0)
            return false;
    return true;
}

// The stored value of an option entry, as its store wrote it.
std::int32_t option_value(const tuneboard::image& img, const tuneboard::key_spec& spec, const field& f) {
    if (spec.kind == tuneboard::form::option_bits)
        return static_cast<std::int32_t>(img.bits(f.at, spec.shift, spec.width));
    if (spec.kind == tuneboard::form::option_u16)
        return img.u16(f.at);
    return img.u8(f.at);
}

bool listed(const tuneboard::option_list& list, std::int32_t value) {
    for (const tuneboard::option& o : list.options)
        if (o.value == value)
            return true;
    return false;
}

// A written text's lines by their heads ("KEY#0", the name as written), each whole; the first line of a
// head counts.
std::map<std::string, std::string> lines_by_head(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        // Names may hold blanks ("LOGGING FEATURE#0"): the head ends after the index's digits.
        const std::size_t hash = line.find('#');
        if (hash == std::string::npos || hash == 0)
            continue;
        const std::size_t end = line.find_first_not_of("0123456789", hash + 1);
        out.emplace(line.substr(0, end), line);
    }
    return out;
}

// What a round trip of the 7.1 and 5.4 builds found: the changes the writer makes by its rules (a stored
// option value no option has is written as the list's fallback text; an entry the writer's program leaves
// out for this unit reads back as its factory value; a reading mark is set by the lines written for its
// keys; and, while the written text is written again the same, an entry or row whose line the writer forms
// from other fields or columns), apart from the losses (a written line that is not written again the same,
// with the entries and rows that read back otherwise, and a kept line that does not come back).
struct round_trip_report {
    std::vector<std::string> required;
    std::vector<std::string> losses;
};

// Bytes outside the entries that the reader sets as marks of the keys it stored, so that a written text
// that carries those keys reads back with them set.
struct reading_mark {
    std::size_t at;
    std::size_t size;
    const char* name;
};

constexpr reading_mark qx54_marks[] = {
    {tuneboard::qx54::at::transmit_keys_read, 2, "the transmit-keys-read flag"},
    {tuneboard::qx54::at::receive_keys_read, 2, "the receive-keys-read flag"},
};

round_trip_report compare_round_trip(const tuneboard::configuration& read, const std::string& written,
                                     const tuneboard::configuration& again, const std::string& rewritten,
                                     std::span<const reading_mark> marks) {
    round_trip_report r;
    const tuneboard::build& b = read.definition();
    const tuneboard::image& first = read.working();
    const tuneboard::image& second = again.working();
    // A text that is written again the same holds what the writer's rules keep of the image.
    const bool stable = rewritten == written;
    const auto heads = lines_by_head(written);
    const auto heads_again = lines_by_head(rewritten);
    std::vector<bool> explained(first.size(), false);
    for (std::size_t key = 0; key < b.specs.size() && key < b.names.size(); ++key) {
        const tuneboard::key_spec& spec = b.specs[key];
        const std::int32_t elements = spec.ignores_index ? 1 : spec.count;
        for (std::int32_t e = 0; e < elements; ++e) {
            const field f = field_of(spec, e);
            if (f.size == 0 || f.at + f.size > first.size() || same_field(first, second, f))
                continue;
            const auto id = static_cast<std::uint8_t>(key);
            const std::string head = std::string(b.names[key]) + "#" + std::to_string(e);
            const std::string text = tuneboard::value_text(read, id, e);
            const std::string text_again = tuneboard::value_text(again, id, e);
            for (std::size_t i = 0; i < f.size; ++i)
                explained[f.at + i] = true;
            const bool option = spec.options && (spec.kind == tuneboard::form::option_byte ||
                                                 spec.kind == tuneboard::form::option_bits ||
                                                 spec.kind == tuneboard::form::option_u16);
            if (option && !listed(*spec.options, option_value(first, spec, f))) {
                r.required.push_back(head + ": stored " + std::to_string(option_value(first, spec, f)) +
                                     ", which no option has, is written \"" + text + "\" and reads back " +
                                     std::to_string(option_value(second, spec, f)));
            } else if (!heads.contains(head)) {
                r.required.push_back(head + ": not written for this unit; \"" + text + "\" reads back \"" +
                                     text_again + "\"");
            } else if (stable) {
                r.required.push_back(head + ": \"" + text +
                                     "\" is written as the other keys' lines give it and " + "reads back \"" +
                                     text_again + "\"");
            } else {
                r.losses.push_back(head + ": read as \"" + text + "\" (" + field_hex(first, f) +
                                   "), reads back as \"" + text_again + "\" (" + field_hex(second, f) + ")");
            }
        }
    }
    for (const auto& [head, line] : heads)
        if (auto it = heads_again.find(head); it == heads_again.end() || it->second != line)
            r.losses.push_back(head + ": written \"" + line + "\", then \"" +
                               (it == heads_again.end() ? std::string() : it->second) + "\"");
    for (const std::string& line : read.kept_lines())
        if (std::find(again.kept_lines().begin(), again.kept_lines().end(), line) == again.kept_lines().end())
            r.losses.push_back("the kept line \"" + line + "\" does not come back");
    for (const reading_mark& m : marks) {
        const field f{m.at, m.size};
        if (same_field(first, second, f))
            continue;
        for (std::size_t i = 0; i < f.size; ++i)
            explained[f.at + i] = true;
        r.required.push_back(std::string(m.name) + " (" + std::to_string(m.at) + "): " + field_hex(first, f) +
                             ", set to " + field_hex(second, f) +
                             " by reading the lines written for its keys");
    }
    // Bytes outside the generic entries (the rows and records of the special keys).
    for (std::size_t at = 0; at < first.size(); ++at) {
        if (explained[at] || first.u8(at) == second.u8(at))
            continue;
        std::size_t end = at;
        while (end < first.size() && !explained[end] && first.u8(end) != second.u8(end))
            ++end;
        const std::string bytes = "image bytes " + std::to_string(at) + " to " + std::to_string(end - 1);
        if (stable)
            r.required.push_back(bytes +
                                 " (a row or record): the written line reads back with other bytes and "
                                 "is written again the same");
        else
            r.losses.push_back(bytes + " (a row or record) read back otherwise");
        at = end;
    }
    return r;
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
    if (again == config && rewritten == written) {
        std::cout << "round trip: " << written.size() << " bytes, images equal\n";
        return 0;
    }
    const round_trip_report report = compare_round_trip(config, written, again, rewritten,
                                                        older ? std::span<const reading_mark>(qx54_marks)
                                                              : std::span<const reading_mark>());
    std::cout << "round trip: " << written.size() << " bytes, " << report.required.size()
              << " changes by the writer's rules, " << report.losses.size() << " losses\n";
    for (const std::string& change : report.required)
        std::cout << "  changed: " << change << "\n";
    if (report.losses.empty() && rewritten == written)
        return 0;
    std::cerr << "the written text does not round-trip:\n";
    for (const std::string& loss : report.losses)
        std::cerr << "  lost: " << loss << "\n";
    if (report.losses.empty())
        std::cerr << "  lost: the text written again differs\n";
    return exit_failed;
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
