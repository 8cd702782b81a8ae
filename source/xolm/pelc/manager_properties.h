// The equipment manager's settings sheet: the properties object over a copy of the manager's settings
// record, and its pages "General", "Timeouts" and "Registration" (registration_page.h). Nothing reaches the
// server before Apply, which writes the whole record (DisconnectTimeout and the network list unchanged) with
// the force-restart flag.
#pragma once

#include <panekit/templates.h>

#include <xolm/xolm.h>

namespace pelc {

class CTarnwickProperties : public CComObjectRootEx<CComSingleThreadModel>,
                            public CBaseProperties<CTarnwickProperties, IManagerX> {
public:
    BEGIN_COM_MAP(CTarnwickProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void FinalRelease();

    // Revert: the server's settings into the copy (the copy stays as it was when the read fails).
    void load();
    // Apply: the copy and the force-restart flag to the server; the flag is cleared once it took them.
    void save();
    UINT page_count() { return 3; }
    HPROPSHEETPAGE create_page(UINT index);

    _MANAGERDATA data{};
    bool force_restart = false;
};

} // namespace pelc
