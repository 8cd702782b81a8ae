#include <win/error.h>
#include <win/guid.h>

#include <atomic>

namespace {

std::atomic<krx::platform::progid_lookup> installed_lookup{nullptr};

constexpr char16_t hex_digits[] = u"0123456789ABCDEF";

int hex_value(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Reads digits hexadecimal digits at text[pos]; false when one is not a digit.
bool read_hex(LPCOLESTR text, size_t pos, int digits, ULONGLONG& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        int v = hex_value(text[pos + static_cast<size_t>(i)]);
        if (v < 0)
            return false;
        value = (value << 4) | static_cast<ULONGLONG>(v);
    }
    return true;
}

} // namespace

namespace krx::platform {

bool parse_guid(LPCOLESTR text, GUID& guid) {
    // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
    if (!text)
        return false;
    for (size_t i = 0; i < 38; ++i) {
        if (!text[i])
            return false; // too short: stop before reading past the terminator
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if ((i == 0 && text[i] != u'{') || (i == 37 && text[i] != u'}') || (dash && text[i] != u'-'))
            return false;
    }
    if (text[38])
        return false;
    ULONGLONG v[5];
    if (!read_hex(text, 1, 8, v[0]) || !read_hex(text, 10, 4, v[1]) || !read_hex(text, 15, 4, v[2]) ||
        !read_hex(text, 20, 4, v[3]) || !read_hex(text, 25, 12, v[4]))
        return false;
    guid.Data1 = static_cast<DWORD>(v[0]);
    guid.Data2 = static_cast<WORD>(v[1]);
    guid.Data3 = static_cast<WORD>(v[2]);
    guid.Data4[0] = static_cast<BYTE>(v[3] >> 8);
    guid.Data4[1] = static_cast<BYTE>(v[3]);
    for (int i = 0; i < 6; ++i)
        guid.Data4[2 + i] = static_cast<BYTE>(v[4] >> (8 * (5 - i)));
    return true;
}

void set_progid_lookup(progid_lookup lookup) {
    installed_lookup.store(lookup);
}

} // namespace krx::platform

int StringFromGUID2(REFGUID guid, LPOLESTR buf, int cchMax) {
    if (!buf || cchMax < 39)
        return 0;
    size_t pos = 0;
    auto put_hex = [&](ULONGLONG value, int digits) {
        for (int i = digits - 1; i >= 0; --i)
            buf[pos++] = hex_digits[(value >> (4 * i)) & 0xF];
    };
    buf[pos++] = u'{';
    put_hex(guid.Data1, 8);
    buf[pos++] = u'-';
    put_hex(guid.Data2, 4);
    buf[pos++] = u'-';
    put_hex(guid.Data3, 4);
    buf[pos++] = u'-';
    put_hex(guid.Data4[0], 2);
    put_hex(guid.Data4[1], 2);
    buf[pos++] = u'-';
    for (int i = 2; i < 8; ++i)
        put_hex(guid.Data4[i], 2);
    buf[pos++] = u'}';
    buf[pos++] = u'\0';
    return static_cast<int>(pos);
}

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid)
        return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!text)
        return S_OK;
    if (text[0] == u'{') {
        GUID parsed;
        if (!krx::platform::parse_guid(text, parsed))
            return CO_E_CLASSSTRING;
        *clsid = parsed;
        return S_OK;
    }
    if (auto lookup = installed_lookup.load()) {
        CLSID found = GUID_NULL;
        HRESULT hr = lookup(text, &found);
        if (SUCCEEDED(hr))
            *clsid = found;
        return hr;
    }
    return CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR text, LPGUID iid) {
    if (!iid)
        return E_INVALIDARG;
    *iid = GUID_NULL;
    if (!text)
        return S_OK;
    GUID parsed;
    if (!krx::platform::parse_guid(text, parsed))
        return E_INVALIDARG;
    *iid = parsed;
    return S_OK;
}
