// The network moniker: names a network, a group or a site of the network service module by kind and
// number. Display name "network:<kind>,<number>" with the kind "network", "group" or "site"; stored form
// kind and number, 4 bytes each, little-endian.
#pragma once

#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <Network/network_shared.h>

#include <krx/com/uuid.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>

inline constexpr CLSID CLSID_NetworkMoniker = {
    0x69198A41, 0x56B4, 0x45AB, {0xB4, 0x37, 0xB0, 0xC1, 0xD8, 0x27, 0x87, 0xDB}};
inline constexpr IID IID_INetworkMoniker = {
    0x241AEC24, 0x328D, 0x4AA9, {0x87, 0x8F, 0x7C, 0x31, 0x07, 0x2D, 0xD5, 0x46}};
inline constexpr IID IID_ICreateNetworkMoniker = {
    0xA5CAE8FF, 0x02C7, 0x4AD7, {0xB0, 0x12, 0xC1, 0x09, 0x14, 0x87, 0x7B, 0x77}};
inline constexpr IID IID_INetworkBinder = {
    0xD721914A, 0x19A3, 0x4230, {0xBE, 0x1C, 0xBD, 0x88, 0xC9, 0x63, 0xF2, 0xEE}};
// The network manager class: the service id under which the server's object service finds the module.
inline constexpr CLSID CLSID_NetworkManager = {
    0xFC31461B, 0xA38F, 0x4BFA, {0x97, 0x28, 0x50, 0xF4, 0x8F, 0xAA, 0x10, 0xB3}};

// The binding data of a network moniker.
struct INetworkMoniker : IUnknown {
    // E_UNEXPECTED when either output is null.
    virtual HRESULT GetBindingData(NETWORK_OBJECT_TYPE* kind, ULONG* binding) = 0;

protected:
    ~INetworkMoniker() = default;
};

// The creation interface of the class object.
struct ICreateNetworkMoniker : IUnknown {
    virtual HRESULT CreateNetworkMoniker(NETWORK_OBJECT_TYPE kind, ULONG binding, IMoniker** result) = 0;

protected:
    ~ICreateNetworkMoniker() = default;
};

// What the network manager offers the moniker: the object of a kind with a number, asked for iid.
// Only the slot the moniker calls is declared.
struct INetworkBinder : IUnknown {
    virtual HRESULT BindNetworkObject(NETWORK_OBJECT_TYPE kind, ULONG binding, REFIID iid, void** result) = 0;

protected:
    ~INetworkBinder() = default;
};

KRX_UUID(INetworkMoniker, IID_INetworkMoniker)
KRX_UUID(ICreateNetworkMoniker, IID_ICreateNetworkMoniker)
KRX_UUID(INetworkBinder, IID_INetworkBinder)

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
