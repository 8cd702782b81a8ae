// The server's module contract, implemented once for every module: CKrxServiceImpl<T> answers the slots of
// IServiceControl, IServiceDatabase, IServiceRedundancy and IMonikerSource, and T, the module's manager
// class, supplies the steps. Every slot enters T's object lock (the module-wide lock of
// CComObjectRootGlobalCS), refuses to run without a site (E_UNEXPECTED), runs T's step and returns what
// the step raised as an HRESULT with error information (com::to_hresult).
//
//   class CSampleService : public CComObjectRootGlobalCS,
//                          public CComCoClass<CSampleService, &CLSID_SampleService>,
//                          public CKrxServiceImpl<CSampleService> {
//   public:
//       BEGIN_COM_MAP(CSampleService)
//       COM_INTERFACE_ENTRY(IServiceControl)
//       COM_INTERFACE_ENTRY(IServiceDatabase)
//       COM_INTERFACE_ENTRY(IServiceRedundancy)
//       COM_INTERFACE_ENTRY(IMonikerSource)
//       END_COM_MAP()
//
//       void on_bind(IBindCtx* bind_context);
//       void on_connect();
//       void on_start();      // without the lock
//       void on_update();
//       void on_stop();       // without the lock
//       void on_disconnect();
//       void on_unbind();
//       void on_load();
//       void on_backup(bool system, IStream* stream);
//       void on_restore(bool system, IStream* stream);
//       void on_save();
//       void on_unload();
//       void on_activate(SERVICE_DEACTIVATE_REASON reason);
//       void on_deactivate(SERVICE_DEACTIVATE_REASON reason);
//       void on_apply_redundant_update(ULONG cb, BYTE* pb);
//   };
//
// Every step is T's to write, also the ones a module leaves empty: a step with a misspelt name then fails
// to compile instead of silently doing nothing. A step reports failure by throwing an error of the
// foundation hierarchy.
#pragma once

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <modulekit/server_interfaces.h>
#include <modulekit/service_base.h>
#include <win/oleauto.h>

#include <new>
#include <utility>

namespace krx::modulekit::detail {

// Holds T's object lock until the end of the scope or an earlier unlock().
template <class T>
class slot_lock {
public:
    explicit slot_lock(T* object) : m_object(object) { m_object->Lock(); }
    ~slot_lock() { unlock(); }
    slot_lock(const slot_lock&) = delete;
    slot_lock& operator=(const slot_lock&) = delete;

    void unlock() {
        if (T* object = std::exchange(m_object, nullptr))
            object->Unlock();
    }

private:
    T* m_object;
};

template <class T>
void require_site(T* object) {
    if (!object->site())
        ::com::raise(E_UNEXPECTED, nullptr);
}

// Lock, site check, step, unlock.
template <class T, class Step>
HRESULT locked_step(T* object, Step&& step) {
    try {
        slot_lock<T> lock(object);
        require_site(object);
        std::forward<Step>(step)();
        return S_OK;
    } catch (...) {
        return ::com::hresult_of_current_exception();
    }
}

// Lock, site check, unlock, step: for steps that may start or stop threads which take the lock themselves.
template <class T, class Step>
HRESULT unlocked_step(T* object, Step&& step) {
    try {
        {
            slot_lock<T> lock(object);
            require_site(object);
        }
        std::forward<Step>(step)();
        return S_OK;
    } catch (...) {
        return ::com::hresult_of_current_exception();
    }
}

} // namespace krx::modulekit::detail

