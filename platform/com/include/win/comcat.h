// Component categories: classes say which categories they implement or require, under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\Implemented Categories\{catid} and ...\Required Categories\{catid};
// categories are described under HKEY_CLASSES_ROOT\Component Categories\{catid}. The component
// categories manager (CLSID_StdComponentCategoriesMgr, created with CoCreateInstance in process) reads
// and writes them through ICatInformation and ICatRegister.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>
#include <win/objidl.h>
#include <win/types.h>

using CATID = GUID;
using REFCATID = const GUID&;

struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};
using LPCATEGORYINFO = CATEGORYINFO*;

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = krx::guid("0002E005-0000-0000-C000-000000000046");
inline constexpr IID IID_IEnumCATEGORYINFO = krx::guid("0002E011-0000-0000-C000-000000000046");
inline constexpr IID IID_ICatRegister = krx::guid("0002E012-0000-0000-C000-000000000046");
inline constexpr IID IID_ICatInformation = krx::guid("0002E013-0000-0000-C000-000000000046");

struct IEnumCATEGORYINFO : IUnknown {
    virtual HRESULT Next(ULONG celt, CATEGORYINFO* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumCATEGORYINFO** ppenum) = 0;

protected:
    ~IEnumCATEGORYINFO() = default;
};

// Writes and removes categories and the categories of classes. Removing what is not there succeeds.
struct ICatRegister : IUnknown {
    // Each category's description for its locale (the value named by the locale in hexadecimal).
    virtual HRESULT RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) = 0;
    virtual HRESULT UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT RegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT UnRegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT RegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    virtual HRESULT UnRegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;

protected:
    ~ICatRegister() = default;
};

// Reads the categories of the registered classes. A count of (ULONG)-1 leaves that side out of the
// selection.
struct ICatInformation : IUnknown {
    // Not supported by this runtime's manager: E_NOTIMPL.
    virtual HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** ppenumCategoryInfo) = 0;
    // Not supported by this runtime's manager: E_NOTIMPL.
    virtual HRESULT GetCategoryDesc(REFCATID rcatid, LCID lcid, LPWSTR* pszDesc) = 0;
    // The classes that implement at least one of rgcatidImpl (a count of 0 is E_INVALIDARG) and require
    // no category outside rgcatidReq (a count of 0: classes that require none), in registry order.
    virtual HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
                                            const CATID rgcatidReq[], IEnumGUID** ppenumClsid) = 0;
    // The same selection for one class: S_OK when it is selected, S_FALSE when not.
    virtual HRESULT IsClassOfCategories(REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[],
                                        ULONG cRequired, const CATID rgcatidReq[]) = 0;
    virtual HRESULT EnumImplCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) = 0;
    virtual HRESULT EnumReqCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) = 0;

protected:
    ~ICatInformation() = default;
};

KRX_UUID(IEnumCATEGORYINFO, IID_IEnumCATEGORYINFO)
KRX_UUID(ICatRegister, IID_ICatRegister)
KRX_UUID(ICatInformation, IID_ICatInformation)
