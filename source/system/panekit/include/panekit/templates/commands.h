// ui::command::IInterface over a view control's table of commands.
#pragma once

#include <panekit/templates/detail.h>
#include <panekit/templates/information.h>

namespace ui {

// One command of a view control's table.
template <class T>
struct command_row {
    UINT id;
    UINT icon;         // icon resource id of the deliverable
    const WCHAR* text; // also the caption's "%s" when the command fails
    DWORD flags;
    void (T::*handler)(IWindow* owner, ULONG count, IUnknown** items);
};

// ui::command::IInterface from T's table, T::command_table() -> std::span<const command_row<T>>. A command
// that fails is shown to the user, not answered to the caller.
template <class T, class I = ui::command::IInterface>
class ICommandableImpl : public I {
public:
    HRESULT QueryState(DWORD flags, ULONG* count) override {
        if (!count)
            return E_POINTER;
        return com::guarded([&] {
            ULONG n = 0;
            for (const auto& row : T::command_table())
                if ((row.flags & flags) == flags)
                    ++n;
            *count = n;
        });
    }

    // One descriptor per matching row in table order, up to the capacity *count; the icons (12x12) are the
    // caller's to destroy.
    HRESULT QueryText(DWORD flags, ULONG* count, ui::command::descriptor* descriptors) override {
        if (!count || !descriptors)
            return E_POINTER;
        return com::guarded([&] {
            const ULONG capacity = *count;
            ULONG filled = 0;
            for (const auto& row : T::command_table()) {
                if (filled >= capacity)
                    break;
                if ((row.flags & flags) != flags)
                    continue;
                ui::command::descriptor& d = descriptors[filled++];
                d.id = row.id;
                d.icon = static_cast<HICON>(LoadImageW(krx::platform::this_module(),
                                                       MAKEINTRESOURCEW(row.icon), IMAGE_ICON, 12, 12, 0));
                d.text = row.text;
                d.flags = row.flags;
            }
            *count = filled;
        });
    }

    HRESULT Execute(IWindow* owner, UINT id, ULONG count, IUnknown** items) override {
        return com::guarded([&] {
            if (!owner || (count != 0 && !items))
                throw bad_pointer{};
            for (ULONG i = 0; i < count; ++i)
                if (!items[i])
                    throw bad_pointer{};
            const command_row<T>* found = nullptr;
            for (const auto& row : T::command_table())
                if (row.id == id) {
                    found = &row;
                    break;
                }
            if (!found)
                throw not_expected{};
            try {
                (static_cast<T&>(*this).*(found->handler))(owner, count, items);
            } catch (const ::error& e) {
                report(owner, *found, e);
            }
        });
    }

private:
    // "<text> Failed!" on the owner's window; without a window a warning beep, and the trace has the text.
    static void report(IWindow* owner, const command_row<T>& row, const ::error& e) {
        WCHAR caption[260];
        io::text::output_stream<WCHAR> out(caption);
        com::ignore_errors([&] { out << row.text << u" Failed!"; });
        HWND window = nullptr;
        if (SUCCEEDED(owner->GetWindow(&window)) && window) {
            show_error(window, caption, e);
            return;
        }
        MessageBeep(MB_ICONWARNING);
        WCHAR line[1024];
        io::text::output_stream<WCHAR> trace(line);
        com::ignore_errors([&] {
            WCHAR text[512];
            e.describe(text, 512);
            trace << u"panekit: " << caption << u" " << text << u"\n";
        });
        OutputDebugStringW(line);
    }
};

} // namespace ui
