// The console program's registration in the test's scratch store, and its help, as a program.
#include <tarnview/tarnview.h>

#include <krx/testing/scratch.h>
#include <win/objbase.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

const std::u16string class_key = std::u16string(u"CLSID\\") + CLSID_Frame_text;
constexpr char16_t app_id_key[] = u"AppID\\{28B44EDA-DA4F-4EB9-9373-4EC685D08769}";

// Reads a string value below HKEY_CLASSES_ROOT; a null value name means the key's default value. A
// missing key, a missing value, another type or a text too long for the buffer all give nullopt.
std::optional<std::u16string> text(const std::u16string& key, const char16_t* value = nullptr) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return std::nullopt;
    WCHAR buffer[1024] = {};
    // The size is counted in bytes, not characters, as the registry call expects.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LSTATUS rc = RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    // Closed before the result is judged, so the early return below does not leak the key.
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    return std::u16string(buffer);
}

// A failure to open for whatever reason counts as absent.
bool exists(const std::u16string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}

krx::testing::program_result run_tarnview(const std::string& argument) {
    return krx::testing::run_program("tarnview", {argument});
}

TEST(tarnview_program, help_prints_usage_and_registers_nothing) {
    for (const char* argument : {"--help", "-h"}) {
        const auto result = run_tarnview(argument);
        EXPECT_EQ(result.exit_code, 0) << argument;
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix.
        EXPECT_EQ(result.out.rfind("Usage: tarnview", 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
    }
    // This looks at the store itself, so it also needs one in which nothing registered the class
    // earlier.
    EXPECT_FALSE(exists(class_key));
}

// One store, switches in turn; each row is checked against what the rows before left.
TEST(tarnview_program, registers_and_removes_the_frame_class_and_its_app_id) {
    // The registered command is compared as a whole, so the path is made canonical and quoted here
    // too; the quotes hold a path with spaces together.
    const std::u16string program =
        u"\"" +
        krx::platform::to_utf16(
            std::filesystem::canonical(krx::testing::build_program("tarnview")).string()) +
        u"\"";
    struct row {
        const char* argument;
        bool registered;
    };
    // The rows mix dash and slash, upper and lower case. The last one registers over an existing
    // registration, which must succeed as well, and leaves the class in place for the lookup after
    // the loop.
    const row rows[] = {{"-RegServer", true},    {"/unregserver", false}, {"/regserver", true},
                        {"-UNREGSERVER", false}, {"-RegServer", true},    {"-RegServer", true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.argument);
        const auto result = run_tarnview(r.argument);
        // A failed run stops the test, since the following rows build on the state it should have
        // left.
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(exists(class_key), r.registered);
        EXPECT_EQ(exists(u"Tarnwick.Browser.Frame.1"), r.registered);
        EXPECT_EQ(exists(u"Tarnwick.Browser.Frame"), r.registered);
        EXPECT_EQ(exists(app_id_key), r.registered);
        EXPECT_EQ(exists(u"AppID\\TarnView.EXE"), r.registered);
        // The keys that other classes share stay.
        EXPECT_TRUE(exists(u"CLSID"));
        EXPECT_TRUE(exists(u"AppID"));
        // After a removal there are no values left to compare.
        if (!r.registered)
            continue;
        // An empty optional never equals a string, so a missing value fails the comparison without
        // being dereferenced.
        EXPECT_EQ(text(class_key), u"TarnView Frame Window");
        EXPECT_EQ(text(class_key + u"\\ProgID"), u"Tarnwick.Browser.Frame.1");
        EXPECT_EQ(text(class_key + u"\\VersionIndependentProgID"), u"Tarnwick.Browser.Frame");
        EXPECT_TRUE(exists(class_key + u"\\Programmable"));
        EXPECT_EQ(text(class_key + u"\\LocalServer32"), program);
        EXPECT_EQ(text(class_key + u"\\LocalServer32", u"ThreadingModel"), u"Apartment");
        EXPECT_EQ(text(class_key + u"\\TypeLib"), u"{36B3BD7F-9C55-11D3-B110-00105A202838}");
        // The class key carries no AppID value of its own; the link to the application id stands
        // under the program's file name, checked last.
        EXPECT_EQ(text(class_key, u"AppID"), std::nullopt);
        EXPECT_EQ(text(u"Tarnwick.Browser.Frame.1"), u"Tarnwick Browser Frame");
        EXPECT_EQ(text(u"Tarnwick.Browser.Frame.1\\CLSID"), CLSID_Frame_text);
        EXPECT_EQ(text(u"Tarnwick.Browser.Frame"), u"Tarnwick Browser Frame");
        EXPECT_EQ(text(u"Tarnwick.Browser.Frame\\CLSID"), CLSID_Frame_text);
        EXPECT_EQ(text(u"Tarnwick.Browser.Frame\\CurVer"), u"Tarnwick.Browser.Frame.1");
        EXPECT_EQ(text(app_id_key), u"Tarnwick Management Client");
        EXPECT_EQ(text(u"AppID\\TarnView.EXE", u"AppID"), u"{28B44EDA-DA4F-4EB9-9373-4EC685D08769}");
    }
    // Registered, the ProgID names the class.
    CLSID clsid{};
    // The lookup runs in the test's own process and goes from the ProgID without a version to the
    // class id, so it needs the keys that the last row wrote.
    ASSERT_EQ(CLSIDFromProgID(u"Tarnwick.Browser.Frame", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Frame);
}

} // namespace
