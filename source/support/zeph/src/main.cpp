// zeph: the billing log of one server's in-band switches, on the console and into a file.
//
// Status: 0 after a run (and --help), 1 without arguments, 2 after a bad command line or an error of the run,
// 3 when the output file cannot be opened (with the HRESULT on standard error), 4 after a run that billed the
// window but skipped records it could not read (each with its notice on standard error).
#include "command_line.h"

#include <zeph/console.h>
#include <zeph/engine.h>

#include <foundation/error.h>
#include <win/message.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int exit_no_arguments = 1;
constexpr int exit_failed = 2;
constexpr int exit_file = 3;
constexpr int exit_skipped = 4;
constexpr HRESULT file_failure = static_cast<HRESULT>(0x80070057);

constexpr const WCHAR* key_path = u"SOFTWARE\\Tarnwick\\ZEPH";
constexpr const WCHAR* value_name = u"lastseqid";

// The billing file: UTF-8, each line ended by CR LF.
class file_sink final : public zeph::output_sink {
public:
    explicit file_sink(std::FILE* file) : m_file(file) {}
    ~file_sink() {
        if (m_file)
            std::fclose(m_file);
    }
    file_sink(const file_sink&) = delete;
    file_sink& operator=(const file_sink&) = delete;

    file_sink& write(std::u16string_view text) override {
        std::u16string lines;
        for (char16_t c : text) {
            if (c == u'\n')
                lines += u'\r';
            lines += c;
        }
        const std::string bytes = krx::platform::to_utf8(lines);
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        return *this;
    }

private:
    std::FILE* m_file;
};

// The console's copy of each line when echo is on, and the file's when there is one.
class console_sink final : public zeph::output_sink {
public:
    console_sink(zeph::text_writer& out, bool echo, zeph::output_sink* file)
        : m_out(out), m_echo(echo), m_file(file) {}
    console_sink& write(std::u16string_view text) override {
        if (m_echo)
            m_out.write(text);
        if (m_file)
            m_file->write(text);
        return *this;
    }

private:
    zeph::text_writer& m_out;
    bool m_echo;
    zeph::output_sink* m_file;
};

std::u16string error_text(const error& e) {
    WCHAR text[128] = {};
    e.describe(text, 128);
    // System messages end in a line break of their own.
    std::u16string line = text;
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r'))
        line.pop_back();
    return line;
}

std::u16string hex(HRESULT hr) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return krx::platform::to_utf16(text);
}

int run(const std::vector<std::u16string>& arguments) {
    zeph::console_writer out(1, true);
    zeph::console_writer err(2, false);
    if (arguments.size() < 2) {
        out.write(zeph::usage_text());
        return exit_no_arguments;
    }
    if (arguments.size() == 2 && arguments[1] == u"--help") {
        out.write(zeph::usage_text());
        return 0;
    }
    zeph::billing_engine engine(out, err);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    const zeph::parse_result parsed =
        zeph::parse_command_line(arguments, engine.settings, zeph::made_file_name(now));
    switch (parsed.outcome) {
    case zeph::parse_outcome::run:
        break;
    case zeph::parse_outcome::unknown_option:
        out.write(u"Unknown command option: " + parsed.argument + u"\r\n");
        out.write(zeph::usage_text());
        return exit_failed;
    case zeph::parse_outcome::missing_value:
        out.write(u"Missing value for command option: " + parsed.argument + u"\r\n");
        out.write(zeph::usage_text());
        return exit_failed;
    case zeph::parse_outcome::path_too_long:
        out.write(u"Output file path longer than 259 characters: " + parsed.argument + u"\r\n");
        out.write(zeph::usage_text());
        return exit_failed;
    }

    std::unique_ptr<file_sink> file;
    if (!engine.settings.path.empty()) {
        std::FILE* opened = std::fopen(krx::platform::to_utf8(engine.settings.path).c_str(), "wb");
        if (!opened) {
            err.write(u"Error occurred while opening file: " + engine.settings.path + u"\n");
            const char16_t* text = krx::platform::message_text(static_cast<DWORD>(file_failure));
            err.write(u"Error " + hex(file_failure) + u": " + (text ? text : u"") + u"\n");
            return exit_file;
        }
        file = std::make_unique<file_sink>(opened);
    }
    console_sink sink(out, engine.settings.echo, file.get());
    engine.sink = &sink;

    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ | KEY_WRITE, &key);
    if (status == ERROR_FILE_NOT_FOUND) {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    } else if (status == ERROR_SUCCESS && engine.settings.session == 0) {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegQueryValueExW(key, value_name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value)
            engine.settings.session = value;
    } else if (status != ERROR_SUCCESS) {
        key = nullptr;
    }

    int result = 0;
    try {
        engine.connect();
        engine.run();
        if (engine.skipped_records() != 0)
            result = exit_skipped;
        const DWORD next = engine.next_session(1);
        if (key)
            RegSetValueExW(key, value_name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&next), sizeof next);
        engine.release();
    } catch (const error& e) {
        out.flush();
        err.write(u"ZEPH Error: " + error_text(e) + u"\n");
        result = exit_failed;
    }
    if (key)
        RegCloseKey(key);
    engine.release();
    out.flush();
    // connect initialised COM for the thread.
    CoUninitialize();
    err.write(u"ZEPH exit.\n");
    return result;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::u16string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(krx::platform::to_utf16(argv[i]));
    return run(arguments);
}
