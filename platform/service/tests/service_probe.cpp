// A program for the service tests.
//   service TERM|INT external|before-register|start-pending main|handler
//     runs the service "KrxProbe" under the dispatcher. The stop signal comes from outside, or the
//     service raises it itself before it registers its handler or while its start is pending. The
//     service reports STOPPED from its main (after STOP_PENDING from the handler) or from the handler.
//     Prints "control <code> state <state at that time>" for every control and "dispatcher <result>".
//   debug THREADS LINES
//     writes LINES debug lines from each of THREADS threads at once.
#include <win/debug.h>
#include <win/error.h>
#include <win/service.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

struct probe {
    int signal = SIGTERM;
    std::string moment;
    bool handler_stops = false;
    SERVICE_STATUS_HANDLE handle = nullptr;
    std::mutex lock;
    std::condition_variable woken;
    bool stop = false;
    DWORD state = 0;
} g_probe;

void report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    {
        std::lock_guard guard(g_probe.lock);
        g_probe.state = state;
    }
    if (!SetServiceStatus(g_probe.handle, &status)) {
        std::printf("SetServiceStatus failed\n");
        std::fflush(stdout);
    }
}

DWORD handler(DWORD control, DWORD, LPVOID, LPVOID context) {
    DWORD state;
    {
        std::lock_guard guard(g_probe.lock);
        state = g_probe.state;
    }
    std::printf("control %u state %u context %s\n", control, state, context == &g_probe ? "ok" : "wrong");
    std::fflush(stdout);
    if (control == SERVICE_CONTROL_STOP) {
        report(g_probe.handler_stops ? SERVICE_STOPPED : SERVICE_STOP_PENDING);
        std::lock_guard guard(g_probe.lock);
        g_probe.stop = true;
        g_probe.woken.notify_all();
    }
    return NO_ERROR;
}

void service_main(DWORD argc, LPWSTR* argv) {
    if (argc != 1 || std::u16string(argv[0]) != u"KrxProbe")
        std::printf("bad arguments\n");
    if (g_probe.moment == "before-register")
        ::kill(::getpid(), g_probe.signal);
    g_probe.handle = RegisterServiceCtrlHandlerExW(u"krxprobe", handler, &g_probe);
    report(SERVICE_START_PENDING);
    if (g_probe.moment == "start-pending")
        ::kill(::getpid(), g_probe.signal);
    report(SERVICE_RUNNING);
    std::unique_lock guard(g_probe.lock);
    g_probe.woken.wait(guard, [] { return g_probe.stop; });
    guard.unlock();
    if (!g_probe.handler_stops)
        report(SERVICE_STOPPED);
}

int run_service(char** argv) {
    g_probe.signal = std::strcmp(argv[0], "INT") == 0 ? SIGINT : SIGTERM;
    g_probe.moment = argv[1];
    g_probe.handler_stops = std::strcmp(argv[2], "handler") == 0;
    WCHAR name[] = u"KrxProbe";
    SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    BOOL result = StartServiceCtrlDispatcherW(table);
    std::printf("dispatcher %d\n", result);
    return 0;
}

int run_debug(int threads, int lines) {
    OutputDebugStringW(nullptr);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, lines] {
            for (int n = 0; n < lines; ++n) {
                std::u16string line = u"thread " + std::u16string(1, char16_t(u'A' + t)) + u" line " +
                                      std::u16string(1, char16_t(u'a' + n % 26)) +
                                      u" \u00e4\u20ac\U0001F600 " + std::u16string(200, u'x') + u"\n";
                OutputDebugStringW(line.c_str());
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "service") == 0)
        return run_service(argv + 2);
    if (argc == 4 && std::strcmp(argv[1], "debug") == 0)
        return run_debug(std::atoi(argv[2]), std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: krxservice_probe service TERM|INT MOMENT main|handler | debug THREADS LINES\n");
    return 2;
}
