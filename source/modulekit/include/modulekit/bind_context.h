// The bind context through which a module binds the monikers of the system's objects: it carries the
// server's service provider, found from the module's own object.
#pragma once

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>

// Makes a bind context whose object parameter "ServiceProvider" is the server's service provider, from
// either the provider itself or a module object that has a site. Defined by the system's common proxy
// library, which every program that binds through it links.
STDAPI CreateKrxBindCtx(IUnknown* object, IBindCtx** bindContext);

namespace krx {

class bind_context {
public:
    // CreateKrxBindCtx over the module's object; its failure throws com::error.
    explicit bind_context(IUnknown* object);

    IBindCtx* get() const { return m_context.get(); }
    operator IBindCtx*() const { return m_context.get(); }

private:
    com::com_ptr<IBindCtx> m_context;
};

} // namespace krx
