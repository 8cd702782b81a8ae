// The real server of the benchmarks that measure over its Unix socket: a scratch store registered as run.sh
// registers it, the server started by the benchmark program and stopped before it ends. Each step that
// fails prints the program's name, the step and the server's error output, and answers false.
#pragma once

#include "server_process.h"

#include <krx/com/ptr.h>
#include <win/servprov.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench_support {

// Prints "<program>: <step> failed" and the server's error output; false.
bool report_failure(const std::string& program, const std::string& step, const std::string& server_err = {});

// Lists the build's console plug-ins (file names in its lib/ folder) for the console side, in this order.
bool list_plugins(const std::vector<std::string>& libraries);

// This thread in the multithreaded apartment and bound to the remoting layer, as the console's UI thread is.
bool set_up_thread(const std::string& program);

// The services of the server's object service on this host.
bool bind_services(const std::string& program, krx::com::com_ptr<IServiceProvider>& services);

// Queries a service until the server answers it: a module refuses until its start-up initialised it.
// what names the service in the failure's line ("no <what>").
bool wait_for_service(const std::string& program, IServiceProvider& services, REFCLSID service, REFIID iid,
                      void** object, const char* what);
template <class T>
bool wait_for_service(const std::string& program, IServiceProvider& services, REFCLSID service,
                      krx::com::com_ptr<T>& object, const char* what) {
    return wait_for_service(program, services, service, krx::com::uuid_of<T>(), object.put_void(), what);
}

// Counts the calling thread's waits for a reply of the remoting layer (one per round trip it makes) while
// it lives: it is the thread's wait hook, which sleeps until the reply came.
class wait_counter {
public:
    wait_counter();
    ~wait_counter();
    wait_counter(const wait_counter&) = delete;
    wait_counter& operator=(const wait_counter&) = delete;

    long long waits() const { return m_waits; }

private:
    static void wait(int fd, void* self);
    long long m_waits = 0;
};

// The server on a fixture's fresh store: ryn_test::server_fixture, or a fixture of an area that registers
// its own modules in SetUp.
template <class Fixture = ryn_test::server_fixture>
class basic_server : public Fixture {
public:
    explicit basic_server(std::string program) : m_program(std::move(program)) { this->SetUp(); }
    ~basic_server() override {
        stop();
        this->TearDown();
    }

    basic_server(const basic_server&) = delete;
    basic_server& operator=(const basic_server&) = delete;

    // The install path, proxy libraries of the build's lib/ folder and the server as a service.
    bool register_server(const std::vector<std::string>& libraries) {
        this->set_install_path();
        this->register_libraries(libraries);
        if (::testing::Test::HasFailure())
            return failed("registration");
        if (this->run_ryn({"-Service"}).exit_code != 0)
            return failed("ryn -Service");
        return true;
    }

    // The build's modules of these services, registered as run.sh registers them.
    bool register_services(const std::vector<std::string>& services) {
        this->register_modules(ryn_test::build_module_rows(services));
        if (::testing::Test::HasFailure())
            return failed("module registration");
        return true;
    }

    bool list_plugins(const std::vector<std::string>& libraries) {
        return bench_support::list_plugins(libraries) || failed("UserInterface\\Modules");
    }

    // Starts the server and waits for its complete start-up, looking every millisecond (a benchmark may
    // time it).
    bool start_server() {
        m_server = this->start_ryn();
        const auto deadline = std::chrono::steady_clock::now() + ryn_test::long_wait;
        while (m_server->err().find(ryn_test::start_up_complete) == std::string::npos) {
            if (!m_server->running() || std::chrono::steady_clock::now() > deadline)
                return failed("start-up");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return m_server->running() || failed("start-up");
    }

    void stop() {
        if (!m_server)
            return;
        m_server->signal(SIGTERM);
        m_server->wait_exit();
        m_server.reset();
    }

    // The server's error output so far; empty before it started.
    std::string err() const { return m_server ? m_server->err() : std::string(); }
    const std::string& folder() const { return this->root(); }
    const std::string& program() const { return m_program; }

    bool failed(const std::string& step) const { return report_failure(m_program, step, err()); }

    using Fixture::environment;
    using Fixture::register_libraries;
    using Fixture::register_modules;
    using Fixture::root;
    using Fixture::set_service;

private:
    void TestBody() override {}

    std::string m_program;
    std::unique_ptr<ryn_test::child_process> m_server;
};

using server = basic_server<>;

} // namespace bench_support
