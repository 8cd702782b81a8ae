// The equipment moniker: names an object of the equipment server module, a node by MAC address, a node
// by unit type and IPv4 address, a device inside such a node, or a transponder. Display names
// "pel:mac-0A1B2C-3D4E5F", "pel:qx410l-10.0.0.1", "pel:qx410l-10.0.0.1,<device address>,<device type>",
// "pel:transponder-7". Keeps no dirty flag; the only moniker class with a hash.
#pragma once

#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>
#include <naming/pel_interfaces.h>

#include <foundation/io/type_name.h>
#include <foundation/labels/general.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>

#include <cstdint>

class CPelMoniker : public CComObjectRootEx<CComMultiThreadModel>,
                    public IPelMoniker,
                    public naming::moniker_defaults<naming::IPersistImpl<CPelMoniker, IMoniker>> {
public:
    class CFactory : public naming::CMonikerFactory<CPelMoniker>, public ICreatePelMoniker {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        COM_INTERFACE_ENTRY(ICreatePelMoniker)
        END_COM_MAP()

        HRESULT CreateMacMoniker(const BYTE* mac, IMoniker** moniker) override;
        HRESULT CreateNodeMoniker(DWORD node_type, DWORD node_address, IMoniker** moniker) override;
        HRESULT CreateDeviceMoniker(DWORD node_type, DWORD node_address, DWORD device_type,
                                    DWORD device_address, IMoniker** moniker) override;
        HRESULT CreateTransponderMoniker(DWORD transponder, IMoniker** moniker) override;
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CPelMoniker)
    COM_INTERFACE_ENTRY(IPelMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    static const CLSID& class_id() { return CLSID_PelMoniker; }
    static constexpr ULONG size_max = 24;

    // The class object's parser: the whole display name from its prefix on.
    void parse(io::text::input& in);

    // IPersistStream: no dirty flag, so never dirty; Save ignores the clear-dirty argument.
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override;
    HRESULT Save(IStream* stream, BOOL clear_dirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

    // IMoniker
    HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) override;
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override;
    HRESULT IsEqual(IMoniker* other) override;
    HRESULT Hash(DWORD* hash) override;
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;
    HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCOLESTR, ULONG*, IMoniker**) override {
        return E_NOTIMPL;
    }

    // IPelMoniker
    HRESULT GetObjectType(DWORD* kind) override;
    HRESULT GetMacData(BYTE* mac) override;
    HRESULT GetNodeData(DWORD* node_type, DWORD* node_address) override;
    HRESULT GetDeviceData(DWORD* device_type, DWORD* device_address) override;
    HRESULT GetTransponderData(DWORD* transponder) override;

private:
    DWORD m_kind = pel_mac;
    BYTE m_mac[6] = {};
    DWORD m_node_type = 0;
    DWORD m_node_address = 0;
    DWORD m_device_type = 0;
    DWORD m_device_address = 0;
    DWORD m_transponder = 0;
};
