// The network moniker: names a network, a group or a site of the network service module by kind and
// number. Display name "network:<kind>,<number>" with the kind "network", "group" or "site"; stored form
// kind and number, 4 bytes each, little-endian.
#pragma once

#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <Network/network_naming.h>
#include <Network/network_shared.h>

#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>

// The moniker class CLSID_NetworkMoniker comes from its class entry in network_naming.idl.
// The network manager class CLSID_NetworkManager, the service id under which the server's object service
// finds the module, comes from its class entry in the network service's network_naming.idl.

class CNetworkMoniker
    : public CComObjectRootEx<CComMultiThreadModel>,
      public naming::moniker_defaults<naming::IPersistStreamImpl<CNetworkMoniker, IMoniker>>,
      public INetworkMoniker {
public:
    class CFactory : public naming::CMonikerFactory<CNetworkMoniker>, public ICreateNetworkMoniker {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        COM_INTERFACE_ENTRY(ICreateNetworkMoniker)
        END_COM_MAP()

        HRESULT CreateNetworkMoniker(NETWORK_OBJECT_TYPE kind, ULONG binding, IMoniker** result) override;
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CNetworkMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(INetworkMoniker)
    END_COM_MAP()

    static const CLSID& class_id() { return CLSID_NetworkMoniker; }
    static constexpr ULONG size_max = 8;

    void set(NETWORK_OBJECT_TYPE kind, ULONG binding);
    void load(com::stream_reader& in);
    void save(com::stream_writer& out) const;
    void parse(io::text::input& in);

    // IMoniker
    HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) override;
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override;
    HRESULT IsEqual(IMoniker* other) override;
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

    // INetworkMoniker
    HRESULT GetBindingData(NETWORK_OBJECT_TYPE* kind, ULONG* binding) override;

private:
    NETWORK_OBJECT_TYPE m_kind = NETWORK_OBJECT_TYPE_NETWORK;
    ULONG m_binding = 0;
};
