// Menus: a process-wide table of item lists; the backend only shows them.
#include <krx/ui/backend.h>
#include <krx/ui/resources.h>
#include <win/error.h>
#include <win/text.h>
#include <win/winuser.h>

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Every way of adding an item masks its flags with these two sets, so lookup bits such as
// MF_BYPOSITION never reach an Item or what GetMenuState reports.
constexpr UINT state_bits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT;
constexpr UINT type_bits = MF_SEPARATOR | MFT_RADIOCHECK | MF_POPUP;

struct Item {
    UINT flags; // MF_* type and state bits
    UINT id;
    // A handle into the same table, not a pointer: the popup can be destroyed on its own, so
    // destroy and GetMenuState look it up and cope with a miss.
    HMENU popup;
    std::u16string text;
    ULONG_PTR data;
};

struct Menu {
    std::vector<Item> items;
};

// The lock guards the map and the counter. Helpers that take a Menus& expect it held; the public
// functions take it themselves. It isn't recursive, so calling a public function while holding it
// would deadlock.
struct Menus {
    std::mutex lock;
    std::unordered_map<ULONG_PTR, Menu> menus;
    // Handles count up by 4 (0x20010, 0x20014, ...) and aren't handed out again after a destroy,
    // so a stale handle misses instead of hitting a newer menu.
    ULONG_PTR next = 0x20010;
};

// Allocated once and never freed, so menu calls still work while static objects are being
// destroyed.
Menus& menus() {
    static Menus* m = new Menus;
    return *m;
}

// The pointer survives the adding of other menus, since unordered_map keeps its elements in place,
// but not the erasing of this one.
Menu* find(Menus& m, HMENU menu) {
    auto it = m.menus.find(reinterpret_cast<ULONG_PTR>(menu));
    return it == m.menus.end() ? nullptr : &it->second;
}

HMENU make(Menus& m) {
    auto handle = reinterpret_cast<HMENU>(m.next);
    m.next += 4;
    m.menus.emplace(reinterpret_cast<ULONG_PTR>(handle), Menu{});
    return handle;
}

// The item's index: a position, or (by command) the first item with the id in the menu, not its popups.
int index_of(const Menu& menu, UINT item, UINT flags) {
    if (flags & MF_BYPOSITION)
        return item < menu.items.size() ? static_cast<int>(item) : -1;
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        if (!(menu.items[i].flags & MF_POPUP) && !(menu.items[i].flags & MF_SEPARATOR) &&
            menu.items[i].id == item)
            return static_cast<int>(i);
    return -1;
}

// Removes the menu and, through it, its popups at every depth. An unknown handle is ignored.
void destroy(Menus& m, HMENU menu) {
    Menu* found = find(m, menu);
    if (!found)
        return;
    std::vector<HMENU> popups;
    for (const auto& item : found->items)
        if (item.popup)
            popups.push_back(item.popup);
    // The popup handles were copied out because this frees the items. Erasing before descending
    // also ends the recursion if a popup leads back to this menu.
    m.menus.erase(reinterpret_cast<ULONG_PTR>(menu));
    for (HMENU popup : popups)
        destroy(m, popup);
}

BOOL insert(HMENU menu, UINT position, BOOL byPosition, Item item) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    // A popup must already be in the table when its item is added. Both checks come before any
    // change, so a failure leaves the menu as it was.
    if (!found || (item.popup && !find(m, item.popup))) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // Appending is the fallback for a position past the end and for a command id that isn't found.
    // With 3 items, position 1 inserts before the second item and position 7 appends at index 3.
    std::size_t at = found->items.size();
    if (byPosition) {
        if (position < at)
            at = position;
    } else {
        int i = index_of(*found, position, MF_BYCOMMAND);
        if (i >= 0)
            at = static_cast<std::size_t>(i);
    }
    found->items.insert(found->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
}

// newItem has two meanings: a menu handle with MF_POPUP, otherwise the command id. Separators drop
// their text.
Item item_of(UINT flags, UINT_PTR newItem, LPCWSTR text) {
    Item item{flags & (state_bits | type_bits), 0, nullptr, {}, 0};
    if (flags & MF_POPUP)
        item.popup = reinterpret_cast<HMENU>(newItem);
    else
        item.id = static_cast<UINT>(newItem);
    if (!(flags & MF_SEPARATOR) && text)
        item.text = text;
    return item;
}

// Builds a resource menu's rows from row `at` on, at depth, into menu; answers the row after them.
std::size_t build(Menus& m, HMENU menu, std::span<const krx::ui::menu_item_resource> rows, std::size_t at,
                  int depth) {
    // A level ends at the first row of another depth. For depths 0 (popup), 1, 1, 0 the outer call
    // takes row 0, the nested call takes rows 1 and 2 and answers 3, and the outer loop goes on at
    // row 3.
    while (at < rows.size() && rows[at].depth == depth) {
        const auto& row = rows[at];
        Item item{row.flags & (state_bits | type_bits), row.id, nullptr, row.text ? row.text : u"", 0};
        ++at;
        if (row.flags & MF_POPUP) {
            item.popup = make(m);
            at = build(m, item.popup, rows, at, depth + 1);
        }
        find(m, menu)->items.push_back(std::move(item));
    }
    return at;
}

} // namespace

HMENU CreateMenu() {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    return make(m);
}

HMENU CreatePopupMenu() {
    return CreateMenu();
}

