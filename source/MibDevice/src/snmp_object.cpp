#include "snmp_object.h"

#include "poll_coroutine.h"

#include <foundation/com/error.h>
#include <naming/mib_device_interfaces.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/thread.h>
#include <win/threadpool.h>

#include <cassert>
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

DWORD resume_poll(LPVOID poll) {
    std::coroutine_handle<>::from_address(poll).resume();
    return 0;
}

} // namespace

// The reply goes on as a short pool item: the engine thread only hands it over. Whether the session was
// closed is read there, while the session surely lives.
void snmp_reply::await_suspend(std::coroutine_handle<> poll) {
    krx::snmp::session& used = session();
    used.async_get(m_to, m_request, [this, poll, &used](krx::snmp::response reply) {
        m_reply = std::move(reply);
        m_closed = used.closed();
        if (!QueueUserWorkItem(&resume_poll, poll.address(), WT_EXECUTEDEFAULT))
            poll.resume();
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
