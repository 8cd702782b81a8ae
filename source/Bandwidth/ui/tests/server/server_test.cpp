// bandwidth-console used as the console uses it, by a program with no display (bandwidth_console_client),
// against the real server with the bandwidth module and the event log registered as run.sh does: objects
// made and removed through the plug-in's commands and sheets, a write the server refuses shown with its
// text, and the database events of these operations (and records of the deprecated kind) rendered from the
// event log by the plug-in, their XML well formed for a satellite named "a<b&c".
#include "server_process.h"

#include <win/registry.h>
#include <win/text.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ryn_test;

std::filesystem::path library_folder() {
    return std::filesystem::path(krx::testing::build_program("ryn")).parent_path().parent_path() / "lib";
}

// Whether the fragment, inside one root element, nests its tags and uses only the five entities.
bool well_formed(const std::string& fragment) {
    std::vector<std::string> open;
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        const char c = fragment[i];
        if (c == '&') {
            const std::size_t end = fragment.find(';', i);
            if (end == std::string::npos)
                return false;
            const std::string entity = fragment.substr(i, end - i + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
                entity != "&apos;")
                return false;
            i = end;
        } else if (c == '>') {
            return false;
        } else if (c == '<') {
            const std::size_t end = fragment.find('>', i);
            if (end == std::string::npos)
                return false;
            std::string tag = fragment.substr(i + 1, end - i - 1);
            i = end;
            if (!tag.empty() && tag.back() == '/')
                continue;
            if (!tag.empty() && tag[0] == '/') {
                if (open.empty() || open.back() != tag.substr(1))
                    return false;
                open.pop_back();
                continue;
            }
            const std::size_t blank = tag.find(' ');
            open.push_back(tag.substr(0, blank));
        }
    }
    return open.empty();
}

// A printed fragment with its line feeds back.
std::string unescaped(const std::string& printed) {
    std::string out;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (printed[i] == '\\' && i + 1 < printed.size() && printed[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += printed[i];
        }
    }
    return out;
}

