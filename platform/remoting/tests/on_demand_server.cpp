// A local server of the test classes, as activation starts one on demand: it notes its pid in
// $KRX_ROOT/on_demand_server.pids, takes calls at its own endpoint and at the well-known one of its
// AppID, and ends once no client has held any of its objects for a short idle time.
#include "on_demand_server.h"
#include "test_objects.h"

#include <krx/platform/local_server.h>
#include <krx/platform/root.h>
#include <krx/remoting/remoting.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

krx::platform::local_server g_lifetime{{std::chrono::milliseconds(300), std::chrono::milliseconds(100)}};

void lock_lifetime() {
    g_lifetime.lock();
}
void unlock_lifetime() {
    g_lifetime.unlock();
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
    krx::remoting::testing::register_test_classes();
    g_lifetime.run([] { krx::remoting::stop_listening(); });
    CoUninitialize();
    return 0;
}
