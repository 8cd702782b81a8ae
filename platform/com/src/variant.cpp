/*
 * Sets up, clears and copies variants of the types in known_type, and reads an unsigned 32-bit
 * number from text. A variant owns its string or holds one reference on its interface pointer,
 * which VariantClear gives up and VariantCopy duplicates.
 */
#include <win/oleauto.h>

namespace {

// A type added here that owns something also needs its case in VariantClear and VariantCopy.
bool known_type(VARTYPE vt) {
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R8:
    case VT_BSTR:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
        return true;
    default:
        return false;
    }
}

bool is_space(OLECHAR c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

} // namespace

void VariantInit(VARIANTARG* v) {
    if (v)
        v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
    if (!v)
        return E_INVALIDARG;
    if (!known_type(v->vt))
        return DISP_E_BADVARTYPE;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if (v->vt == VT_UNKNOWN && v->punkVal)
        v->punkVal->Release();
    v->vt = VT_EMPTY;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (!dest || !src)
        return E_INVALIDARG;
    if (!known_type(src->vt))
        return DISP_E_BADVARTYPE;
    // If both are one variant, clearing dest would free what src still points at.
    if (dest == src)
        return S_OK;
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr))
        return hr;
    VARIANT copy = *src;
    if (src->vt == VT_BSTR && src->bstrVal) {
        // Copied by byte length, so null characters inside the string survive.
        copy.bstrVal =
            SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        // dest is already cleared here and stays VT_EMPTY.
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    } else if (src->vt == VT_UNKNOWN && src->punkVal) {
        src->punkVal->AddRef();
    }
    *dest = copy;
    return S_OK;
}

HRESULT VarUI4FromStr(LPCOLESTR text, LCID, ULONG, ULONG* out) {
    if (!text || !out)
        return E_INVALIDARG;
    const OLECHAR* p = text;
    while (is_space(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    if (*p < u'0' || *p > u'9')
        return DISP_E_TYPEMISMATCH;
    ULONGLONG value = 0;
    bool overflow = false;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + static_cast<ULONGLONG>(*p - u'0');
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu + 1ull; // keeps reading the digits without wrapping
        }
    }
    while (is_space(*p))
        ++p;
    if (*p)
        return DISP_E_TYPEMISMATCH;
    // Reached only when the whole text is a number: 4294967296 and -1 overflow, -0 gives 0, and
    // 4294967296x was a type mismatch above.
    if (overflow || (negative && value != 0))
        return DISP_E_OVERFLOW;
    *out = static_cast<ULONG>(value);
    return S_OK;
}
