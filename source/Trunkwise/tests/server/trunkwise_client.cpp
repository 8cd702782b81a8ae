// A client of the running server that drives the circuit manager through its proxies, as the console does,
// with an events sink connected for the whole run.
//
//   trunkwise_client NAME COMMAND...   runs the commands in order, one output line each:
//     create ID HUB REMOTE RATE PRIORITY GROUP NAME    (addresses dotted)
//     modify ID HUB REMOTE RATE PRIORITY GROUP NAME
//     delete ID | setup ID | revert ID                 "<command> <hr> <error description or ok>"
//     get ID                                           "get <hr> <id> <name> <status> <hub> <remote> ..."
//     wait ID STATUS                                   until GetChannel reports STATUS (up to a minute)
//     seen TEXT                                        until an event that starts with TEXT came (up to a
//                                                      minute): "seen <event>", or "unseen TEXT"
//     log                                              the event log's status records of source Trunkwise:
//                                                      "log <code> <text> <with|without> SID"
//     populate                                         the subnet service takes in the modules' IP nodes:
//                                                      "populate <hr>"
//     unload                                           IServiceDatabase::Unload of the module, as a restore
//                                                      calls it: "unload <hr> <error description or ok>"
//
// A failed connection step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <client/ryn_client.h>
#include <Trunkwise/trunkwise.h>
#include <modulekit/event_log_interface.h>
#include <modulekit/service_contract.h>
#include <subnet/subnet.h>
#include <system/object_service.h>
#include <subnet/subnet_naming.h>
#include <system/event_filter.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

std::string description(HRESULT hr) {
    if (SUCCEEDED(hr))
        return "ok";
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return "(none)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string result = text ? krx::platform::to_utf8(text) : "";
    SysFreeString(text);
    return result;
}

ULONG dotted(const std::string& text) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        std::exit(2);
    return a << 24 | b << 16 | c << 8 | d;
}

