// A client of the running server's redundancy module that loads nothing of its own: every call and event
// passes through the proxy libraries' registrations.
//
//   sparehold_client NAME build   through the server NAME (such as ryn:\\localhost): with a sink on the
//                                 manager and then on the new container "Hub", creates in it the strip
//                                 "rack" (type Unknown, 10.1.2.3, communities "public" and "private") and
//                                 the group "modems", tries a second strip at 10.1.2.3 and enables the
//                                 manager; prints "refused TEXT" for the second strip, the events heard
//                                 (sorted) and "enabled 1"
//   sparehold_client NAME show    prints the tree: "container NAME" and, below it, "strip NAME ADDRESS
//                                 TYPE ALARMS READ WRITE" and "group NAME OUTLETS"; then "enabled N"
//
// A failed step prints "failed <step> <hr> <description>" on standard error, status 1.
#include <Sparehold/sparehold.h>
#include <system/krx.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using krx::com::com_ptr;

namespace {

constexpr CLSID manager_class = {
    0x1B5BC393, 0x20EF, 0x4351, {0x99, 0x80, 0xCB, 0x2F, 0x99, 0x4D, 0x28, 0xF4}};

struct failure {
    std::string step;
    HRESULT hr;
};

std::string error_description() {
    std::string description;
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        BSTR text = nullptr;
        info->GetDescription(&text);
        if (text)
            description = krx::platform::to_utf8(text);
        SysFreeString(text);
    }
    return description;
}

void check(const char* step, HRESULT hr) {
    if (FAILED(hr))
        throw failure{step, hr};
}

class sink final : public IContainerEvents {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IContainerEvents))
            return E_NOINTERFACE;
        *object = static_cast<IContainerEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Inserted(IUnknown*, IUnknown*) override { return heard("Inserted"); }
    HRESULT Removed(IUnknown*, IUnknown*) override { return heard("Removed"); }

    std::vector<std::string> wait_for(std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_events.size() >= count || std::chrono::steady_clock::now() > deadline)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::lock_guard lock(m_mutex);
        std::vector<std::string> events = m_events;
        std::sort(events.begin(), events.end());
        return events;
    }

private:
    HRESULT heard(const char* name) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(name);
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

sink heard;

void advise(IUnknown* object) {
    com_ptr<IConnectionPointContainer> points;
    check("QueryInterface", object->QueryInterface(IID_IConnectionPointContainer, points.put_void()));
    com_ptr<IConnectionPoint> point;
    check("FindConnectionPoint", points->FindConnectionPoint(IID_IContainerEvents, point.put()));
    DWORD cookie = 0;
    check("Advise", point->Advise(static_cast<IContainerEvents*>(&heard), &cookie));
}

std::string text(const WCHAR* value) {
    return value ? krx::platform::to_utf8(value) : std::string();
}

