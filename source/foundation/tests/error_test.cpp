/*
 * Checks the error classes, the messages they write, and their conversion to and from an HRESULT
 * with COM error information. A shared table of errors feeds the tests of messages and of cloning.
 * Further tests follow a failure through com::check and com::to_hresult, where the information
 * stored on the thread has to be taken, replaced, cleared or left alone. The last group covers
 * com::guarded and com::ignore_errors, which stop exceptions and write trace lines to standard
 * error. That thread information is shared state, so tests set it just before the call and take it
 * afterwards.
 */
#include <foundation/boolean.h>
#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/data/invalid_option.h>
#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/errors.h>
#include <foundation/text/errors.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <memory>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

using krx::com::com_ptr;
using krx::platform::to_utf8;

namespace {

// What describe writes into a buffer of size characters, as UTF-8.
std::string describe(const error& e, std::size_t size = 1024) {
    std::vector<WCHAR> buffer(size + 1, u'#');
    e.describe(buffer.data(), size);
    std::u16string text(buffer.data());
    EXPECT_EQ(buffer[size], u'#') << "describe wrote past its buffer";
    return to_utf8(text);
}

// QueryInterface adds the reference that the returned pointer takes over through attach, and the
// creator's own reference is released. A null description gives information that holds no text,
// which the fallback to the system message needs.
com_ptr<IErrorInfo> make_info(const char16_t* description) {
    ICreateErrorInfo* creator = nullptr;
    EXPECT_EQ(CreateErrorInfo(&creator), S_OK);
    creator->SetDescription(description);
    IErrorInfo* info = nullptr;
    creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    creator->Release();
    return com_ptr<IErrorInfo>::attach(info);
}

// The caller owns the string that GetDescription hands out, so it is copied and then freed.
// SysFreeString accepts null, so the case without a description needs no branch. The two texts in
// parentheses tell missing information from a missing description.
std::string description_of(IErrorInfo* info) {
    if (!info)
        return "(no information)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string result = text ? to_utf8(std::u16string_view(text, SysStringLen(text))) : "(no description)";
    SysFreeString(text);
    return result;
}

// Takes the thread's error information, as a caller of a failed method does.
com_ptr<IErrorInfo> take_thread_info() {
    IErrorInfo* info = nullptr;
    GetErrorInfo(0, &info);
    return com_ptr<IErrorInfo>::attach(info);
}

// Release returns the count that remains, so after a matching AddRef this is the current count and
// the object is left as it was.
ULONG references(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// make builds a new error on each call and returns it through the root class, so describe and
// clone are reached by virtual dispatch as they are in a handler.
struct message_case {
    const char* name;
    std::function<std::shared_ptr<error>()> make;
    std::string text;
};

const std::vector<message_case>& message_cases() {
    // Built on first use and then shared by the message and the clone test, so a class added here
    // is covered by both.
    static const std::vector<message_case> cases = {
        {"bad_pointer", [] { return std::make_shared<bad_pointer>(); }, "Bad pointer"},
        {"not_expected", [] { return std::make_shared<not_expected>(); }, "Catastrophic failure"},
        {"not_implemented", [] { return std::make_shared<not_implemented>(); }, "Not implemented"},
        {"integer_overflow", [] { return std::make_shared<text::integer_overflow>(); }, "integer overflow"},
        {"unexpected_negative", [] { return std::make_shared<text::unexpected_negative>(); },
         "unexpected negative"},
        {"end_of_file", [] { return std::make_shared<io::end_of_file>(); },
         "The end of file was reached durring an IO operation."},
        {"overflow", [] { return std::make_shared<io::overflow>(5, 4); },
         "An overflow occured, 5 was requested when only 4 was available."},
        {"overflow limits", [] { return std::make_shared<io::overflow>(4294967295u, 0); },
         "An overflow occured, 4294967295 was requested when only 0 was available."},
        {"underflow", [] { return std::make_shared<io::underflow>(4, 3); },
         "An underflow occured, 4 was requested when only 3 was available."},
        {"expected_value<char>", [] { return std::make_shared<io::expected_value<char>>('.'); },
         "Expected a char with a value of '.'."},
        // Narrow characters go through the ANSI code page (Windows-1252).
        {"expected_value<char> ANSI", [] { return std::make_shared<io::expected_value<char>>('\x80'); },
         "Expected a char with a value of '\xE2\x82\xAC'."},
        {"expected_value<const char[2]>",
         [] { return std::make_shared<io::expected_value<const char[2]>>(); }, "Expected an array."},
        {"expected_value<const char[3]>",
         [] { return std::make_shared<io::expected_value<const char[3]>>(); }, "Expected an array."},
        {"unexpected_value<char>", [] { return std::make_shared<io::unexpected_value<char>>('-'); },
         "Encountered a char with an enexpected value of '-'."},
        {"expected_type<char>", [] { return std::make_shared<io::expected_type<char>>(); },
         "Expected a char."},
        {"expected_type<integer<char>>", [] { return std::make_shared<io::expected_type<integer<char>>>(); },
         "Expected a integer<char,10,0,struct default_tag>."},
        {"expected_type<integer<signed char>>",
         [] { return std::make_shared<io::expected_type<integer<signed char>>>(); },
         "Expected a integer<signed char,10,0,struct default_tag>."},
        {"expected_type<integer<unsigned char>>",
         [] { return std::make_shared<io::expected_type<integer<unsigned char>>>(); },
         "Expected a integer<unsigned char,10,0,struct default_tag>."},
        {"expected_type<integer<unsigned char,16,2>>",
         [] { return std::make_shared<io::expected_type<integer<unsigned char, 16, 2>>>(); },
         "Expected a integer<unsigned char,16,2,struct default_tag>."},
        {"expected_type<integer<unsigned short>>",
         [] { return std::make_shared<io::expected_type<integer<unsigned short>>>(); },
         "Expected a integer<unsigned short,10,0,struct default_tag>."},
        {"expected_type<integer<int>>", [] { return std::make_shared<io::expected_type<integer<int>>>(); },
         "Expected a integer<int,10,0,struct default_tag>."},
        {"expected_type<integer<unsigned int>>",
         [] { return std::make_shared<io::expected_type<integer<unsigned int>>>(); },
         "Expected a integer<unsigned int,10,0,struct default_tag>."},
        {"expected_type<integer<unsigned long>>",
         [] { return std::make_shared<io::expected_type<integer<unsigned long>>>(); },
         "Expected a integer<unsigned long,10,0,struct default_tag>."},
        {"expected_type<integer<unsigned long,16>>",
         [] { return std::make_shared<io::expected_type<integer<unsigned long, 16>>>(); },
         "Expected a integer<unsigned long,16,0,struct default_tag>."},
        {"expected_type<_boolean>",
         [] { return std::make_shared<io::expected_type<_boolean<io::text::_bool__traits>>>(); },
         "Expected a _boolean<struct io::text::_bool__traits>."},
        {"generic_error", [] { return std::make_shared<generic_error>(u"decimal overflow"); },
         "decimal overflow"},
        {"generic_error with inner",
         [] {
             // The inner error is itself a generic_error with a cause. The text lists the
             // innermost cause first and the outermost message last, one to a line.
             return std::make_shared<generic_error>(u"outer", generic_error(u"middle", io::underflow(1, 0)));
         },
         "An underflow occured, 1 was requested when only 0 was available.\nmiddle\nouter"},
        // The system text without its CR LF.
        {"win32::error", [] { return std::make_shared<win32::error>(2); },
         "The system cannot find the file specified."},
        {"win32::error unknown code", [] { return std::make_shared<win32::error>(0x0ABCDEF1); },
         "unknown error"},
        {"com::error with information",
         [] { return std::make_shared<com::error>(E_FAIL, make_info(u"told").get()); }, "told"},
        // Without information, the system text without its CR LF.
        {"com::error system text", [] { return std::make_shared<com::error>(E_NOTIMPL, nullptr); },
         "Not implemented"},
        {"com::error information without description",
         [] { return std::make_shared<com::error>(E_NOTIMPL, make_info(nullptr).get()); }, "Not implemented"},
        {"com::error unknown",
         [] { return std::make_shared<com::error>(static_cast<HRESULT>(0x8004ABCDu), nullptr); },
         "Unknown error occured."},
    };
    return cases;
}

TEST(error, messages_are_exact_and_cut_to_any_buffer) {
    for (const auto& c : message_cases()) {
        SCOPED_TRACE(c.name);
        auto e = c.make();
        EXPECT_EQ(describe(*e), c.text);
        // Every size gives the prefix that fits beside the terminator.
        for (std::size_t size = 1; size <= c.text.size() + 1; ++size) {
            // The cut is made in UTF-16 units, as describe counts them. The euro sign in the table
            // is one unit but three bytes in UTF-8, so cutting c.text directly would split it.
            std::u16string full = krx::platform::to_utf16(c.text);
            ASSERT_EQ(describe(*e, size), to_utf8(full.substr(0, std::min(full.size(), size - 1))))
                << "size " << size;
        }
        // Size 0 writes nothing at all.
        WCHAR untouched = u'#';
        e->describe(&untouched, 0);
        EXPECT_EQ(untouched, u'#');
    }
}

TEST(error, clone_keeps_the_most_derived_type_and_message) {
    for (const auto& c : message_cases()) {
        SCOPED_TRACE(c.name);
        auto e = c.make();
        std::unique_ptr<error> copy = e->clone();
        ASSERT_NE(copy, nullptr);
        // typeid looks at the actual object behind each reference. A class that inherited clone
        // from its parent without its own version would come back as the parent and fail here.
        EXPECT_EQ(typeid(*copy), typeid(*e));
        EXPECT_EQ(describe(*copy), c.text);
    }
}

TEST(error, inner_errors_are_deep_copies) {
    generic_error outer(u"outer", io::overflow(7, 3));
    ASSERT_NE(outer.inner, nullptr);

    std::unique_ptr<error> clone = outer.clone();
    generic_error copy = outer;
    // Both ways of copying are tested, the virtual clone and the plain copy constructor. Each must
    // give an inner error at a new address that still has its class and its numbers.
    for (const error* e : {static_cast<const error*>(clone.get()), static_cast<const error*>(&copy)}) {
        ASSERT_NE(e->inner, nullptr);
        EXPECT_NE(e->inner.get(), outer.inner.get());
        EXPECT_EQ(typeid(*e->inner), typeid(io::overflow));
        EXPECT_EQ(static_cast<const io::overflow&>(*e->inner).requested, 7u);
    }
    // The copies outlive the original.
    std::string expected = describe(outer);
    outer.inner.reset();
    EXPECT_EQ(describe(*clone), expected);
    EXPECT_EQ(describe(copy), expected);
    EXPECT_EQ(describe(outer), "outer");

    // A cause already on the heap is taken over as it is.
    std::unique_ptr<error> cause = io::underflow(2, 1).clone();
    // The address is noted before the move, which leaves cause empty. Finding it again in kept
    // proves that the error was handed over and not cloned.
    const error* held = cause.get();
    generic_error kept(u"kept", std::move(cause));
    EXPECT_EQ(kept.inner.get(), held);
    EXPECT_EQ(describe(kept), "An underflow occured, 2 was requested when only 1 was available.\nkept");
}

TEST(error, generic_error_cuts_line_feed_and_message_when_the_inner_text_fills_the_buffer) {
    generic_error e(u"tail", generic_error(u"0123456789"));
    struct {
        std::size_t size;
        const char* text;
    } cases[] = {
        {1, ""},
        {5, "0123"},
        {11, "0123456789"},
        {12, "0123456789\n"},
        {13, "0123456789\nt"},
        {16, "0123456789\ntail"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(e, c.size), c.text) << "size " << c.size;
}

TEST(error, com_error_holds_a_reference_to_its_information) {
    com_ptr<IErrorInfo> info = make_info(u"held");
    // The starting count is measured rather than taken to be 1, so the test depends only on the
    // differences.
    ULONG base = references(info.get());
    {
        com::error e(E_FAIL, info.get());
        EXPECT_EQ(references(info.get()), base + 1);
        std::unique_ptr<error> clone = e.clone();
        // A clone refers to the same information object and adds one reference, in contrast to
        // inner errors, which are copied in depth.
        EXPECT_EQ(references(info.get()), base + 2);
        EXPECT_EQ(static_cast<const com::error&>(*clone).info(), info.get());
        EXPECT_EQ(static_cast<const com::error&>(*clone).hr, E_FAIL);
        EXPECT_EQ(clone->inner, nullptr);
    }
    EXPECT_EQ(references(info.get()), base);
}

TEST(error, check_passes_success_and_throws_failure_with_the_thread_information) {
    EXPECT_EQ(com::check(S_OK), S_OK);
    // S_FALSE is a success code and must come back as it is, so that callers can still tell it
    // from S_OK.
    EXPECT_EQ(com::check(S_FALSE), S_FALSE);

    com_ptr<IErrorInfo> info = make_info(u"the callee's words");
    SetErrorInfo(0, info.get());
    try {
        com::check(E_ACCESSDENIED);
        FAIL() << "no exception";
    } catch (const error& e) {
        // The class is confirmed before the cast, and the assertion ends the test if it is another
        // one. The same pattern is used for win32::error below.
        ASSERT_EQ(typeid(e), typeid(com::error));
        const auto& failure = static_cast<const com::error&>(e);
        EXPECT_EQ(failure.hr, E_ACCESSDENIED);
        EXPECT_EQ(failure.info(), info.get());
        EXPECT_EQ(describe(e), "the callee's words");
    }
    // check took the information from the thread.
    EXPECT_EQ(take_thread_info(), nullptr);

    // With the slot now empty, the second failure must carry no information. Had check left the
    // first text in place, it would be attached to an error it does not belong to.
    try {
        com::check(E_NOTIMPL);
        FAIL() << "no exception";
    } catch (const com::error& e) {
        EXPECT_EQ(e.info(), nullptr);
    }
}

TEST(error, to_hresult_maps_the_exact_class) {
    // Adds nothing to its base. It shows that the mapping goes by exact class: a bad_pointer gives
    // E_POINTER, but this one is reported as DISP_E_EXCEPTION with its message as description.
    struct derived_pointer_error : bad_pointer {};
    com_ptr<IErrorInfo> own = make_info(u"own information");
    // What the thread's information must be after the conversion: still the object set before,
    // nothing, the error's own object, or a new one carrying the message.
    enum class after { untouched, cleared, own, described };
    struct {
        const char* name;
        std::function<std::shared_ptr<error>()> make;
        HRESULT hr;
        after info;
        const char* description;
    } cases[] = {
        {"com::error", [&] { return std::make_shared<com::error>(E_ACCESSDENIED, own.get()); },
         E_ACCESSDENIED, after::own, nullptr},
        {"com::error without information", [] { return std::make_shared<com::error>(E_FAIL, nullptr); },
         E_FAIL, after::cleared, nullptr},
        {"win32::error", [] { return std::make_shared<win32::error>(5); }, static_cast<HRESULT>(0x80070005u),
         after::cleared, nullptr},
        {"bad_pointer", [] { return std::make_shared<bad_pointer>(); }, E_POINTER, after::untouched, nullptr},
        {"not_implemented", [] { return std::make_shared<not_implemented>(); }, E_NOTIMPL, after::untouched,
         nullptr},
        {"not_expected", [] { return std::make_shared<not_expected>(); }, E_UNEXPECTED, after::untouched,
         nullptr},
        {"integer_overflow", [] { return std::make_shared<text::integer_overflow>(); }, DISP_E_EXCEPTION,
         after::described, "integer overflow"},
        {"generic_error with inner",
         [] { return std::make_shared<generic_error>(u"b", generic_error(u"a")); }, DISP_E_EXCEPTION,
         after::described, "a\nb"},
        {"a class derived from bad_pointer", [] { return std::make_shared<derived_pointer_error>(); },
         DISP_E_EXCEPTION, after::described, "Bad pointer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        com_ptr<IErrorInfo> before = make_info(u"left before");
        // Putting a known object in place for each case makes untouched and cleared different
        // results; with an empty slot both would read as null.
        SetErrorInfo(0, before.get());
        EXPECT_EQ(com::to_hresult(*c.make()), c.hr);
        com_ptr<IErrorInfo> now = take_thread_info();
        switch (c.info) {
        case after::untouched:
            EXPECT_EQ(now.get(), before.get());
            break;
        case after::cleared:
            EXPECT_EQ(now.get(), nullptr);
            break;
        case after::own:
            EXPECT_EQ(now.get(), own.get());
            break;
        case after::described:
            EXPECT_EQ(description_of(now.get()), c.description);
            break;
        }
    }
}

TEST(error, a_long_message_reaches_the_caller_cut_to_1023_characters) {
    static std::u16string long_text(1500, u'x');
    // The 1023 characters kept and their terminator make 1024. The excess is dropped without a
    // further error.
    EXPECT_EQ(com::to_hresult(generic_error(long_text.c_str())), DISP_E_EXCEPTION);
    EXPECT_EQ(description_of(take_thread_info().get()), std::string(1023, 'x'));
}

TEST(error, a_message_that_cannot_be_written_leaves_the_information) {
    // Its describe fails on purpose. to_hresult must absorb that second exception, still return an
    // HRESULT, and put no half-made description on the thread.
    struct throwing_error : error_impl<throwing_error> {
        void write_message(io::text::write_range&) const noexcept {}
        void describe(WCHAR*, std::size_t) const override { throw io::overflow(1, 0); }
    };
    com_ptr<IErrorInfo> before = make_info(u"left before");
    SetErrorInfo(0, before.get());
    EXPECT_EQ(com::to_hresult(throwing_error{}), DISP_E_EXCEPTION);
    EXPECT_EQ(take_thread_info().get(), before.get());
}

// A method fails with an error, its caller checks the HRESULT and passes the failure on unchanged.
TEST(error, error_information_survives_a_round_trip_through_two_boundaries) {
    // The inner win32 error supplies the first line of the final description and "disk full" the
    // second.
    auto callee = []() -> HRESULT {
        try {
            throw generic_error(u"disk full", win32::error(112));
        } catch (const error& e) {
            return com::to_hresult(e);
        }
    };
    auto caller = [&]() -> HRESULT {
        try {
            // check turns the HRESULT and the callee's information into a com::error, and
            // to_hresult then restores both. The code stays DISP_E_EXCEPTION and the description
            // is not wrapped a second time.
            com::check(callee());
            return S_OK;
        } catch (const error& e) {
            return com::to_hresult(e);
        }
    };
    EXPECT_EQ(caller(), DISP_E_EXCEPTION);
    EXPECT_EQ(description_of(take_thread_info().get()), "There is not enough space on the disk.\ndisk full");
}

TEST(error, win32_raise_throws_the_code) {
    try {
        win32::raise(ERROR_ACCESS_DENIED);
    } catch (const error& e) {
        ASSERT_EQ(typeid(e), typeid(win32::error));
        EXPECT_EQ(static_cast<const win32::error&>(e).code, ERROR_ACCESS_DENIED);
        EXPECT_EQ(e.inner, nullptr);
    }
}

TEST(error, invalid_option_is_not_an_error) {
    // An empty local type that only selects an instantiation of the template.
    struct modulation {};
    bool caught_as_error = false;
    try {
        // The inner handler stands nearer to the throw, so it would win if the class derived from
        // error. The exception has to pass it and reach the outer handler with its index intact.
        try {
            throw data::invalid_option<modulation>{7};
        } catch (const error&) {
            caught_as_error = true;
        }
    } catch (const data::invalid_option<modulation>& e) {
        EXPECT_EQ(e.index, 7);
    }
    EXPECT_FALSE(caught_as_error);
}

} // namespace

// Every exception that reaches a method's boundary becomes an HRESULT; those outside the error hierarchy
// leave a trace line that names them and no stale error information.
TEST(com_boundary, every_exception_becomes_an_hresult) {
    com_ptr<IErrorInfo> own = make_info(u"own information");
    struct {
        const char* name;
        std::function<void()> raise;
        HRESULT hr;
        const char* trace; // expected in the trace line, or null for none
    } cases[] = {
        {"com::error", [&] { throw com::error(E_ACCESSDENIED, own.get()); }, E_ACCESSDENIED, nullptr},
        {"not_expected", [] { throw not_expected(); }, E_UNEXPECTED, nullptr},
        {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, nullptr},
        {"out_of_range", [] { throw std::out_of_range("index 7"); }, E_UNEXPECTED,
         "unexpected exception (index out of range): index 7\n"},
        {"system_error",
         [] { throw std::system_error(std::make_error_code(std::errc::broken_pipe), "write"); }, E_UNEXPECTED,
         "unexpected exception (system call failed): write"},
        {"length_error", [] { throw std::length_error("basic_string::_M_create"); }, E_UNEXPECTED,
         "unexpected exception (length beyond the limit): basic_string::_M_create\n"},
        {"runtime_error", [] { throw std::runtime_error("busy"); }, E_UNEXPECTED,
         "unexpected exception (run-time error): busy\n"},
        {"bad_cast", [] { throw std::bad_cast(); }, E_UNEXPECTED,
         "unexpected exception (standard library error)"},
        {"int", [] { throw 7; }, E_UNEXPECTED, "unexpected exception of an unknown kind\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        com_ptr<IErrorInfo> before = make_info(u"left before");
        SetErrorInfo(0, before.get());
        // Capturing has to start before the call and ends when the text is fetched, so each case
        // sees only its own output.
        testing::internal::CaptureStderr();
        const HRESULT hr = com::guarded([&] { c.raise(); });
        const std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_EQ(hr, c.hr);
        com_ptr<IErrorInfo> now = take_thread_info();
        if (c.trace) {
            EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
            // The information set before the call belongs to some earlier failure. If it stayed,
            // the caller would read "left before" as the reason for this one.
            EXPECT_EQ(now.get(), nullptr);
        } else {
            EXPECT_EQ(trace, "");
        }
    }
}

namespace load_steps {
// Both the class and its namespace have telling names, so either would be found if a trace printed
// the type.
struct unreadable_record : std::runtime_error {
    unreadable_record() : std::runtime_error("record 3") {}
};
} // namespace load_steps

// The traces of foreign exceptions are texts of ours: no compiler's type name, even of a class of ours.
TEST(com_boundary, traces_name_no_type) {
    // Runs the same exception through both places that write traces, ignore_errors and guarded.
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "ignored" : "at a boundary");
        testing::internal::CaptureStderr();
        if (ignored)
            com::ignore_errors([] { throw load_steps::unreadable_record(); });
        else
            EXPECT_EQ(com::guarded([] { throw load_steps::unreadable_record(); }), E_UNEXPECTED);
        const std::string trace = testing::internal::GetCapturedStderr();
        // The searched text leaves out the first word, "ignored" or "unexpected", so the same
        // check serves both.
        EXPECT_NE(trace.find("exception (run-time error): record 3"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("unreadable_record"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("load_steps"), std::string::npos) << trace;
    }
}

TEST(com_boundary, a_body_that_returns_gives_its_hresult) {
    // A success code other than S_OK must pass through unchanged, and a body without a result
    // counts as S_OK.
    EXPECT_EQ(com::guarded([] { return S_FALSE; }), S_FALSE);
    EXPECT_EQ(com::guarded([] {}), S_OK);
}

// A dropped exception leaves one trace line naming it and the place that dropped it; a body that does not
// throw leaves none.
TEST(com_boundary, ignore_errors_traces_what_it_drops) {
    struct {
        const char* name;
        std::function<void()> raise;
        const char* trace; // expected in the trace line, or null for none
    } cases[] = {
        {"nothing", [] {}, nullptr},
        {"generic_error", [] { throw generic_error(u"the store is gone"); },
         "ignored exception: the store is gone at "},
        {"out_of_range", [] { throw std::out_of_range("index 7"); },
         "ignored exception (index out of range): index 7 at "},
        {"int", [] { throw 7; }, "ignored exception of an unknown kind at "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the body was really executed. Otherwise the case without a trace would also
        // pass if ignore_errors did nothing.
        bool ran = false;
        testing::internal::CaptureStderr();
        auto body = [&] {
            ran = true;
            c.raise();
        };
        // The trace names the line of the call, so this statement must stand directly above it.
        // Putting anything between the two, even a comment or an empty line, makes the expected
        // number wrong.
        const int line = __LINE__ + 1;
        com::ignore_errors(body);
        const std::string trace = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ran);
        if (!c.trace) {
            EXPECT_EQ(trace, "");
            // A body that returns normally has no place to report, so the checks on the trace line
            // are skipped.
            continue;
        }
        EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
        // The line feed belongs to the searched text, so the file and line number must end the
        // trace and a longer number cannot match by its first digits.
        const std::string place = "error_test.cpp:" + std::to_string(line) + "\n";
        EXPECT_NE(trace.find(place), std::string::npos) << trace;
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << trace;
    }
}
