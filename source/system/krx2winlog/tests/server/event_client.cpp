// Logs events in the running server's event log, as a module of the server would, loading nothing of its
// own: every interface comes through the registrations.
//
//   krx2winlog_event_client NAME KIND HEX SOURCE SID [KIND HEX SOURCE SID]...
//       NAME the server (ryn:\\localhost), KIND a braced GUID, HEX the payload ("-": none), SOURCE the
//       event's source text, SID the user's SID bytes in hex ("-": none); prints "logged" once all are
//       logged. "failed <step> <hr> <description>" on
//       standard error and status 1 when a step fails.
#include <modulekit/event_log_interface.h>
#include <system/event_log.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <vector>

using krx::com::com_ptr;
using krx::testing::check;

int main(int argc, char** argv) {
    if (argc < 6 || (argc - 2) % 4 != 0) {
        std::fprintf(stderr,
                     "usage: krx2winlog_event_client NAME KIND HEX SOURCE SID [KIND HEX SOURCE SID]...\n");
        return 2;
    }
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        com_ptr<IServiceProvider> services;
        std::string step;
        check("bind", krx::testing::bind_name(krx::platform::to_utf16(argv[1]), services, &step));
        com_ptr<IEventLog> log;
        check("QueryService", services->QueryService(CLSID_EventLogService, IID_IEventLog, log.put_void()));
        for (int i = 2; i + 3 < argc; i += 4) {
            GUID kind{};
            check("CLSIDFromString", CLSIDFromString(krx::platform::to_utf16(argv[i]).c_str(), &kind));
            std::vector<unsigned char> data;
            if (std::string(argv[i + 1]) != "-") {
                auto bytes = krx::testing::from_hex(argv[i + 1]);
                check("hex", bytes ? S_OK : E_INVALIDARG);
                data = *bytes;
            }
            std::vector<unsigned char> sid;
            if (std::string(argv[i + 3]) != "-") {
                auto bytes = krx::testing::from_hex(argv[i + 3]);
                check("sid hex", bytes ? S_OK : E_INVALIDARG);
                sid = *bytes;
            }
            std::u16string source = krx::platform::to_utf16(argv[i + 2]);
            check("LogEvent",
                  log->LogEvent(kind, static_cast<ULONG>(data.size()), data.data(), source.data(), nullptr,
                                sid.empty() ? nullptr : reinterpret_cast<SID*>(sid.data())));
        }
        std::printf("logged\n");
        std::fflush(stdout);
    });
}
