// A XOLM node's sheet (CXolmProperties): a copy of the node's status record that the pages edit, written
// whole by Apply (IXolmX::WriteData of its settings, then read again). Its pages: "General" (the name, the
// unit options, the auto-home time-out shown in minutes and stored in seconds, QoS management with the
// Routes and QoS rules dialogs) and the stored configurations over the node's IUnitConfigs.
#pragma once

#include <panekit/templates.h>

#include <win/prsht.h>
#include <xolm/xolm.h>

namespace pelc {

class CXolmProperties : public CComObjectRootEx<CComSingleThreadModel>,
                        public CBaseProperties<CXolmProperties, IXolmX> {
public:
    BEGIN_COM_MAP(CXolmProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void FinalRelease() noexcept { release_status(); }

    // Revert: the node's record read again.
    void load();
    // Apply: the settings written, then the whole record read again.
    void save();
    UINT page_count() { return 2; }
    HPROPSHEETPAGE create_page(UINT index);

    // Frees the record's strings and arrays and clears it.
    void release_status() noexcept;

    XOLMSTATUS status{};
};

} // namespace pelc
