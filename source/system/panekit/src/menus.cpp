// The merged menus of an object: its own commands, those of its context and of up to three more context
// objects, and "Properties" last.
#include <panekit/panekit.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <win/winuser.h>

#include <array>

namespace {

using krx::com::com_ptr;

constexpr IID IID_ISecurityInformation = {
    0x965FC360, 0x16FF, 0x11D0, {0x91, 0xCB, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x23}};

// The groups as they are set up, and the order in which they are asked (extra 2, extra 1, object,
// context, extra 3).
constexpr std::size_t group_count = 5;
constexpr std::array<DWORD, group_count> group_kinds = {0, 1, 4, 5, 6};
constexpr std::array<std::size_t, group_count> asking_order = {3, 2, 0, 1, 4};

struct group {
    com_ptr<ui::IMenu2> menu;
    DWORD kind = 0;
    LONG first = 0; // the range [first, end), compared signed
    LONG end = 0;
};

// Built afresh for every call.
class menu_builder {
public:
    menu_builder(ui::IWindow* owner, const std::array<IUnknown*, group_count>& objects, UINT first, UINT last)
        : m_owner(owner), m_last(last) {
        const LONG span = (static_cast<LONG>(last) - static_cast<LONG>(first)) / 6 - 1;
        for (std::size_t i = 0; i < group_count; ++i) {
            group& g = m_groups[i];
            g.kind = group_kinds[i];
            g.first = static_cast<LONG>(first) + static_cast<LONG>(i) * span;
            g.end = g.first + span;
            IUnknown* object = objects[i];
            if (!object)
                continue;
            // A range under 12 ids leaves the group no id it could use: it is not asked.
            if (span > 0 && FAILED(QueryInstanceUI(object, ui::IID_IMenu2, g.menu.put_void())))
                g.menu = nullptr;
            com_ptr<IUnknown> resolved;
            com_ptr<ui::IAlias> alias;
            if (SUCCEEDED(object->QueryInterface(ui::IID_IAlias, alias.put_void())) && alias) {
                if (FAILED(alias->GetTarget(IID_IUnknown, resolved.put_void())))
                    resolved = nullptr;
            } else {
                resolved = com_ptr<IUnknown>(object);
            }
            if (i == 0)
                m_acted_on = resolved;
        }
    }

    void fill(HMENU menu) {
        UINT position = 0;
        UINT group_start = 0;
        for (std::size_t index : asking_order) {
            group& g = m_groups[index];
            if (!g.menu)
                continue;
            const UINT start_before = group_start;
            bool separated = false;
            UINT separator = 0;
            if (position > group_start) {
                insert(menu, position, MF_SEPARATOR, 0, nullptr);
                separator = position++;
                separated = true;
            }
            group_start = position;
            MENUCONTEXT context = context_of(g);
            com::check(g.menu->QueryMenu(&context, menu, &position, static_cast<UINT>(g.first),
                                         static_cast<UINT>(g.end)));
            if (separated && position == separator + 1) {
                if (!DeleteMenu(menu, separator, MF_BYPOSITION))
                    throw win32::error(GetLastError());
                position = separator;
                group_start = start_before;
            }
        }
        if (has_properties()) {
            if (position > group_start)
                insert(menu, position++, MF_SEPARATOR, 0, nullptr);
            insert(menu, position, MF_STRING, m_last - 1, u"Properties");
        }
    }

    void execute(UINT id) {
        const LONG signed_id = static_cast<LONG>(id);
        for (std::size_t index : asking_order) {
            group& g = m_groups[index];
            if (!g.menu || signed_id < g.first || signed_id >= g.end)
                continue;
            MENUCONTEXT context = context_of(g);
            com::check(g.menu->ExecuteCommand(&context, static_cast<UINT>(signed_id - g.first)));
            return;
        }
        // No acted-on object, no sheet: the menus never offer the entry then.
        if (id == m_last - 1 && m_acted_on)
            com::check(ObjectPropertySheet(m_owner, m_acted_on.get()));
    }

private:
    MENUCONTEXT context_of(const group& g) {
        m_objects[0] = m_acted_on.get();
        return MENUCONTEXT{g.kind, m_owner, 1, m_objects.data()};
    }

    bool has_properties() const {
        if (!m_acted_on)
            return false;
        com_ptr<IUnknown> part;
        if (SUCCEEDED(QueryInstanceUI(m_acted_on.get(), ui::IID_ICreateObjectProperties, part.put_void())) &&
            part)
            return true;
        part = nullptr;
        return SUCCEEDED(QueryInstanceUI(m_acted_on.get(), IID_ISecurityInformation, part.put_void())) &&
               part;
    }

    static void insert(HMENU menu, UINT position, UINT flags, UINT_PTR id, const WCHAR* text) {
        if (!InsertMenuW(menu, position, flags | MF_BYPOSITION, id, text))
            throw win32::error(GetLastError());
    }

    ui::IWindow* m_owner;
    UINT m_last;
    std::array<group, group_count> m_groups;
    com_ptr<IUnknown> m_acted_on;
    std::array<IUnknown*, 1> m_objects{};
};

class popup_menu {
public:
    popup_menu() : m_menu(CreatePopupMenu()) {
        if (!m_menu)
            throw win32::error(GetLastError());
    }
    ~popup_menu() { DestroyMenu(m_menu); }
    popup_menu(const popup_menu&) = delete;
    popup_menu& operator=(const popup_menu&) = delete;
    HMENU get() const { return m_menu; }

private:
    HMENU m_menu;
};

} // namespace

KRX_PANEKIT_API HRESULT QueryMenu(ui::IWindow* owner, IUnknown* object, IUnknown* context, HMENU menu,
                                  UINT first, UINT last) {
    return com::guarded([&] {
        menu_builder builder(owner, {object, context, nullptr, nullptr, nullptr}, first, last);
        builder.fill(menu);
    });
}

KRX_PANEKIT_API HRESULT ExecuteCommand(ui::IWindow* owner, IUnknown* object, IUnknown* context, UINT id,
                                       UINT first, UINT last) {
    return com::guarded([&] {
        menu_builder builder(owner, {object, context, nullptr, nullptr, nullptr}, first, last);
        builder.execute(id);
    });
}

KRX_PANEKIT_API HRESULT ContextMenuEx(ui::IWindow* owner, IUnknown* object, IUnknown* context,
                                      IUnknown* extra1, IUnknown* extra2, IUnknown* extra3, const POINT* at) {
    if (!owner)
        return E_POINTER;
    return com::guarded([&] {
        menu_builder builder(owner, {object, context, extra1, extra2, extra3}, 1000, 3000);
        popup_menu menu;
        // Without a point the menu opens at the origin: the layer keeps no cursor position of its own.
        POINT point = at ? *at : POINT{0, 0};
        HWND window = nullptr;
        com::check(owner->GetWindow(&window));
        builder.fill(menu.get());
        const UINT id = static_cast<UINT>(
            TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY, point.x, point.y, 0, window, nullptr));
        builder.execute(id);
    });
}
