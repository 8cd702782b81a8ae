// Configuration-change records: the kinds and their headers, the source texts, and one record of a QX
// device written to the event log service in this process.
#include "tallog_fixture.h"

#include <xolm/core/change_record.h>
#include <xolm/core/device_records.h>

#include <foundation/error.h>
#include <krx/platform/caller.h>
#include <modulekit/log.h>
#include <modulekit/service_contract.h>

#include <cstring>
#include <string>

namespace {

using namespace tallog_test;
using namespace tarnwick;
using bytes = std::vector<BYTE>;

// An object that names itself with a server moniker.
class named_object : public CComObjectRootEx<CComMultiThreadModel>, public IMonikerSource {
public:
    BEGIN_COM_MAP(named_object)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    HRESULT GetMoniker(IMoniker** moniker) override {
        com_ptr<IMoniker> name = server_moniker(u"alpha");
        *moniker = name.detach();
        return S_OK;
    }
};

bytes sid_bytes(const char16_t* text) {
    PSID sid = nullptr;
    EXPECT_TRUE(ConvertStringSidToSidW(text, &sid));
    bytes result(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid));
    LocalFree(sid);
    return result;
}

// The event log service with the module's log attached to it.
class configuration_change_log : public service_fixture {
protected:
    void SetUp() override {
        service_fixture::SetUp();
        register_server_monikers();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        auto site = make_object<fake_site>();
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        krx::log::attach(site.get());
        ASSERT_NE(krx::log::event_log(), nullptr);
    }
    void TearDown() override {
        krx::log::detach();
        service_fixture::TearDown();
    }

    ULONG last_instance() {
        auto* object = static_cast<tallog::CEventLogService*>(m_service.get());
        tallog::CEventLogService::ObjectLock lock(object);
        return object->store().instance_counter();
    }
};

constexpr std::uint8_t freq_a[8] = {0x00, 0xE1, 0xF5, 0x05, 0, 0, 0, 0};
constexpr std::uint8_t freq_b[8] = {0x80, 0xF0, 0xFA, 0x02, 0, 0, 0, 0};

void set_frequency(parameters::QX410I::modulator& record, const std::uint8_t (&value)[8]) {
    parameters::set_present(record, parameters::modulator_field::frequency, true);
    std::memcpy(parameters::field_bytes(record, parameters::modulator_field::frequency), value, 8);
}

// What a modulator's change posts: the record with the unit type and device address, the caller's SID, the
// device's moniker and name.
std::size_t change_and_post(parameters::QX410I::modulator& current, const void* incoming, std::size_t size,
                            IUnknown* source) {
    std::uint8_t buffer[change_record::buffer_size];
    const std::size_t length = change_record::apply_device_status(
        '5', 200, parameters::QX410I::modulator::layout, current.bytes, incoming, size, buffer);
    if (length != 0)
        change_record::post(buffer, length, source, change_record::source_text('5', true, u"Tx1", u"Hub-A"));
    return length;
}

} // namespace

TEST_F(configuration_change_log, one_changed_field_is_logged_with_its_caller_and_source) {
    parameters::QX410I::modulator current, incoming;
    set_frequency(current, freq_a);
    set_frequency(incoming, freq_b);
    auto source = make_object<named_object>();
    const std::uint32_t groups[] = {1234};
    krx::platform::set_thread_caller(1234, groups);
    const std::size_t length = change_and_post(current, &incoming, sizeof incoming, source.get());
    krx::platform::clear_thread_caller();
    ASSERT_EQ(length, 33u);

    const event_copy event = get(last_instance());
    EXPECT_TRUE(IsEqualGUID(event.kind, change_record::event_kind));
    const bytes side_flags = {0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
    bytes expected = {0x01, 0x35, 0xC8};
    expected.insert(expected.end(), side_flags.begin(), side_flags.end());
    expected.insert(expected.end(), std::begin(freq_a), std::end(freq_a));
    expected.push_back(0x00);
    expected.insert(expected.end(), side_flags.begin(), side_flags.end());
    expected.insert(expected.end(), std::begin(freq_b), std::end(freq_b));
    expected.push_back(0x00);
    EXPECT_EQ(event.data, expected);
    EXPECT_EQ(event.source, u"Tx1");
    EXPECT_EQ(event.sid, sid_bytes(u"S-1-22-1-1234"));
    ASSERT_TRUE(event.moniker);
    EXPECT_EQ(event.moniker->IsEqual(server_moniker(u"alpha").get()), S_OK);
    // The new value was merged.
    EXPECT_EQ(
        std::memcmp(parameters::field_bytes(current, parameters::modulator_field::frequency), freq_b, 8), 0);

    // Outside a client's call there is no SID; without a source no moniker.
    set_frequency(incoming, freq_a);
    ASSERT_NE(change_and_post(current, &incoming, sizeof incoming, nullptr), 0u);
    const event_copy second = get(last_instance());
    EXPECT_TRUE(second.sid.empty());
    EXPECT_FALSE(second.moniker);
}

TEST_F(configuration_change_log, nothing_changed_or_wrong_size_logs_nothing) {
    parameters::QX410I::modulator current, incoming;
    set_frequency(current, freq_a);
    set_frequency(incoming, freq_a);
    const ULONG before = last_instance();
    EXPECT_EQ(change_and_post(current, &incoming, sizeof incoming, nullptr), 0u);

    // One byte short: refused before the record is read (only 55 bytes exist behind the pointer).
    auto short_record = std::make_unique<std::uint8_t[]>(55);
    std::memset(short_record.get(), 0xFF, 55);
    const parameters::QX410I::modulator kept = current;
    EXPECT_THROW(change_and_post(current, short_record.get(), 55, nullptr), generic_error);
    EXPECT_EQ(std::memcmp(current.bytes, kept.bytes, sizeof kept.bytes), 0);
    EXPECT_EQ(last_instance(), before);
}

TEST(configuration_change, record_kinds_and_source_texts) {
    struct kind_case {
        char unit_type;
        int device_type;
        int size; // 0 for no such record
    };
    const kind_case kinds[] = {
        {':', -1, 180}, {':', 1, 42},   {':', 2, 61},   {'5', 200, 56}, {'5', 201, 62}, {'4', 202, 83},
        {'4', 203, 71}, {'6', 205, 61}, {'9', 205, 61}, {'7', 207, 61}, {'8', 207, 61}, {'5', 202, 0},
        {'6', 207, 0},  {'5', -1, 0},   {':', 200, 0},  {0, -1, 0},
    };
    for (const kind_case& c : kinds) {
        SCOPED_TRACE(std::string(1, c.unit_type) + " " + std::to_string(c.device_type));
        const change_record::record_kind* kind = change_record::find_record_kind(c.unit_type, c.device_type);
        EXPECT_EQ(kind ? kind->record_size : 0, c.size);
        if (kind && c.device_type != -1 && c.unit_type != ':') {
            EXPECT_EQ(parameters::device_record_layout(static_cast<std::uint8_t>(c.device_type))->size,
                      c.size);
        }
    }

    struct text_case {
        char unit_type;
        bool device;
        const char16_t* expected;
    };
    const text_case texts[] = {
        {':', true, u"Rx1 on Hub-A"},
        {':', false, u"Hub-A"},
        {'5', true, u"Rx1"},
        {'4', false, u"Hub-A"},
    };
    for (const text_case& c : texts)
        EXPECT_EQ(change_record::source_text(c.unit_type, c.device, u"Rx1", u"Hub-A"), c.expected);
}
