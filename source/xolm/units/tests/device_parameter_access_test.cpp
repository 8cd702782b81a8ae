// Parameter access of the RT3180 objects over their cached records: the size checks, the copy out of the
// cache, and the write against a unit on loopback (the exact request, the merge, the change record read back
// from this process's event log with the caller's SID), with the unit silent or the record refused.
#include <xolm/units/device_parameter_access.h>

#include "fake_unit.h"
#include "tallog_fixture.h"

#include <xolm/core/settings.h>

#include <krx/platform/caller.h>
#include <modulekit/log.h>
#include <win/atlcom.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace tallog_test;
using namespace tarnwick::parameters;
using bytes = std::vector<std::uint8_t>;

// An object over one record of its own, named as its unit's device; the refresh is the test's.
template <class P>
class test_device : public CComObjectRootGlobalCS, public pel::device_parameter_access<test_device<P>, P> {
public:
    BEGIN_COM_MAP(test_device)
    COM_INTERFACE_ENTRY(IDeviceParameterAccess)
    END_COM_MAP()

    P& parameter_record() noexcept { return record; }
    void refresh_parameters() {
        ++refreshes;
        if (refresh)
            refresh();
    }
    std::uint32_t unit_address() const noexcept { return address; }
    std::uint8_t device_address() const noexcept { return device; }
    std::u16string change_source_text() { return device == 0 ? u"Hub-A" : u"Demod 2 on Hub-A"; }

    P record;
    std::uint32_t address = 0;
    std::uint8_t device = 0;
    int refreshes = 0;
    std::function<void()> refresh;
};

template <class R>
void put(R& record, std::string_view name, bytes value) {
    for (const section_layout& section : R::layout.sections) {
        for (const field_layout& f : section.fields) {
            if (f.name != name)
                continue;
            ASSERT_EQ(value.size(), f.width) << name;
            std::memcpy(record.bytes + section.offset + f.offset, value.data(), value.size());
            set_present(record.bytes + section.offset, f.bit, true);
            return;
        }
    }
    FAIL() << "no field " << name;
}

// A call's result and the description of its error info, taken on the calling thread.
struct outcome {
    HRESULT hr;
    std::u16string message;
};

