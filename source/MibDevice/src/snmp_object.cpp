#include "snmp_object.h"

#include "poll_coroutine.h"

#include <foundation/com/error.h>
#include <naming/mib_device_interfaces.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/thread.h>
#include <win/threadpool.h>

#include <cassert>
#include <deque>
#include <mutex>

namespace mibdevice {

namespace {

std::mutex g_tuning_lock; // g_tuning
request_tuning g_tuning;

} // namespace

void set_request_tuning(const request_tuning& tuning) {
    std::lock_guard lock(g_tuning_lock);
    g_tuning = tuning;
}

krx::snmp::target unit_target(const CUnitBase& unit) {
    krx::snmp::target to = unit.target();
    std::lock_guard lock(g_tuning_lock);
    to.port = g_tuning.port;
    to.retries = g_tuning.retries;
    to.timeout = g_tuning.timeout;
    return to;
}

namespace {

// No exchange runs under the module lock: one silent modem would stall every object of the driver.
void assert_no_module_lock() {
    assert(krx::com::module_critical_section.OwningThread.load(std::memory_order_relaxed) !=
           GetCurrentThreadId());
}

krx::snmp::session& session() {
    assert_no_module_lock();
    CManager* manager = CManager::instance();
    if (!manager)
        throw not_expected();
    return manager->session();
}

} // namespace

namespace {

// A request ended by the session's close, as the process goes: no SNMP failure, so that nothing is
// announced or logged for it.
void check_reply(krx::snmp::session& used, int status) {
    if (status != 0 && used.closed())
        throw not_expected();
    check_snmp_status(status);
}

} // namespace

std::vector<krx::snmp::binding> snmp_get(const krx::snmp::target& to,
                                         const std::vector<krx::snmp::binding>& request) {
    krx::snmp::session& used = session();
    auto reply = used.get(to, request);
    check_reply(used, reply.status);
    return std::move(reply.bindings);
}

namespace {

// The polls' steps in their order, and the pool items that take them: at most lane_width at once.
constexpr int lane_width = 4;
std::mutex g_lane_lock; // g_lane, g_lane_items
std::deque<std::coroutine_handle<>> g_lane;
int g_lane_items = 0;

DWORD run_lane(LPVOID) {
    for (;;) {
        std::coroutine_handle<> poll;
        {
            std::lock_guard lock(g_lane_lock);
            if (g_lane.empty()) {
                --g_lane_items;
                return 0;
            }
            poll = g_lane.front();
            g_lane.pop_front();
        }
        poll.resume();
    }
}

void post_to_lane(std::coroutine_handle<> poll) {
    {
        std::lock_guard lock(g_lane_lock);
        g_lane.push_back(poll);
        if (g_lane_items >= lane_width)
            return;
        ++g_lane_items;
    }
    if (!QueueUserWorkItem(&run_lane, nullptr, WT_EXECUTEDEFAULT)) {
        // No pool item: this thread takes the lane's steps itself.
        run_lane(nullptr);
    }
}

} // namespace

void poll_lane::await_suspend(std::coroutine_handle<> poll) {
    post_to_lane(poll);
}

// The reply goes on in the lane: the engine thread only hands it over. Whether the session was closed is
// read there, while the session surely lives.
void snmp_reply::await_suspend(std::coroutine_handle<> poll) {
    krx::snmp::session& used = session();
    used.async_get(m_to, m_request, [this, poll, &used](krx::snmp::response reply) {
        m_reply = std::move(reply);
        m_closed = used.closed();
        post_to_lane(poll);
    });
}

std::vector<krx::snmp::binding> snmp_reply::await_resume() {
    if (m_reply.status == krx::snmp::status::cancelled || (m_reply.status != 0 && m_closed))
        throw not_expected();
    check_snmp_status(m_reply.status);
    return std::move(m_reply.bindings);
}

void snmp_set(const krx::snmp::target& to, const std::vector<krx::snmp::binding>& request) {
    krx::snmp::session& used = session();
    check_reply(used, used.set(to, request).status);
}

LPWSTR task_string(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        com::raise(E_OUTOFMEMORY, nullptr);
    text.copy(copy, text.size());
    copy[text.size()] = 0;
    return copy;
}

HRESULT device_moniker(DWORD kind, std::uint32_t address, IMoniker** moniker) {
    IMibDeviceMonikerFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(CLSID_MibDeviceMoniker, CLSCTX_ALL, nullptr, IID_IMibDeviceMonikerFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateDeviceMoniker(kind, address, moniker);
    factory->Release();
    return hr;
}

} // namespace mibdevice
