/*
 * Checks that GUIDs keep their value between binary form and text: krx::guid builds them from
 * literals at compile time, StringFromGUID2 writes the braced form, and CLSIDFromString,
 * IIDFromString and parse_guid read it back. The constant event_log_service serves both as a known
 * value and as a nonzero prefill that a failed parse has to clear. CLSIDFromString can also
 * resolve names through a lookup installed with set_progid_lookup. That lookup stays in place
 * after the call, so the test that installs one also removes it.
 */
#include <win/error.h>
#include <win/guid.h>
#include <win/text.h>
#include <win/unknwn.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using krx::platform::to_utf8;

constexpr GUID event_log_service = krx::guid("06B6C627-7950-11D2-BE43-00105A202838");

TEST(guid, writes_the_braced_upper_case_form) {
    struct row {
        GUID guid;
        std::string_view text;
    };
    const row rows[] = {
        {GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
        {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {event_log_service, "{06B6C627-7950-11D2-BE43-00105A202838}"},
        {krx::guid("FFFFFFFF-ABCD-EF01-FFFE-FDFCFBFAF9F8"), "{FFFFFFFF-ABCD-EF01-FFFE-FDFCFBFAF9F8}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        WCHAR buffer[40];
        // The result counts the terminator: 38 characters and the null make 39.
        EXPECT_EQ(StringFromGUID2(r.guid, buffer, 40), 39);
        EXPECT_EQ(to_utf8(buffer), r.text);
        GUID back{};
        EXPECT_EQ(CLSIDFromString(buffer, &back), S_OK);
        EXPECT_TRUE(back == r.guid);
        EXPECT_EQ(IIDFromString(buffer, &back), S_OK);
        EXPECT_TRUE(back == r.guid);
    }
    WCHAR exact[39], small[38];
    EXPECT_EQ(StringFromGUID2(event_log_service, exact, 39), 39);
    EXPECT_EQ(exact[38], u'\0');
    // One unit less holds the text but not its null, and the call returns 0 instead of cutting the
    // text.
    EXPECT_EQ(StringFromGUID2(event_log_service, small, 38), 0);
}

// The compile-time text gives the GUID that the run-time parser reads from the same text.
TEST(guid, compile_time_text_reads_as_the_parser_does) {
    // The static_assert makes the compiler itself read the text, here with braces and below
    // without; Data4[7] is the last byte, 0x38.
    static_assert(krx::guid("{06B6C627-7950-11D2-BE43-00105A202838}").Data1 == 0x06B6C627);
    static_assert(krx::guid("06B6C627-7950-11D2-BE43-00105A202838").Data4[7] == 0x38);
    struct row {
        GUID guid;
        const char16_t* text;
    };
    // The literals vary in braces and letter case, while the run-time texts keep the braces that
    // the parser requires.
    constexpr row rows[] = {
        {krx::guid("06b6c627-7950-11d2-be43-00105a202838"), u"{06B6C627-7950-11D2-BE43-00105A202838}"},
        {krx::guid("{FFFFFFFF-ABCD-EF01-FFFE-FDFCFBFAF9F8}"), u"{FFFFFFFF-ABCD-EF01-FFFE-FDFCFBFAF9F8}"},
        {krx::guid("00000000-0000-0000-0000-000000000000"), u"{00000000-0000-0000-0000-000000000000}"},
        {krx::guid("0123abCD-4567-89aB-cdEF-0123456789ab"), u"{0123ABCD-4567-89AB-CDEF-0123456789AB}"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(to_utf8(r.text));
        GUID parsed{};
        ASSERT_TRUE(krx::platform::parse_guid(r.text, parsed));
        EXPECT_TRUE(parsed == r.guid);
    }
}

TEST(guid, reads_either_case) {
    GUID g{};
    EXPECT_EQ(CLSIDFromString(u"{06b6c627-7950-11d2-be43-00105a202838}", &g), S_OK);
    EXPECT_TRUE(g == event_log_service);
    // A null text is not an error and gives GUID_NULL; g still held a real GUID, so the zeros must
    // come from this call.
    EXPECT_EQ(CLSIDFromString(nullptr, &g), S_OK);
    EXPECT_TRUE(g == GUID_NULL);
}

TEST(guid, rejects_malformed_text) {
    const std::u16string_view texts[] = {
        u"",
        u"{",
        u"06B6C627-7950-11D2-BE43-00105A202838",    // no braces
        u"{06B6C627-7950-11D2-BE43-00105A202838",   // no closing brace
        u"{06B6C627-7950-11D2-BE43-00105A202838}x", // trailing text
        u"{06B6C627-7950-11D2-BE4300105A202838}",   // missing dash
        u"{06B6C627-7950-11D2-BE43-00105A20283}",   // short group
        u"{06B6C627-7950-11D2-BE43-00105A20283G}",  // not hexadecimal
        u"{06B6C627+7950-11D2-BE43-00105A202838}",
        u"{ 6B6C627-7950-11D2-BE43-00105A202838}",
        u"{-6B6C627-7950-11D2-BE43-00105A202838}",
        u"(06B6C627-7950-11D2-BE43-00105A202838)",
    };
    for (auto text : texts) {
        SCOPED_TRACE(to_utf8(text));
        std::u16string s(text);
        // Starting from a nonzero value shows that a failed parse writes GUID_NULL instead of
        // leaving the output alone.
        GUID g = event_log_service;
        EXPECT_EQ(CLSIDFromString(s.c_str(), &g), CO_E_CLASSSTRING);
        EXPECT_TRUE(g == GUID_NULL);
        // The same malformed text has a different error code here than in CLSIDFromString, so
        // callers cannot test both for one value.
        EXPECT_EQ(IIDFromString(s.c_str(), &g), E_INVALIDARG);
    }
    EXPECT_EQ(CLSIDFromString(u"{06B6C627-7950-11D2-BE43-00105A202838}", nullptr), E_INVALIDARG);
}

TEST(guid, prog_ids_go_to_the_installed_lookup) {
    // A static can be used in the lambda without a capture. It is reset by hand because it keeps
    // its value if the test runs again in the same process.
    static int calls;
    calls = 0;
    krx::platform::set_progid_lookup([](LPCOLESTR progid, LPCLSID clsid) -> HRESULT {
        ++calls;
        if (std::u16string_view(progid) != u"Krx.EventLog.1")
            return CO_E_CLASSSTRING;
        *clsid = event_log_service;
        return S_OK;
    });
    GUID g{};
    EXPECT_EQ(CLSIDFromString(u"Krx.EventLog.1", &g), S_OK);
    EXPECT_TRUE(g == event_log_service);
    EXPECT_EQ(CLSIDFromString(u"Krx.Unknown", &g), CO_E_CLASSSTRING);
    // The lookup returned its error without writing to clsid, so CLSIDFromString did the clearing.
    EXPECT_TRUE(g == GUID_NULL);
    EXPECT_EQ(calls, 2);
    // A malformed braced form is not a ProgID, and IIDs never are.
    EXPECT_EQ(CLSIDFromString(u"{06B6C627}", &g), CO_E_CLASSSTRING);
    EXPECT_EQ(IIDFromString(u"Krx.EventLog.1", &g), E_INVALIDARG);
    // The count has not moved, so neither of the two calls above reached the lookup.
    EXPECT_EQ(calls, 2);
    // Removing the lookup makes the name that resolved earlier unknown again.
    krx::platform::set_progid_lookup(nullptr);
    EXPECT_EQ(CLSIDFromString(u"Krx.EventLog.1", &g), CO_E_CLASSSTRING);
}

} // namespace
