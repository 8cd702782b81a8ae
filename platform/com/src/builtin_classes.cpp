// The classes the runtime serves itself, in process, without any registry entry.
#include <krx/com/detail/activator.h>
#include "categories_manager.h"
#include "generic_composite.h"

#include <win/atlfactory.h>
#include <win/moniker.h>

namespace {

const krx::com::class_entry builtin_table[] = {
    krx::com::class_entry_of<krx::com::detail::categories_manager>(CLSID_StdComponentCategoriesMgr),
    {&CLSID_CompositeMoniker, &krx::com::detail::composite_class_object, nullptr},
};

class builtin_class_activator final : public krx::com::detail::activator {
public:
    HRESULT get_class_object(const krx::com::detail::activation_request& request, REFIID iid,
                             void** object) override {
        HRESULT hr = krx::com::module_get_class_object(builtin_table, request.clsid, iid, object);
        // CLASS_E_CLASSNOTAVAILABLE only means that the table lacks the class, but as an
        // activator's result it would end the activation. Translated, it lets the next activator
        // be asked; other failures pass unchanged.
        return hr == CLASS_E_CLASSNOTAVAILABLE ? REGDB_E_CLASSNOTREG : hr;
    }
};

} // namespace

namespace krx::com::detail {

activator& builtin_classes() {
    // Constructed on the first call, which the language makes thread-safe; every caller gets the
    // same object.
    static builtin_class_activator instance;
    return instance;
}

} // namespace krx::com::detail
