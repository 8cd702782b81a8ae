#include <naming/label_reader.h>
#include <naming/moniker_support.h>

#include <foundation/text/match_prefix_nocase.h>
#include <krx/com/ptr.h>

#include <cstring>

using krx::com::com_ptr;

namespace naming {

const labels::option* match_longest_label(const io::text::input& in, labels::table rows,
                                          std::size_t& count) noexcept {
    const labels::option* best = nullptr;
    count = 0;
    for (const labels::option& row : rows) {
        if (!row.defined())
            continue;
        std::size_t matched = ::text::match_prefix_nocase(in, row.wide_label, std::strlen(row.label));
        if (matched > count) {
            best = &row;
            count = matched;
        }
    }
    return best;
}

HRESULT compose_generic(IMoniker* left, IMoniker* right, BOOL only_if_not_generic, IMoniker** result,
                        bool clear_on_refusal) noexcept {
    if (only_if_not_generic) {
        if (clear_on_refusal && result)
            *result = nullptr;
        return MK_E_NEEDGENERIC;
    }
    return CreateGenericComposite(left, right, result);
}

HRESULT get_binder(IBindCtx* context, IMoniker* left, REFGUID service, REFIID binder,
                   void** result) noexcept {
    com_ptr<IServiceProvider> provider;
    if (left) {
        HRESULT hr = left->BindToObject(context, nullptr, IID_IServiceProvider, provider.put_void());
        if (FAILED(hr))
            return hr;
    } else if (context) {
        com_ptr<IUnknown> object;
        HRESULT hr = context->GetObjectParam(u"ServiceProvider", object.put());
        if (FAILED(hr))
            return hr;
        if (!object)
            return E_POINTER;
        hr = object->QueryInterface(IID_IServiceProvider, provider.put_void());
        if (FAILED(hr))
            return hr;
    } else {
        return E_UNEXPECTED;
    }
    if (!provider)
        return E_POINTER;
    HRESULT hr = provider->QueryService(service, binder, result);
    if (FAILED(hr))
        return hr;
    return *result ? S_OK : E_POINTER;
}

} // namespace naming
