#include <naming/network_moniker.h>

#include "display_name_readers.h"

#include <foundation/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/read.h>
#include <foundation/text/match_prefix_nocase.h>
#include <krx/com/ptr.h>
#include <win/text.h>

using krx::com::com_ptr;

namespace {

struct kind_word {
    const char16_t* word;
    NETWORK_OBJECT_TYPE kind;
};

constexpr kind_word kind_words[] = {
    {u"network", NETWORK_OBJECT_TYPE_NETWORK},
    {u"group", NETWORK_OBJECT_TYPE_GROUP},
    {u"site", NETWORK_OBJECT_TYPE_SITE},
};

const char16_t* word_of(NETWORK_OBJECT_TYPE kind) {
    for (const kind_word& row : kind_words) {
        if (row.kind == kind)
            return row.word;
    }
    return nullptr;
}

} // namespace

HRESULT CNetworkMoniker::CFactory::CreateNetworkMoniker(NETWORK_OBJECT_TYPE kind, ULONG binding,
                                                        IMoniker** result) {
    return make_moniker(result, [&](CNetworkMoniker& moniker) { moniker.set(kind, binding); });
}

void CNetworkMoniker::set(NETWORK_OBJECT_TYPE kind, ULONG binding) {
    m_kind = kind;
    m_binding = binding;
}

void CNetworkMoniker::load(com::stream_reader& in) {
    auto kind = static_cast<NETWORK_OBJECT_TYPE>(in.read_u32());
    ULONG binding = in.read_u32();
    set(kind, binding);
}

void CNetworkMoniker::save(com::stream_writer& out) const {
    out.write_u32(m_kind);
    out.write_u32(m_binding);
}

void CNetworkMoniker::parse(io::text::input& in) {
    if (::text::match_prefix_nocase(in, u"network:", 8) != 8)
        throw generic_error(u"unexpected network moniker format");
    in.advance(8);
    std::u16string_view word = naming::readers::read_identifier(in);
    const kind_word* found = nullptr;
    for (const kind_word& row : kind_words) {
        if (krx::platform::compare_no_case(word, row.word) == 0)
            found = &row;
    }
    // Any other word is a syntax error: naming an object of some fixed kind instead would bind the wrong one.
    if (!found)
        throw generic_error(u"unexpected network object kind");
    io::text::require(in, ',');
    auto binding = io::text::read<integer<unsigned int, 10, 0, default_tag>>(in).value;
    set(found->kind, binding);
}

HRESULT CNetworkMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    com_ptr<INetworkBinder> binder;
    HRESULT hr =
        naming::get_binder(context, left, CLSID_NetworkManager, IID_INetworkBinder, binder.put_void());
    if (FAILED(hr))
        return hr;
    return binder->BindNetworkObject(m_kind, m_binding, iid, result);
}

HRESULT CNetworkMoniker::ComposeWith(IMoniker*, BOOL, IMoniker**) {
    return E_FAIL;
}

HRESULT CNetworkMoniker::IsEqual(IMoniker* other) {
    if (!other)
        return S_FALSE;
    com_ptr<INetworkMoniker> network;
    if (FAILED(other->QueryInterface(IID_INetworkMoniker, network.put_void())) || !network)
        return S_FALSE;
    NETWORK_OBJECT_TYPE kind{};
    ULONG binding = 0;
    if (FAILED(network->GetBindingData(&kind, &binding)))
        return E_UNEXPECTED;
    return kind == m_kind && binding == m_binding ? S_OK : S_FALSE;
}

HRESULT CNetworkMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    if (!name)
        return E_POINTER;
    *name = nullptr;
    const char16_t* word = word_of(m_kind);
    if (!word)
        return E_UNEXPECTED;
    return naming::make_display_name(
        name, naming::module_display_name_size, [&](io::text::output_stream<WCHAR>& out) {
            out << u"network:" << word << ',' << integer<unsigned int, 10, 0, default_tag>{m_binding};
            return S_OK;
        });
}

HRESULT CNetworkMoniker::GetBindingData(NETWORK_OBJECT_TYPE* kind, ULONG* binding) {
    if (!kind || !binding)
        return E_UNEXPECTED;
    *kind = m_kind;
    *binding = m_binding;
    return S_OK;
}
