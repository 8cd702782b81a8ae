/*
 * Merges the event kinds that can be enumerated with those a view's filter names into one sorted
 * checklist, and turns the checklist back into a filter. load rebuilds the entries from scratch,
 * so edits not yet passed to write are lost; reset changes the copy alone and reaches the view
 * with the next write.
 */
#include "type_filter.h"

#include <panekit/panekit.h>

#include <foundation/com/error.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/comcat.h>

#include <algorithm>
#include <memory>

namespace ryn_ui {

namespace {

std::u16string label_of(const GUID& kind) {
    WCHAR label[261] = {};
    // An empty label counts as a failure too, so the entry falls back to its GUID text.
    if (FAILED(QueryEventLabel(kind, label, 261)) || label[0] == 0)
        StringFromGUID2(kind, label, 261);
    return label;
}

} // namespace

void type_filter_copy::load(IEventLogView* view) {
    entries.clear();
    invert = false;
    krx::com::com_ptr<IEnumGUID> kinds;
    if (com::check(EnumEventGuids(kinds.put())) == S_OK && kinds) {
        for (;;) {
            GUID batch[32];
            ULONG fetched = 0;
            HRESULT hr = com::check(kinds->Next(32, batch, &fetched));
            // Entries are taken before the result is tested, since the last batch may be partial:
            // 70 kinds come as 32, 32 and 6.
            for (ULONG i = 0; i < fetched; ++i)
                entries.push_back({batch[i], label_of(batch[i]), false});
            if (hr != S_OK || fetched < 32)
                break;
        }
    }

    _TYPEFILTER filter{};
    com::check(view->GetTypesFilter(&filter));
    // Frees the returned array also when a label or push_back below throws.
    std::unique_ptr<GUID, void (*)(void*)> held(filter.Guids.Items, &CoTaskMemFree);
    invert = filter.Invert != 0;
    for (ULONG i = 0; filter.Guids.Items && i < filter.Guids.Count; ++i) {
        const GUID& kind = filter.Guids.Items[i];
        // A kind the filter names twice finds its own entry the second time and is not added
        // again.
        auto found = std::find_if(entries.begin(), entries.end(),
                                  [&](const type_entry& e) { return IsEqualGUID(e.kind, kind); });
        if (found != entries.end())
            found->checked = true;
        else
            entries.push_back({kind, label_of(kind), true});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const type_entry& a, const type_entry& b) { return a.label < b.label; });
}

void type_filter_copy::write(IEventLogView* view) const {
    std::vector<GUID> kinds;
    for (const type_entry& e : entries)
        if (e.checked)
            kinds.push_back(e.kind);
    _TYPEFILTER filter{};
    filter.Invert = invert ? 1 : 0;
    filter.Guids.Count = static_cast<ULONG>(kinds.size());
    filter.Guids.Items = kinds.empty() ? nullptr : kinds.data();
    com::check(view->SetTypesFilter(&filter));
}

void type_filter_copy::reset() noexcept {
    invert = false;
    for (type_entry& e : entries)
        e.checked = false;
}

} // namespace ryn_ui
