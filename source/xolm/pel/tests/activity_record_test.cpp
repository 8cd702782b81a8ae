// Activity records written to the event log service in this process: bodies and outcome tails byte for
// byte, one post per operation, and the post without source when the log refuses the one with it.
#include "tallog_fixture.h"

#include <activity_record.h>

#include <foundation/com/error.h>
#include <foundation/io/errors.h>
#include <krx/platform/caller.h>
#include <modulekit/log.h>
#include <modulekit/service_contract.h>
#include <xolm/xolm.h>
#include <win/oleauto.h>

#include <functional>
#include <string>

namespace {

using namespace tallog_test;
using bytes = std::vector<BYTE>;

// An object that names itself with a server moniker, as the manager does through IMonikerSource.
class named_object : public CComObjectRootEx<CComMultiThreadModel>, public IMonikerSource {
public:
    BEGIN_COM_MAP(named_object)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override {
        *moniker = server_moniker(u"alpha").detach();
        return S_OK;
    }
};

// Lowest byte first, whatever the host's byte order: 0x0A010000 is appended as 00 00 01 0A.
void append_u32(bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The failure tail: the HRESULT, the character count, the characters.
bytes failure_tail(HRESULT hr, const std::u16string& text) {
    // The count is in UTF-16 units, not bytes, and no terminator follows. E_FAIL with "Settings
    // refused" gives 05 40 00 80, then 10 00 for its 16 characters, then 32 bytes of text: 38
    // bytes in all.
    bytes out;
    append_u32(out, static_cast<std::uint32_t>(hr));
    out.push_back(static_cast<BYTE>(text.size()));
    out.push_back(static_cast<BYTE>(text.size() >> 8));
    for (char16_t c : text) {
        out.push_back(static_cast<BYTE>(c));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}

// The first argument is taken by value, so it can be extended in place and the caller's own array
// stays as it was.
bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A COM error whose information describes it with text.
com::error com_failure(HRESULT hr, const char16_t* text) {
    // The description is set through ICreateErrorInfo and read through IErrorInfo, two interfaces
    // of one object; hence the query before the error is built.
    com_ptr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
    create->SetDescription(text);
    com_ptr<IErrorInfo> info;
    EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, info.put_void()), S_OK);
    return com::error(hr, info.get());
}

// Runs the records against the fixture's event log service in this process. The module's log
// reaches it through a chain of fakes: the attached site names an object service, and that hands
// out the event log. Tests then read back what was stored.
class activity_log : public service_fixture {
protected:
    void SetUp() override {
        service_fixture::SetUp();
        register_server_monikers();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        auto site = make_object<fake_site>();
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        krx::log::attach(site.get());
        // Stops here if the chain does not lead to a log, since no test below could then find its
        // events.
        ASSERT_NE(krx::log::event_log(), nullptr);
    }
    void TearDown() override {
        // Detached before the base fixture tears down, so the module's log is unhooked from the
        // service first.
        krx::log::detach();
        service_fixture::TearDown();
    }

    // Reads the counter straight from the service's store, hence the object lock. The tests use it
    // in two ways: its growth tells how many events were posted, and its value is the number under
    // which get finds the newest one.
    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }

    com_ptr<named_object> m_manager = make_object<named_object>();
};

// Logs an operation as the manager does: the body, then the outcome of what the operation threw.
using operation = std::function<void()>;
// The body is written before the operation runs, so it is in the record even when the operation
// throws. There is no post call: the record sends itself when it goes out of scope, after its
// outcome is set.
void log_operation(const pel::activity_type& type, IUnknown* manager,
                   const std::function<void(pel::activity_record&)>& body, const operation& run) {
    pel::activity_record record(type, manager, pel::manager_source_text);
    body(record);
    try {
        run();
    } catch (const error& e) {
        record.fail(e);
        // Leaves before succeed, so a record gets one outcome, never both.
        return;
    }
    record.succeed();
}

