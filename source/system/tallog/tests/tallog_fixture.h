// What the event log tests share: a service object driven through its module steps with a fake site, the
// data folder it writes to, server monikers to name event sources, and helpers that log and read events.
#pragma once

#include <event_log_service.h>
#include <filter_set.h>

#include <tallog/systemtime_order.h>

#include <krx/com/ptr.h>
#include <modulekit/testing/module_testing.h>
#include <system/event_log.h>
#include <win/atlcom.h>
#include <win/message.h>
#include <win/servprov.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tallog_test {

using krx::com::com_ptr;

using krx::modulekit::testing::error_description;
using krx::modulekit::testing::fake_object_service;
using krx::modulekit::testing::fake_site;
using krx::modulekit::testing::make_object;

// A copy of an _EVENT that owns nothing handed out.
struct event_copy {
    GUID kind{};
    SYSTEMTIME time{};
    std::vector<BYTE> data;
    std::u16string source;
    bool has_source = false;
    com_ptr<IMoniker> moniker;
    ULONG instance = 0;
    std::vector<BYTE> sid;
};
// Takes over what the record holds and frees it.
event_copy take(_EVENT& event);

// The folder the service's store lives in (the module's data folder).
std::string data_folder();
// Points the install path at KRX_ROOT, removes the data folder and the stored security settings.
void reset_environment();

// Registers the server moniker class ("ryn:") in this process, once.
void register_server_monikers();
// A server moniker of host, e.g. "alpha".
com_ptr<IMoniker> server_moniker(const char16_t* host);

// Waits until the clock has passed time, so that the next event is stamped later.
void wait_past(const SYSTEMTIME& time);
SYSTEMTIME now();

// Every live object of the service's classes; 0 once a test has let go of all.
LONG live_service_objects();

class service_fixture : public ::testing::Test {
protected:
    // A fresh data folder and registry settings, then a service that is initialised and loaded.
    void SetUp() override;
    // Unloads and releases the service, waits for deliveries and checks that nothing is left alive.
    void TearDown() override;

    // A new service object (initialised with a site, not loaded); the creation's failure when it fails.
    HRESULT create_service(com_ptr<IEventLogService2>& service);
    void load(IEventLogService2* service);

    // LogEvent through IEventLog; the new Instance (the service's last, read back), or 0 on failure.
    ULONG log(const GUID& kind, std::vector<BYTE> data = {}, const char16_t* source = nullptr,
              IMoniker* moniker = nullptr, SID* sid = nullptr);
    std::vector<event_copy> enumerate(IEnumEvent* enumerator, ULONG batch = 7);
    std::vector<ULONG> instances(IEnumEvent* enumerator);
    event_copy get(ULONG instance);

    com_ptr<IEventLogService2> m_service;
    ULONG m_last_instance = 0;
};

inline constexpr GUID kind_a = {0x11111111, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kind_b = {0x22222222, 0x0002, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr GUID kind_c = {0x33333333, 0x0003, 0x0003, {1, 2, 3, 4, 5, 6, 7, 8}};

} // namespace tallog_test
