// The forwarder's command line and record text in-process, and the program's command lines without a
// server.
#include "options.h"
#include "record.h"

#include <krx/testing/scratch.h>
#include <win/eventlog.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

using krx2winlog::action;
using krx2winlog::run_mode;

TEST(krx2winlog_options, words_as_options) {
    struct row {
        std::vector<std::string> args;
        std::vector<action> actions;
        run_mode mode;
        std::string server;
    };
    const row rows[] = {
        {{}, {}, run_mode::service, "localhost"},
        {{"-c"}, {}, run_mode::console, "localhost"},
        {{"c"}, {}, run_mode::console, "localhost"},
        {{"-console"}, {}, run_mode::console, "localhost"},
        {{"-C"}, {}, run_mode::service, "localhost"},
        {{"--c"}, {}, run_mode::service, "localhost"},
        {{"-"}, {}, run_mode::service, "localhost"},
        {{""}, {}, run_mode::service, "localhost"},
        {{"-s", "-c"}, {}, run_mode::service, "localhost"},
        {{"-s", "hub-1", "-c"}, {}, run_mode::console, "hub-1"},
        {{"-s"}, {}, run_mode::service, "localhost"},
        {{"-s", ""}, {}, run_mode::service, "localhost"},
        {{"-v"}, {action::version}, run_mode::service, "localhost"},
        {{"-?", "-v", "-c"}, {action::usage, action::version}, run_mode::console, "localhost"},
        {{"-install"}, {action::install}, run_mode::none, "localhost"},
        {{"-c", "-l"}, {action::list}, run_mode::none, "localhost"},
        {{"-u", "-i"}, {action::uninstall, action::install}, run_mode::none, "localhost"},
        {{"-x", "-Z", "9"}, {}, run_mode::service, "localhost"},
    };
    for (const row& r : rows) {
        std::string words;
        for (const auto& a : r.args)
            words += "'" + a + "' ";
        SCOPED_TRACE(words);
        const auto line = krx2winlog::parse_command_line(r.args);
        EXPECT_EQ(line.actions, r.actions);
        EXPECT_EQ(line.mode, r.mode);
        EXPECT_EQ(line.server, r.server);
    }
}

krx2winlog::record_parts base_parts() {
    krx2winlog::record_parts p;
    p.kind = u"{6ED234C3-3718-4ACE-876B-09F6E8AC8625}";
    p.label = {S_OK, u"Server Activated"};
    p.month = 3;
    p.day = 7;
    p.year = 2026;
    p.hour = 4;
    p.minute = 5;
    p.second = 9;
    return p;
}

std::string utf8(const std::u16string& text) {
    return krx::platform::to_utf8(text);
}

