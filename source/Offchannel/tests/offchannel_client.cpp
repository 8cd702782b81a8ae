// A client of the running server that calls the out-of-band manager through its proxies, as the console and
// the web service do.
//
//   offchannel_client NAME probe    prints one line per call: the HRESULT and what came back
//
// A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <Offchannel/offchannel.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <string>

using krx::com::com_ptr;

namespace {

// {09FC915F-B14F-44FC-B06A-D7EDEB616A3A}
constexpr CLSID CLSID_OffchannelManager = {
    0x09FC915F, 0xB14F, 0x44FC, {0xB0, 0x6A, 0xD7, 0xED, 0xEB, 0x61, 0x6A, 0x3A}};

// Returns 1 whatever the step, so main can print the failure and leave with the right status in
// one return statement.
int fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "failed %s 0x%08X\n", step, static_cast<unsigned>(hr));
    return 1;
}

// GetErrorInfo hands over the calling thread's error object and clears it, so this has to run
// straight after the call whose text is wanted, and a second call would find nothing. It answers
// S_FALSE, a success code, when there is no object, which is why the test is against S_OK.
std::string description() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return "(none)";
    BSTR text = nullptr;
    info->GetDescription(&text);
    // A null BSTR gives an empty string, unlike the "(none)" that stands for no error object at
    // all. SysFreeString accepts null, so both cases share the path below.
    std::string result = text ? krx::platform::to_utf8(text) : "";
    SysFreeString(text);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // Status 2 marks wrong usage, apart from the 1 of a failed step.
    if (argc != 3 || std::string(argv[2]) != "probe") {
        std::fprintf(stderr, "usage: offchannel_client NAME probe\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IBindCtx> context;
    com_ptr<IMoniker> moniker;
    com_ptr<IObjectService> service;
    ULONG eaten = 0;
    if (HRESULT hr = CreateBindCtx(0, context.put()); FAILED(hr))
        return fail("CreateBindCtx", hr);
    if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
        return fail("MkParseDisplayName", hr);
    if (HRESULT hr = moniker->BindToObject(context.get(), nullptr, IID_IObjectService, service.put_void());
        FAILED(hr))
        return fail("BindToObject", hr);
    com_ptr<IServiceProvider> services;
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    com_ptr<IOffchannelManager> manager;
    // The manager's class id doubles as the service id here.
    if (HRESULT hr = services->QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, manager.put_void());
        FAILED(hr))
        return fail("QueryService", hr);

    // From here on a failing HRESULT is output, not a reason to stop, so each call runs whatever
    // the one before it answered.
    std::printf("IsManaged 0x%08X\n", static_cast<unsigned>(manager->IsManaged(nullptr)));
    com_ptr<IEnumObsChannelState> states;
    HRESULT hr = manager->EnumChannelState(0, states.put());
    std::printf("EnumChannelState 0x%08X\n", static_cast<unsigned>(hr));
    if (states) {
        OBS_CHANNEL_STATE state{};
        // Starts at a number a one-item Next cannot return, so the printed line shows whether the
        // call wrote the count.
        ULONG fetched = 9;
        hr = states->Next(1, &state, &fetched);
        std::printf("Next 0x%08X %lu\n", static_cast<unsigned>(hr), static_cast<unsigned long>(fetched));
    }
    KWS_MODULATOR_ARRAY none{0, nullptr};
    // Zeroed so that, if the call fills nothing in, the count prints as 0 and CoTaskMemFree gets a
    // null pointer, which it ignores.
    OBS_CHANNEL_CONFIG_ARRAY configs{};
    hr = manager->GetModulatorConfigs(&none, &configs);
    std::printf("GetModulatorConfigs 0x%08X %lu\n", static_cast<unsigned>(hr), static_cast<unsigned long>(configs.Count));
    CoTaskMemFree(configs.Items);
    OBS_CHANNEL_CONFIG unnamed{1, nullptr, 64000, 0, {}};
    std::printf("SetModulatorConfig 0x%08X\n", static_cast<unsigned>(manager->SetModulatorConfig(&unnamed)));
    OBS_CHANNEL_ARRAY empty{0, nullptr};
    std::printf("ExecuteSwitch 0x%08X\n", static_cast<unsigned>(manager->ExecuteSwitch(&empty)));
    OBS_CHANNEL channel{};
    channel.Flags = 3;
    OBS_CHANNEL_ARRAY unnamed_switch{1, &channel};
    hr = manager->ExecuteSwitch(&unnamed_switch);
    // No COM call may come between ExecuteSwitch and description(), or the error object could be
    // replaced. The temporary string lives until printf returns.
    std::printf("ExecuteSwitch 0x%08X %s\n", static_cast<unsigned>(hr), description().c_str());
    return 0;
}
