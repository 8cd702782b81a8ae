// The per-thread COM initialisation count, kept so that the results of paired CoInitializeEx and
// CoUninitialize calls are those of Windows; and the process's start-up, which the first call does: the
// ProgID look-up of CLSIDFromString and the connector through which activation reaches server processes.
#include <krx/com/detail/activator.h>

#include <win/objbase.h>

#include <mutex>

namespace {

struct thread_com_state {
    unsigned count = 0;
    bool apartment = false; // the model of the first call, while count > 0
};

thread_local thread_com_state state;

void start_up() {
    static std::once_flag once;
    std::call_once(once, [] {
        krx::com::detail::install_progid_lookup();
        krx::com::detail::install_server_connector();
    });
}

} // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved)
        return E_INVALIDARG;
    start_up();
    bool apartment = (dwCoInit & COINIT_APARTMENTTHREADED) != 0;
    if (state.count == 0) {
        state.apartment = apartment;
        state.count = 1;
        return S_OK;
    }
    if (state.apartment != apartment)
        return RPC_E_CHANGED_MODE;
    ++state.count;
    return S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (state.count > 0)
        --state.count;
}