TEST(krx2winlog_record, texts_and_types) {
    const std::string head =
        "<event>\n <type id=\"{6ED234C3-3718-4ACE-876B-09F6E8AC8625}\">Server Activated</type>\n"
        " <date>3\\7\\2026</date>\n <time>04:05:09</time>\n";
    struct row {
        const char* name;
        std::function<void(krx2winlog::record_parts&)> change;
        std::string text;
        HRESULT result;
        WORD type;
    };
    const row rows[] = {
        {"no payload", [](auto&) {}, head + "</event>\n", S_OK, EVENTLOG_SUCCESS},
        {"label failed, no payload",
         [](auto& p) {
             p.label = {E_FAIL, u"Unspecified <error>"};
         },
         "<event>\n <type id=\"{6ED234C3-3718-4ACE-876B-09F6E8AC8625}\" error=\"Unspecified "
         "&lt;error&gt;\"/>\n"
         " <date>3\\7\\2026</date>\n <time>04:05:09</time>\n</event>\n",
         E_FAIL, EVENTLOG_WARNING_TYPE},
        {"source and payload",
         [](auto& p) {
             p.has_source = true;
             p.source = {S_OK, u"ryn:\\\\hub,\"a&b\""};
             p.has_payload = true;
             p.description = {S_OK, u"line one\nline <two> & \"three\""};
             p.xml = {S_OK, u"<a>1</a>\n<b x='&amp;'/>"};
         },
         head + " <source>ryn:\\\\hub,\"a&amp;b\"</source>\n"
                " <description>line one\n  line &lt;two&gt; &amp; \"three\"</description>\n"
                " <data>\n  <a>1</a>\n  <b x='&amp;'/></data>\n</event>\n",
         S_OK, EVENTLOG_SUCCESS},
        {"rendering ends with a line break",
         [](auto& p) {
             p.has_payload = true;
             p.description = {S_OK, u"done"};
             p.xml = {S_OK, u"<a/>\n"};
         },
         head + " <description>done</description>\n <data>\n  <a/>\n </data>\n</event>\n", S_OK,
         EVENTLOG_SUCCESS},
        {"plain text for XML is escaped",
         [](auto& p) {
             p.has_payload = true;
             p.description = {S_OK, u"a<b"};
             p.xml = {S_OK, u"a<b"};
             p.xml_is_markup = false;
         },
         head + " <description>a&lt;b</description>\n <data>\n  a&lt;b</data>\n</event>\n", S_OK,
         EVENTLOG_SUCCESS},
        {"failed renderings",
         [](auto& p) {
             p.has_source = true;
             p.source = {E_UNEXPECTED, u"Catastrophic \"failure\""};
             p.has_payload = true;
             p.description = {E_FAIL, u"Unspecified error"};
             p.xml = {E_FAIL, u"Unspecified error"};
         },
         head +
             " <source error=\"Catastrophic &quot;failure&quot;\"/>\n"
             " <description error=\"Unspecified error\"/>\n <data error=\"Unspecified error\"/>\n</event>\n",
         E_FAIL, EVENTLOG_WARNING_TYPE},
        {"a text with 'failed' is an error",
         [](auto& p) {
             p.has_payload = true;
             p.description = {S_OK, u"reset failed"};
             p.xml = {S_OK, u"<r/>"};
         },
         head + " <description>reset failed</description>\n <data>\n  <r/></data>\n</event>\n", S_OK,
         EVENTLOG_ERROR_TYPE},
        {"'Fail' is no error",
         [](auto& p) {
             p.has_payload = true;
             p.description = {S_OK, u"Fail over"};
             p.xml = {S_OK, u"<r/>"};
         },
         head + " <description>Fail over</description>\n <data>\n  <r/></data>\n</event>\n", S_OK,
         EVENTLOG_SUCCESS},
        {"XML result counts over the label's",
         [](auto& p) {
             p.label = {E_FAIL, u"x"};
             p.has_payload = true;
             p.description = {S_OK, u"d"};
             p.xml = {S_OK, u"<r/>"};
         },
         "<event>\n <type id=\"{6ED234C3-3718-4ACE-876B-09F6E8AC8625}\" error=\"x\"/>\n"
         " <date>3\\7\\2026</date>\n <time>04:05:09</time>\n <description>d</description>\n"
         " <data>\n  <r/></data>\n</event>\n",
         S_OK, EVENTLOG_SUCCESS},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto parts = base_parts();
        r.change(parts);
        const auto rec = krx2winlog::make_record(parts);
        EXPECT_EQ(utf8(rec.text), r.text);
        EXPECT_EQ(rec.result, r.result);
        EXPECT_EQ(rec.type, r.type);
    }
}

