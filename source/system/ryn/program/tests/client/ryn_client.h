// What the client programs of the server tests do alike with the server (library ryn_client_support): read
// the records of its event log, and back up and restore services through its object service as the
// console does. Header only.
#pragma once

#include <system/event_log.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>

#include <cstdio>
#include <functional>
#include <string>

namespace ryn_client {

// The start of a client program: COM for the process, the object service of the server that the display
// name names, and its IServiceProvider. 0, or the status of krx::testing::fail() for the step that failed.
inline int connect(const std::u16string& name, krx::com::com_ptr<IObjectService>& service,
                   krx::com::com_ptr<IServiceProvider>& services) {
    using krx::testing::fail;
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
        return fail(step, hr);
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    return 0;
}

// Calls each for every record of the server's event log, in the log's order; 0, or the status of
// krx::testing::fail() for the step that failed.
inline int for_each_event(IServiceProvider& services, const std::function<void(const _EVENT&)>& each) {
    using krx::testing::fail;
    krx::com::com_ptr<IEventLogService2> log;
    if (HRESULT hr = services.QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void());
        FAILED(hr))
        return fail("QueryService event log", hr);
    krx::com::com_ptr<IEventLogView> view;
    if (HRESULT hr = log->CreateView(view.put()); FAILED(hr))
        return fail("CreateView", hr);
    krx::com::com_ptr<IEnumEvent> events;
    if (HRESULT hr = view->EnumEvents(events.put()); FAILED(hr))
        return fail("EnumEvents", hr);
    for (;;) {
        _EVENT event{};
        ULONG fetched = 0;
        if (HRESULT hr = events->Next(1, &event, &fetched); FAILED(hr))
            return fail("Next", hr);
        if (fetched == 0)
            return 0;
        each(event);
        CoTaskMemFree(event.Data);
        CoTaskMemFree(event.Source);
        CoTaskMemFree(event.Sid);
        if (event.Moniker)
            event.Moniker->Release();
    }
}

// The service of class service_class, found through the object service's IServiceProvider; 0, or the
// status of krx::testing::fail() for the step that failed.
inline int service_of(IObjectService& service, const CLSID& service_class,
                      krx::com::com_ptr<IUnknown>& object) {
    using krx::testing::fail;
    krx::com::com_ptr<IServiceProvider> services;
    if (HRESULT hr = service.QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    if (HRESULT hr = services->QueryService(service_class, IID_IUnknown, object.put_void()); FAILED(hr))
        return fail("QueryService", hr);
    return 0;
}

// The backup commands of the console for one service (manager) or all: "backup" and "backup-all" print the
// bytes in hex, "restore" and "restore-all" restore from the bytes of hex and print "ok". 0, or the status
// of krx::testing::fail() for the step that failed.
inline int backup_command(IObjectService& service, IUnknown* manager, const std::string& command,
                          const char* hex = "") {
    using krx::testing::fail;
    krx::com::com_ptr<IStream> stream;
    if (command == "restore" || command == "restore-all") {
        if (!krx::testing::stream_of_hex(hex, stream))
            return fail("stream", E_INVALIDARG);
        HRESULT hr = command == "restore" ? service.RestoreService(manager, stream.get())
                                          : service.RestoreServices(stream.get());
        if (FAILED(hr))
            return fail(command, hr);
        std::printf("ok\n");
        return 0;
    }
    if (HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.put()); FAILED(hr))
        return fail("CreateStreamOnHGlobal", hr);
    HRESULT hr = command == "backup" ? service.BackupService(manager, stream.get())
                                     : service.BackupServices(stream.get());
    if (FAILED(hr))
        return fail(command, hr);
    return krx::testing::print_stream(stream.get());
}

} // namespace ryn_client
