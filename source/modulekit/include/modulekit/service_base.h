// The state every service module's manager object keeps for the server: the site it was given and whether
// it is the active copy. CKrxServiceImpl (modulekit/service_impl.h) derives from both.
#pragma once

#include <krx/com/ptr.h>
#include <modulekit/server_interfaces.h>

#include <atomic>

// The site of the module. Read and changed under the module lock: the slots of CKrxServiceImpl do so.
class CServiceBase {
public:
    CServiceBase() = default;
    CServiceBase(const CServiceBase&) = delete;
    CServiceBase& operator=(const CServiceBase&) = delete;

    // The site without a new reference; null before Initialize and after Terminate.
    IServiceSite* site() const noexcept { return m_site.get(); }
    // Keeps site (null: none) with a reference and releases the one held before.
    void set_site(IServiceSite* site) noexcept { m_site = site; }

private:
    krx::com::com_ptr<IServiceSite> m_site;
};

// The active flag: set by Activate, cleared by Deactivate, and by whatever else the module decides (its
// stop step, for one). Atomic, so that the module's worker threads may read it without the module lock.
class CRedundantServiceBase {
public:
    CRedundantServiceBase() = default;
    CRedundantServiceBase(const CRedundantServiceBase&) = delete;
    CRedundantServiceBase& operator=(const CRedundantServiceBase&) = delete;

    bool is_active() const noexcept { return m_active.load(); }
    void set_active(bool active) noexcept { m_active.store(active); }

private:
    std::atomic<bool> m_active{false};
};