template <class T, class Interface = IServiceControl>
class IServiceControlImpl : public Interface {
public:
    // E_POINTER for a null site; an earlier site is then kept.
    HRESULT Initialize(IServiceSite* site) override {
        if (!site)
            return E_POINTER;
        krx::modulekit::detail::slot_lock<T> lock(self());
        self()->set_site(site);
        return S_OK;
    }
    HRESULT Bind(IBindCtx* bindContext) override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_bind(bindContext); });
    }
    HRESULT Connect() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_connect(); });
    }
    HRESULT Start() override {
        return krx::modulekit::detail::unlocked_step(self(), [&] { self()->on_start(); });
    }
    HRESULT Update() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_update(); });
    }
    HRESULT Stop() override {
        return krx::modulekit::detail::unlocked_step(self(), [&] { self()->on_stop(); });
    }
    HRESULT Disconnect() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_disconnect(); });
    }
    HRESULT Unbind() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_unbind(); });
    }
    // Releases the site: every later step fails with E_UNEXPECTED until the next Initialize.
    HRESULT Terminate() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->set_site(nullptr); });
    }
    // S_OK with null when there is no site.
    HRESULT GetSite(IServiceSite** site) override {
        if (!site)
            return E_POINTER;
        krx::modulekit::detail::slot_lock<T> lock(self());
        *site = self()->site();
        if (*site)
            (*site)->AddRef();
        return S_OK;
    }

private:
    T* self() { return static_cast<T*>(this); }
};

template <class T, class Interface = IServiceDatabase>
class IServiceDatabaseImpl : public Interface {
public:
    HRESULT Load() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_load(); });
    }
    // The stream is held with a reference while the step runs; System is passed as "non-zero".
    HRESULT Backup(LONG System, IStream* stream) override {
        krx::com::com_ptr<IStream> held(stream);
        return krx::modulekit::detail::locked_step(self(),
                                                   [&] { self()->on_backup(System != 0, held.get()); });
    }
    HRESULT Restore(LONG System, IStream* stream) override {
        krx::com::com_ptr<IStream> held(stream);
        return krx::modulekit::detail::locked_step(self(),
                                                   [&] { self()->on_restore(System != 0, held.get()); });
    }
    HRESULT Save() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_save(); });
    }
    HRESULT Unload() override {
        return krx::modulekit::detail::locked_step(self(), [&] { self()->on_unload(); });
    }

private:
    T* self() { return static_cast<T*>(this); }
};

template <class T, class Interface = IServiceRedundancy>
class IServiceRedundancyImpl : public Interface {
public:
    // The flag is set before the step, so that the step already runs as the active copy.
    HRESULT Activate(SERVICE_DEACTIVATE_REASON reason) override {
        return krx::modulekit::detail::locked_step(self(), [&] {
            self()->set_active(true);
            self()->on_activate(reason);
        });
    }
    // The flag is cleared after the step, which still runs as the active copy; a failed step leaves it set.
    HRESULT Deactivate(SERVICE_DEACTIVATE_REASON reason) override {
        return krx::modulekit::detail::locked_step(self(), [&] {
            self()->on_deactivate(reason);
            self()->set_active(false);
        });
    }
    HRESULT ApplyRedundantUpdate(ULONG cb, BYTE* pb) override {
        return krx::modulekit::detail::locked_step(self(),
                                                   [&] { self()->on_apply_redundant_update(cb, pb); });
    }

private:
    T* self() { return static_cast<T*>(this); }
};

// The manager object's side of the contract; T derives from it (and from CComObjectRootGlobalCS, whose
// Lock and Unlock the slots use) and lists the four interfaces in its map.
template <class T>
class CKrxServiceImpl : public IServiceControlImpl<T, IServiceControl>,
                        public IServiceDatabaseImpl<T, IServiceDatabase>,
                        public IServiceRedundancyImpl<T, IServiceRedundancy>,
                        public IMonikerSource,
                        public CServiceBase,
                        public CRedundantServiceBase {
public:
    // The site's moniker for this module. Without a site E_POINTER, as there is nothing to name it by. A
    // module may override this slot.
    HRESULT GetMoniker(IMoniker** ppmk) override {
        if (!ppmk)
            return E_POINTER;
        *ppmk = nullptr;
        krx::modulekit::detail::slot_lock<T> lock(static_cast<T*>(this));
        IServiceSite* current = site();
        if (!current)
            return E_POINTER;
        return current->GetMoniker(ppmk);
    }
};
