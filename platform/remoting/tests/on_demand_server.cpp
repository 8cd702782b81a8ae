// A local server of the test classes, as activation starts one on demand: it notes its pid in
// $KRX_ROOT/on_demand_server.pids, takes calls at its own endpoint and at the well-known one of its
// AppID, and ends once no client has held any of its objects for a short idle time. A server started while
// $KRX_ROOT/on_demand_server.ending exists takes the file and is one that is ending as its first client
// comes: its class object answers "stopping" (CO_E_SERVER_STOPPING, the server no longer listening), or
// "vanishing" (the process ends without an answer).
#include "on_demand_server.h"
#include "test_objects.h"

#include <krx/platform/local_server.h>
#include <krx/platform/root.h>
#include <krx/remoting/remoting.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

krx::platform::local_server g_lifetime{{std::chrono::milliseconds(300), std::chrono::milliseconds(100)}};

void lock_lifetime() {
    g_lifetime.lock();
}
void unlock_lifetime() {
    g_lifetime.unlock();
}

class ending_factory final : public IClassFactory {
public:
    explicit ending_factory(bool vanish) : m_vanish(vanish) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
        *object = nullptr;
        if (m_vanish)
            std::_Exit(0);
        krx::remoting::stop_listening();
        return CO_E_SERVER_STOPPING;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    const bool m_vanish;
};

// The way this server ends when it is one that ends, taken from the marker; empty for a normal server.
std::string take_ending() {
    const std::string marker = krx::platform::krx_root() + "/on_demand_server.ending";
    std::string how;
    std::ifstream(marker) >> how;
    std::filesystem::remove(marker);
    return how;
}

} // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::ofstream(krx::platform::krx_root() + "/on_demand_server.pids", std::ios::app) << ::getpid() << '\n';
    krx::remoting::set_server_lock(lock_lifetime, unlock_lifetime);
    HRESULT hr = krx::remoting::listen();
    const auto who = krx::remoting::peers::own_user;
    if (SUCCEEDED(hr))
        hr = krx::remoting::listen_at(krx::remoting::class_endpoint_path(APPID_OnDemandServer, who), who);
    if (FAILED(hr)) {
        std::fprintf(stderr, "listen failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    if (const std::string how = take_ending(); !how.empty()) {
        // Registered first, so that it is the class object clients get.
        static ending_factory ending(how == "vanishing");
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_TestServer, &ending, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    }
    krx::remoting::testing::register_test_classes();
    g_lifetime.run([] { krx::remoting::stop_listening(); });
    CoUninitialize();
    return 0;
}
