// ui::IItemStatus, ui::IMenu2, ui::IUIObject and ui::IViewable over a class's hooks.
#pragma once

#include <panekit/templates/detail.h>
#include <panekit/templates/refresh_timer.h>

// ---------------------------------------------------------------------------------------------------------
// Interfaces

// ui::IItemStatus. Hooks: get_status(LONG*) -> bool (false: no status), column_count() -> ULONG,
// column_name and column_text (ULONG, io::text::output_stream<WCHAR>&), column_value(ULONG, LONG*) -> bool.
template <class T, class I = ui::IItemStatus>
class IItemStatusImpl : public I {
public:
    HRESULT GetStatus(LONG* status) override {
        if (!status)
            return E_POINTER;
        return com::guarded([&] { return self().get_status(status) ? S_OK : S_FALSE; });
    }
    HRESULT GetColumnCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        return com::guarded([&] { *count = self().column_count(); });
    }
    HRESULT GetColumnName(ULONG column, WCHAR* buffer, ULONG length) override {
        return column_string(column, buffer, length,
                             [&](io::text::output_stream<WCHAR>& out) { self().column_name(column, out); });
    }
    HRESULT GetColumnText(ULONG column, WCHAR* buffer, ULONG length) override {
        return column_string(column, buffer, length,
                             [&](io::text::output_stream<WCHAR>& out) { self().column_text(column, out); });
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (!value)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            if (column >= self().column_count())
                return E_INVALIDARG;
            return self().column_value(column, value) ? S_OK : S_FALSE;
        });
    }

    // Defaults: no status, no columns.
    bool get_status(LONG*) { return false; }
    ULONG column_count() { return 0; }
    void column_name(ULONG, io::text::output_stream<WCHAR>&) { throw not_implemented{}; }
    void column_text(ULONG, io::text::output_stream<WCHAR>&) { throw not_implemented{}; }
    bool column_value(ULONG, LONG*) { return false; }

private:
    T& self() { return static_cast<T&>(*this); }

    template <class Write>
    HRESULT column_string(ULONG column, WCHAR* buffer, ULONG length, Write&& write) {
        if (!buffer)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            if (column >= self().column_count())
                return E_INVALIDARG;
            io::text::output_stream<WCHAR> out(length, buffer);
            write(out);
            return S_OK;
        });
    }
};

// The menu items one QueryMenu call adds, by position, with ids from idFirst below idLast. An item whose
// id would reach idLast is left out with a trace: its id would be another part's, or nobody's.
class menu_builder {
public:
    menu_builder(HMENU menu, UINT* position, UINT id_first, UINT id_last) noexcept
        : m_menu(menu), m_position(position), m_first(id_first), m_last(id_last) {}

    // The item with id idFirst + offset and the MF_ flags; win32::error when the menu refuses it.
    void add(const WCHAR* text, UINT offset, UINT flags = 0) {
        if (offset >= m_last - m_first || m_last <= m_first) {
            WCHAR line[160];
            io::text::output_stream<WCHAR> out(line);
            com::ignore_errors([&] {
                out << u"panekit: menu item " << integer<unsigned long>{offset} << u" left out: id "
                    << integer<unsigned long>{m_first + offset} << u" reaches the range's end "
                    << integer<unsigned long>{m_last} << u"\n";
            });
            OutputDebugStringW(line);
            return;
        }
        insert(flags, m_first + offset, text);
    }
    // A separator (id 0); none in an empty range, which adds nothing.
    void add_separator() {
        if (m_last > m_first)
            insert(MF_SEPARATOR, 0, nullptr);
    }

    UINT id_first() const noexcept { return m_first; }
    UINT id_last() const noexcept { return m_last; }
    // The items added so far by this builder.
    UINT added() const noexcept { return m_added; }

private:
    void insert(UINT flags, UINT id, const WCHAR* text) {
        if (!InsertMenuW(m_menu, *m_position, MF_BYPOSITION | flags, id, text))
            throw win32::error(GetLastError());
        ++*m_position;
        ++m_added;
    }

