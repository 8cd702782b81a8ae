// The golden script compiled into this program by krx_add_resources, read back through the ui layer by
// this program's module handle.
#include "sample_resource_ids.h"

#include <krx/ui/resources.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/commctrl.h>
#include <win/library.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The handle of the running program, under which the tables linked into this executable are found.
// The last test sets it against the handle of a loaded library.
HINSTANCE self() {
    return GetModuleHandleW(nullptr);
}

// Lengths are counted in UTF-16 units, without the terminator. The last text has 20 characters but
// 21 units, since U+1D11E takes a surrogate pair.
TEST(compiled_resources, strings_keep_their_escapes_and_characters_beyond_ascii) {
    struct {
        UINT id;
        std::u16string text;
    } cases[] = {
        {IDS_NAME, u"Equipment Server"},
        {2, u"Say \"hi\"\tand go\non"},
        {3, u"Temp\u00E9rature \u221210 \u00B0C \U0001D11E"},
    };
    for (const auto& c : cases) {
        WCHAR text[64];
        EXPECT_EQ(LoadStringW(self(), c.id, text, 64), static_cast<int>(c.text.size())) << c.id;
        EXPECT_EQ(std::u16string(text), c.text) << c.id;
    }
}

// One icon id holds several images, and the size asked for picks among them.
TEST(compiled_resources, icons_are_the_pngs_by_size) {
    for (int size : {16, 32}) {
        auto icon = static_cast<HICON>(
            LoadImageW(self(), MAKEINTRESOURCEW(IDI_SERVER), IMAGE_ICON, size, size, LR_SHARED));
        krx::ui::icon_image image{};
        ASSERT_TRUE(krx::ui::icon_of(icon, image)) << size;
        EXPECT_EQ(image.size, size);
        // Guards the fixed offsets below. A PNG has 8 bytes of signature, then the length and type
        // of its first chunk, so the big-endian width fills bytes 16 to 19 and the height 20 to
        // 23. Byte 19 alone is enough for sizes below 256.
        ASSERT_GT(image.png.size(), 24u);
        EXPECT_EQ(image.png[1], 'P');
        EXPECT_EQ(image.png[19], size); // the width in the header
    }
}

// Width and height of 0 without LR_DEFAULTSIZE ask for the picture's own size, here 32 x 16. The
// unequal sides would reveal a swap of the two.
TEST(compiled_resources, bitmaps_are_the_pngs_at_their_own_size) {
    auto bitmap = static_cast<HBITMAP>(LoadImageW(self(), MAKEINTRESOURCEW(140), IMAGE_BITMAP, 0, 0, 0));
    krx::ui::bitmap_image image{};
    ASSERT_TRUE(krx::ui::bitmap_of(bitmap, image));
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    ASSERT_GT(image.png.size(), 24u);
    EXPECT_EQ(image.png[19], 32); // the width in the header
    EXPECT_EQ(image.png[23], 16); // the height
}

TEST(compiled_resources, menus_load_as_their_tree) {
    HMENU menu = LoadMenuW(self(), MAKEINTRESOURCEW(IDM_CONTEXT));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    HMENU server = GetSubMenu(menu, 0);
    // The popup holds Refresh, a separator, a nested popup and item 12, in this order; the
    // positions used below rest on it.
    ASSERT_EQ(GetMenuItemCount(server), 4);
    WCHAR text[32];
    GetMenuStringW(server, 0, text, 32, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"Refresh");
    EXPECT_EQ(GetMenuState(server, 1, MF_BYPOSITION), MF_SEPARATOR);
    // Item 11 sits in the nested popup at position 2. The state is compared whole, so a stray
    // checked flag would fail as well.
    EXPECT_EQ(GetMenuState(GetSubMenu(server, 2), 11, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(server, 12, MF_BYCOMMAND), MF_CHECKED);
    // A menu that belongs to no window has to be destroyed by its user; its sub-menus go with it.
    DestroyMenu(menu);
    // A menu without items still loads as a menu with a handle, which keeps it apart from an id
    // that doesn't exist.
    HMENU empty = LoadMenuW(self(), MAKEINTRESOURCEW(201));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GetMenuItemCount(empty), 0);
    DestroyMenu(empty);
}