BOOL DestroyMenu(HMENU menu) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    if (!find(m, menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    destroy(m, menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    return find(m, menu) ? TRUE : FALSE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR newItem, LPCWSTR text) {
    return insert(menu, position, (flags & MF_BYPOSITION) != 0, item_of(flags, newItem, text));
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR newItem, LPCWSTR text) {
    // Cast to UINT, -1 is the largest position, so insert appends.
    return insert(menu, static_cast<UINT>(-1), TRUE, item_of(flags, newItem, text));
}

BOOL InsertMenuItemW(HMENU menu, UINT position, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || info->cbSize != sizeof(MENUITEMINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A field whose mask bit is missing from fMask keeps this zero or empty value.
    Item item{0, 0, nullptr, {}, 0};
    if (info->fMask & MIIM_FTYPE)
        item.flags |= info->fType & (MFT_SEPARATOR | MFT_RADIOCHECK);
    if (info->fMask & MIIM_STATE)
        item.flags |= info->fState & state_bits;
    if (info->fMask & MIIM_ID)
        item.id = info->wID;
    // A null submenu leaves a plain item, without MF_POPUP.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu) {
        item.popup = info->hSubMenu;
        item.flags |= MF_POPUP;
    }
    if ((info->fMask & MIIM_DATA))
        item.data = info->dwItemData;
    if ((info->fMask & MIIM_STRING) && info->dwTypeData)
        item.text = info->dwTypeData;
    return insert(menu, position, byPosition, std::move(item));
}

// DeleteMenu and RemoveMenu share this and differ just in what happens to the item's popup.
static BOOL remove_item(HMENU menu, UINT position, UINT flags, bool destroyPopup) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    if (!found) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    int i = index_of(*found, position, flags);
    if (i < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Read before the erase, which frees the item.
    HMENU popup = found->items[static_cast<std::size_t>(i)].popup;
    found->items.erase(found->items.begin() + i);
    if (popup && destroyPopup)
        destroy(m, popup);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return remove_item(menu, position, flags, true);
}

// The detached popup stays in the table, so its handle remains usable and the caller has to
// destroy it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return remove_item(menu, position, flags, false);
}

int GetMenuItemCount(HMENU menu) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    if (!found) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return -1;
    }
    return static_cast<int>(found->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    if (!found || position < 0 || static_cast<std::size_t>(position) >= found->items.size())
        return static_cast<UINT>(-1);
    const Item& item = found->items[static_cast<std::size_t>(position)];
    // A popup item answers -1, just as a bad position does.
    return item.popup ? static_cast<UINT>(-1) : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    if (!found || position < 0 || static_cast<std::size_t>(position) >= found->items.size())
        return nullptr;
    return found->items[static_cast<std::size_t>(position)].popup;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    int i = found ? index_of(*found, item, flags) : -1;
    if (i < 0) {
        if (text && max > 0)
            text[0] = 0;
        return 0;
    }
    const std::u16string& s = found->items[static_cast<std::size_t>(i)].text;
    // Without a buffer the answer is the full length, not counting the terminator, so callers can
    // size one.
    if (!text || max <= 0)
        return static_cast<int>(s.size());
    // One place is kept for the terminator: "Open" with max 4 gives "Ope" and returns 3.
    std::size_t n = std::min(s.size(), static_cast<std::size_t>(max - 1));
    s.copy(text, n);
    text[n] = 0;
    return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    int i = found ? index_of(*found, item, flags) : -1;
    if (i < 0)
        return static_cast<UINT>(-1);
    const Item& it = found->items[static_cast<std::size_t>(i)];
    UINT state = it.flags;
    if (it.popup) {
        Menu* popup = find(m, it.popup);
        // For a popup the item count sits above the low byte of flags: MF_POPUP (0x10) with 3
        // items gives 0x310. Flags above the low byte are dropped to make room.
        state = (state & 0xFF) | (static_cast<UINT>(popup ? popup->items.size() : 0) << 8);
    }
    return state;
}

// flags carries both the lookup mode and the new bits; mask decides which of them are stored.
// Answers the earlier masked bits, or -1 if there is no such item.
static DWORD change_state(HMENU menu, UINT item, UINT flags, UINT mask) {
    Menus& m = menus();
    std::lock_guard guard(m.lock);
    Menu* found = find(m, menu);
    int i = found ? index_of(*found, item, flags) : -1;
    if (i < 0)
        return static_cast<DWORD>(-1);
    Item& it = found->items[static_cast<std::size_t>(i)];
    DWORD before = it.flags & mask;
    it.flags = (it.flags & ~mask) | (flags & mask);
    return before;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    // Both bits are replaced together, so passing MF_GRAYED alone clears MF_DISABLED.
    return static_cast<BOOL>(change_state(menu, item, enable, MF_GRAYED | MF_DISABLED));
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    return change_state(menu, item, check, MF_CHECKED);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void*) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    auto* b = krx::ui::current_backend();
    if (!b)
        return FALSE;
    // IsMenu has released the lock by now, so the backend can call the menu functions while it
    // shows the menu.
    UINT chosen = b->track_popup_menu(menu, flags, x, y, owner);
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    // The command is posted, so the owner handles it later from its message loop. The id is cut to
    // 16 bits, and 0 counts as no choice.
    if (chosen && !(flags & TPM_NONOTIFY))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    const auto* resources = krx::ui::resources_of(instance);
    if (resources && IS_INTRESOURCE(name)) {
        auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
        for (const auto& r : resources->menus) {
            if (r.id != id)
                continue;
            Menus& m = menus();
            std::lock_guard guard(m.lock);
            // Each load makes a new tree, built under one hold of the lock; the caller destroys
            // it.
            HMENU menu = make(m);
            build(m, menu, r.items, 0, 0);
            return menu;
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}
