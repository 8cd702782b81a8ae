// MkParseDisplayName: display names that begin with a ProgID and ":".
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>

#include <new>
#include <string>
#include <string_view>

namespace {

using krx::com::com_ptr;

// A ProgID has at most 39 characters: a letter first, then letters, digits, "." and "_".
constexpr std::size_t max_progid = 39;

bool is_letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool is_progid_char(char16_t c) {
    return is_letter(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_';
}

// The length of the ProgID in front of the first ":", or 0 when the name does not begin with one.
std::size_t progid_length(std::u16string_view name) {
    if (name.empty() || !is_letter(name[0]))
        return 0;
    std::size_t n = 1;
    while (n < name.size() && n <= max_progid && is_progid_char(name[n]))
        ++n;
    if (n > max_progid || n == name.size() || name[n] != u':')
        return 0;
    return n;
}

// Checks what a parser handed back: a moniker, and some but not more than the remaining characters.
HRESULT check_parsed(HRESULT hr, IMoniker* moniker, ULONG eaten, std::size_t remaining) {
    if (FAILED(hr))
        return hr;
    if (!moniker)
        return E_POINTER;
    if (eaten == 0 || eaten > remaining)
        return MK_E_SYNTAX;
    return S_OK;
}

HRESULT parse(IBindCtx* pbc, std::u16string_view name, ULONG& eaten, com_ptr<IMoniker>& result) {
    std::size_t prefix = progid_length(name);
    if (prefix == 0)
        return MK_E_SYNTAX;

    CLSID clsid;
    if (FAILED(CLSIDFromProgID(std::u16string(name.substr(0, prefix)).c_str(), &clsid)))
        return MK_E_SYNTAX;
    com_ptr<IParseDisplayName> parser;
    HRESULT hr = CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IParseDisplayName, parser.put_void());
    if (hr == E_NOINTERFACE)
        return MK_E_SYNTAX;
    if (FAILED(hr))
        return hr;
    if (!parser)
        return E_POINTER;

    // The class parses from the first character; the prefix is part of its grammar.
    com_ptr<IMoniker> moniker;
    ULONG used = 0;
    hr = parser->ParseDisplayName(pbc, name.data(), &used, moniker.put());
    hr = check_parsed(hr, moniker, used, name.size());
    if (FAILED(hr))
        return hr;
    std::size_t position = used;

    // The moniker built so far takes the rest, one piece at a time, each joined on its right.
    while (position < name.size()) {
        eaten = static_cast<ULONG>(position);
        com_ptr<IMoniker> next;
        used = 0;
        hr = moniker->ParseDisplayName(pbc, nullptr, name.data() + position, &used, next.put());
        if (hr == E_NOTIMPL)
            return MK_E_SYNTAX;
        hr = check_parsed(hr, next, used, name.size() - position);
        if (FAILED(hr))
            return hr;
        com_ptr<IMoniker> composed;
        hr = moniker->ComposeWith(next, FALSE, composed.put());
        if (FAILED(hr))
            return hr;
        if (!composed)
            return E_POINTER;
        moniker = std::move(composed);
        position += used;
    }
    eaten = static_cast<ULONG>(position);
    result = std::move(moniker);
    return S_OK;
}

} // namespace

HRESULT MkParseDisplayName(IBindCtx* pbc, LPCOLESTR szUserName, ULONG* pchEaten, IMoniker** ppmk) {
    if (!pchEaten || !ppmk)
        return E_POINTER;
    *pchEaten = 0;
    *ppmk = nullptr;
    if (!pbc || !szUserName)
        return E_INVALIDARG;
    try {
        ULONG eaten = 0;
        com_ptr<IMoniker> moniker;
        HRESULT hr = parse(pbc, szUserName, eaten, moniker);
        *pchEaten = eaten;
        if (SUCCEEDED(hr))
            *ppmk = moniker.detach();
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