// The checks run inside the modal call, while the dialog and its controls exist. The flag ran
// proves that the callback was reached, as otherwise none of its checks would have counted.
TEST(compiled_resources, a_dialog_template_gives_its_controls_kinds_texts_and_places) {
    krx::ui::testing::fake_backend ui;
    bool ran = false;
    ui.on_modal = [&](HWND dialog) {
        ran = true;
        EXPECT_EQ(ui.text(dialog), u"Rename");
        EXPECT_EQ(ui.text(GetDlgItem(dialog, -1)), u"&Name:");
        EXPECT_EQ(ui.text(dialog, IDOK), u"OK");
        // The controls behave as their kinds.
        SendDlgItemMessageW(dialog, 302, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
        EXPECT_EQ(ui.items(dialog, 302).size(), 1u);
        CheckDlgButton(dialog, 303, BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dialog, 303), BST_CHECKED);
        EXPECT_EQ(SendDlgItemMessageW(dialog, 304, LVM_GETITEMCOUNT, 0, 0), 0);
        SendDlgItemMessageW(dialog, 305, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 0, 1));
        DWORD address = 0;
        // The result is the number of fields that are filled in, so 4 means a complete address.
        EXPECT_EQ(SendDlgItemMessageW(dialog, 305, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address)), 4);
        EXPECT_EQ(address, MAKEIPADDRESS(10, 0, 0, 1));
        // The third member is the day of the week, ahead of the day of the month. Only the hour is
        // compared after the round trip.
        const SYSTEMTIME noon{2026, 3, 0, 14, 12, 0, 0, 0};
        EXPECT_TRUE(
            SendDlgItemMessageW(dialog, 306, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&noon)));
        SYSTEMTIME picked{};
        EXPECT_EQ(SendDlgItemMessageW(dialog, 306, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&picked)),
                  GDT_VALID);
        EXPECT_EQ(picked.wHour, 12);
        // A progress bar: 16-bit halves by PBM_SETRANGE, ints by PBM_SETRANGE32, the position in the range.
        EXPECT_EQ(SendDlgItemMessageW(dialog, 307, PBM_SETRANGE, 0, MAKELPARAM(0, 65535)),
                  MAKELPARAM(0, 100));
        // FALSE asks for the upper limit. It must come back as 65535, not as a negative 16-bit
        // number.
        EXPECT_EQ(SendDlgItemMessageW(dialog, 307, PBM_GETRANGE, FALSE, 0), 65535);
        EXPECT_EQ(SendDlgItemMessageW(dialog, 307, PBM_SETRANGE32, 0, 100000), MAKELPARAM(0, 65535));
        // PBM_SETPOS answers with the position before the call: 0 here, then 99999 in the next
        // line, although that one asks for a place beyond the range.
        EXPECT_EQ(SendDlgItemMessageW(dialog, 307, PBM_SETPOS, 99999, 0), 0);
        EXPECT_EQ(SendDlgItemMessageW(dialog, 307, PBM_SETPOS, 100001, 0), 99999);
        EXPECT_EQ(SendDlgItemMessageW(dialog, 307, PBM_GETPOS, 0, 0), 100000) << "kept within the range";
        // The static image shows the bitmap its text names.
        EXPECT_EQ(
            SendDlgItemMessageW(dialog, 308, STM_GETIMAGE, IMAGE_BITMAP, 0),
            reinterpret_cast<LRESULT>(LoadImageW(self(), MAKEINTRESOURCEW(140), IMAGE_BITMAP, 0, 0, 0)));
        RECT r{};
        // A failed assertion leaves just this callback, before EndDialog is reached. GetWindowRect
        // gives screen coordinates, hence the origin added in the checks that follow.
        ASSERT_TRUE(GetWindowRect(GetDlgItem(dialog, IDC_NAME), &r));
        EXPECT_EQ(r.left, ui.origin.x + 80);
        EXPECT_EQ(r.bottom, ui.origin.y + 34);
        // The first tab stop has the focus.
        EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_NAME));
        // This value becomes the result of DialogBoxParamW, which is compared with IDOK below.
        EndDialog(dialog, IDOK);
    };
    // Returning TRUE for WM_INITDIALOG leaves the initial focus to the system, which gives it to
    // the first tab stop. The focus check above depends on that.
    auto procedure = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; };
    EXPECT_EQ(DialogBoxParamW(self(), MAKEINTRESOURCEW(IDD_RENAME), nullptr, procedure, 0), IDOK);
    EXPECT_TRUE(ran);

    // How the controls follow a resizable dialog's size.
    std::map<int, DWORD> anchors;
    for (const auto& d : krx::ui::resources_of(self())->dialogs)
        if (d.id == IDD_RENAME)
            for (const auto& c : d.dialog.controls)
                anchors[c.id] = c.anchors;
    // Comparing the whole map also checks which controls exist: a missing or an additional id
    // fails just like a wrong anchor. Controls without "follow:" have 0.
    EXPECT_EQ(anchors, (std::map<int, DWORD>{{-1, 0},
                                             {IDC_NAME, 0},
                                             {302, 0},
                                             {303, 0},
                                             {304, krx::ui::anchor_size_x | krx::ui::anchor_size_y},
                                             {305, krx::ui::anchor_move_y},
                                             {306, 0},
                                             {307, krx::ui::anchor_size_x},
                                             {308, 0},
                                             {IDOK, krx::ui::anchor_move_x | krx::ui::anchor_move_y},
                                             {IDCANCEL, 0}}));
}

} // namespace

namespace {

// The program and the library both define string 1 and icon 100, so a mix-up of their tables would
// show in the texts and the handles.
TEST(compiled_resources, each_shared_object_has_its_own_under_its_handle) {
    HMODULE module = LoadLibraryW(u"krxrc_test_module.dll");
    ASSERT_NE(module, nullptr);
    ASSERT_NE(module, self());
    WCHAR text[32];
    EXPECT_EQ(LoadStringW(module, 1, text, 32), 13);
    EXPECT_EQ(std::u16string(text), u"Module Server");
    EXPECT_EQ(LoadStringW(self(), 1, text, 32), 16);
    EXPECT_EQ(std::u16string(text), u"Equipment Server");
    // A null instance is the running program.
    EXPECT_EQ(LoadStringW(nullptr, 1, text, 32), 16);
    // The module's icon 100 has one image, which every size gets; the program's are its own handles.
    HANDLE small = LoadImageW(module, MAKEINTRESOURCEW(100), IMAGE_ICON, 16, 16, LR_SHARED);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(LoadImageW(module, MAKEINTRESOURCEW(100), IMAGE_ICON, 32, 32, LR_SHARED), small);
    EXPECT_NE(LoadImageW(self(), MAKEINTRESOURCEW(100), IMAGE_ICON, 32, 32, LR_SHARED), small);
    // The program has a string 2 and the module has none. The result 0 shows that a lookup doesn't
    // fall back to the program's table.
    EXPECT_EQ(LoadStringW(module, 2, text, 32), 0);
}

} // namespace
