#include <modulekit/moniker.h>

#include <foundation/com/error.h>
#include <krx/com/ptr.h>
#include <modulekit/server_interfaces.h>

#include <string_view>

namespace krx {

HRESULT get_moniker(IUnknown* object, IMoniker** moniker) {
    if (!object || !moniker)
        return E_POINTER;
    com::com_ptr<IMonikerSource> source;
    ::com::check(object->QueryInterface(IID_IMonikerSource, source.put_void()));
    if (!source)
        return E_UNEXPECTED;
    if (IMoniker* held = *moniker) {
        *moniker = nullptr;
        held->Release();
    }
    return source->GetMoniker(moniker);
}

} // namespace krx

namespace com {

const WCHAR* parse_moniker(const WCHAR* text, IMoniker** moniker) {
    if (!text || !moniker)
        throw bad_pointer();
    *moniker = nullptr;
    constexpr std::u16string_view none = u"(none)";
    if (std::u16string_view(text).starts_with(none))
        return text + none.size();
    krx::com::com_ptr<IBindCtx> context;
    check(CreateBindCtx(0, context.put()));
    ULONG eaten = 0;
    check(MkParseDisplayName(context, text, &eaten, moniker));
    return text + eaten;
}

} // namespace com