class device_parameter_access : public service_fixture {
protected:
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    void SetUp() override {
        service_fixture::SetUp();
        auto provider = make_object<fake_object_service>();
        provider->event_log = com_ptr<IUnknown>(static_cast<IUnknown*>(m_service.get()));
        auto site = make_object<fake_site>();
        site->object_service = static_cast<IServiceProvider*>(provider.get());
        krx::log::attach(site.get());
        ASSERT_NE(krx::log::event_log(), nullptr);
        tarnwick::settings::set_retry_count(2);
        tarnwick::settings::set_retry_timeout(300);
        m_unit.address = m_demodulator.address = m_modulator.address = m_fake.address();
        m_demodulator.device = 2;
        m_modulator.device = 1;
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

    // Runs the call on a thread of its own as the client with user id 1234.
    template <class Call>
    std::future<outcome> as_client(Call call) {
        return std::async(std::launch::async, [call]() mutable {
            const std::uint32_t groups[] = {1234};
            krx::platform::set_thread_caller(1234, groups);
            const HRESULT hr = call();
            const std::u16string message = FAILED(hr) ? error_description() : u"";
            krx::platform::clear_thread_caller();
            return outcome{hr, message};
        });
    }

    // The request the unit received, answered with an empty 'D' reply.
    bytes answer() {
        auto request = m_fake.receive();
        if (!request)
            return {};
        m_fake.reply({0x00, 'D', 0x00});
        return *request;
    }

    template <class P>
    outcome write(test_device<P>& device, P record) {
        auto done = as_client([&device, record]() mutable {
            return device.WriteDeviceParameters(record.bytes, sizeof record.bytes);
        });
        m_request = answer();
        return done.get();
    }

    xolm_test::fake_unit m_fake{41};
    CComObject<test_device<RT3180::unit>> m_unit;
    CComObject<test_device<RT3180::modulator>> m_modulator;
    CComObject<test_device<RT3180::demodulator>> m_demodulator;
    bytes m_request;
};

TEST_F(device_parameter_access, sizes_other_than_the_records_fail_before_anything_is_sent) {
    const struct {
        char object;
        char method;
        ULONG size;
        int refreshes;
    } cases[] = {
        {'m', 'g', 41, 0}, {'m', 'g', 43, 0}, {'u', 'w', 179, 0}, {'d', 'w', 62, 0}, {'d', 'r', 60, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((std::string{c.object, c.method} + " " + std::to_string(c.size)));
        IDeviceParameterAccess* access = c.object == 'u' ? static_cast<IDeviceParameterAccess*>(&m_unit)
                                         : c.object == 'm'
                                             ? static_cast<IDeviceParameterAccess*>(&m_modulator)
                                             : static_cast<IDeviceParameterAccess*>(&m_demodulator);
        const int refreshes_before = m_demodulator.refreshes;
        bytes data(200, 0xAA);
        const outcome result = as_client([&] {
                                   return c.method == 'g' ? access->GetDeviceParameters(data.data(), c.size)
                                          : c.method == 'r'
                                              ? access->ReadDeviceParameters(data.data(), c.size)
                                              : access->WriteDeviceParameters(data.data(), c.size);
                               }).get();
        EXPECT_EQ(result.hr, DISP_E_EXCEPTION);
        EXPECT_EQ(result.message, u"bad structure size!");
        EXPECT_EQ(data, bytes(200, 0xAA));
        EXPECT_EQ(m_demodulator.refreshes - refreshes_before, c.refreshes);
    }
    EXPECT_FALSE(m_fake.receive(std::chrono::milliseconds(100)));
    EXPECT_EQ(m_modulator.GetDeviceParameters(nullptr, 42), E_POINTER);
}

TEST_F(device_parameter_access, get_and_read_merge_the_cache_into_the_callers_buffer) {
    // An empty cache leaves a zero-filled buffer all zero.
    bytes data(42, 0);
    ASSERT_EQ(m_modulator.GetDeviceParameters(data.data(), 42), S_OK);
    EXPECT_EQ(data, bytes(42, 0));

    put(m_modulator.record, "TxFrequency", {0x40, 0x42, 0x0F, 0x00});
    RT3180::modulator caller;
    put(caller, "TxPowerLevel", {0xF6, 0xFF});
    put(caller, "TxFrequency", {1, 2, 3, 4});
    RT3180::modulator expected = caller;
    put(expected, "TxFrequency", {0x40, 0x42, 0x0F, 0x00});
    ASSERT_EQ(m_modulator.ReadDeviceParameters(caller.bytes, 42), S_OK);
    EXPECT_EQ(m_modulator.refreshes, 1);
    EXPECT_EQ(bytes(caller.bytes, caller.bytes + 42), bytes(expected.bytes, expected.bytes + 42));

    // A refresh that fails returns its error and writes nothing.
    m_modulator.refresh = [] { throw generic_error(u"timeout error"); };
    bytes untouched(42, 0x55);
    const outcome result =
        as_client([&] { return m_modulator.ReadDeviceParameters(untouched.data(), 42); }).get();
    EXPECT_TRUE(FAILED(result.hr));
    EXPECT_EQ(result.message, u"timeout error");
    EXPECT_EQ(untouched, bytes(42, 0x55));
}

TEST_F(device_parameter_access, a_write_sends_the_groups_merges_and_logs_the_change_with_the_callers_sid) {
    put(m_demodulator.record, "RxRSInterleaverDepth", {1});
    put(m_demodulator.record, "RxFrequency", {0x00, 0xCA, 0x9A, 0x3B});
    RT3180::demodulator written;
    put(written, "RxRSInterleaverDepth", {2});
    put(written, "RxFrequency", {0x00, 0xCA, 0x9A, 0x3B});
    const ULONG before = last_instance();

    const outcome result = write(m_demodulator, written);
    ASSERT_EQ(result.hr, S_OK) << std::string(result.message.begin(), result.message.end());
    // One 'C' request: a command-8 block (selector 0) for the IF group 50 with the frequency big-endian,
    // and one for the data group 51 with the interleaver depth in bits 3-4 of its fourth byte.
    EXPECT_EQ(m_request, (bytes{0x00, 'C',  0x02, 0x08, 0x00, 0x0F, 0x00, 50, 0x01, 0x00, 0x3B, 0x9A,
                                0xCA, 0x00, 0,    0,    0,    0,    0,    0,  0,    0x08, 0x00, 0x0B,
                                0x00, 51,   0x40, 0x00, 0x00, 0x10, 0,    0,  0,    0,    0}));

    ASSERT_EQ(last_instance(), before + 1);
    const event_copy event = get(last_instance());
    EXPECT_TRUE(IsEqualGUID(event.kind, tarnwick::change_record::event_kind));
    // Header 01 ':' 2; old then new: each group's flag bytes, the changed field alone in the data group.
    EXPECT_EQ(event.data, (bytes{0x01, ':', 0x02, 0, 0, 0, 0, 0x80, 0x00, 1, 0, 0, 0, 0, 0x80, 0x00, 2}));
    EXPECT_EQ(event.source, u"Demod 2 on Hub-A");
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(u"S-1-22-1-1234", &sid));
    EXPECT_EQ(event.sid,
              bytes(static_cast<const BYTE*>(sid), static_cast<const BYTE*>(sid) + GetLengthSid(sid)));
    LocalFree(sid);

    bytes data(61, 0);
    ASSERT_EQ(m_demodulator.GetDeviceParameters(data.data(), 61), S_OK);
    EXPECT_EQ(bytes(data.begin() + 42, data.begin() + 44), (bytes{0x80, 0x00}));
    EXPECT_EQ(data[42 + 12], 2);
}

TEST_F(device_parameter_access, writes_that_change_nothing_are_sent_and_log_nothing) {
    put(m_modulator.record, "TxFrequency", {0x40, 0x42, 0x0F, 0x00});
    RT3180::modulator same;
    put(same, "TxFrequency", {0x40, 0x42, 0x0F, 0x00});
    const struct {
        const char* name;
        RT3180::modulator record;
        bytes request;
    } cases[] = {
        {"equal record",
         same,
         {0x00, 'C', 0x01, 0x08, 0x00, 0x0A, 0x00, 34, 0x08, 0x00, 0x00, 0x0F, 0x42, 0x40, 0, 0}},
        {"no present field", RT3180::modulator{}, {0x00, 'C', 0x00}},
    };
    const ULONG before = last_instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(write(m_modulator, c.record).hr, S_OK);
        EXPECT_EQ(m_request, c.request);
    }
    EXPECT_EQ(last_instance(), before);
    EXPECT_EQ(std::memcmp(m_modulator.record.bytes, same.bytes, sizeof same.bytes), 0);
}

