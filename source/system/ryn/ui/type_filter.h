// The copy of an event log view's type filter that the "Types" page edits: every event kind the console
// can render, in ordinal order of their labels, each checked when the filter names it. Kinds the filter
// names that no loaded plug-in renders stay in the copy, labelled by their GUID, so that OK keeps them.
#pragma once

#include <system/krx.h>

#include <win/guid.h>

#include <string>
#include <vector>

namespace ryn_ui {

struct type_entry {
    GUID kind;
    std::u16string label;
    bool checked;
};

class type_filter_copy {
public:
    // The kinds from panekit (EnumEventGuids, 32 a call) and the view's filter (GetTypesFilter).
    void load(IEventLogView* view);
    // SetTypesFilter with the invert flag and the checked kinds in entry order.
    void write(IEventLogView* view) const;
    // Invert cleared and every entry unchecked.
    void reset() noexcept;

    bool invert = false;
    std::vector<type_entry> entries;
};

} // namespace ryn_ui