// Pieces longer than the renderers' first buffers: the record holds them whole and does not fail.
TEST(krx2winlog_record, long_pieces_are_kept_whole) {
    auto parts = base_parts();
    parts.has_payload = true;
    parts.description = {S_OK, std::u16string(5000, u'a')};
    parts.xml = {S_OK, u"<r>" + std::u16string(9000, u'b') + u"</r>"};
    const auto rec = krx2winlog::make_record(parts);
    EXPECT_NE(rec.text.find(u"<description>" + std::u16string(5000, u'a') + u"</description>\n"),
              std::u16string::npos);
    EXPECT_NE(rec.text.find(u"<r>" + std::u16string(9000, u'b') + u"</r></data>\n</event>\n"),
              std::u16string::npos);
    EXPECT_EQ(rec.result, S_OK);
    EXPECT_EQ(rec.type, EVENTLOG_SUCCESS);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

const std::string usage = "Krx2WinLog.exe\n"
                          "Tarnwick KRX event-log forwarder, KRX distribution: 3.0.0.0\n"
                          "-c : console mode\n"
                          "-l : load all events supported by local KRX drivers\n"
                          "-i : installs service into SCM and exit\n"
                          "-s {server ip or host name}: connect to a specific KRX; default is localhost\n"
                          "-u : uninstalls service from SCM and exit\n"
                          "-v : show version information\n";
const std::string service_started = "Krx2WinLog.exe started in service mode\n";
const std::string console_started =
    "Krx2WinLog.exe started in console mode\nTarnwick KRX event-log forwarder, KRX distribution: 3.0.0.0\n";

std::string menu(const std::string& server) {
    return "1) Connect to Krx server (" + server +
           ")\n2) Disconnect from Krx\n3) Create event source\n4) Show all event types in current KRX "
           "installation.\ng) Get event\nx) Exit\nenter command:";
}

// Without a server and outside the service manager: what each command line prints and its status.
TEST(krx2winlog_program, command_lines) {
    krx::testing::scratch_dir units("krx2winlog-units");
    const std::map<std::string, std::string> env = {{"KRX_SYSTEMD_DIR", units.path()}};
    struct row {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err; // the start of standard error
    };
    const row rows[] = {
        {{"--help"}, "", 0, "", usage},
        {{}, "", 0, service_started, ""},
        {{"-?"}, "", 0, service_started, usage},
        {{"-v"}, "", 0, "Tarnwick KRX event-log forwarder, KRX version: 3.0.0.0\n" + service_started, ""},
        {{"-s", "-c"}, "", 0, service_started, ""},
        {{"-X", "--c", "7"}, "", 0, service_started, ""},
        // Console mode ends after its last prompt, without a line feed.
        {{"-c"}, "x", 0, console_started + menu("localhost"), ""},
        {{"-c"}, "", 0, console_started + menu("localhost"), ""},
        {{"-s", "hub-7", "-console"}, "help\n", 0, console_started + menu("hub-7") + menu("hub-7"), ""},
        {{"-c"}, "2 x", 0, console_started + menu("localhost") + menu("localhost"), ""},
        {{"-c"},
         "g 12 x",
         0,
         console_started + menu("localhost") + "\nEnter event id: " + menu("localhost"),
         "Invalid pointer"},
        {{"-c"},
         "g twelve x",
         0,
         console_started + menu("localhost") + "\nEnter event id: " + menu("localhost"),
         "'twelve' is not a record number\n"},
        {{"-u"},
         "",
         1,
         "",
         "Krx2WinLog.exe: Could not open service: there is no unit " + units.path() +
             "/krx-krx2winlog.service: The specified service does not exist"},
    };
    for (const row& r : rows) {
        std::string words;
        for (const auto& a : r.args)
            words += "'" + a + "' ";
        SCOPED_TRACE(words + "<< " + r.input);
        const auto result = krx::testing::run_program("krx2winlog", r.args, r.input, env);
        EXPECT_EQ(result.exit_code, r.status);
        EXPECT_EQ(result.out, r.out);
        EXPECT_EQ(result.err.substr(0, r.err.size()), r.err) << result.err;
    }
}

std::u16string query_text(HKEY key, const WCHAR* name, DWORD expected_type) {
    WCHAR data[300] = {};
    DWORD type = 0, bytes = sizeof data;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes),
              ERROR_SUCCESS)
        << utf8(name);
    EXPECT_EQ(type, expected_type) << utf8(name);
    return data;
}

