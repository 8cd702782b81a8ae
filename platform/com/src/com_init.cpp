// The per-thread COM initialisation count. Nothing in the runtime depends on it; it is kept so that the
// results of paired CoInitializeEx and CoUninitialize calls are those of Windows.
#include <win/objbase.h>

namespace {

struct thread_com_state {
    unsigned count = 0;
    bool apartment = false; // the model of the first call, while count > 0
};

thread_local thread_com_state state;

} // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved)
        return E_INVALIDARG;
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

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (state.count > 0)
        --state.count;
}
