// The redundancy tree's modal dialogs (a name, a new power strip) and the power strip's properties object
// with its "General" page.
#pragma once

#include "records.h"

#include <panekit/templates.h>

#include <Sparehold/sparehold.h>

#include <win/types.h>

#include <string>

namespace sparehold_console {

// Dialog 204 ("Create New Redundancy Group") or 208 ("Rename Item") over name: true, with the typed name
// (at most 259 characters), when it ended by OK.
bool ask_name(HWND owner, UINT dialog, std::u16string& name);

// The values of dialog 205.
struct new_strip {
    LONG type = 0;
    std::u16string name = u"unnamed";
    ULONG address = 0;
    std::u16string read_community;
    std::u16string write_community;
};

// The new-strip dialog over values: true, with what was typed, when it ended by OK.
bool ask_new_strip(HWND owner, new_strip& values);

// The default communities of new strips, from the console machine's settings of the plug-in; empty when
// absent.
new_strip new_strip_defaults();

class CStripProperties : public CComObjectRootEx<CComSingleThreadModel>,
                         public CBaseProperties<CStripProperties, IRedundancyStrip> {
public:
    BEGIN_COM_MAP(CStripProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    ~CStripProperties() { clear(settings); }

    void load();
    void save();
    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT index);

    // The edited copy, which the page reads and writes.
    REDUNDANCY_STRIP_SETTINGS settings{};
};

} // namespace sparehold_console
