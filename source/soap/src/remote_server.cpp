// The binder over remoting: "ryn://<address>/" parsed and bound to the server's object service (TLS with
// this user's client certificate, as the platform's remoting sets it up), its redundancy data and status
// read, and a sink advised that hands the server's status notifications to the link. A status read that
// finds the server gone says so (server_gone), so that the link binds it again.
#include "link.h"
#include "lom_ws.h"

#include <krx/com/ptr.h>
#include <system/object_service.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/text.h>

// After the system's headers (the runtime's header brings macros that clash with them).
#include "objects.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace lom {

namespace {

using krx::com::com_ptr;

std::string hresult_text(const char* step, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    return std::string(step) + " failed: " + code;
}

void check(const char* step, HRESULT hr) {
    if (FAILED(hr))
        throw error(hresult_text(step, hr));
}

// One sink per server address, kept for the life of the process (the server may release it late).
class status_sink final : public IObjectServiceEvents {
public:
    explicit status_sink(std::uint32_t address) : m_address(address) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IObjectServiceEvents))
            return E_NOINTERFACE;
        *object = static_cast<IObjectServiceEvents*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT OnDataChanged(RYN_DATA* data) override {
        if (!data)
            return S_OK;
        const RYN_REDUNDANCY_DATA& r = data->Redundancy;
        std::string line = "OnDataChanged() - Enabled: " + std::to_string(r.Enabled) +
                           ", Priority: " + std::to_string(r.Priority) +
                           ", Retry: " + std::to_string(r.RetryCount) +
                           ", Delay: " + std::to_string(r.RetryDelay) +
                           ", Automatic: " + std::to_string(r.AutoActivate) + ", Addresses: {";
        for (ULONG i = 0; r.Addresses.Items && i < r.Addresses.Count; ++i)
            line += dotted(r.Addresses.Items[i]) + ", ";
        log_line(line + "}");
        return S_OK;
    }
    HRESULT OnStatusChanged(RYN_STATUS* status) override {
        if (!status)
            return S_OK;
        server_status notified;
        notified.mode = static_cast<int>(status->Redundancy.Mode);
        notified.local = static_cast<int>(status->Redundancy.Local);
        for (ULONG i = 0; status->Redundancy.Peers.Items && i < status->Redundancy.Peers.Count; ++i)
            notified.peers.push_back(static_cast<int>(status->Redundancy.Peers.Items[i]));
        on_status_changed(m_address, notified);
        return S_OK;
    }
    HRESULT OnRecvSyncFailed(ULONG source, LPWSTR text) override {
        log_line("OnRecvSyncFailed(" + dotted(source) + ")" + krx::platform::to_utf8(text ? text : u""));
        return S_OK;
    }
    HRESULT OnSendSyncFailed(ULONG destination, LPWSTR text) override {
        log_line("OnSendSyncFailed(" + dotted(destination) + ")" + krx::platform::to_utf8(text ? text : u""));
        return S_OK;
    }

private:
    std::uint32_t m_address;
};

class remote_server final : public bound_server {
public:
    explicit remote_server(std::uint32_t address) {
        const std::u16string name = krx::platform::to_utf16("ryn://" + dotted(address) + "/");
        com_ptr<IBindCtx> context;
        check("CreateBindCtx", CreateBindCtx(0, context.put()));
        ULONG eaten = 0;
        check("MkParseDisplayName", MkParseDisplayName(context.get(), name.c_str(), &eaten, m_moniker.put()));
        check("BindToObject",
              m_moniker->BindToObject(nullptr, nullptr, IID_IObjectService, m_service.put_void()));

        RYN_DATA data{};
        check("ReadData", m_service->ReadData(&data));
        for (ULONG i = 0; data.Redundancy.Addresses.Items && i < data.Redundancy.Addresses.Count; ++i)
            m_peers.push_back(data.Redundancy.Addresses.Items[i]);
        for (ULONG i = 0; data.SnmpTrap.Items && i < data.SnmpTrap.Count; ++i)
            CoTaskMemFree(data.SnmpTrap.Items[i].Community);
        CoTaskMemFree(data.SnmpTrap.Items);
        CoTaskMemFree(data.Redundancy.Addresses.Items);

        m_status = read_status();

        static std::mutex sinks_lock;
        static std::map<std::uint32_t, status_sink*> sinks;
        status_sink* sink = nullptr;
        {
            std::lock_guard<std::mutex> hold(sinks_lock);
            status_sink*& entry = sinks[address];
            if (!entry)
                entry = new status_sink(address);
            sink = entry;
        }
        com_ptr<IConnectionPointContainer> container;
        check("QueryInterface IConnectionPointContainer",
              m_service->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
        check("FindConnectionPoint", container->FindConnectionPoint(IID_IObjectServiceEvents, m_point.put()));
        check("Advise", m_point->Advise(sink, &m_cookie));
    }

    ~remote_server() override {
        if (m_point && m_cookie != 0)
            m_point->Unadvise(m_cookie);
    }

    server_status status() const override { return m_status; }
    std::vector<std::uint32_t> peer_addresses() const override { return m_peers; }
    IUnknown* service() const override { return m_service.get(); }
    bool reads_status() const override { return true; }
    server_status read_status() const override {
        RYN_STATUS status{};
        const HRESULT hr = m_service->ReadStatus(&status);
        if (object_gone(hr))
            throw server_gone(hresult_text("ReadStatus", hr));
        check("ReadStatus", hr);
        server_status read;
        read.mode = static_cast<int>(status.Redundancy.Mode);
        read.local = static_cast<int>(status.Redundancy.Local);
        for (ULONG i = 0; status.Redundancy.Peers.Items && i < status.Redundancy.Peers.Count; ++i)
            read.peers.push_back(static_cast<int>(status.Redundancy.Peers.Items[i]));
        CoTaskMemFree(status.Version);
        CoTaskMemFree(status.Redundancy.Peers.Items);
        return read;
    }

private:
    com_ptr<IMoniker> m_moniker;
    com_ptr<IObjectService> m_service;
    com_ptr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
    server_status m_status;
    std::vector<std::uint32_t> m_peers;
};

} // namespace

void use_remote_servers() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    set_server_binder([](std::uint32_t address) -> std::shared_ptr<bound_server> {
        return std::make_shared<remote_server>(address);
    });
}

} // namespace lom
