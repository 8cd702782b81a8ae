// The objects behind the test interfaces, shared by the tests and their peer program.
#pragma once

#include "test_interfaces.h"

#include <krx/testing/unknown_object.h>

#include <win/moniker.h>
#include <win/objbase.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A class whose class object makes ITestServer objects.
inline constexpr CLSID CLSID_TestServer = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1B01");
// A class whose class object is itself an ITestArgs2 object.
inline constexpr CLSID CLSID_TestArgs = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1B02");

// A class whose class object is itself an ITestValues object.
inline constexpr CLSID CLSID_TestValues = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1B04");
// The class of the test item monikers: "!" and an item name, saved as its length and UTF-16 units.
inline constexpr CLSID CLSID_TestItemMoniker = krx::guid("6B1C39A0-54E2-4F0B-9A51-2F3C2E7D1B03");

namespace krx::remoting::testing {

// Test objects of this process that are alive.
LONG live_objects();

// A new ITestArgs2 object.
ITestArgs2* make_args_object();

// Registers the test interfaces and makes the three classes reachable from other processes (and the item
// moniker class in this process).
void register_test_classes();
// Makes the item moniker class creatable in this process.
void register_test_monikers();
// An item moniker that names its class as clsid (a class the other process may not know).
IMoniker* make_item_moniker(const char16_t* item, const CLSID& clsid = CLSID_TestItemMoniker);

// A sink that records the events it receives, and the thread each came on.
class recording_sink final : public krx::testing::unknown_object<ITestSink> {
public:
    HRESULT OnEvent(LONG value, BSTR text) override;

    struct event {
        LONG value;
        std::u16string text;
        std::thread::id thread;
    };
    // Waits until count events came (generously); the events so far.
    std::vector<event> wait_for(std::size_t count);
    // Made with one reference.
    static recording_sink* make() { return new recording_sink; }
    // Called inside OnEvent, as a callback that calls out again.
    void set_during_event(ITestServer* server) { m_server = server; }
    HRESULT during_event_result() const { return m_during_event; }

private:
    recording_sink() = default;
    ~recording_sink() override = default;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<event> m_events;
    ITestServer* m_server = nullptr;
    HRESULT m_during_event = S_FALSE;
};

} // namespace krx::remoting::testing
