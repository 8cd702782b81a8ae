/*
 * Searches for demodulators that suit a given modulator. The modulator is read once into a
 * criterion, which the search context then applies to each object it is shown, through the legacy
 * search if that answers, else through the object's demodulator container. The test of a single
 * demodulator runs its cheap checks first and takes the module-wide lock just for the overlap.
 */
#include <xolm/devices/demod_search_context.h>
#include <xolm/devices/rt3180_devices.h>

#include <subnet/subnet_shared.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <atomic>

namespace pel {

namespace {

// Null while no legacy search is installed. Atomic because SearchObject reads it without a lock.
std::atomic<legacy_node_search> g_legacy_search{nullptr};

// The module-wide lock for a scope.
class module_lock_guard {
public:
    module_lock_guard() { m_lock.Lock(); }
    ~module_lock_guard() { m_lock.Unlock(); }
    module_lock_guard(const module_lock_guard&) = delete;
    module_lock_guard& operator=(const module_lock_guard&) = delete;

private:
    krx::com::module_object_lock m_lock;
};

// The criterion does not change after initialise, so SearchObject reads it without locking.
class CDemodSearchContext : public CComObjectRootGlobalCS, public IKrxSearchContext {
public:
    DECLARE_NOT_AGGREGATABLE(CDemodSearchContext)

    BEGIN_COM_MAP(CDemodSearchContext)
    COM_INTERFACE_ENTRY(IKrxSearchContext)
    END_COM_MAP()

    // Fills the criterion from the modulator; once, before the context is handed out.
    void initialise(IUnknown* modulator) {
        ObjectLock lock(this);
        if (!modulator)
            throw bad_pointer();
        krx::com::com_ptr<tarnwick::switching::IModemSearch> search;
        com::check(modulator->QueryInterface(tarnwick::switching::IID_IModemSearch, search.put_void()));
        m_criterion.fill(search.get());
    }

    HRESULT SearchObject(IUnknown* Object, IKrxSearchResult* Result) override {
        try {
            if (!Object || !Result)
                return E_POINTER;
            // Loaded once into a local, so a concurrent set_legacy_node_search cannot change the
            // pointer between the test and the call.
            if (const legacy_node_search legacy = g_legacy_search.load()) {
                // An empty optional means no answer, and the search goes on to the container; a
                // failure HRESULT is an answer and is returned as it is.
                if (const std::optional<HRESULT> answer = legacy(Object, m_criterion, Result))
                    return *answer;
            }
            krx::com::com_ptr<ITarnwickAllocatableDemodulatorContainer> container;
            // An object without a container is no error: it adds no result and gives S_OK.
            if (FAILED(Object->QueryInterface(IID_ITarnwickAllocatableDemodulatorContainer,
                                              container.put_void())) ||
                !container)
                return S_OK;
            container->SearchDemodulators(m_criterion, Result);
            return S_OK;
        } catch (const error& e) {
            return com::to_hresult(e);
        }
    }

private:
    demod_search_criterion m_criterion;
};

} // namespace

void set_legacy_node_search(legacy_node_search search) noexcept {
    g_legacy_search.store(search);
}

HRESULT create_demod_search_context(IUnknown* modulator, IKrxSearchContext** context) noexcept {
    if (!context)
        return E_POINTER;
    *context = nullptr;
    try {
        CComObject<CDemodSearchContext>* made = nullptr;
        com::check(CComObject<CDemodSearchContext>::CreateInstance(&made));
        // CreateInstance hands out an object with a reference count of zero. Holding it here keeps
        // it alive through initialise and frees it if that throws, with the caller's pointer still
        // null.
        krx::com::com_ptr<IKrxSearchContext> held(made);
        made->initialise(modulator);
        *context = held.detach();
        return S_OK;
    } catch (const error& e) {
        return com::to_hresult(e);
    }
}

void search_unit_demodulator(std::uint32_t unit_network_id, rt3180::device& demodulator,
                             const demod_search_criterion& criterion, IKrxSearchResult* result) {
    if (unit_network_id != criterion.kind() || !demodulator.searchable())
        return;
    bool meets = false;
    {
        // The inner scope drops this lock before Add, so the caller's result object is not called
        // under it.
        module_lock_guard lock;
        meets = criterion.overlaps(demodulator.identity());
    }
    if (meets)
        com::check(result->Add(demodulator.identity()));
}

} // namespace pel
