// The status event filter's class UI and instance UI: panekit's filter UIs, alike for every filter object,
// over the plug-in's texts and icon.
#include "uis.h"

#include "qx520l_ui_resource_ids.h"

#include <panekit/templates.h>

namespace qx520l_ui {

namespace {

struct status_filter {
    static constexpr UINT name = IDS_FILTER_NAME, long_name = IDS_FILTER_LONG_NAME;
    static constexpr UINT description = IDS_FILTER_DESCRIPTION,
                          long_description = IDS_FILTER_LONG_DESCRIPTION;
    static constexpr UINT type_name = IDS_FILTER_TYPE_NAME, icon = IDI_STATUS_FILTER;
};

} // namespace

HRESULT create_status_filter_class_ui(REFIID iid, void** result) {
    return CClassUI<CFilterClassUI<status_filter>>::create(iid, result);
}

HRESULT create_status_filter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CFilterInstanceUI<status_filter>>::create(object, outer, inner);
}

} // namespace qx520l_ui