std::string dotted(ULONG address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

void build(IRedundancyManager* manager) {
    advise(manager);
    REDUNDANCY_CONTAINER_SETTINGS hub{const_cast<LPWSTR>(u"Hub")};
    com_ptr<IRedundancyContainer> container;
    check("CreateContainer", manager->CreateContainer(&hub, container.put()));
    advise(container.get());
    REDUNDANCY_STRIP_DATA data{POWER_STRIP_TYPE_UNKNOWN, const_cast<LPWSTR>(u"rack"),
                               const_cast<LPWSTR>(u"public"), const_cast<LPWSTR>(u"private"), 0x0A010203};
    com_ptr<IRedundancyStrip> strip;
    check("CreateStrip", container->CreateStrip(&data, strip.put()));
    REDUNDANCY_GROUP_SETTINGS modems{const_cast<LPWSTR>(u"modems")};
    com_ptr<IRedundancyGroup> group;
    check("CreateGroup", container->CreateGroup(&modems, group.put()));
    com_ptr<IRedundancyStrip> second;
    HRESULT hr = container->CreateStrip(&data, second.put());
    std::printf("refused 0x%08X %s\n", static_cast<unsigned>(hr), error_description().c_str());
    check("SetEnabled", manager->SetEnabled(TRUE));
    for (const std::string& event : heard.wait_for(3))
        std::printf("%s\n", event.c_str());
    BOOL enabled = FALSE;
    check("GetEnabled", manager->GetEnabled(&enabled));
    std::printf("enabled %d\n", enabled);
}

void show(IRedundancyManager* manager) {
    com_ptr<IContainer> top;
    check("QueryInterface", manager->QueryInterface(IID_IContainer, top.put_void()));
    com_ptr<IEnumUnknown> containers;
    check("EnumContained", top->EnumContained(containers.put()));
    for (;;) {
        com_ptr<IUnknown> item;
        ULONG fetched = 0;
        if (containers->Next(1, item.put(), &fetched) != S_OK)
            break;
        com_ptr<IRedundancyContainer> container;
        check("QueryInterface", item->QueryInterface(IID_IRedundancyContainer, container.put_void()));
        LPWSTR name = nullptr;
        check("GetName", container->GetName(&name));
        std::printf("container %s\n", text(name).c_str());
        CoTaskMemFree(name);
        com_ptr<IEnumUnknown> children;
        check("EnumContained", item.as<IContainer>()->EnumContained(children.put()));
        for (;;) {
            com_ptr<IUnknown> child;
            if (children->Next(1, child.put(), &fetched) != S_OK)
                break;
            com_ptr<IRedundancyStrip> strip;
            com_ptr<IRedundancyGroup> group;
            if (SUCCEEDED(child->QueryInterface(IID_IRedundancyStrip, strip.put_void()))) {
                REDUNDANCY_STRIP_INFO info{};
                check("GetInfo", strip->GetInfo(&info));
                std::printf("  strip %s %s %d %d %s %s\n", text(info.Name).c_str(),
                            dotted(info.Address).c_str(), static_cast<int>(info.Type),
                            static_cast<int>(info.AlarmCount), text(info.ReadCommunity).c_str(),
                            text(info.WriteCommunity).c_str());
                CoTaskMemFree(info.Name);
                CoTaskMemFree(info.ReadCommunity);
                CoTaskMemFree(info.WriteCommunity);
            } else if (SUCCEEDED(child->QueryInterface(IID_IRedundancyGroup, group.put_void()))) {
                REDUNDANCY_GROUP_INFO info{};
                check("GetInfo", group->GetInfo(&info));
                std::printf("  group %s %u\n", text(info.Name).c_str(),
                            static_cast<unsigned>(info.OutletCount));
                CoTaskMemFree(info.Name);
            }
        }
    }
    BOOL enabled = FALSE;
    check("GetEnabled", manager->GetEnabled(&enabled));
    std::printf("enabled %d\n", enabled);
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc == 3 ? argv[2] : "";
    if (command != "build" && command != "show") {
        std::fprintf(stderr, "usage: sparehold_client NAME build|show\n");
        return 2;
    }
    try {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const std::u16string name = krx::platform::to_utf16(argv[1]);
        com_ptr<IBindCtx> context;
        com_ptr<IMoniker> moniker;
        com_ptr<IObjectService> service;
        ULONG eaten = 0;
        check("CreateBindCtx", CreateBindCtx(0, context.put()));
        check("MkParseDisplayName", MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()));
        check("BindToObject",
              moniker->BindToObject(context.get(), nullptr, IID_IObjectService, service.put_void()));
        com_ptr<IServiceProvider> services;
        check("QueryInterface", service->QueryInterface(IID_IServiceProvider, services.put_void()));
        com_ptr<IRedundancyManager> manager;
        check("QueryService",
              services->QueryService(manager_class, IID_IRedundancyManager, manager.put_void()));
        if (command == "build")
            build(manager.get());
        else
            show(manager.get());
        std::fflush(stdout);
    } catch (const failure& f) {
        std::fprintf(stderr, "failed %s 0x%08X %s\n", f.step.c_str(), static_cast<unsigned>(f.hr),
                     error_description().c_str());
        return 1;
    }
    return 0;
}
