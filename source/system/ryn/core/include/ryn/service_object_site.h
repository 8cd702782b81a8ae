// The server's side of one loaded module: its name (the module's value under Services), its CLSID, the
// module's contract interfaces and the object service that owns it. The module holds the site through
// IServiceSite and reaches the server through it.
//
// The site holds no reference on the object service (the object service holds the site, and the module the
// site): the object service detaches every site before it goes, which also releases the module.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/server_interfaces.h>
#include <win/atlcom.h>
#include <win/servprov.h>

#include <string>

class CServiceObjectSite : public CComObjectRootEx<CComMultiThreadModel>,
                           public IServiceSite,
                           public IServiceProvider {
public:
    BEGIN_COM_MAP(CServiceObjectSite)
    COM_INTERFACE_ENTRY(IServiceSite)
    COM_INTERFACE_ENTRY(IServiceProvider)
    END_COM_MAP()

    // A new site with one reference for the caller; throws com::error when it cannot be made. owner is the
    // object service (its IUnknown), kept without a reference until detach.
    static krx::com::com_ptr<CServiceObjectSite> create(std::u16string name, IUnknown* owner,
                                                        const CLSID& clsid);

    // Takes the module: IServiceControl is required, IServiceDatabase and IServiceRedundancy are asked for
    // and kept when the module answers them.
    void attach(IServiceControl* control);
    // Forgets the object service and releases the module's interfaces.
    void detach();

    const std::u16string& name() const noexcept { return m_name; }
    const CLSID& clsid() const noexcept { return m_clsid; }
    // The module's interfaces, each with a reference; null after detach (and, for the optional two, when the
    // module does not have them).
    krx::com::com_ptr<IServiceControl> control();
    krx::com::com_ptr<IServiceDatabase> database();
    krx::com::com_ptr<IServiceRedundancy> redundancy();

    // IServiceSite
    HRESULT GetMoniker(IMoniker** ppmk) override;
    HRESULT GetObjectService(REFIID riid, void** ppv) override;
    HRESULT SendRedundantUpdate(ULONG cb, BYTE* pb) override;

    // IServiceProvider: forwarded to the object service.
    HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppv) override;

private:
    std::u16string m_name;
    CLSID m_clsid = GUID_NULL;
    IUnknown* m_owner = nullptr; // guarded by the object lock
    krx::com::com_ptr<IServiceControl> m_control;
    krx::com::com_ptr<IServiceDatabase> m_database;
    krx::com::com_ptr<IServiceRedundancy> m_redundancy;
};
