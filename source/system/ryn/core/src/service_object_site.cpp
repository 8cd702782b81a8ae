/*
 * Ties one module to the object service that hosts it. create makes a site with a name, a CLSID
 * and an owner, attach stores the interfaces the module offers, and the getters hand them out
 * until detach drops them together with the owner. In the other direction the site answers
 * requests for a moniker, for the owner's interfaces and for sending an update; those that need
 * the owner return E_UNEXPECTED once it is gone. The object lock guards the pointers that detach
 * clears.
 */
#include <ryn/service_object_site.h>

#include <ryn/object_service.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <naming/ryn_moniker.h>

using krx::com::com_ptr;

com_ptr<CServiceObjectSite> CServiceObjectSite::create(std::u16string name, IUnknown* owner,
                                                       const CLSID& clsid) {
    CComObject<CServiceObjectSite>* made = nullptr;
    com::check(CComObject<CServiceObjectSite>::CreateInstance(&made));
    // CreateInstance hands back an object with a reference count of zero, so a com_ptr takes it
    // before anything else is done with it.
    com_ptr<CServiceObjectSite> site(made);
    site->m_name = std::move(name);
    site->m_clsid = clsid;
    site->m_owner = owner;
    return site;
}

void CServiceObjectSite::attach(IServiceControl* control) {
    com_ptr<IServiceDatabase> database;
    com_ptr<IServiceRedundancy> redundancy;
    // Both interfaces are optional: a refusal leaves null, which the getters pass on. The queries
    // run before the lock is taken, so no module code is called under it here.
    if (FAILED(control->QueryInterface(IID_IServiceDatabase, database.put_void())))
        database.reset();
    if (FAILED(control->QueryInterface(IID_IServiceRedundancy, redundancy.put_void())))
        redundancy.reset();
    ObjectLock lock(this);
    m_control = control;
    m_database = std::move(database);
    m_redundancy = std::move(redundancy);
}

void CServiceObjectSite::detach() {
    com_ptr<IServiceControl> control;
    com_ptr<IServiceDatabase> database;
    com_ptr<IServiceRedundancy> redundancy;
    {
        ObjectLock lock(this);
        m_owner = nullptr;
        control = std::move(m_control);
        database = std::move(m_database);
        redundancy = std::move(m_redundancy);
    }
    // Released here, without the lock: the module may call back into its site while it goes.
}

// The caller gets a reference of its own, which stays valid if detach runs meanwhile; null before
// attach and after detach.
com_ptr<IServiceControl> CServiceObjectSite::control() {
    ObjectLock lock(this);
    return m_control;
}

com_ptr<IServiceDatabase> CServiceObjectSite::database() {
    ObjectLock lock(this);
    return m_database;
}

com_ptr<IServiceRedundancy> CServiceObjectSite::redundancy() {
    ObjectLock lock(this);
    return m_redundancy;
}

HRESULT CServiceObjectSite::GetMoniker(IMoniker** ppmk) {
    if (!ppmk)
        return E_POINTER;
    *ppmk = nullptr;
    // The server moniker's class object lives in this process (the naming library is linked in).
    com_ptr<ICreateRynMoniker> factory;
    HRESULT hr = krx::com::class_object_of<CRynMoniker>(IID_ICreateRynMoniker, factory.put_void());
    if (FAILED(hr))
        return hr;
    return factory->CreateServiceMoniker(nullptr, m_clsid, ppmk);
}

HRESULT CServiceObjectSite::GetObjectService(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    ObjectLock lock(this);
    if (!m_owner)
        return E_UNEXPECTED;
    return m_owner->QueryInterface(riid, ppv);
}

HRESULT CServiceObjectSite::SendRedundantUpdate(ULONG cb, BYTE* pb) {
    if (cb && !pb)
        return E_POINTER;
    com_ptr<IUnknown> owner;
    {
        ObjectLock lock(this);
        if (!m_owner)
            return E_UNEXPECTED;
        // A reference, so that the object service stays while the update is appended.
        owner = m_owner;
    }
    // The update goes through the concrete class, so the owner must be that very object; comparing
    // IUnknown pointers is COM's test of identity.
    CObjectService* service = CObjectService::instance();
    if (!service || service->GetUnknown() != owner.get())
        return E_UNEXPECTED;
    return com::guarded([&] { service->send_redundant_update(m_clsid, cb, pb); });
}

HRESULT CServiceObjectSite::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    com_ptr<IServiceProvider> provider;
    {
        ObjectLock lock(this);
        if (!m_owner)
            return E_UNEXPECTED;
        HRESULT hr = m_owner->QueryInterface(IID_IServiceProvider, provider.put_void());
        if (FAILED(hr))
            return hr;
    }
    // Called without the lock, since the provider may run any code; the local reference keeps it
    // alive.
    return provider->QueryService(guidService, riid, ppv);
}
