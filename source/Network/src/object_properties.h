// The object properties of the module: the dynamic position property, which copies a GPS source's reports
// into its owner's position value, and the string table, named texts kept in the property's own key.
#pragma once

#include <Network/network.h>
#include <Network/network_shared.h>
#include <foundation/com/boundary.h>
#include <krx/com/ptr.h>
#include <modulekit/properties_object.h>
#include <win/atlcom.h>
#include <win/objidl.h>
#include <win/synch.h>

#include <map>
#include <string>

namespace network {

// The classes, from their entries in idl/network.idl.
using ::CLSID_DynamicPositionProperty;
using ::CLSID_StringTableProperty;

// The slots every object property shares: the site, the started flag, and S_OK for the rest.
class properties_object_base : public IPropertiesObject, public IPersist {
public:
    HRESULT Initialize(IPropertiesObjectSite* site) override {
        m_site = site;
        return S_OK;
    }
    HRESULT Load(HKEY) override { return S_OK; }
    HRESULT Bind(IBindCtx*) override { return S_OK; }
    HRESULT Connect() override { return S_OK; }
    HRESULT Start() override {
        m_started = true;
        return S_OK;
    }
    HRESULT Save(HKEY) override { return S_OK; }
    HRESULT Update() override { return S_OK; }
    HRESULT Remove() override { return S_OK; }
    HRESULT Stop() override {
        m_started = false;
        return S_OK;
    }
    HRESULT Disconnect() override { return S_OK; }
    HRESULT Unbind() override { return S_OK; }
    HRESULT Unload() override { return S_OK; }
    HRESULT Terminate() override { return S_OK; }
    HRESULT Backup(BOOL, IStream*) override { return S_OK; }
    HRESULT Restore(BOOL, IStream*) override { return S_OK; }

protected:
    // The property's own key path below HKEY_LOCAL_MACHINE, through the site; E_POINTER without one.
    std::u16string key_path();

    krx::com::com_ptr<IPropertiesObjectSite> m_site;
    bool m_started = false;
};

class CDynamicPositionProperty : public CComObjectRootEx<CComMultiThreadModel>,
                                 public CComCoClass<CDynamicPositionProperty, &CLSID_DynamicPositionProperty>,
                                 public properties_object_base,
                                 public IGpsEvents,
                                 public IDynamicPositionProperty {
public:
    DECLARE_AGGREGATABLE(CDynamicPositionProperty)

    BEGIN_COM_MAP(CDynamicPositionProperty)
    COM_INTERFACE_ENTRY(IPropertiesObject)
    COM_INTERFACE_ENTRY(IGpsEvents)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IDynamicPositionProperty)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    HRESULT GetClassID(CLSID* clsid) override;

    HRESULT Load(HKEY key) override;
    HRESULT Bind(IBindCtx* bind_context) override;
    HRESULT Connect() override;
    HRESULT Save(HKEY key) override;
    HRESULT Update() override;
    HRESULT Disconnect() override;
    HRESULT Unbind() override;
    HRESULT Unload() override;
    HRESULT Backup(BOOL system, IStream* stream) override;
    HRESULT Restore(BOOL system, IStream* stream) override;

    HRESULT OnGpsData(IUnknown* source, GPS_DATA* data) override;

    HRESULT SetGpsSource(IGpsSource* source) override;
    HRESULT GetGpsSource(IGpsSource** source) override;

private:
    void unsubscribe();
    void subscribe();

    krx::com::com_ptr<IGpsSource> m_source;
    krx::com::com_ptr<IMoniker> m_moniker;
    DWORD m_cookie = 0;
};

class CStringTableProperty : public CComObjectRootEx<CComMultiThreadModel>,
                             public CComCoClass<CStringTableProperty, &CLSID_StringTableProperty>,
                             public properties_object_base,
                             public IStringTableProperty {
public:
    DECLARE_AGGREGATABLE(CStringTableProperty)

    BEGIN_COM_MAP(CStringTableProperty)
    COM_INTERFACE_ENTRY(IPropertiesObject)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IStringTableProperty)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register);

    HRESULT GetClassID(CLSID* clsid) override;

    HRESULT Load(HKEY key) override;
    HRESULT Save(HKEY key) override;
    HRESULT Unload() override;
    HRESULT Backup(BOOL system, IStream* stream) override;
    HRESULT Restore(BOOL system, IStream* stream) override;

    HRESULT HasString(LPWSTR name) override;
    HRESULT SetString(LPWSTR name, LPWSTR value) override;
    HRESULT GetString(LPWSTR name, LPWSTR* value) override;
    HRESULT RemoveString(LPWSTR name) override;

    // Names compare without regard to case, as registry value names do.
    struct name_less {
        bool operator()(const std::u16string& a, const std::u16string& b) const noexcept;
    };

private:
    std::map<std::u16string, std::u16string, name_less> m_table;
};

} // namespace network
