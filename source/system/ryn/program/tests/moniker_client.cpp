// A client of the running server that finds it by name, as the console and the tools do.
//
//   ryn_moniker_client NAME   binds the display name NAME (such as ryn:\\localhost) to the object service,
//                             prints "status <local state> <version>", advises an event sink and prints
//                             "advised"; then prints "data <trap destinations>" for each OnDataChanged and
//                             "status <local state>" for each OnStatusChanged, until it is killed
//   ryn_moniker_client NAME COUNT held|released
//                             binds NAME COUNT times one after another, reading the status through each,
//                             and releases each at once or holds them all; prints "bound <count>" and
//                             "sockets <after the first> <after the last>" (the sockets it has open), or
//                             the step that failed with the bind's number
#include <system/object_service.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using krx::com::com_ptr;

namespace {

class printing_sink final : public IObjectServiceEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IObjectServiceEvents))
            return E_NOINTERFACE;
        *object = static_cast<IObjectServiceEvents*>(this);
        return S_OK;
    }
    // Lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnDataChanged(RYN_DATA* data) override {
        std::printf("data %lu\n", static_cast<unsigned long>(data ? data->SnmpTrap.Count : 0));
        std::fflush(stdout);
        return S_OK;
    }
    HRESULT OnStatusChanged(RYN_STATUS* status) override {
        std::printf("status %ld\n", static_cast<long>(status ? status->Redundancy.Local : -1));
        std::fflush(stdout);
        return S_OK;
    }
    HRESULT OnRecvSyncFailed(ULONG, LPWSTR) override { return S_OK; }
    HRESULT OnSendSyncFailed(ULONG, LPWSTR) override { return S_OK; }
};

int fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "%s failed: 0x%08X\n", step, static_cast<unsigned>(hr));
    return 1;
}

// The sockets this process has open.
int open_sockets() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        count += std::filesystem::read_symlink(entry.path(), ignored).string().rfind("socket:", 0) == 0;
    }
    return count;
}

int bind_repeatedly(const std::u16string& name, int count, bool held) {
    std::vector<com_ptr<IObjectService>> kept;
    int first = -1;
    for (int i = 1; i <= count; ++i) {
        com_ptr<IObjectService> service;
        std::string step;
        HRESULT hr = krx::testing::bind_name(name, service, &step);
        RYN_STATUS status{};
        if (SUCCEEDED(hr)) {
            step = "ReadStatus";
            hr = service->ReadStatus(&status);
        }
        if (FAILED(hr))
            return fail((step + " " + std::to_string(i)).c_str(), hr);
        CoTaskMemFree(status.Version);
        CoTaskMemFree(status.Redundancy.Peers.Items);
        if (held)
            kept.push_back(std::move(service));
        if (i == 1)
            first = open_sockets();
    }
    std::printf("bound %d\nsockets %d %d\n", count, first, open_sockets());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool repeated = argc == 4 && std::atoi(argv[2]) > 0 &&
                          (std::strcmp(argv[3], "held") == 0 || std::strcmp(argv[3], "released") == 0);
    if ((argc != 2 && !repeated) || std::strcmp(argv[1], "--help") == 0) {
        const bool help = argc == 2;
        std::fprintf(help ? stdout : stderr,
                     "usage: ryn_moniker_client NAME\n       ryn_moniker_client NAME COUNT held|released\n");
        return help ? 0 : 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    if (repeated)
        return bind_repeatedly(krx::platform::to_utf16(argv[1]), std::atoi(argv[2]),
                               std::strcmp(argv[3], "held") == 0);
    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static printing_sink& sink = *new printing_sink;
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
        return fail(step.c_str(), hr);

    RYN_STATUS status{};
    if (HRESULT hr = service->ReadStatus(&status); FAILED(hr))
        return fail("ReadStatus", hr);
    std::printf("status %ld %s\n", static_cast<long>(status.Redundancy.Local),
                krx::platform::to_utf8(status.Version ? status.Version : u"").c_str());
    CoTaskMemFree(status.Version);
    CoTaskMemFree(status.Redundancy.Peers.Items);

    com_ptr<IConnectionPointContainer> container;
    com_ptr<IConnectionPoint> point;
    DWORD cookie = 0;
    HRESULT hr = service->QueryInterface(IID_IConnectionPointContainer, container.put_void());
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(IID_IObjectServiceEvents, point.put());
    if (SUCCEEDED(hr))
        hr = point->Advise(&sink, &cookie);
    if (FAILED(hr))
        return fail("Advise", hr);
    std::printf("advised\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
