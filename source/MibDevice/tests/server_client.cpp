// A client of the running server that drives the SNMP modem driver's manager through the object service,
// as the console does.
//
//   mib_device_server_client NAME backup           prints BackupService of the manager in hex
//   mib_device_server_client NAME restore HEX      RestoreService from the bytes; prints "ok"
//   mib_device_server_client NAME save             ISnmpManager::Save; prints "ok"
//   mib_device_server_client NAME declare ADDRESS  ISnmpManager::DeclareModem of a QX520L at the dotted
//                                                  address, then the unit's Refresh; prints "ok"
//   mib_device_server_client NAME records          prints the driver's event records, one a line:
//                                                  "parameters|alarm HEX SOURCE sid|nosid"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <MibDevice/mib_device.h>
#include <naming/mib_device_interfaces.h>
#include <system/event_log.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <vector>

using krx::com::com_ptr;

namespace {

// records() prints only events whose Kind equals this GUID or the next one, and skips the others.
constexpr GUID parameters_changed_event = {
    0xAA96B3BF, 0xD1EC, 0x46FC, {0x86, 0xA1, 0x2E, 0x11, 0x9D, 0x84, 0x57, 0x11}};
constexpr GUID alarm_status_changed_event = {
    0x1D0D7958, 0x0EA5, 0x41F1, {0xB2, 0x7B, 0x9A, 0xF0, 0x24, 0x30, 0x34, 0x2F}};

// Call it straight after the failed step: the error object belongs to the thread, GetErrorInfo
// takes it away, and a later COM call may replace it. With no error object the answer is S_FALSE
// and the description stays empty. The result is always 1, so a caller can report and leave in one
// statement.
int fail(const char* step, HRESULT hr) {
    std::string description;
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        BSTR text = nullptr;
        info->GetDescription(&text);
        if (text)
            description = krx::platform::to_utf8(text);
        SysFreeString(text);
    }
    std::fprintf(stderr, "failed %s 0x%08X %s\n", step, static_cast<unsigned>(hr), description.c_str());
    return 1;
}

// Two lower-case digits a byte and no separator, the form stream_of_hex reads back: the bytes 0A
// FF give "0aff".
std::string hex(const unsigned char* data, std::size_t size) {
    std::string text;
    char two[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        text += two;
    }
    return text;
}

// The position must still stand at the end of the data when this is called. The stream keeps
// ownership of the block, so it is locked and unlocked here but not freed.
int print_stream(IStream* stream) {
    HGLOBAL block = nullptr;
    if (HRESULT hr = GetHGlobalFromStream(stream, &block); FAILED(hr))
        return fail("GetHGlobalFromStream", hr);
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    // A move by zero from the current position reports that position, which is the number of bytes
    // written. The size of the block would not do, as a block may be larger than the stream's
    // contents.
    if (HRESULT hr = stream->Seek(none, STREAM_SEEK_CUR, &end); FAILED(hr))
        return fail("Seek", hr);
    const auto* data = static_cast<const unsigned char*>(GlobalLock(block));
    std::printf("%s\n", hex(data, static_cast<std::size_t>(end.QuadPart)).c_str());
    GlobalUnlock(block);
    return 0;
}

// Answers false when a pair cannot be read as hex and when the stream cannot be made, written or
// rewound; main reports E_INVALIDARG for all of these.
bool stream_of_hex(const char* text, com_ptr<IStream>& stream) {
    std::vector<unsigned char> bytes;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        unsigned value = 0;
        if (std::sscanf(p, "%2x", &value) != 1)
            return false;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())))
        return false;
    ULONG written = 0;
    LARGE_INTEGER start{};
    // Writing leaves the position after the last byte, so without this seek RestoreService would
    // start reading at the end.
    return SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
           SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
}

