// KRX-Ctrls: the three view classes, their type library's rows, and the four entry points.
#include "views.h"

#include <krx-ctrls/drag_drop.h>

#include <modulekit/module_entry_points.h>

#if KRX_CTRLS_QT
#include "../qt/view_windows.h"
#endif

namespace {

// The views' windows are drawn by their widgets.
void install_windows() noexcept {
#if KRX_CTRLS_QT
    krx_ctrls::qt::install_view_windows();
#endif
}

const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<krx_ctrls::CParameterView>(CLSID_ParameterView),
    krx::com::class_entry_of<krx_ctrls::CTreeView>(CLSID_TreeView),
    krx::com::class_entry_of<krx_ctrls::CListView>(CLSID_ListView),
};

} // namespace

KRX_MODULE_WINDOWS_ENTRY_POINTS(module_classes, &krx_ctrls::type_library, install_windows)

// The drags the module's views started, for the drop targets of other modules (<krx-ctrls/drag_drop.h>).
extern "C" KRX_EXPORT HRESULT KrxCtrlsQueryDrag(LPCSTR token, IDropObject** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!token)
        return E_POINTER;
    krx::com::com_ptr<IDropObject> data = krx_ctrls::drag_under_way(token);
    if (!data)
        return S_FALSE;
    *object = data.detach();
    return S_OK;
}
