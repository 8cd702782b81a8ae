// The subnet moniker: names a managed IP subnet of the subnet service module by address and mask, or an
// extension attached to it by the extension's class id. Display name "subnet:<address>:<mask>" with
// ">{extension}" after it for an extension; stored form address and mask (4 bytes each, little-endian)
// and the extension CLSID (16 bytes).
#pragma once

#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <krx/com/uuid.h>
#include <subnet/subnet.h>
#include <subnet/subnet_naming.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>

// The moniker class CLSID_SubnetMoniker comes from its class entry in subnet_naming.idl.
// The subnet manager class CLSID_SubnetManager, the service id under which the server's object service
// finds the module, comes from its class entry in the subnet service's subnet_naming.idl.

class CSubnetMoniker : public CComObjectRootEx<CComMultiThreadModel>,
                       public naming::moniker_defaults<naming::IPersistStreamImpl<CSubnetMoniker, IMoniker>>,
                       public ISubnetMoniker {
public:
    class CFactory : public naming::CMonikerFactory<CSubnetMoniker>, public ICreateSubnetMoniker {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        COM_INTERFACE_ENTRY(ICreateSubnetMoniker)
        END_COM_MAP()

        HRESULT CreateSubnetMoniker(ULONG address, ULONG mask, REFCLSID extension,
                                    IMoniker** result) override;
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CSubnetMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(ISubnetMoniker)
    END_COM_MAP()

    static const CLSID& class_id() { return CLSID_SubnetMoniker; }
    static constexpr ULONG size_max = 24;

    void set(ULONG address, ULONG mask, const CLSID& extension);
    void load(com::stream_reader& in);
    void save(com::stream_writer& out) const;
    void parse(io::text::input& in);

    // IMoniker
    HRESULT BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) override;
    HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** result) override;
    HRESULT IsEqual(IMoniker* other) override;
    HRESULT GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

    // ISubnetMoniker
    HRESULT GetBindingData(ULONG* address, ULONG* mask, CLSID* extension) override;

private:
    ULONG m_address = 0;
    ULONG m_mask = 0;
    CLSID m_extension = GUID_NULL;
};
