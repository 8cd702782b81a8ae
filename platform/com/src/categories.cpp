/*
 * Stores component categories, and the classes that implement or require them, as keys below
 * HKEY_CLASSES_ROOT, and answers queries by reading those keys back. The four class registration
 * methods share two helpers and differ in the key name they pass. Queries gather GUID-named
 * sub-keys into a vector and wrap it in an enumerator; the selecting ones first check the caller's
 * counts and arrays, then test classes against them. Changes go category by category without
 * rollback, so a call that fails midway leaves its earlier steps in place.
 */
#include "categories_manager.h"
#include <krx/com/detail/registry_key.h>

#include <win/atlenum.h>

#include <algorithm>
#include <new>
#include <vector>

namespace krx::com::detail {

namespace {

constexpr const char16_t* implemented_key = u"Implemented Categories";
constexpr const char16_t* required_key = u"Required Categories";
// As a count this means no restriction: the matching array is not read and may be null.
constexpr ULONG all_categories = static_cast<ULONG>(-1);

std::u16string class_key(REFCLSID clsid) {
    return u"CLSID\\" + guid_text(clsid);
}

// count must be a real length, never all_categories, because list + count is used as the end of
// the array.
bool contains(const CATID* list, ULONG count, REFGUID guid) {
    return std::any_of(list, list + count, [&](const CATID& c) { return IsEqualGUID(c, guid); });
}

// The sub-keys of parent\path that are GUIDs, in registry order; none when the key is missing.
HRESULT guid_subkeys(const std::u16string& path, std::vector<GUID>& guids) {
    // Cleared first, so that a caller can pass the same vector for several keys, as
    // selection::test does.
    guids.clear();
    registry_key key;
    LSTATUS status = key.open(HKEY_CLASSES_ROOT, path, KEY_ENUMERATE_SUB_KEYS);
    // A class without categories has no such key, so a missing key is an empty list and not an
    // error.
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    for (DWORD index = 0;; ++index) {
        char16_t name[KRX_REG_MAX_KEY_NAME + 1];
        // The call takes the buffer size here, terminator included, and replaces it with the
        // length of the name, so it must be set again on each pass.
        DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
        status = RegEnumKeyExW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return S_OK;
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
        GUID guid;
        // Sub-keys whose names are not GUIDs are skipped; index still counts them, as it is a
        // position among all sub-keys.
        if (krx::platform::parse_guid(name, guid))
            guids.push_back(guid);
    }
}

// Which classes EnumClassesOfCategories and IsClassOfCategories select.
struct selection {
    ULONG implemented_count;
    const CATID* implemented;
    ULONG required_count;
    const CATID* required;

    HRESULT check() const {
        // An empty list could match no class, so it is refused; a caller who does not care about
        // implemented categories passes all_categories.
        if (implemented_count == 0)
            return E_INVALIDARG;
        if (implemented_count != all_categories && !implemented)
            return E_INVALIDARG;
        // Zero required categories is valid, even with a null array: it selects classes that
        // require nothing.
        if (required_count != all_categories && required_count > 0 && !required)
            return E_INVALIDARG;
        return S_OK;
    }