TEST_F(activity_log, records_carry_their_body_and_outcome) {
    // 300 characters, longer than the 259 that a failure tail keeps.
    const std::u16string long_text(300, u'x');
    struct record_case {
        const char* name;
        pel::activity_type type;
        std::function<void(pel::activity_record&)> body;
        operation run;
        bytes expected;
    };
    // Each expected array is the body followed by the outcome tail. Success is four zero bytes,
    // the value of S_OK, with no count or text after them; failure is what failure_tail builds. A
    // COM error keeps its own HRESULT, while a generic_error is recorded as E_FAIL.
    const record_case cases[] = {
        {"local reset of 10.1.0.0/16",
         pel::activity::local_reset,
         [](pel::activity_record& r) {
             // One byte and two 32-bit values make nine bytes, and the success tail brings the
             // record to 13. The mask 0xFFFF0000 appears as 00 00 FF FF.
             r.write_u8(1);
             r.write_u32(0x0A010000);
             r.write_u32(0xFFFF0000);
         },
         [] {},
         {0x01, 0x00, 0x00, 0x01, 0x0A, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
        {"declare failing with a COM error", pel::activity::unit_declared,
         [](pel::activity_record& r) {
             r.write_u8('5');
             r.write_u32(0x0A000001);
         },
         [] { throw com_failure(E_ACCESSDENIED, u"No right to declare"); },
         concat({'5', 0x01, 0x00, 0x00, 0x0A}, failure_tail(E_ACCESSDENIED, u"No right to declare"))},
        {"settings saved failing with another error", pel::activity::manager_properties_saved,
         [](pel::activity_record& r) { r.write_u32(1); }, [] { throw generic_error(u"Settings refused"); },
         concat({0x01, 0x00, 0x00, 0x00}, failure_tail(E_FAIL, u"Settings refused"))},
        {"a long error text is cut to 259 characters", pel::activity::global_reinit,
         [](pel::activity_record&) {}, [&] { throw com_failure(E_UNEXPECTED, long_text.c_str()); },
         failure_tail(E_UNEXPECTED, long_text.substr(0, 259))},
        {"unit deleted: the node key",
         pel::activity::unit_deleted,
         [](pel::activity_record& r) {
             // A key takes five bytes: 0x80 first, then 0xC0A80102 with its lowest byte first, as
             // 02 01 A8 C0.
             r.write_node_key({0x80, 0xC0A80102});
         },
         [] {},
         {0x80, 0x02, 0x01, 0xA8, 0xC0, 0x00, 0x00, 0x00, 0x00}},
        {"transponder added",
         pel::activity::network_id_added,
         [](pel::activity_record& r) { r.write_u8(7); },
         [] {},
         {0x07, 0x00, 0x00, 0x00, 0x00}},
    };
    const std::uint32_t groups[] = {1234};
    for (const record_case& c : cases) {
        // Read anew for each case, because the cases before it have already moved the counter.
        const ULONG before = last_instance();
        // The caller is set for this thread only while the operation is logged; the check for a
        // non-empty SID below relies on it.
        krx::platform::set_thread_caller(1234, groups);
        log_operation(c.type, m_manager->GetUnknown(), c.body, c.run);
        krx::platform::clear_thread_caller();
        // An assertion that ends the test, because without a new event the lines below would
        // examine the one from an earlier case.
        ASSERT_EQ(last_instance(), before + 1) << c.name << ": one post per operation";

        const event_copy event = get(last_instance());
        EXPECT_TRUE(IsEqualGUID(event.kind, c.type.kind)) << c.name;
        EXPECT_EQ(event.data, c.expected) << c.name;
        EXPECT_EQ(event.source, u"Tarnwick Manager") << c.name;
        EXPECT_FALSE(event.sid.empty()) << c.name;
        ASSERT_TRUE(event.moniker) << c.name;
        EXPECT_EQ(event.moniker->IsEqual(server_moniker(u"alpha").get()), S_OK) << c.name;
    }
}

TEST_F(activity_log, kinds_are_the_family_with_their_digit) {
    const GUID scan = KIND_ScanNetwork;
    EXPECT_TRUE(IsEqualGUID(pel::activity::network_scan.kind, scan));
    // The kinds differ in the last hex digit of Data1: 0 in 074642C0 for the reset, F in 074642CF
    // for the toggled flag.
    EXPECT_EQ(pel::activity::unit_reset.kind.Data1, 0x074642C0u);
    EXPECT_EQ(pel::activity::modem_flag_toggled.kind.Data1, 0x074642CFu);
}

TEST_F(activity_log, a_record_posted_early_is_not_posted_again_and_one_left_unposted_is) {
    const ULONG before = last_instance();
    {
        pel::activity_record record(pel::activity::network_scan, nullptr, nullptr);
        record.succeed();
        record.post(false);
    }
    EXPECT_EQ(last_instance(), before + 2);
    {
        pel::activity_record record(pel::activity::network_scan, nullptr, nullptr);
        // Nothing posts this record explicitly; the end of the block does, with the failure
        // already in it.
        record.fail(generic_error(u"Scan failed"));
    }
    EXPECT_EQ(last_instance(), before + 3);
    EXPECT_EQ(get(last_instance()).data, failure_tail(E_FAIL, u"Scan failed"));
}

TEST(activity_record, a_full_data_area_overflows_and_keeps_what_it_had) {
    pel::activity_record record(pel::activity::network_scan, nullptr, nullptr);
    // 128 writes of 8 bytes fill the 1024-byte area exactly, so the next single byte is the first
    // that cannot fit.
    for (int i = 0; i < 1024 / 8; ++i)
        record.write_u64(0);
    try {
        record.write_u8(1);
        ADD_FAILURE() << "no overflow";
    } catch (const io::overflow& e) {
        // The exception tells what was asked for and what was left: 1 byte wanted, 0 free.
        EXPECT_EQ(e.requested, 1u);
        EXPECT_EQ(e.available, 0u);
    }
    // The size is unchanged, so the refused write left no part of itself behind.
    EXPECT_EQ(record.data().size(), 1024u);
    record.post();
}

// An event log that refuses events with a source, as the real one does when it cannot keep the source.
class refusing_log : public CComObjectRootEx<CComMultiThreadModel>, public IEventLog {
public:
    BEGIN_COM_MAP(refusing_log)
    COM_INTERFACE_ENTRY(IEventLog)
    END_COM_MAP()

    HRESULT LogEvent(REFGUID, ULONG size, BYTE* data, LPWSTR text, IMoniker* moniker, SID*) override {
        // Notes the post before answering, so refused attempts are listed too. The bytes are
        // copied because the buffer belongs to the caller; for text and moniker only their
        // presence is kept.
        posts.push_back({bytes(data, data + size), text != nullptr, moniker != nullptr});
        // Either one is enough for a refusal, so a repeat gets through only when both are dropped.
        return text || moniker ? E_INVALIDARG : S_OK;
    }

    struct post {
        bytes data;
        bool text;
        bool moniker;
        // Memberwise equality lets the test compare the whole list of posts in one expectation.
        friend bool operator==(const post&, const post&) = default;
    };
    std::vector<post> posts;
};

TEST(activity_record, a_refused_post_is_repeated_without_source) {
    register_server_monikers();
    auto log = make_object<refusing_log>();
    auto provider = make_object<fake_object_service>();
    provider->event_log = com_ptr<IUnknown>(static_cast<IEventLog*>(log.get()));
    auto site = make_object<fake_site>();
    site->object_service = static_cast<IServiceProvider*>(provider.get());
    krx::log::attach(site.get());
    auto manager = make_object<named_object>();
    {
        // The block ends the record's life while the log is still attached; detaching first would
        // leave its post nowhere to go.
        pel::activity_record record(pel::activity::network_id_removed, manager->GetUnknown(),
                                    pel::manager_source_text);
        record.write_u8(3);
        record.succeed();
    }
    krx::log::detach();
    // The byte 3 from the body, then the four zero bytes of success.
    const bytes data = {3, 0, 0, 0, 0};
    // Exactly two posts in this order: the refused one with text and moniker, then the same bytes
    // with neither.
    EXPECT_EQ(log->posts, (std::vector<refusing_log::post>{{data, true, true}, {data, false, false}}));
}

} // namespace
