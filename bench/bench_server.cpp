/*
 * Prepares a benchmark's client thread, finds the server's services and counts the round trips the
 * thread makes. A benchmark first sets up its thread, then binds the service provider, then polls
 * a service through it until it answers. A failed step prints to stderr and returns false, so
 * callers can chain the steps with plain conditions.
 */
#include "bench_server.h"

#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/text.h>

#include <cstdio>
#include <poll.h>

namespace bench_support {

bool report_failure(const std::string& program, const std::string& step, const std::string& server_err) {
    std::fprintf(stderr, "%s: %s failed\n%s\n", program.c_str(), step.c_str(), server_err.c_str());
    return false;
}

bool list_plugins(const std::vector<std::string>& libraries) {
    // The position in the list becomes the value's name: two libraries are stored as "0" and "1".
    int index = 0;
    for (const std::string& library : libraries)
        ryn_test::set_text(u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                           krx::platform::to_utf16(std::to_string(index++)),
                           (ryn_test::build_folder() / "lib" / library).string());
    return !::testing::Test::HasFailure();
}

wait_counter::wait_counter() {
    krx::remoting::set_wait_hook(&wait_counter::wait, this);
}

wait_counter::~wait_counter() {
    // The hook holds a pointer to this object, so it has to be cleared before the object is gone.
    krx::remoting::set_wait_hook(nullptr, nullptr);
}

void wait_counter::wait(int fd, void* self) {
    ++static_cast<wait_counter*>(self)->m_waits;
    pollfd ready{fd, POLLIN, 0};
    ::poll(&ready, 1, -1);
}

bool set_up_thread(const std::string& program) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || FAILED(krx::remoting::bind_thread()))
        return report_failure(program, "the thread's set-up");
    return true;
}

bool bind_services(const std::string& program, krx::com::com_ptr<IServiceProvider>& services) {
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(u"ryn:\\\\localhost", services, &step); FAILED(hr)) {
        char code[16];
        // The cast lets %08X print the failure's bit pattern: E_FAIL gives 0x80004005, ten
        // characters plus the terminator.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        return report_failure(program, step + " (" + code + ")");
    }
    return true;
}

bool wait_for_service(const std::string& program, IServiceProvider& services, REFCLSID service, REFIID iid,
                      void** object, const char* what) {
    if (!ryn_test::wait_until([&] { return SUCCEEDED(services.QueryService(service, iid, object)); })) {
        std::fprintf(stderr, "%s: no %s\n", program.c_str(), what);
        return false;
    }
    return true;
}

} // namespace bench_support