    HMENU m_menu;
    UINT* m_position;
    UINT m_first;
    UINT m_last;
    UINT m_added = 0;
};

// ui::IMenu2 by menu kind. Hooks menu_items_0, _1, _4, _5, _6 (const MENUCONTEXT*, menu_builder&) add
// nothing by default; run_command_0, _1, _4, _5, _6 (const MENUCONTEXT*, UINT offset) raise
// not_implemented by default.
template <class T, class I = ui::IMenu2>
class IMenu2Impl : public I {
public:
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT idFirst,
                      UINT idLast) override {
        if (!context || !menu || !position)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            menu_builder builder(menu, position, idFirst, idLast);
            switch (context->kind & 7) {
            case 0:
                self().menu_items_0(context, builder);
                return S_OK;
            case 1:
                self().menu_items_1(context, builder);
                return S_OK;
            case 4:
                self().menu_items_4(context, builder);
                return S_OK;
            case 5:
                self().menu_items_5(context, builder);
                return S_OK;
            case 6:
                self().menu_items_6(context, builder);
                return S_OK;
            default:
                return E_UNEXPECTED;
            }
        });
    }

    HRESULT ExecuteCommand(const MENUCONTEXT* context, UINT offset) override {
        if (!context)
            return E_POINTER;
        return com::guarded([&] {
            switch (context->kind & 7) {
            case 0:
                return self().run_command_0(context, offset);
            case 1:
                return self().run_command_1(context, offset);
            case 4:
                return self().run_command_4(context, offset);
            case 5:
                return self().run_command_5(context, offset);
            case 6:
                return self().run_command_6(context, offset);
            default:
                throw not_expected{};
            }
        });
    }

    void menu_items_0(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_1(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_4(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_5(const MENUCONTEXT*, menu_builder&) {}
    void menu_items_6(const MENUCONTEXT*, menu_builder&) {}
    void run_command_0(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_1(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_4(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_5(const MENUCONTEXT*, UINT) { throw not_implemented{}; }
    void run_command_6(const MENUCONTEXT*, UINT) { throw not_implemented{}; }

private:
    T& self() { return static_cast<T&>(*this); }
};

// ui::IUIObject: Refresh forces T's refresh_timer (T::refresh, then the time noted).
template <class T, class I = ui::IUIObject>
class IUIObjectImpl : public I {
public:
    HRESULT Refresh() override {
        return com::guarded([&] { static_cast<T&>(*this).check(true); });
    }
};

// ui::IViewable. Hooks: view_count() -> ULONG, create_view(ULONG, REFIID, void**) -> HRESULT,
// view_info(ULONG, DWORD, void**) -> HRESULT (E_NOTIMPL by default).
template <class T, class I = ui::IViewable>
class IViewableImpl : public I {
public:
    HRESULT GetViewCount(ULONG* count) override {
        if (!count)
            return E_NOTIMPL;
        return com::guarded([&] { *count = self().view_count(); });
    }
    HRESULT CreateView(ULONG index, REFIID riid, void** view) override {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        return com::guarded([&]() -> HRESULT {
            if (index >= self().view_count())
                return E_UNEXPECTED;
            return self().create_view(index, riid, view);
        });
    }
    HRESULT GetViewInfo(ULONG index, DWORD flags, void** result) override {
        if (!result)
            return E_POINTER;
        return com::guarded([&]() -> HRESULT {
            if (index >= self().view_count())
                return E_UNEXPECTED;
            return self().view_info(index, flags, result);
        });
    }

    ULONG view_count() { return 0; }
    HRESULT create_view(ULONG, REFIID, void**) { return E_NOTIMPL; }
    HRESULT view_info(ULONG, DWORD, void**) { return E_NOTIMPL; }

private:
    T& self() { return static_cast<T&>(*this); }
};
