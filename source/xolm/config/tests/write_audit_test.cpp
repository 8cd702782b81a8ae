// The audit event of a configuration write, written to the event log service in this process: its bytes,
// source, moniker and the SID of the caller that started the write.
#include "tallog_fixture.h"
#include "transfer_fixture.h"

#include <xolm/config/unit_config_transfer.h>
#include <xolm/core/settings.h>

#include <krx/platform/caller.h>
#include <modulekit/log.h>

#include <string>

namespace {

using namespace tallog_test;
using namespace transfer_test;
using namespace tarnwick::configuration;

class write_audit : public service_fixture {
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
        tarnwick::settings::set_retry_count(2);
        tarnwick::settings::set_retry_timeout(1000);
        tarnwick::settings::set_tx_flowcast_datarate(8192);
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

    // Starts a write as the client with user id 1234 would, and waits for its end.
    HRESULT write_as_client(CUnitConfig* config, LONG flags, bool with_sink) {
        auto sink = with_sink ? make_object<recording_sink>() : com_ptr<recording_sink>();
        com_ptr<ITask2> task;
        const std::uint32_t groups[] = {1234};
        krx::platform::set_thread_caller(1234, groups);
        const HRESULT started = start_write_task(config, sink.get(), 2, flags, task.put());
        krx::platform::clear_thread_caller();
        EXPECT_EQ(started, S_OK);
        EXPECT_EQ(task->Wait(60000), S_OK);
        return sink ? sink->result() : S_OK;
    }

    static std::vector<BYTE> sid_of(const char16_t* text) {
        PSID sid = nullptr;
        EXPECT_TRUE(ConvertStringSidToSidW(text, &sid));
        std::vector<BYTE> result(static_cast<const BYTE*>(sid),
                                 static_cast<const BYTE*>(sid) + GetLengthSid(sid));
        LocalFree(sid);
        return result;
    }
};

TEST_F(write_audit, a_write_that_succeeds_logs_five_bytes_with_its_caller_and_unit) {
    simulator unit(unit_address(30));
    auto config =
        make_config(std::make_shared<test_unit>(':', unit.address(), server_moniker(u"alpha")), 3000, 4, 5);
    const ULONG before = last_instance();
    EXPECT_EQ(write_as_client(config.get(), 0, true), S_OK);
    ASSERT_EQ(last_instance(), before + 1);

    const event_copy event = get(last_instance());
    EXPECT_TRUE(IsEqualGUID(event.kind, write_audit_kind));
    EXPECT_EQ(event.data, (std::vector<BYTE>{0xFF, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(event.source, u"Hub-A");
    EXPECT_EQ(event.sid, sid_of(u"S-1-22-1-1234"));
    ASSERT_TRUE(event.moniker);
    EXPECT_EQ(event.moniker->IsEqual(server_moniker(u"alpha").get()), S_OK);
}

TEST_F(write_audit, a_write_that_fails_logs_its_message_and_one_without_a_sink_logs_nothing) {
    simulator unit(unit_address(31));
    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 3000, 1, 2);
    const ULONG before = last_instance();
    EXPECT_EQ(write_as_client(config.get(), 1, true), E_FAIL);
    ASSERT_EQ(last_instance(), before + 1);

    const std::u16string message = u"incompatible database version";
    std::vector<BYTE> expected{0x00, 0x05, 0x40, 0x00, 0x80, static_cast<BYTE>(message.size()), 0x00};
    for (const char16_t c : message) {
        expected.push_back(static_cast<BYTE>(c & 0xFF));
        expected.push_back(static_cast<BYTE>(c >> 8));
    }
    const event_copy event = get(last_instance());
    EXPECT_EQ(event.data, expected);
    EXPECT_EQ(event.source, u"Hub-A");
    EXPECT_FALSE(event.moniker);

    write_as_client(config.get(), 1, false);
    EXPECT_EQ(last_instance(), before + 1);
}

TEST_F(write_audit, a_write_still_running_when_the_module_lets_its_log_go_is_audited) {
    simulator unit(unit_address(32));
    ASSERT_TRUE(unit.command("mode", "late 300"));
    auto config = make_config(std::make_shared<test_unit>(':', unit.address()), 3000, 4, 5);
    const ULONG before = last_instance();
    auto sink = make_object<recording_sink>();
    com_ptr<ITask2> task;
    ASSERT_EQ(start_write_task(config.get(), sink.get(), 2, 0, task.put()), S_OK);
    krx::log::detach();
    EXPECT_EQ(task->Wait(60000), S_OK);
    EXPECT_EQ(sink->result(), S_OK);
    ASSERT_EQ(last_instance(), before + 1);
    EXPECT_EQ(get(last_instance()).data, (std::vector<BYTE>{0xFF, 0x00, 0x00, 0x00, 0x00}));
}

} // namespace