class console_in_server : public server_fixture {
protected:
    void SetUp() override {
        server_fixture::SetUp();
        set_install_path();
        ASSERT_NO_FATAL_FAILURE(
            register_libraries({"KRX.ps.so", "RYN.ps.so", "bandwidth-proxy.so", "BandwidthTestModems.so"}));
        ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
        std::string registered;
        ASSERT_NO_FATAL_FAILURE(register_modules({}, &registered));
        ASSERT_NE(registered.find("Registering the service Bandwidth (Bandwidth.so)"), std::string::npos)
            << registered;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16((library_folder() / "bandwidth-console.so").string());
        ASSERT_EQ(RegSetValueExW(key, u"bandwidth-console", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    krx::testing::program_result client(const std::vector<std::string>& args) {
        std::map<std::string, std::string> env = environment();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        return krx::testing::run_program("bandwidth_console_client", args, {}, env);
    }
};

TEST_F(console_in_server, a_program_without_display_renders_one_event_of_each_kind) {
    auto result = client({"render"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(
        lines_of(result.out),
        (std::vector<std::string>{
            "text current 00000000 FFFF80 'modulator' inserted",
            "xml current 00000000    <type>modulator-inserted</type>\\n   modulator",
            "text deprecated 00000000 FFFF80 'up-converter' created: inversion = Inverted, if-reference = "
            "70MHz, rf-reference = 14GHz, bandwidth = 36MHz, power-limit = -1dBm",
            "xml deprecated 00000000    <type>up-converter-created</type>\\n   <binding>3</binding>"
            "<inversion>Inverted</inversion><if-reference>70MHz</if-reference><rf-reference>14GHz"
            "</rf-reference><bandwidth>36MHz</bandwidth><power-limit>-1dBm</power-limit>",
        }));
}

TEST_F(console_in_server, objects_made_and_removed_through_the_plugin_and_their_events_rendered) {
    auto server = start_ryn();
    ASSERT_TRUE(wait_until([&] {
        return server->err().find("Service initialization complete...") != std::string::npos;
    })) << server->err();
    krx::testing::program_result built;
    // Until the server's start-up is done the binding fails, until the module is initialised it refuses.
    ASSERT_TRUE(wait_until([&] {
        built = client({"ryn:\\\\localhost", "build"});
        return built.exit_code == 0 || (built.err.find("failed BindToObject") == std::string::npos &&
                                        built.err.find("failed QueryService") == std::string::npos &&
                                        built.out.find("satellites 0") == std::string::npos);
    })) << built.err
        << server->err();
    ASSERT_EQ(built.exit_code, 0) << built.err << server->err();
    const std::vector<std::string> lines = lines_of(built.out);
    ASSERT_EQ(lines.size(), 11u) << built.out;
    EXPECT_EQ(lines[0], "manager Bandwidth Manager");
    EXPECT_EQ(lines[1], "menu Create Satellite");
    EXPECT_EQ(lines[2], "sheet Create Satellite center 14.25GHz location 0:0'0\",0:0'0\"");
    EXPECT_EQ(lines[3], "satellites 1 a<b&c") << "the cancelled sheet created nothing";
    EXPECT_EQ(lines[4], "transponder T1 14.018GHz 36MHz menu Create Pool,-,Delete");
    EXPECT_EQ(lines[5], "satellite sheet 2 pages") << "the satellite's sheet read from the server";
    EXPECT_EQ(lines[6], "sheet Create Pool center 0Hz bandwidth 1MHz");
    EXPECT_EQ(lines[7], "pool -500KHz-500KHz") << "the server takes a pool outside its transponder";
    EXPECT_EQ(lines[8], "reads back 0Hz");
    EXPECT_EQ(lines[9], "apply 80020009 The Pool, '-500KHz-500KHz' was invalid.")
        << "a write on a pool the client destroyed meanwhile: the server's text";
    EXPECT_EQ(lines[10], "deleted Confirm Delete transponders 0");

    auto old = client({"ryn:\\\\localhost", "old"});
    ASSERT_EQ(old.exit_code, 0) << old.err;

    // The event log stores what it is sent on a thread of its own.
    const std::vector<std::string> expected_text = {
        "text current 00000000 FFFF80 'satellite' created: name = a<b&c, operator = not specified, contact = "
        "not specified, tx-rf-center = 14.25GHz, translation = 2.3GHz, optimal-fit-threshold = 0Hz, "
        "minimum-fragment-size = 0Hz, location = 0:0'0\",0:0'0\"",
        "text current 00000000 FFFF80 'transponder' created: name = T1, range = 14GHz-14.036GHz, translation "
        "= 0Hz, gain-attenuation = -3.5dBm",
        "text current 00000000 FFFF80 'pool' created: range = -500KHz-500KHz",
        "text current 00000000 FFFF80 'pool' destroyed: range = -500KHz-500KHz",
        "text current 00000000 FFFF80 'transponder' destroyed: name = T1, range = 14GHz-14.036GHz, "
        "translation = 0Hz, gain-attenuation = -3.5dBm",
        "text deprecated 00000000 FFFF80 'up-converter' created: inversion = Inverted, if-reference = 70MHz, "
        "rf-reference = 14GHz, bandwidth = 36MHz, power-limit = -1dBm",
        "text deprecated 00000000 FFFF80 Changed the property 'location' from '1:2'3\",4:5'6\"' to "
        "'7:8'9\",10:11'12\"'.",
    };
    krx::testing::program_result rendered;
    std::vector<std::string> texts, fragments;
    EXPECT_TRUE(wait_until([&] {
        rendered = client({"ryn:\\\\localhost", "events"});
        texts.clear();
        fragments.clear();
        for (const std::string& line : lines_of(rendered.out))
            (line.rfind("text ", 0) == 0 ? texts : fragments).push_back(line);
        return rendered.exit_code != 0 || texts.size() >= expected_text.size();
    }));
    ASSERT_EQ(rendered.exit_code, 0) << rendered.err;
    EXPECT_EQ(texts, expected_text);
    ASSERT_EQ(fragments.size(), expected_text.size());
    EXPECT_NE(fragments[0].find("<name>a&lt;b&amp;c</name>"), std::string::npos) << fragments[0];
    for (const std::string& fragment : fragments) {
        const std::string xml = unescaped(fragment.substr(fragment.find(' ', fragment.find(' ') + 1) + 10));
        EXPECT_TRUE(well_formed("<event>" + xml + "</event>")) << fragment;
    }

    server->signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), 0) << server->err();
}

} // namespace
