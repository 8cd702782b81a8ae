/*
 * Checks the Win32 error layer from the code macros up to the message texts. The first tests cover
 * HRESULT packing, the mapping from errno and the per-thread last error; the rest drive
 * FormatMessageW with system texts and with message strings. Tables of rows carry most cases, with
 * a trace naming the row that failed. Where a failure is expected, the last error is usually reset
 * first, so that a value left by an earlier call can't satisfy the check.
 */
#include <win/error.h>
#include <win/message.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <thread>

namespace {

using krx::platform::to_utf8;

std::string narrow(std::u16string_view s) {
    return to_utf8(s);
}

TEST(hresult, macros_split_and_test_codes) {
    struct row {
        HRESULT hr;
        bool failed;
        int facility;
        int code;
    };
    // E_INVALIDARG, 0x80070057, shows the split: the top bit is the severity, 7 the facility and
    // 0x57 the code 87.
    const row rows[] = {
        {S_OK, false, FACILITY_NULL, 0},
        {S_FALSE, false, FACILITY_NULL, 1},
        {E_FAIL, true, FACILITY_NULL, 0x4005},
        {E_INVALIDARG, true, FACILITY_WIN32, 87},
        {E_UNEXPECTED, true, FACILITY_NULL, 0xFFFF},
        {REGDB_E_CLASSNOTREG, true, FACILITY_ITF, 0x154},
        {RPC_E_DISCONNECTED, true, FACILITY_RPC, 0x108},
        {DISP_E_EXCEPTION, true, FACILITY_DISPATCH, 9},
        {STG_E_ACCESSDENIED, true, FACILITY_STORAGE, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hr);
        EXPECT_EQ(FAILED(r.hr), r.failed);
        EXPECT_EQ(SUCCEEDED(r.hr), !r.failed);
        EXPECT_EQ(IS_ERROR(r.hr), r.failed);
        EXPECT_EQ(HRESULT_SEVERITY(r.hr), r.failed ? SEVERITY_ERROR : SEVERITY_SUCCESS);
        EXPECT_EQ(HRESULT_FACILITY(r.hr), r.facility);
        EXPECT_EQ(HRESULT_CODE(r.hr), r.code);
        // Putting the three parts together again must give the same value, which shows that the
        // split lost no bits.
        EXPECT_EQ(MAKE_HRESULT(static_cast<unsigned>(HRESULT_SEVERITY(r.hr)),
                               static_cast<unsigned>(HRESULT_FACILITY(r.hr)),
                               static_cast<unsigned>(HRESULT_CODE(r.hr))),
                  r.hr);
    }
}

TEST(hresult, from_win32) {
    struct row {
        DWORD code;
        HRESULT hr;
    };
    // A Win32 code moves into 0x8007xxxx: WSAECONNRESET is 10054, or 0x2746, and becomes
    // 0x80072746. Zero must stay S_OK instead of turning into a failure.
    const row rows[] = {
        {ERROR_SUCCESS, S_OK},
        {ERROR_ACCESS_DENIED, E_ACCESSDENIED},
        {ERROR_INVALID_HANDLE, E_HANDLE},
        {ERROR_OUTOFMEMORY, E_OUTOFMEMORY},
        {ERROR_INVALID_PARAMETER, E_INVALIDARG},
        {ERROR_INSUFFICIENT_BUFFER, STRSAFE_E_INSUFFICIENT_BUFFER},
        {static_cast<DWORD>(WSAECONNRESET), static_cast<HRESULT>(0x80072746u)},
        {static_cast<DWORD>(E_FAIL), E_FAIL}, // already an HRESULT: unchanged
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(HRESULT_FROM_WIN32(r.code), r.hr);
    }
}

TEST(last_error, errno_maps_to_win32_and_winsock_codes) {
    struct row {
        int err;
        DWORD code;
    };
    const row rows[] = {
        {0, ERROR_SUCCESS},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EEXIST, ERROR_ALREADY_EXISTS},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
        {ENOSPC, ERROR_DISK_FULL},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EAGAIN, static_cast<DWORD>(WSAEWOULDBLOCK)},
        {ECONNREFUSED, static_cast<DWORD>(WSAECONNREFUSED)},
        {ECONNRESET, static_cast<DWORD>(WSAECONNRESET)},
        {EMSGSIZE, static_cast<DWORD>(WSAEMSGSIZE)},
        {ETIMEDOUT, static_cast<DWORD>(WSAETIMEDOUT)},
        {EDOM, ERROR_GEN_FAILURE}, // anything unmapped
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.err);
        EXPECT_EQ(krx::platform::win32_from_errno(r.err), r.code);
        // A value that no row expects, so the check below proves that the call stored its result,
        // even for the row where that is zero.
        SetLastError(12345);
        EXPECT_EQ(krx::platform::set_last_error_from_errno(r.err), r.code);
        EXPECT_EQ(GetLastError(), r.code);
        // Every code errno can become reaches an operator with a text.
        EXPECT_NE(krx::platform::message_text(r.code), nullptr);
    }
}

