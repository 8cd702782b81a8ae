// A client of the running server that backs up and restores one service through the object service, as the
// console does.
//
//   onchannel_server_client NAME CLASS backup           prints BackupService of the class's service in hex
//   onchannel_server_client NAME CLASS restore HEX      RestoreService from the bytes; prints "ok"
//   onchannel_server_client NAME CLASS restore-all HEX  RestoreServices from the bytes; prints "ok"
//   onchannel_server_client NAME CLASS backup-all       prints BackupServices in hex
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using krx::com::com_ptr;

namespace {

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

int print_stream(IStream* stream) {
    HGLOBAL block = nullptr;
    if (HRESULT hr = GetHGlobalFromStream(stream, &block); FAILED(hr))
        return fail("GetHGlobalFromStream", hr);
    ULARGE_INTEGER end{};
    LARGE_INTEGER none{};
    if (HRESULT hr = stream->Seek(none, STREAM_SEEK_CUR, &end); FAILED(hr))
        return fail("Seek", hr);
    const auto* data = static_cast<const unsigned char*>(GlobalLock(block));
    for (ULONGLONG i = 0; i < end.QuadPart; ++i)
        std::printf("%02x", data[i]);
    std::printf("\n");
    GlobalUnlock(block);
    return 0;
}

bool stream_of_hex(const char* hex, com_ptr<IStream>& stream) {
    std::vector<unsigned char> bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2) {
        unsigned value = 0;
        if (std::sscanf(p, "%2x", &value) != 1)
            return false;
        bytes.push_back(static_cast<unsigned char>(value));
    }
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())))
        return false;
    ULONG written = 0;
    LARGE_INTEGER start{};
    return SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
           SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 3 ? argv[3] : "";
    const bool with_bytes = argc == 5 && (command == "restore" || command == "restore-all");
    const bool without = argc == 4 && (command == "backup" || command == "backup-all");
    CLSID service_class{};
    if ((!with_bytes && !without) ||
        FAILED(CLSIDFromString(krx::platform::to_utf16(argv[2]).c_str(), &service_class))) {
        std::fprintf(stderr, "usage: onchannel_server_client NAME CLASS backup|backup-all|restore HEX|"
                             "restore-all HEX\n");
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
    com_ptr<IUnknown> manager;
    if (HRESULT hr = services->QueryService(service_class, IID_IUnknown, manager.put_void()); FAILED(hr))
        return fail("QueryService", hr);

    com_ptr<IStream> stream;
    if (with_bytes) {
        if (!stream_of_hex(argv[4], stream))
            return fail("stream", E_INVALIDARG);
        HRESULT hr = command == "restore" ? service->RestoreService(manager.get(), stream.get())
                                          : service->RestoreServices(stream.get());
        if (FAILED(hr))
            return fail(command.c_str(), hr);
        std::printf("ok\n");
        return 0;
    }
    if (HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put()); FAILED(hr))
        return fail("CreateStreamOnHGlobal", hr);
    HRESULT hr = command == "backup" ? service->BackupService(manager.get(), stream.get())
                                     : service->BackupServices(stream.get());
    if (FAILED(hr))
        return fail(command.c_str(), hr);
    return print_stream(stream.get());
}
