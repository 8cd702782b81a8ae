// A client of the running server that watches one RT3180 unit, as a console does.
//
//   pel_rt3180_client NAME ADDRESS   binds NAME\pel:rt3180-ADDRESS (NAME such as ryn:\\localhost) for
//                                    IRT3180Unit, prints "Alarms=N" of ReadStatus, advises a sink of the
//                                    unit's IAlarmStatusEvents and prints "advised"; then prints
//                                    "AlarmCountChanged N" for each event, and "Alarms=N" again for each
//                                    line "status" on its standard input, until that input ends.
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Network/network_shared.h>
#include <xolm/xolm.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/text.h>

#include <cstdio>
#include <iostream>
#include <string>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

class sink final : public IAlarmStatusEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IAlarmStatusEvents))
            return E_NOINTERFACE;
        *object = static_cast<IAlarmStatusEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT AlarmCountChanged(IUnknown*, LONG count) override {
        std::printf("AlarmCountChanged %ld\n", static_cast<long>(count));
        std::fflush(stdout);
        return S_OK;
    }
};

int print_status(IRT3180Unit* unit) {
    RT3180_STATUS status{};
    if (HRESULT hr = unit->ReadStatus(&status); FAILED(hr))
        return fail("ReadStatus", hr);
    std::printf("Alarms=%ld\n", static_cast<long>(status.Alarms));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pel_rt3180_client NAME ADDRESS\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name =
        krx::platform::to_utf16(argv[1]) + u"\\pel:rt3180-" + krx::platform::to_utf16(argv[2]);
    com_ptr<IRT3180Unit> unit;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, unit, &step); FAILED(hr))
        return fail(step, hr);
    if (const int failed = print_status(unit.get()))
        return failed;

    com_ptr<IConnectionPointContainer> container;
    if (HRESULT hr = unit->QueryInterface(IID_IConnectionPointContainer, container.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    com_ptr<IConnectionPoint> point;
    if (HRESULT hr = container->FindConnectionPoint(IID_IAlarmStatusEvents, point.put()); FAILED(hr))
        return fail("FindConnectionPoint", hr);
    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static sink& events = *new sink;
    DWORD cookie = 0;
    if (HRESULT hr = point->Advise(&events, &cookie); FAILED(hr))
        return fail("Advise", hr);
    std::printf("advised\n");
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);)
        if (line == "status")
            if (const int failed = print_status(unit.get()))
                return failed;
    point->Unadvise(cookie);
    return 0;
}