TEST(last_error, is_per_thread_and_shared_with_winsock) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1 so that reading zero later proves the thread really stored its own fresh value.
    DWORD seen_in_thread = 1;
    std::thread other([&] {
        seen_in_thread = GetLastError();
        WSASetLastError(WSAECONNRESET);
    });
    other.join();
    EXPECT_EQ(seen_in_thread, ERROR_SUCCESS);
    // The other thread has set a Winsock error by now, and it must not show up here.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Both setters write the same slot, so the value reads back through either getter.
    WSASetLastError(WSAEWOULDBLOCK);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAEWOULDBLOCK));
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// FormatMessageW from the system table into a caller buffer, as the error classes call it.
DWORD system_message(DWORD code, std::u16string& text, DWORD size = 512, DWORD flags = 0) {
    // The filler makes the terminator check below meaningful: the zero at buffer[n] can only have
    // come from the call.
    std::u16string buffer(size, u'#');
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | flags, nullptr, code, 0, buffer.data(), size, nullptr);
    text = n ? buffer.substr(0, n) : std::u16string();
    if (n) {
        EXPECT_EQ(buffer[n], u'\0');
    }
    return n;
}

TEST(format_message, system_texts_end_in_cr_lf) {
    struct row {
        DWORD code;
        std::u16string_view text;
    };
    const row rows[] = {
        {ERROR_SUCCESS, u"The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
        {ERROR_ACCESS_DENIED, u"Access is denied."},
        {1, u"Incorrect function."}, // the Win32 row wins over S_FALSE, which has no text
        {static_cast<DWORD>(WSAECONNRESET),
         u"An existing connection was forcibly closed by the remote host."},
        {static_cast<DWORD>(E_FAIL), u"Unspecified error"},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Class not registered"},
        // FACILITY_WIN32 failures take the Win32 text.
        {static_cast<DWORD>(E_ACCESSDENIED), u"Access is denied."},
        {static_cast<DWORD>(E_INVALIDARG), u"The parameter is incorrect."},
        {static_cast<DWORD>(E_OUTOFMEMORY),
         u"Not enough memory resources are available to complete this operation."},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(WSAECONNREFUSED)),
         u"No connection could be made because the target machine actively refused it."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        std::u16string text;
        DWORD n = system_message(r.code, text);
        // The returned count takes in the CR LF but not the terminator.
        EXPECT_EQ(n, r.text.size() + 2);
        EXPECT_EQ(narrow(text), narrow(r.text) + "\r\n");
        // message_text gives the bare text; the line end is added by FormatMessageW.
        const char16_t* plain = krx::platform::message_text(r.code);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(narrow(plain), narrow(r.text));
    }
}