TEST_F(device_parameter_access, a_read_only_field_is_merged_and_logged_but_not_sent) {
    RT3180::modulator written;
    put(written, "TxAlarmStatus", {1});
    const ULONG before = last_instance();
    ASSERT_EQ(write(m_modulator, written).hr, S_OK);
    EXPECT_EQ(m_request, (bytes{0x00, 'C', 0x00}));
    ASSERT_EQ(last_instance(), before + 1);
    EXPECT_EQ(get(last_instance()).data, (bytes{0x01, ':', 0x01, 0, 0, 0, 0, 0, 0x01, 0x01, 0, 0, 0, 0}));
    EXPECT_EQ(std::memcmp(m_modulator.record.bytes, written.bytes, sizeof written.bytes), 0);
}

TEST_F(device_parameter_access, a_refused_record_or_a_silent_unit_leaves_the_cache_and_logs_nothing) {
    put(m_unit.record, "Temperature", {30});
    const RT3180::unit cached = m_unit.record;
    const ULONG before = last_instance();

    // The address rule: nothing is sent.
    RT3180::unit refused;
    put(refused, "RcIpAddress", {10, 0, 0, 1});
    const outcome rule = as_client([&] { return m_unit.WriteDeviceParameters(refused.bytes, 180); }).get();
    EXPECT_EQ(rule.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(rule.message, std::u16string(RT3180::address_rule_text));
    EXPECT_FALSE(m_fake.receive(std::chrono::milliseconds(100)));

    // A unit that never answers: its requests come RetryCount times, then "timeout error".
    RT3180::unit changed;
    put(changed, "TestCarrierMode", {1});
    auto done = as_client([&] { return m_unit.WriteDeviceParameters(changed.bytes, 180); });
    EXPECT_TRUE(m_fake.receive());
    EXPECT_TRUE(m_fake.receive());
    const outcome silent = done.get();
    EXPECT_TRUE(FAILED(silent.hr));
    EXPECT_EQ(silent.message, u"timeout error");

    EXPECT_EQ(std::memcmp(m_unit.record.bytes, cached.bytes, sizeof cached.bytes), 0);
    EXPECT_EQ(last_instance(), before);
}

} // namespace
