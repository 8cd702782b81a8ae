// The manager's "New Snmp Modem" dialog and its "General" settings page, over the driver's manager.
#pragma once

#include <MibDevice/mib_device.h>
#include <panekit/templates.h>

#include <win/types.h>
#include <win/winuser.h>

#include <cstdint>

namespace qx520l_ui {

// "New Snmp Modem": the model (QX520L at first) and the IPv4 address (0 at first; empty fields read 0) of
// a modem to declare. It talks to no server object.
struct new_modem {
    std::int32_t unit_type = 2;
    std::uint32_t address = 0;
    std::int32_t reserved = 0;

    // Runs the dialog modally under owner: IDOK or IDCANCEL. After IDOK the values are those chosen;
    // after IDCANCEL they are what they were.
    INT_PTR run(HWND owner);
};

// The manager's settings sheet: the record ISnmpManager ReadSettings gives (its two texts, allocated by
// the call, freed on the next Revert and when the object goes), edited on the page "General", written
// back whole and saved by Apply.
class CManagerProperties : public CComObjectRootEx<CComSingleThreadModel>,
                           public CBaseProperties<CManagerProperties, ISnmpManager> {
public:
    BEGIN_COM_MAP(CManagerProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void FinalRelease();

    void load();
    void save();
    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT index);

    SNMP_MANAGER_DATA data{};
};

} // namespace qx520l_ui
