// The loaded hub of the server benchmarks: a scratch KRX_ROOT with the real `ryn` registered as a service
// and the modules PEL and the SNMP modem driver (or, with `every_module`, every proxy/stub library and
// service module of the build's lists, as run.sh registers them), 3,000 equipment-server nodes (QX410L,
// network 1) written by the model's own store code in this process, and 5,000 QX520L modems declared through
// the running server and saved by it. Every address is a loopback one; the server stays a standby, so nothing
// is polled.
#pragma once

#include "bench_server.h"

#include <MibDevice/mib_device.h>
#include <naming/mib_device_interfaces.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hub_bench {

constexpr std::uint32_t node_count = 3000;
constexpr std::uint32_t modem_count = 5000;
constexpr const char* modem_manager_class = "{168117BE-6F58-462E-88BE-DE2F69398CAB}";

// 127.250.0.1 on for nodes, 127.251.0.1 on for modems; no host part 0 or 255.
inline std::uint32_t loopback(std::uint32_t second_byte, std::uint32_t index) {
    return 0x7F000000u | second_byte << 16 | (index / 250) << 8 | (index % 250 + 1);
}

class hub : public bench_support::server {
public:
    hub() : bench_support::server("hub") {}

    // Registers the server and its modules and writes the nodes; false when a step failed (printed).
    bool build(bool every_module = false) {
        if (!register_server({"KRX.ps.so", "RYN.ps.so", "MibDevice.ps.so"}))
            return false;
        if (every_module)
            register_modules(build_list("proxy_libraries.list") + build_list("service_modules.list"));
        else
            register_modules(std::string("PEL PEL.so {C17921FF-7C61-4108-B818-8D8A830B133D}\n") +
                             "QX520L MibDevice.so " + modem_manager_class + "\n");
        if (::testing::Test::HasFailure())
            return failed("registration");
        write_nodes();
        return true;
    }

    // Starts the server and waits for its complete start-up; the time it took, or -1.
    double start() {
        const auto begun = std::chrono::steady_clock::now();
        if (!start_server())
            return -1;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (std::getenv("HUB_BENCH_TRACE"))
            std::fprintf(stderr, "start-up trace (%.3f s):\n%s\n", seconds, err().c_str());
        return seconds;
    }

    // Declares the modems through the running server and saves them; false when a call failed (printed).
    bool declare_modems(IServiceProvider& services) {
        krx::com::com_ptr<ISnmpManager> manager;
        if (HRESULT hr = services.QueryService(CLSID_MibDeviceManager, IID_ISnmpManager, manager.put_void());
            FAILED(hr))
            return call_failed("QueryService ISnmpManager", hr);
        for (std::uint32_t i = 0; i < modem_count; ++i) {
            krx::com::com_ptr<ISnmpUnit> unit;
            if (HRESULT hr = manager->DeclareModem(2, loopback(251, i), 0, unit.put()); FAILED(hr))
                return call_failed("DeclareModem", hr);
        }
        if (HRESULT hr = manager->Save(); FAILED(hr))
            return call_failed("Save", hr);
        return true;
    }

    std::string store_path() const { return root() + "/registry.db"; }

    // The names of the services registered (the first field of each module row, "-" rows left out).
    std::vector<std::string> services() const {
        std::vector<std::string> names;
        std::istringstream rows(m_rows);
        std::string line;
        while (std::getline(rows, line)) {
            std::istringstream fields(line);
            std::string service, library, clsid;
            if (fields >> service >> library >> clsid && service != "-")
                names.push_back(service);
        }
        return names;
    }

private:
    // The rows of one of the build's lists, each ending in a newline.
    std::string build_list(const char* name) {
        std::ifstream in(ryn_test::build_folder() / name);
        std::string rows, line;
        while (std::getline(in, line))
            if (!line.empty())
                rows += line + "\n";
        if (rows.empty())
            ADD_FAILURE() << "the build has no " << name;
        m_rows += rows;
        return rows;
    }

    static bool call_failed(const char* step, HRESULT hr) {
        std::fprintf(stderr, "hub: %s failed 0x%08X\n", step, static_cast<unsigned>(hr));
        return false;
    }

    // The nodes as the equipment server stores them, in one registry transaction; the networks' setting
    // that the module's load needs to place them.
    void write_nodes() {
        ryn_test::set_text(u"Software\\Tarnwick\\KRX\\3.0\\PEL", u"NetworkConfigs", u"1:M&C");
        tarnwick::timer::start_thread();
        {
            tarnwick::model_guard lock;
            tarnwick::transponder::object::apply_networks({{1, 1}});
            krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
            transaction.begin();
            for (std::uint32_t i = 0; i < node_count; ++i) {
                tarnwick::node::object* node = tarnwick::node::object::create({'4', loopback(250, i)}, 1);
                node->set_name(u"node " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
                node->save();
            }
            transaction.commit();
        }
        tarnwick::timer::stop_thread();
        krx::platform::close_registry_hives();
    }

    std::string m_rows;
};

// COM for the process and the server's object service with its services; false when a step failed.
inline bool connect(krx::com::com_ptr<IObjectService>& service,
                    krx::com::com_ptr<IServiceProvider>& services) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return false;
    // The server answers once its listener is up, which its start-up trace follows.
    for (int attempt = 0; attempt < 600; ++attempt) {
        std::string step;
        service.reset();
        if (SUCCEEDED(krx::testing::bind_name(u"ryn:\\\\localhost", service, &step)) &&
            SUCCEEDED(service->QueryInterface(IID_IServiceProvider, services.put_void())))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "hub: the object service did not bind\n");
    return false;
}

} // namespace hub_bench