// Takes one event a call from an enumerator over a view of the log. A failure midway returns 1
// after the lines already printed.
int records(IServiceProvider& services) {
    com_ptr<IEventLogService2> log;
    if (HRESULT hr = services.QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void());
        FAILED(hr))
        return fail("QueryService log", hr);
    com_ptr<IEventLogView> view;
    if (HRESULT hr = log->CreateView(view.put()); FAILED(hr))
        return fail("CreateView", hr);
    com_ptr<IEnumEvent> events;
    if (HRESULT hr = view->EnumEvents(events.put()); FAILED(hr))
        return fail("EnumEvents", hr);
    for (;;) {
        // Zeroed in each round, so a member that Next leaves unset is null when it is released
        // below.
        _EVENT event{};
        ULONG fetched = 0;
        if (HRESULT hr = events->Next(1, &event, &fetched); FAILED(hr))
            return fail("Next", hr);
        // The end of the log is no failure code, so the fetched count is what ends the loop.
        if (fetched == 0)
            break;
        const bool parameters = IsEqualGUID(event.Kind, parameters_changed_event);
        if (parameters || IsEqualGUID(event.Kind, alarm_status_changed_event)) {
            std::printf("%s %s %s %s\n", parameters ? "parameters" : "alarm",
                        hex(event.Data, event.Size).c_str(),
                        event.Source && *event.Source ? krx::platform::to_utf8(event.Source).c_str() : "-",
                        event.Sid && event.SidSize ? "sid" : "nosid");
        }
        // The caller owns what Next put into the event, so this runs for skipped kinds too.
        // CoTaskMemFree accepts null, while the moniker needs its test.
        CoTaskMemFree(event.Data);
        CoTaskMemFree(event.Source);
        CoTaskMemFree(event.Sid);
        if (event.Moniker)
            event.Moniker->Release();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 2 ? argv[2] : "";
    // These two tests tie argc to the command: past them argv[1] is present, and argv[3] is
    // present for restore and declare.
    const bool with_argument = argc == 4 && (command == "restore" || command == "declare");
    const bool without = argc == 3 && (command == "backup" || command == "save" || command == "records" ||
                                       command == "activate");
    if (!with_argument && !without) {
        std::fprintf(stderr, "usage: mib_device_server_client NAME backup|save|records|activate|restore "
                             "HEX|declare ADDRESS\n");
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
    // NAME is a moniker's display name; binding it gives the object service, through which
    // everything below is reached.
    if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
        return fail("MkParseDisplayName", hr);
    if (HRESULT hr = moniker->BindToObject(context.get(), nullptr, IID_IObjectService, service.put_void());
        FAILED(hr))
        return fail("BindToObject", hr);
    com_ptr<IServiceProvider> services;
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    // Records and activate do not ask for the manager, so they are handled before any QueryService
    // for it.
    if (command == "records")
        return records(*services);
    if (command == "activate") {
        if (HRESULT hr = service->Activate(TRUE); FAILED(hr))
            return fail("Activate", hr);
        std::printf("ok\n");
        return 0;
    }
    if (command == "save") {
        com_ptr<ISnmpManager> manager;
        if (HRESULT hr = services->QueryService(CLSID_MibDeviceManager, IID_ISnmpManager, manager.put_void());
            FAILED(hr))
            return fail("QueryService ISnmpManager", hr);
        if (HRESULT hr = manager->Save(); FAILED(hr))
            return fail("Save", hr);
        std::printf("ok\n");
        return 0;
    }
    if (command == "declare") {
        unsigned parts[4] = {};
        char end = 0;
        if (std::sscanf(argv[3], "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4)
            return fail("address", E_INVALIDARG);
        const ULONG address = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
        com_ptr<ISnmpManager> snmp;
        if (HRESULT hr = services->QueryService(CLSID_MibDeviceManager, IID_ISnmpManager, snmp.put_void());
            FAILED(hr))
            return fail("QueryService ISnmpManager", hr);
        com_ptr<ISnmpUnit> unit;
        // 2 is the model code of the QX520L.
        if (HRESULT hr = snmp->DeclareModem(2, address, 0, unit.put()); FAILED(hr))
            return fail("DeclareModem", hr);
        if (HRESULT hr = unit->Refresh(); FAILED(hr))
            return fail("Refresh", hr);
        std::printf("ok\n");
        return 0;
    }
    // Only backup and restore are left here; both hand the manager to the service as a plain
    // IUnknown.
    com_ptr<IUnknown> manager;
    if (HRESULT hr = services->QueryService(CLSID_MibDeviceManager, IID_IUnknown, manager.put_void());
        FAILED(hr))
        return fail("QueryService", hr);
    com_ptr<IStream> stream;
    if (command == "restore") {
        if (!stream_of_hex(argv[3], stream))
            return fail("stream", E_INVALIDARG);
        if (HRESULT hr = service->RestoreService(manager.get(), stream.get()); FAILED(hr))
            return fail("restore", hr);
        std::printf("ok\n");
        return 0;
    }
    if (HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put()); FAILED(hr))
        return fail("CreateStreamOnHGlobal", hr);
    if (HRESULT hr = service->BackupService(manager.get(), stream.get()); FAILED(hr))
        return fail("backup", hr);
    // The backup has left the position after its last byte, which print_stream relies on.
    return print_stream(stream.get());
}