std::string dotted(LONG address) {
    const auto v = static_cast<ULONG>(address);
    return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
           std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

std::string line_of(const TRUNKWISE_CHANNEL& c) {
    return std::to_string(c.Id) + " " + (c.Name ? krx::platform::to_utf8(c.Name) : std::string("(null)")) +
           " " + std::to_string(c.Status) + " " + dotted(c.HubModem) + " " + dotted(c.RemoteModem) + " " +
           std::to_string(c.BitRate) + " " + std::to_string(c.Priority) + " " + std::to_string(c.Group);
}

constexpr CLSID CLSID_SubnetService = CLSID_SubnetManager;

constexpr GUID status_event_kind = EVENTID_status_text;

// The status records of the module in the event log, oldest first.
int print_log(IServiceProvider* services) {
    return ryn_client::for_each_event(*services, [&](const _EVENT& event) {
        const std::u16string source = event.Source ? event.Source : u"";
        if (IsEqualGUID(event.Kind, status_event_kind) && source == u"Trunkwise" && event.Size >= 4) {
            const BYTE* d = event.Data;
            const unsigned code = static_cast<unsigned>(d[0] | d[1] << 8 | d[2] << 16 | d[3] << 24);
            std::u16string text;
            for (ULONG i = 4; i + 1 < event.Size; i += 2)
                text.push_back(static_cast<char16_t>(d[i] | d[i + 1] << 8));
            std::printf("log %u %s %s SID\n", code, krx::platform::to_utf8(text).c_str(),
                        event.SidSize ? "with" : "without");
        }
    });
}

class sink : public CComObjectRootEx<CComMultiThreadModel>, public ITrunkwiseServiceEvents {
public:
    BEGIN_COM_MAP(sink)
    COM_INTERFACE_ENTRY(ITrunkwiseServiceEvents)
    END_COM_MAP()
    HRESULT ChannelCreated(TRUNKWISE_CHANNEL* c) override { return note("created " + line_of(*c)); }
    HRESULT ChannelUpdated(TRUNKWISE_CHANNEL* c) override { return note("updated " + line_of(*c)); }
    HRESULT ChannelDeleted(LONG id) override { return note("deleted " + std::to_string(id)); }
    HRESULT note(std::string text) {
        {
            std::lock_guard guard(lock);
            seen.push_back(std::move(text));
        }
        came.notify_all();
        return S_OK;
    }
    // The first event that starts with start; empty when none came within a minute. The service posts
    // its events, so one may come after the call that caused it has returned.
    std::string wait_for(const std::string& start) {
        std::string found;
        std::unique_lock guard(lock);
        came.wait_for(guard, std::chrono::minutes(1), [&] {
            for (const std::string& e : seen)
                if (e.compare(0, start.size(), start) == 0) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::mutex lock;
    std::condition_variable came;
    std::vector<std::string> seen;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: trunkwise_client NAME COMMAND...\n");
        return argc < 2 ? 2 : 0;
    }
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    com_ptr<IServiceProvider> services;
    if (const int failed = ryn_client::connect(name, service, services))
        return failed;
    com_ptr<ITrunkwiseService> circuits;
    if (HRESULT hr =
            services->QueryService(CLSID_TrunkwiseService, IID_ITrunkwiseService, circuits.put_void());
        FAILED(hr))
        return fail("QueryService", hr);
    com_ptr<IConnectionPointContainer> container;
    if (HRESULT hr = circuits->QueryInterface(IID_IConnectionPointContainer, container.put_void());
        FAILED(hr))
        return fail("QueryInterface", hr);
    com_ptr<IConnectionPoint> point;
    if (HRESULT hr = container->FindConnectionPoint(IID_ITrunkwiseServiceEvents, point.put()); FAILED(hr))
        return fail("FindConnectionPoint", hr);
    CComObject<sink>* events = nullptr;
    CComObject<sink>::CreateInstance(&events);
    events->AddRef();
    DWORD cookie = 0;
    if (HRESULT hr = point->Advise(static_cast<ITrunkwiseServiceEvents*>(events), &cookie); FAILED(hr))
        return fail("Advise", hr);

    std::vector<std::string> args(argv + 2, argv + argc);
    for (std::size_t i = 0; i < args.size();) {
        const std::string command = args[i++];
        auto next = [&]() -> std::string {
            if (i >= args.size())
                std::exit(2);
            return args[i++];
        };
        if (command == "create" || command == "modify") {
            TRUNKWISE_CHANNEL c{};
            c.Id = std::stol(next());
            c.HubModem = static_cast<LONG>(dotted(next()));
            c.RemoteModem = static_cast<LONG>(dotted(next()));
            c.BitRate = std::stol(next());
            c.Priority = std::stol(next());
            c.Group = std::stol(next());
            const std::u16string text = krx::platform::to_utf16(next());
            c.Name = const_cast<WCHAR*>(text.c_str());
            const HRESULT hr =
                command == "create" ? circuits->CreateChannel(&c) : circuits->ModifyChannel(c.Id, &c);
            std::printf("%s 0x%08X %s\n", command.c_str(), static_cast<unsigned>(hr),
                        description(hr).c_str());
        } else if (command == "delete" || command == "setup" || command == "revert") {
            const LONG id = std::stol(next());
            const HRESULT hr = command == "delete"  ? circuits->DeleteChannel(id)
                               : command == "setup" ? circuits->SetupChannel(id)
                                                    : circuits->RevertChannel(id);
            std::printf("%s 0x%08X %s\n", command.c_str(), static_cast<unsigned>(hr),
                        description(hr).c_str());
        } else if (command == "get") {
            TRUNKWISE_CHANNEL c{};
            const HRESULT hr = circuits->GetChannel(std::stol(next()), &c);
            std::printf("get 0x%08X %s\n", static_cast<unsigned>(hr),
                        SUCCEEDED(hr) ? line_of(c).c_str() : description(hr).c_str());
            CoTaskMemFree(c.Name);
        } else if (command == "wait") {
            const LONG id = std::stol(next());
            const LONG wanted = std::stol(next());
            LONG status = -1;
            for (int round = 0; round < 600 && status != wanted; ++round) {
                TRUNKWISE_CHANNEL c{};
                if (SUCCEEDED(circuits->GetChannel(id, &c)))
                    status = c.Status;
                CoTaskMemFree(c.Name);
                if (status != wanted)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            std::printf("wait %ld\n", static_cast<long>(status));
        } else if (command == "seen") {
            const std::string start = next();
            const std::string found = events->wait_for(start);
            std::printf(found.empty() ? "unseen %s\n" : "seen %s\n",
                        found.empty() ? start.c_str() : found.c_str());
        } else if (command == "populate") {
            com_ptr<ISubnetManager> subnets;
            HRESULT hr = services->QueryService(CLSID_SubnetService, IID_ISubnetManager, subnets.put_void());
            if (SUCCEEDED(hr))
                hr = subnets->Populate();
            std::printf("populate 0x%08X\n", static_cast<unsigned>(hr));
        } else if (command == "unload") {
            com_ptr<IServiceDatabase> database;
            HRESULT hr =
                services->QueryService(CLSID_TrunkwiseService, IID_IServiceDatabase, database.put_void());
            if (SUCCEEDED(hr))
                hr = database->Unload();
            std::printf("unload 0x%08X %s\n", static_cast<unsigned>(hr), description(hr).c_str());
        } else if (command == "log") {
            if (int failed = print_log(services.get()))
                return failed;
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    point->Unadvise(cookie);
    events->Release();
    return 0;
}