TEST(format_message, codes_without_text_fail_so_callers_show_their_own) {
    const DWORD codes[] = {
        0x12345,
        static_cast<DWORD>(CONNECT_E_NOCONNECTION), // a row without text
        0xDEADBEEF,
        0x80070000u | 0xFFFF, // FACILITY_WIN32 of a code without text
        0x00070005,           // FACILITY_WIN32 but not a failure
    };
    for (DWORD code : codes) {
        SCOPED_TRACE(code);
        std::u16string text;
        SetLastError(0);
        EXPECT_EQ(system_message(code, text), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
        EXPECT_EQ(krx::platform::message_text(code), nullptr);
    }
    // A text with inserts and no arguments to fill them.
    std::u16string text;
    // This text contains %1 and %2. Without arguments the call fails, though the text exists, and
    // ignoring inserts leaves the markers standing in the output.
    EXPECT_EQ(system_message(ERROR_MR_MID_NOT_FOUND, text), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_NE(system_message(ERROR_MR_MID_NOT_FOUND, text, 512, FORMAT_MESSAGE_IGNORE_INSERTS), 0u);
    EXPECT_EQ(narrow(text),
              "The system cannot find message text for message number 0x%1 in the message file for %2.\r\n");
}

TEST(format_message, buffer_must_hold_text_and_terminator) {
    const std::u16string_view text = u"Access is denied.\r\n"; // 19 characters
    std::u16string got;
    // The text has 19 characters, so 20 is the smallest size that also holds the terminator.
    EXPECT_EQ(system_message(ERROR_ACCESS_DENIED, got, 20), 19u);
    EXPECT_EQ(narrow(got), narrow(text));

    for (DWORD size : {19u, 18u, 1u}) {
        SCOPED_TRACE(size);
        // The buffer is larger than any size passed in, so a write past the stated size lands
        // among the '#' marks and is caught below.
        std::u16string buffer(32, u'#');
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer.data(),
                                 size, nullptr),
                  0u);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(buffer.find_first_not_of(u'#'), std::u16string::npos); // nothing written
    }
}

TEST(format_message, allocates_a_local_block) {
    WCHAR* block = nullptr;
    // With this flag the buffer argument is the address of a pointer, hence the cast. The call
    // stores a new block there, and the caller has to release it with LocalFree.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                             ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPWSTR>(&block), 0, nullptr);
    ASSERT_NE(block, nullptr);
    // 42 characters of text and the CR LF.
    EXPECT_EQ(n, 44u);
    EXPECT_EQ(narrow(block), "The system cannot find the file specified.\r\n");
    // LocalFree returns null when it succeeds.
    EXPECT_EQ(LocalFree(block), nullptr);

    auto* zeroed = static_cast<BYTE*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(zeroed, nullptr);
    // LPTR asks for zeroed memory, so each byte is checked.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(zeroed[i], 0);
    LocalFree(zeroed);
}

TEST(format_message, sources_and_languages) {
    struct row {
        DWORD flags;
        DWORD language;
        DWORD error; // 0: succeeds
    };
    // A module may be named along with the system table, which then supplies the text, but a
    // module alone finds nothing. A string together with the system table is refused, and so is
    // naming no source.
    const row rows[] = {
        {FORMAT_MESSAGE_FROM_SYSTEM, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0},
        {FORMAT_MESSAGE_FROM_SYSTEM, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), 0},
        {FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE, 0, 0},
        {FORMAT_MESSAGE_FROM_SYSTEM, MAKELANGID(0x07, SUBLANG_DEFAULT), ERROR_RESOURCE_LANG_NOT_FOUND},
        {FORMAT_MESSAGE_FROM_HMODULE, 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_SYSTEM, 0, ERROR_INVALID_PARAMETER},
        {0, 0, ERROR_INVALID_PARAMETER},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.flags);
        WCHAR buffer[64];
        SetLastError(0);
        DWORD n = FormatMessageW(r.flags, u"text", ERROR_ACCESS_DENIED, r.language, buffer, 64, nullptr);
        // Ties success to the row both ways: a row with an error must give 0 and a row without one
        // must not.
        EXPECT_EQ(n == 0, r.error != 0);
        if (r.error) {
            EXPECT_EQ(GetLastError(), r.error);
        }
    }
}

// FormatMessageW over a message string with a va_list of inserts.
DWORD format_string(std::u16string& out, DWORD flags, const WCHAR* message, ...) {
    va_list args;
    va_start(args, message);
    WCHAR buffer[256];
    // The call takes the address of the va_list and reads the values through it, so va_end has to
    // wait until it returns.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | flags, message, 0, 0, buffer, 256, &args);
    va_end(args);
    out = n ? std::u16string(buffer, n) : std::u16string();
    return n;
}