// -i registers the event source and writes the unit for the installing user (under sudo the user who
// called it, never root); a second -i fails; -u removes the unit, asking the service manager to stop it.
TEST(krx2winlog_program, installs_and_uninstalls_its_service) {
    krx::testing::scratch_dir scratch("krx2winlog-install");
    const std::string units = scratch.path() + "/units";
    const std::string tools = scratch.path() + "/tools";
    std::filesystem::create_directories(units);
    std::filesystem::create_directories(tools);
    // A service manager that records what it was asked.
    const std::string calls = scratch.path() + "/systemctl.calls";
    {
        std::ofstream stand_in(tools + "/systemctl");
        stand_in << "#!/bin/sh\necho \"$*\" >> '" << calls << "'\n";
    }
    std::filesystem::permissions(tools + "/systemctl", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> env = {{"KRX_SYSTEMD_DIR", units},
                                              {"PATH", tools + ":" + (path ? path : "/usr/bin:/bin")}};
    std::string user = getpwuid(geteuid())->pw_name;
    if (geteuid() == 0) {
        env["SUDO_USER"] = "nobody";
        user = "nobody";
    }

    {
        HKEY product = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &product, nullptr),
                  ERROR_SUCCESS);
        const std::u16string install = u"/opt/krx/";
        ASSERT_EQ(RegSetValueExW(product, u"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install.c_str()),
                                 static_cast<DWORD>((install.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(product);
    }

    auto result = krx::testing::run_program("krx2winlog", {"-install"}, {}, env);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const std::string unit = read_file(units + "/krx-krx2winlog.service");
    EXPECT_NE(unit.find("\nUser=" + user + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nAfter=krx-ryn.service\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nExecStart=\"" + krx::testing::build_program("krx2winlog") + "\"\n"),
              std::string::npos)
        << unit;

    HKEY log = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Tarnwick", 0,
                            KEY_READ, &log),
              ERROR_SUCCESS);
    EXPECT_EQ(utf8(query_text(log, u"Description", REG_SZ)), "Log Source for KRX generated events");
    EXPECT_EQ(utf8(query_text(log, u"PrimaryModule", REG_SZ)), "KRX");
    EXPECT_EQ(utf8(query_text(log, u"File", REG_EXPAND_SZ)), "/opt/krx/data\\Win32EventMsg.evt");
    BYTE sources[64] = {};
    DWORD type = 0, bytes = sizeof sources;
    ASSERT_EQ(RegQueryValueExW(log, u"Sources", nullptr, &type, sources, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    ASSERT_EQ(bytes, 30u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(sources), 15),
              std::u16string(u"KRX\0Tarnwick\0\0\0", 15));
    HKEY source = nullptr;
    ASSERT_EQ(RegOpenKeyExW(log, u"KRX", 0, KEY_READ, &source), ERROR_SUCCESS);
    EXPECT_EQ(utf8(query_text(source, u"EventMessageFile", REG_EXPAND_SZ)), "/opt/krx/bin\\RYN.ps.dll");
    DWORD types = 0;
    bytes = sizeof types;
    EXPECT_EQ(
        RegQueryValueExW(source, u"TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &bytes),
        ERROR_SUCCESS);
    EXPECT_EQ(types, 7u);
    RegCloseKey(source);
    RegCloseKey(log);

    result = krx::testing::run_program("krx2winlog", {"-i"}, {}, env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("installed already"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(units + "/krx-krx2winlog.service"), unit);

    result = krx::testing::run_program("krx2winlog", {"-u"}, {}, env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(units + "/krx-krx2winlog.service"));
    EXPECT_EQ(read_file(calls), "stop --no-block krx-krx2winlog.service\n");
}

TEST(krx2winlog_program, install_failures_end_with_the_reason) {
    krx::testing::scratch_dir scratch("krx2winlog-install");
    std::map<std::string, std::string> env = {{"KRX_SYSTEMD_DIR", scratch.path() + "/missing"}};
    if (geteuid() == 0)
        env["SUDO_USER"] = "nobody";
    auto result = krx::testing::run_program("krx2winlog", {"-i"}, {}, env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Could not open Service Manager"), std::string::npos) << result.err;

    if (geteuid() == 0) {
        env = {{"KRX_SYSTEMD_DIR", scratch.path()}, {"SUDO_USER", "root"}};
        result = krx::testing::run_program("krx2winlog", {"-i"}, {}, env);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("does not run as root"), std::string::npos) << result.err;
        EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/krx-krx2winlog.service"));
    }
}

} // namespace