    // S_OK when the class (its key below HKEY_CLASSES_ROOT) is selected, S_FALSE when not.
    HRESULT test(const std::u16string& key) const {
        std::vector<GUID> categories;
        if (implemented_count != all_categories) {
            if (HRESULT hr = guid_subkeys(key + u"\\" + implemented_key, categories); FAILED(hr))
                return hr;
            // One common category is enough. With B and C asked for, a class implementing A and B
            // is selected and one implementing only A is not.
            if (std::none_of(categories.begin(), categories.end(),
                             [&](const GUID& c) { return contains(implemented, implemented_count, c); }))
                return S_FALSE;
        }
        if (required_count != all_categories) {
            if (HRESULT hr = guid_subkeys(key + u"\\" + required_key, categories); FAILED(hr))
                return hr;
            // The test runs the other way round here: each category the class requires must be in
            // the caller's list. With A listed, a class requiring A and B is rejected, while one
            // requiring A or nothing passes.
            if (!std::all_of(categories.begin(), categories.end(), [&](const GUID& c) {
                    // With a count of zero any requirement rejects the class, and the array, which
                    // may then be null, is not touched.
                    return required_count > 0 && contains(required, required_count, c);
                }))
                return S_FALSE;
        }
        return S_OK;
    }
};

HRESULT register_class_categories(REFCLSID clsid, const char16_t* kind, ULONG count,
                                  const CATID* categories) {
    if (count > 0 && !categories)
        return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
        registry_key key;
        // Each category is an empty key of its own; its presence under the class's list is the
        // whole record.
        LSTATUS status =
            key.create(HKEY_CLASSES_ROOT, class_key(clsid) + u"\\" + kind + u"\\" + guid_text(categories[i]));
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

HRESULT unregister_class_categories(REFCLSID clsid, const char16_t* kind, ULONG count,
                                    const CATID* categories) {
    if (count > 0 && !categories)
        return E_INVALIDARG;
    std::u16string list = class_key(clsid) + u"\\" + kind;
    for (ULONG i = 0; i < count; ++i) {
        if (LSTATUS status = delete_key_tree(HKEY_CLASSES_ROOT, list + u"\\" + guid_text(categories[i]));
            status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    // The list goes with its last category.
    registry_key key;
    // Tidying up is done as far as it goes: the categories are already removed, so a failure from
    // here on does not change the result.
    if (key.open(HKEY_CLASSES_ROOT, list, KEY_READ) == ERROR_SUCCESS) {
        DWORD subkeys = 0, values = 0;
        // Values count as well as sub-keys, so a list key in which something else was stored
        // stays.
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
            subkeys == 0 && values == 0) {
            // Closed before the deletion, since a deleted key lingers until its last handle is
            // closed. RegDeleteKeyW refuses a key that has sub-keys, so a category registered in
            // the meantime is not lost.
            key.close();
            RegDeleteKeyW(HKEY_CLASSES_ROOT, list.c_str());
        }
    }
    return S_OK;
}

HRESULT enumerate(const std::vector<GUID>& guids, IEnumGUID** result) {
    return krx::com::create_enumerator(guids, result);
}

} // namespace

HRESULT categories_manager::RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) {
    if (cCategories > 0 && !rgCategoryInfo)
        return E_INVALIDARG;
    for (ULONG i = 0; i < cCategories; ++i) {
        const CATEGORYINFO& info = rgCategoryInfo[i];
        registry_key key;
        LSTATUS status = key.create(HKEY_CLASSES_ROOT, u"Component Categories\\" + guid_text(info.catid));
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
        // The value is named by the locale in hexadecimal ("409"); the description may fill its buffer.
        std::u16string locale;
        // Takes four bits at a time from the low end and puts each digit in front: 0x409 grows as
        // "9", "09", "409". The empty() test lets the loop run once for locale 0, which gives "0".
        for (LCID v = info.lcid; locale.empty() || v; v >>= 4)
            locale.insert(locale.begin(), u"0123456789abcdef"[v & 0xF]);
        const OLECHAR* end = std::find(info.szDescription, info.szDescription + 128, u'\0');
        status = write_text_value(key.get(), locale.c_str(), std::u16string(info.szDescription, end));
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

HRESULT categories_manager::UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) {
    if (cCategories > 0 && !rgcatid)
        return E_INVALIDARG;
    for (ULONG i = 0; i < cCategories; ++i) {
        // The category goes with its descriptions in all locales. Classes that list it keep their
        // entries, which the class methods remove.
        if (LSTATUS status =
                delete_key_tree(HKEY_CLASSES_ROOT, u"Component Categories\\" + guid_text(rgcatid[i]));
            status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    return S_OK;
}

HRESULT categories_manager::RegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) {
    return register_class_categories(rclsid, implemented_key, cCategories, rgcatid);
}

HRESULT categories_manager::UnRegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories,
                                                          CATID rgcatid[]) {
    return unregister_class_categories(rclsid, implemented_key, cCategories, rgcatid);
}

HRESULT categories_manager::RegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) {
    return register_class_categories(rclsid, required_key, cCategories, rgcatid);
}

HRESULT categories_manager::UnRegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories,
                                                         CATID rgcatid[]) {
    return unregister_class_categories(rclsid, required_key, cCategories, rgcatid);
}

HRESULT categories_manager::EnumCategories(LCID, IEnumCATEGORYINFO** ppenumCategoryInfo) {
    if (ppenumCategoryInfo)
        *ppenumCategoryInfo = nullptr;
    return E_NOTIMPL;
}

HRESULT categories_manager::GetCategoryDesc(REFCATID, LCID, LPWSTR* pszDesc) {
    if (pszDesc)
        *pszDesc = nullptr;
    return E_NOTIMPL;
}

HRESULT categories_manager::EnumClassesOfCategories(ULONG cImplemented, const CATID rgcatidImpl[],
                                                    ULONG cRequired, const CATID rgcatidReq[],
                                                    IEnumGUID** ppenumClsid) {
    if (!ppenumClsid)
        return E_POINTER;
    *ppenumClsid = nullptr;
    // Borrows the caller's arrays without copying them, which is enough because the object does
    // not outlive the call.
    selection wanted{cImplemented, rgcatidImpl, cRequired, rgcatidReq};
    if (HRESULT hr = wanted.check(); FAILED(hr))
        return hr;
    try {
        std::vector<GUID> classes;
        registry_key root;
        LSTATUS status = root.open(HKEY_CLASSES_ROOT, u"CLSID", KEY_ENUMERATE_SUB_KEYS);
        // A missing CLSID key is no error: the loop below is then not entered and the caller gets
        // an empty enumerator.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(status);
        for (DWORD index = 0; status == ERROR_SUCCESS; ++index) {
            char16_t name[KRX_REG_MAX_KEY_NAME + 1];
            DWORD chars = KRX_REG_MAX_KEY_NAME + 1;
            status = RegEnumKeyExW(root.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS)
                break;
            if (status != ERROR_SUCCESS)
                return HRESULT_FROM_WIN32(status);
            GUID clsid;
            if (!krx::platform::parse_guid(name, clsid))
                continue;
            // The key's own name is used for the path instead of text formatted again from the
            // GUID, so the path is that of the key just enumerated.
            HRESULT hr = wanted.test(u"CLSID\\" + std::u16string(name));
            // A registry error on one class ends the whole enumeration; no partial list is
            // returned.
            if (FAILED(hr))
                return hr;
            // S_FALSE passes the FAILED test above, so the class is taken on S_OK alone.
            if (hr == S_OK)
                classes.push_back(clsid);
        }
        return enumerate(classes, ppenumClsid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT categories_manager::IsClassOfCategories(REFCLSID rclsid, ULONG cImplemented,
                                                const CATID rgcatidImpl[], ULONG cRequired,
                                                const CATID rgcatidReq[]) {
    selection wanted{cImplemented, rgcatidImpl, cRequired, rgcatidReq};
    if (HRESULT hr = wanted.check(); FAILED(hr))
        return hr;
    // The answer is the result code itself: S_OK for yes, S_FALSE for no. Callers must compare
    // with S_OK, because SUCCEEDED holds for both.
    return wanted.test(class_key(rclsid));
}

HRESULT categories_manager::EnumImplCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) {
    if (!ppenumCatid)
        return E_POINTER;
    *ppenumCatid = nullptr;
    try {
        std::vector<GUID> categories;
        // A class with no such key yields an empty enumerator, not a failure.
        if (HRESULT hr = guid_subkeys(class_key(rclsid) + u"\\" + implemented_key, categories); FAILED(hr))
            return hr;
        return enumerate(categories, ppenumCatid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT categories_manager::EnumReqCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) {
    if (!ppenumCatid)
        return E_POINTER;
    *ppenumCatid = nullptr;
    try {
        std::vector<GUID> categories;
        if (HRESULT hr = guid_subkeys(class_key(rclsid) + u"\\" + required_key, categories); FAILED(hr))
            return hr;
        return enumerate(categories, ppenumCatid);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace krx::com::detail
