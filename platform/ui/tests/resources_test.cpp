// Strings, icons, menus and dialogs of a module's resources, found by the module's handle. The tables here
// are registered for this test program as krxrc's generated source registers a module's.
#include <krx/platform/library.h>
#include <krx/ui/resources.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/error.h>
#include <win/winuser.h>

#include <gtest/gtest.h>

#include <string>

using namespace krx::ui;

namespace {

// The last byte of each is the picture's size, so png.back() tells which one a load picked.
constexpr BYTE png16[] = {0x89, 'P', 'N', 'G', 16};
constexpr BYTE png32[] = {0x89, 'P', 'N', 'G', 32};
constexpr BYTE png48[] = {0x89, 'P', 'N', 'G', 48};

constexpr string_resource strings[] = {{1, u"Alarm"}, {2, u"Equipment Server"}, {7, u""}};
// Icon 100 has three sizes and 101 only one. The order of the rows counts: a load that asks for
// size 0 takes the first, here 16.
constexpr icon_resource icons[] = {
    {100, 16, png16, sizeof png16},
    {100, 32, png32, sizeof png32},
    {100, 48, png48, sizeof png48},
    {101, 32, png32, sizeof png32},
};
// The first number is the depth, the second the command id, 0 for popups and separators. A row
// belongs to the nearest popup above it that is one level higher: "Start" at depth 2 goes into
// "Backup", and "Properties", back at depth 1, into "Server".
constexpr menu_item_resource menu_rows[] = {
    {0, 0, MF_POPUP, u"Server"}, {1, 10, 0, u"Refresh"},       {1, 0, MF_SEPARATOR, nullptr},
    {1, 0, MF_POPUP, u"Backup"}, {2, 11, MF_GRAYED, u"Start"}, {1, 12, 0, u"Properties"},
    {0, 20, 0, u"Help"},
};
constexpr menu_resource menus[] = {{200, menu_rows}};
// The edit control starts without text, so the text found in it later comes from rename_procedure.
constexpr control_template dialog_controls[] = {{control_kind::edit, 301, u"", WS_TABSTOP, 5, 5, 50, 12}};
// Ends in the bitmap's id, where the icons' bytes end in a size.
constexpr BYTE banner_png[] = {0x89, 'P', 'N', 'G', 140};
constexpr bitmap_resource bitmaps[] = {{140, 512, 256, banner_png, sizeof banner_png}};
// Static images naming the module's pictures: an icon, the bitmap, one the module lacks, a plain text.
constexpr control_template picture_controls[] = {
    {control_kind::icon, 401, u"#100", SS_ICON, 5, 5, 20, 20},
    {control_kind::icon, -1, u"#140", SS_BITMAP | SS_SUNKEN, 30, 5, 100, 50},
    {control_kind::icon, 403, u"#999", SS_ICON, 5, 30, 20, 20},
    {control_kind::icon, 404, u"100", SS_ICON, 5, 55, 20, 20},
    {control_kind::label, -1, u"text", 0, 5, 80, 40, 8},
};
constexpr dialog_resource dialogs[] = {
    {300, {u"Rename", DS_MODALFRAME, 0, 0, 100, 40, dialog_controls}},
    {400, {u"Pictures", DS_MODALFRAME, 0, 0, 140, 100, picture_controls}},
};
constexpr module_resources resources{strings, icons, menus, dialogs, bitmaps};

// The comma expression runs the registration while statics are initialized and then yields true;
// the variable exists to give that call a place.
const bool registered = (register_resources(&resources, &resources), true);

// The tables are registered under an address inside this module, and the handle is looked up from
// the same address, so both lead to the same module.
HINSTANCE self() {
    EXPECT_TRUE(registered);
    return krx::platform::module_from_address(&resources);
}

TEST(strings, load_by_id_into_the_buffer_or_as_a_pointer) {
    // The size counts the terminator: 10 leaves room for the 9 characters of "Equipment", and 1
    // leaves room for the terminator alone, which gives an answer of 0.
    struct {
        UINT id;
        int max;
        int answer;
        std::u16string text;
    } cases[] = {
        {1, 64, 5, u"Alarm"}, {2, 10, 9, u"Equipment"}, {2, 1, 0, u""}, {7, 64, 0, u""}, {99, 64, 0, u""},
    };
    for (const auto& c : cases) {
        // Starts as "x", so where an empty text is expected the call must have written a
        // terminator; an untouched buffer would fail.
        WCHAR buffer[64] = u"x";
        EXPECT_EQ(LoadStringW(self(), c.id, buffer, c.max), c.answer) << c.id << " " << c.max;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.id << " " << c.max;
    }
    const WCHAR* text = nullptr;
    // With a size of 0 the buffer argument is taken as the place for a pointer to the string
    // itself, and the answer is its whole length: 9 + 1 + 6 = 16.
    EXPECT_EQ(LoadStringW(self(), 2, reinterpret_cast<LPWSTR>(&text), 0), 16);
    // Reading it this way needs a terminator after the text, which the table's literal has.
    EXPECT_EQ(std::u16string(text), u"Equipment Server");
    EXPECT_EQ(LoadStringW(self(), 99, reinterpret_cast<LPWSTR>(&text), 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Another module holds none of them.
    WCHAR buffer[8];
    // The address of a local buffer is no module's handle.
    EXPECT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(&buffer), 1, buffer, 8), 0);
}

TEST(icons, the_nearest_size_is_taken) {
    // A width of 24 lies 8 from both 16 and 32, and the larger wins. 64 is beyond every row and
    // gets 48. A width of 0 means the first row, unless LR_DEFAULTSIZE turns it into 32.
    struct {
        int width;
        UINT flags;
        int size;
    } cases[] = {
        {16, 0, 16},
        {32, 0, 32},
        {24, 0, 32},
        {64, 0, 48},
        {0, 0, 16} /* the first */,
        {0, LR_DEFAULTSIZE, 32},
    };
    for (const auto& c : cases) {
        auto icon = static_cast<HICON>(
            LoadImageW(self(), MAKEINTRESOURCEW(100), IMAGE_ICON, c.width, c.width, c.flags));
        ASSERT_NE(icon, nullptr) << c.width;
        icon_image image{};
        ASSERT_TRUE(icon_of(icon, image));
        EXPECT_EQ(image.id, 100u) << c.width;
        EXPECT_EQ(image.size, c.size) << c.width;
        // Checks the bytes as well as the stated size, so a row joined to the wrong picture would
        // show.
        EXPECT_EQ(image.png.back(), c.size) << c.width;
        // Loaded without LR_SHARED, so DestroyIcon really ends it and the lookup after it must
        // fail.
        EXPECT_TRUE(DestroyIcon(icon));
        EXPECT_FALSE(icon_of(icon, image));
    }
    EXPECT_EQ(LoadImageW(self(), MAKEINTRESOURCEW(999), IMAGE_ICON, 16, 16, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Id 100 exists, but only as an icon: the kind of image is part of the search.
    EXPECT_EQ(LoadImageW(self(), MAKEINTRESOURCEW(100), IMAGE_BITMAP, 16, 16, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Here the type is refused rather than the id, and the error differs from that of a missing
    // resource.
    EXPECT_EQ(LoadImageW(self(), MAKEINTRESOURCEW(100), 2, 16, 16, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST(bitmaps, load_at_their_own_size_as_one_handle) {
    auto bitmap = static_cast<HBITMAP>(LoadImageW(self(), MAKEINTRESOURCEW(140), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(bitmap, nullptr);
    bitmap_image image{};
    ASSERT_TRUE(bitmap_of(bitmap, image));
    EXPECT_EQ(image.id, 140u);
    EXPECT_EQ(image.width, 512);
    EXPECT_EQ(image.height, 256);
    EXPECT_EQ(image.png.back(), 140);
    // Neither the 16 x 16 asked for nor LR_SHARED makes a difference: the handle is that of the
    // plain load above. Icons differ, with a handle per size when shared and a new one for each
    // unshared load.
    EXPECT_EQ(LoadImageW(self(), MAKEINTRESOURCEW(140), IMAGE_BITMAP, 16, 16, LR_SHARED), bitmap);
    // An icon's handle is no bitmap, nor the other way round.
    icon_image icon{};
    // Both handles are live, so the refusal is due to their kind.
    EXPECT_FALSE(icon_of(reinterpret_cast<HICON>(bitmap), icon));
    auto shared = LoadImageW(self(), MAKEINTRESOURCEW(100), IMAGE_ICON, 16, 16, LR_SHARED);
    EXPECT_FALSE(bitmap_of(static_cast<HBITMAP>(shared), image));
    EXPECT_EQ(LoadImageW(self(), MAKEINTRESOURCEW(141), IMAGE_BITMAP, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    WCHAR other[4];
    EXPECT_EQ(LoadImageW(reinterpret_cast<HINSTANCE>(&other), MAKEINTRESOURCEW(140), IMAGE_BITMAP, 0, 0, 0),
              nullptr);
}

TEST(icons, shared_ones_are_one_handle_per_module_id_and_size) {
    // Returns the bare handle, since most checks here only compare identity.
    auto load = [](UINT id, int size, UINT flags) {
        return LoadImageW(self(), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, flags);
    };
    HANDLE a = load(100, 16, LR_SHARED);
    EXPECT_EQ(load(100, 16, LR_SHARED), a);
    EXPECT_NE(load(100, 32, LR_SHARED), a);
    // The same size under two ids, so the id alone keeps the handles apart.
    EXPECT_NE(load(101, 32, LR_SHARED), load(100, 32, LR_SHARED));
    // DestroyIcon leaves a shared icon; an unshared load is a handle of its own.
    EXPECT_TRUE(DestroyIcon(static_cast<HICON>(a)));
    icon_image image{};
    // The call above answered TRUE, yet the handle can still be looked up.
    EXPECT_TRUE(icon_of(static_cast<HICON>(a), image));
    EXPECT_TRUE(icon_of(static_cast<HICON>(load(101, 32, LR_SHARED)), image));
    EXPECT_EQ(image.id, 101u);
    HANDLE own = load(100, 16, 0);
    EXPECT_NE(own, a);
    EXPECT_NE(load(100, 16, 0), own);
    // LoadIconW takes neither size nor flags; it gives the shared handle of size 32.
    EXPECT_EQ(LoadIconW(self(), MAKEINTRESOURCEW(100)), load(100, 32, LR_SHARED));
}

TEST(resource_menus, load_as_a_tree_of_popups) {
    HMENU menu = LoadMenuW(self(), MAKEINTRESOURCEW(200));
    ASSERT_NE(menu, nullptr);
    // The table's seven rows make two top-level items, "Server" and "Help"; the others lie inside
    // popups.
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(GetMenuItemID(menu, 1), 20u);
    HMENU server = GetSubMenu(menu, 0);
    // "Refresh", the separator, "Backup" and "Properties"; "Start" is one level further down and
    // is not counted.
    ASSERT_EQ(GetMenuItemCount(server), 4);
    EXPECT_EQ(GetMenuItemID(server, 0), 10u);
    // Asked by position, as the separator has no command id of its own to find it by.
    EXPECT_EQ(GetMenuState(server, 1, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(server, 3), 12u);
    HMENU backup = GetSubMenu(server, 2);
    ASSERT_EQ(GetMenuItemCount(backup), 1);
    EXPECT_EQ(GetMenuState(backup, 11, MF_BYCOMMAND), MF_GRAYED);
    // Each load is a copy of its own.
    HMENU again = LoadMenuW(self(), MAKEINTRESOURCEW(200));
    EXPECT_NE(again, menu);
    // Takes its popups with it, so the handle of "Server" is dead afterwards, while the second
    // copy keeps its own.
    DestroyMenu(menu);
    EXPECT_FALSE(IsMenu(server));
    EXPECT_TRUE(IsMenu(again));
    DestroyMenu(again);
    EXPECT_EQ(LoadMenuW(self(), MAKEINTRESOURCEW(201)), nullptr);
}

// Serves both dialogs below. The one with pictures has no control 301, so there the text has
// nowhere to go.
INT_PTR CALLBACK rename_procedure(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextW(dialog, 301, u"old name");
        return TRUE;
    }
    return FALSE;
}

TEST(resource_dialogs, come_from_the_module_by_id) {
    // Made before the dialog is opened, since its on_modal is what ends the modal call.
    krx::ui::testing::fake_backend ui;
    std::u16string seen;
    // Called with the dialog after WM_INITDIALOG, so the text it reads is the one the procedure
    // has set. The value given to EndDialog becomes the answer of DialogBoxParamW.
    ui.on_modal = [&](HWND dialog) {
        seen = ui.text(dialog, 301);
        EndDialog(dialog, IDOK);
    };
    EXPECT_EQ(DialogBoxParamW(self(), MAKEINTRESOURCEW(300), nullptr, rename_procedure, 0), IDOK);
    EXPECT_EQ(seen, u"old name");
    // 301 is the id of a control in dialog 300 and of no dialog, so it is not found.
    EXPECT_EQ(DialogBoxParamW(self(), MAKEINTRESOURCEW(301), nullptr, rename_procedure, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// A dialog's static images show the pictures their texts name ("#id") before WM_INITDIALOG: the icon at
// 32 x 32, the bitmap (SS_BITMAP) at its own size; a picture the module lacks, or a text without "#",
// leaves the control empty. The controls are told in the template's order, also those of IDC_STATIC.
TEST(resource_dialogs, static_images_show_the_pictures_their_texts_name) {
    krx::ui::testing::fake_backend ui;
    // Filled in the order of the ids 401, 403 and 404: the icon, the picture the module lacks and
    // the text without "#".
    HANDLE shown[3] = {};
    HANDLE bitmap = nullptr;
    ui.on_modal = [&](HWND dialog) {
        int i = 0;
        for (int id : {401, 403, 404})
            shown[i++] =
                reinterpret_cast<HANDLE>(SendDlgItemMessageW(dialog, id, STM_GETIMAGE, IMAGE_ICON, 0));
        // The first IDC_STATIC control is the bitmap's.
        bitmap = reinterpret_cast<HANDLE>(SendDlgItemMessageW(dialog, -1, STM_GETIMAGE, IMAGE_BITMAP, 0));
        EndDialog(dialog, IDOK);
    };
    EXPECT_EQ(DialogBoxParamW(self(), MAKEINTRESOURCEW(400), nullptr, rename_procedure, 0), IDOK);
    // Comparing handles is enough, because a shared icon has one handle per module, id and size; a
    // control showing another size would hold a different one.
    EXPECT_EQ(shown[0], LoadImageW(self(), MAKEINTRESOURCEW(100), IMAGE_ICON, 32, 32, LR_SHARED));
    EXPECT_EQ(shown[1], nullptr);
    EXPECT_EQ(shown[2], nullptr);
    EXPECT_EQ(bitmap, LoadImageW(self(), MAKEINTRESOURCEW(140), IMAGE_BITMAP, 0, 0, 0));
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(bitmap, nullptr);
}

} // namespace
