// A property sheet as the host shows one, for the tests of a plug-in's pages: the object's pages in a
// sheet run by PropertySheetW, the user's part played by the backend (the fake backend's on_sheet, or a
// Qt test's handler of the modal sheet), and Apply when the sheet closed by OK with a change.
//
//     EXPECT_TRUE(panekit::testing::run_sheet(ui, p.get(), [&](HWND page) { ui.type(page, 202, u"Hub B"); },
//                                             {.caption = u"Hub Properties"}));
#pragma once

#include <panekit/ui.h>

#include <krx/ui/backend.h>
#include <win/prsht.h>

#include <gtest/gtest.h>

#include <functional>

namespace panekit::testing {

// How a sheet is shown: its caption, the pages the object must hand out (0: any number), the user's part
// played on the first page (selected first) or on the whole sheet, and whether OK with a change applies.
struct sheet_options {
    const char16_t* caption = nullptr;
    UINT pages = 1;
    bool select_first = true;
    bool whole_sheet = false;
    bool apply = true;
};

// The pages properties hands out in a sheet with caption, run by PropertySheetW; a failure where it does
// not hand out pages of them (0: any number). Returns what PropertySheetW returned.
inline INT_PTR show_sheet(::ui::IObjectProperties* properties, UINT pages = 1,
                          const char16_t* caption = nullptr) {
    constexpr UINT room = 8;
    HPROPSHEETPAGE handles[room] = {};
    UINT count = room;
    EXPECT_EQ(properties->GetPages(&count, handles), S_OK);
    if (pages) {
        EXPECT_EQ(count, pages);
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.pszCaption = caption;
    header.nPages = count;
    header.phpage = handles;
    return PropertySheetW(&header);
}

// The sheet on the fake backend ui: play gets the first page (or the sheet), then OK is pressed; applied
// when OK closed it and the properties are dirty. False when OK did not close the sheet. *applied gets
// Apply's answer, S_OK where nothing was applied.
template <class Backend>
bool run_sheet(Backend& ui, ::ui::IObjectProperties* properties, const std::function<void(HWND)>& play,
               const sheet_options& options = {}, HRESULT* applied = nullptr) {
    bool ok = false;
    ui.on_sheet = [&](HWND sheet) {
        if (options.whole_sheet) {
            play(sheet);
        } else {
            if (options.select_first) {
                EXPECT_TRUE(krx::ui::select_page(sheet, 0));
            }
            play(krx::ui::sheet_page(sheet, 0));
        }
        ok = krx::ui::press_button(sheet, PSBTN_OK);
    };
    show_sheet(properties, options.pages, options.caption);
    ui.on_sheet = nullptr;
    HRESULT hr = S_OK;
    if (ok && options.apply && properties->IsDirty() == S_OK)
        hr = properties->Apply();
    if (applied)
        *applied = hr;
    return ok;
}

} // namespace panekit::testing
