// The component categories manager: ICatRegister and ICatInformation over the registry entries that
// win/comcat.h describes. It keeps no state; every call reads or writes the registry.
#pragma once

#include <win/atlcom.h>
#include <win/comcat.h>
#include <win/objbase.h>

namespace krx::com::detail {

// This threading model makes reference counting thread-safe but provides no lock. That suffices
// while the class has no data members; a member added here would need its own protection.
class categories_manager : public CComObjectRootEx<CComMultiThreadModelNoCS>,
                           public CComCoClass<categories_manager, &CLSID_StdComponentCategoriesMgr>,
                           public ICatRegister,
                           public ICatInformation {
public:
    // Creation with an outer unknown is refused.
    DECLARE_NOT_AGGREGATABLE(categories_manager)

    BEGIN_COM_MAP(categories_manager)
    COM_INTERFACE_ENTRY(ICatRegister)
    COM_INTERFACE_ENTRY(ICatInformation)
    END_COM_MAP()

    HRESULT RegisterCategories(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) override;
    HRESULT UnRegisterCategories(ULONG cCategories, CATID rgcatid[]) override;
    // This method and the three after it work on two lists below the class's key, one for
    // implemented and one for required categories.
    HRESULT RegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) override;
    HRESULT UnRegisterClassImplCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) override;
    HRESULT RegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) override;
    HRESULT UnRegisterClassReqCategories(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) override;

    HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** ppenumCategoryInfo) override;
    HRESULT GetCategoryDesc(REFCATID rcatid, LCID lcid, LPWSTR* pszDesc) override;
    // A count of -1 lifts the restriction for its list. The two lists select differently: a class
    // must implement at least one of the first and require nothing outside the second.
    HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
                                    const CATID rgcatidReq[], IEnumGUID** ppenumClsid) override;
    HRESULT IsClassOfCategories(REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[],
                                ULONG cRequired, const CATID rgcatidReq[]) override;
    HRESULT EnumImplCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) override;
    HRESULT EnumReqCategoriesOfClass(REFCLSID rclsid, IEnumGUID** ppenumCatid) override;
};

} // namespace krx::com::detail
