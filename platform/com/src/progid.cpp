// ProgIDs: CLSIDFromProgID, ProgIDFromCLSID, and the ProgID lookup of CLSIDFromString.
#include <krx/com/detail/activator.h>
#include <krx/com/detail/registry_key.h>

#include <win/objbase.h>

#include <cstring>

namespace {

using krx::com::detail::read_text_value;

// A ProgID names one key directly below HKEY_CLASSES_ROOT: text that would reach another key is refused.
bool is_progid(std::u16string_view text) {
    return !text.empty() && text.size() <= KRX_REG_MAX_KEY_NAME &&
           text.find(u'\\') == std::u16string_view::npos;
}

// The CLSID sub-key of a ProgID: S_OK, CO_E_CLASSSTRING when its value is no CLSID, REGDB_E_KEYMISSING
// when the ProgID has no CLSID sub-key with a value.
HRESULT clsid_of(const std::u16string& progid, CLSID& clsid) {
    std::u16string text;
    LSTATUS status = read_text_value(HKEY_CLASSES_ROOT, progid + u"\\CLSID", nullptr, text);
    if (status == ERROR_FILE_NOT_FOUND)
        return REGDB_E_KEYMISSING;
    if (status != ERROR_SUCCESS || !krx::platform::parse_guid(text.c_str(), clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

} // namespace

namespace krx::com::detail {

void install_progid_lookup() {
    krx::platform::set_progid_lookup(&CLSIDFromProgID);
}

} // namespace krx::com::detail

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    *lpclsid = CLSID_NULL;
    std::u16string progid = lpszProgID;
    if (!is_progid(progid))
        return CO_E_CLASSSTRING;
    HRESULT hr = clsid_of(progid, *lpclsid);
    if (hr != REGDB_E_KEYMISSING)
        return hr;
    // No CLSID of its own: the current version's, one step only.
    std::u16string current;
    if (read_text_value(HKEY_CLASSES_ROOT, progid + u"\\CurVer", nullptr, current) != ERROR_SUCCESS ||
        !is_progid(current))
        return CO_E_CLASSSTRING;
    hr = clsid_of(current, *lpclsid);
    return SUCCEEDED(hr) ? hr : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
    if (!lplpszProgID)
        return E_INVALIDARG;
    *lplpszProgID = nullptr;
    std::u16string progid;
    if (read_text_value(HKEY_CLASSES_ROOT, u"CLSID\\" + krx::com::detail::guid_text(clsid) + u"\\ProgID",
                        nullptr, progid) != ERROR_SUCCESS ||
        progid.empty())
        return REGDB_E_CLASSNOTREG;
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((progid.size() + 1) * sizeof(OLECHAR)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::memcpy(copy, progid.c_str(), (progid.size() + 1) * sizeof(OLECHAR));
    *lplpszProgID = copy;
    return S_OK;
}
