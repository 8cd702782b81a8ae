// A client of the server on another machine: activates the object service on HOST over TLS with this
// user's settings, reads its status, and prints the HRESULT and the server's version.
//
//   ryn_tls_client HOST
#include "ole.h"
#include "ryn.h"

#include <krx/com/ptr.h>
#include <system/object_service.h>
#include <win/objbase.h>
#include <win/text.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ryn_tls_client HOST\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ole_interfaces_register_interfaces();
    ryn_ps_register_interfaces();
    std::u16string host = krx::platform::to_utf16(argv[1]);
    COSERVERINFO info{0, host.data(), nullptr, 0};
    MULTI_QI result{&IID_IObjectService, nullptr, E_FAIL};
    HRESULT hr = CoCreateInstanceEx(CLSID_ObjectService, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &result);
    std::string version;
    if (SUCCEEDED(hr)) {
        krx::com::com_ptr<IObjectService> service =
            krx::com::com_ptr<IObjectService>::attach(static_cast<IObjectService*>(result.pItf));
        RYN_STATUS status{};
        hr = service->ReadStatus(&status);
        if (SUCCEEDED(hr) && status.Version)
            version = krx::platform::to_utf8(status.Version);
        CoTaskMemFree(status.Version);
        CoTaskMemFree(status.Redundancy.Peers.Items);
    }
    std::printf("0x%08X %s\n", static_cast<unsigned>(hr), version.c_str());
    CoUninitialize();
    return 0;
}