TEST(format_message, inserts_from_a_va_list) {
    std::u16string out;
    // %1 is used twice and after %2, so values are picked by number and not in the order they
    // appear.
    format_string(out, 0, u"%2 before %1, %1 again", u"one", u"two");
    EXPECT_EQ(narrow(out), "two before one, one again");

    // Conversions read each value as its type; %3 is read although no insert names it.
    format_string(out, 0, u"[%1!d!|%2!04hX!|%4!hs!|%5!-4s!|%6!lld!|%7!c!]", -5, 0xABC, u"unused", "n\x80rrow",
                  u"ab", -1234567890123LL, u'Z');
    // The narrow string is read as Windows-1252, where byte 0x80 is the euro sign. %5 is padded on
    // the right to four characters.
    EXPECT_EQ(narrow(out), "[-5|0ABC|n\u20ACrrow|ab  |-1234567890123|Z]");

    // A null string is printed as a marker instead of being followed.
    format_string(out, 0, u"null %1", static_cast<const WCHAR*>(nullptr));
    EXPECT_EQ(narrow(out), "null (null)");
}

TEST(format_message, inserts_from_an_argument_array) {
    // Each value fills one pointer-sized slot whatever its type; strings go in as addresses.
    const DWORD_PTR values[] = {reinterpret_cast<DWORD_PTR>(u"disk"), 42, 0xFFFFFFFF,
                                reinterpret_cast<DWORD_PTR>("narrow")};
    WCHAR buffer[128];
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1: %2!u! %3!x! %4!S!",
                       0, 0, buffer, 128, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(values)));
    EXPECT_EQ(narrow(std::u16string_view(buffer, n)), "disk: 42 ffffffff narrow");
}

TEST(format_message, escapes_and_ignored_inserts) {
    struct row {
        DWORD flags;
        std::u16string_view message;
        std::string_view want;
    };
    // The low byte of the flags is a line width. At 12, "the quick" is nine characters and "brown"
    // would make fifteen, so the line breaks before it; at 5 a word with no spaces is cut every
    // five. With all bits of the mask set, line breaks in the message become spaces and only %n
    // still breaks.
    const row rows[] = {
        {0, u"a%nb%tc%rd%%e%.f%!g% h", "a\r\nb\tc\rd%e.f!g h"},
        {0, u"stop here%0 not this", "stop here"},
        {0, u"line\r\nkept", "line\r\nkept"},
        {0, u"trailing %", "trailing %"},
        {FORMAT_MESSAGE_IGNORE_INSERTS, u"%1 and %2!d! and %12 stay, 100%% done%n",
         "%1 and %2!d! and %12 stay, 100% done\r\n"},
        {FORMAT_MESSAGE_MAX_WIDTH_MASK, u"joined\r\nlines\nhere%nhard", "joined lines here\r\nhard"},
        {12, u"the quick brown fox jumps", "the quick\r\nbrown fox\r\njumps"},
        {5, u"abcdefghijkl", "abcde\r\nfghij\r\nkl"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(narrow(r.message));
        std::u16string out;
        // The copy supplies a terminator, which a view does not promise, and lives until the call
        // has returned.
        format_string(out, r.flags, std::u16string(r.message).c_str());
        EXPECT_EQ(narrow(out), r.want);
    }
    // No generated line breaks: the system text comes without its CR LF.
    std::u16string text;
    system_message(ERROR_ACCESS_DENIED, text, 512, FORMAT_MESSAGE_MAX_WIDTH_MASK);
    EXPECT_EQ(narrow(text), "Access is denied.");
}

TEST(format_message, malformed_inserts_fail) {
    const std::u16string_view messages[] = {
        u"%1!d",    // no closing '!'
        u"%1!q!",   // unknown conversion
        u"%1!f!",   // floating point is not supported
        u"%1!*d!",  // nor '*'
        u"%1!lls!", // size that a string does not take
        u"%1!!",    // empty conversion
    };
    for (auto m : messages) {
        SCOPED_TRACE(narrow(m));
        std::u16string out;
        SetLastError(0);
        // Values are supplied, so the failure must come from the malformed insert and not from a
        // missing argument.
        EXPECT_EQ(format_string(out, 0, std::u16string(m).c_str(), 1, 2, 3), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // Inserts without arguments.
    WCHAR buffer[16];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buffer, 16, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
