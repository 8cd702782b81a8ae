// The rows of a UI plug-in's tables, the menu request record and the select-object callback. Rows pass by
// value between separately built modules: each holds exactly these fields, in this order.
#pragma once

#include <win/guid.h>
#include <win/types.h>
#include <win/unknwn.h>

namespace ui {
struct IWindow;
}

// The class UI of a server class for riid (the class id is not passed).
using UI_CLASS_CREATOR = HRESULT (*)(REFIID riid, void** result);
// An instance UI of object, aggregated with outer as its controlling unknown; *inner receives its
// non-delegating unknown. A failing creator leaves *inner untouched.
using UI_INSTANCE_CREATOR = HRESULT (*)(IUnknown* object, IUnknown* outer, IUnknown** inner);
// Renders size bytes at data into buffer (length characters with the terminator); XML renderers write
// an XML fragment.
using UI_RENDERER = HRESULT (*)(const GUID* kind, ULONG size, const BYTE* data, WCHAR* buffer, ULONG length);
// The same, also storing the background colour of the event's row.
using UI_COLORED_RENDERER = HRESULT (*)(const GUID* kind, ULONG size, const BYTE* data, WCHAR* buffer,
                                        ULONG length, COLORREF* colour);

// One per server class a plug-in serves.
struct CLASSUI {
    CLSID clsid;                     // as the object reports it through IPersist::GetClassID
    UI_CLASS_CREATOR class_ui;       // may be null
    UI_INSTANCE_CREATOR instance_ui; // never null
    ULONG category_count;            // 0: categories is not read
    const GUID* categories;          // the categories whose category UIs every instance gets
};

// One per category UI, filed under a category that a CLASSUI row names or under a class id itself.
struct CATEGORYUI {
    GUID category;
    UI_INSTANCE_CREATOR instance_ui; // never null
};

// One per event kind; at least one renderer. label stays valid while the plug-in is loaded.
struct EVENTUI {
    GUID kind;
    UI_RENDERER xml;
    UI_RENDERER text;
    UI_COLORED_RENDERER colored_text;
    const WCHAR* label;
};

// The roles in which a UI is asked for its menu (MENUCONTEXT::kind).
inline constexpr DWORD MENU_KIND_OBJECT = 0;      // the selected object itself
inline constexpr DWORD MENU_KIND_CONTEXT = 1;     // the container or view it was selected in
inline constexpr DWORD MENU_KIND_EXTRA_FIRST = 4; // 4, 5, 6: the additional context objects

// The menu request handed to both ui::IMenu2 methods, on the host's stack for one call.
struct MENUCONTEXT {
    DWORD kind;         // low three bits: the role; the other bits 0
    ui::IWindow* owner; // owns the menu and any dialog a command opens; may be null
    DWORD count;        // entries of objects; always 1
    IUnknown** objects; // what the commands act on: the selected object, never the context object
};

namespace ui::command {

// One command of ui::command::IInterface::QueryText, filled for the caller.
struct descriptor {
    UINT id;
    HICON icon;        // 12x12; the caller destroys it
    const WCHAR* text; // owned by the control, not copied
    DWORD reserved;    // left as the caller set it
    DWORD flags;
};

} // namespace ui::command

// Called by a select-object enumerator for each object it finds. Not a COM interface.
class ISelectObjectList {
public:
    virtual HRESULT add(IUnknown* object) = 0;

protected:
    ~ISelectObjectList() = default;
};

// The plug-in's exports of its tables.
struct IEnumCLASSUI;
struct IEnumCATEGORYUI;
struct IEnumEVENTUI;
using UI_ENUM_CLASSUI = HRESULT (*)(IEnumCLASSUI** result);
using UI_ENUM_CATEGORYUI = HRESULT (*)(IEnumCATEGORYUI** result);
using UI_ENUM_EVENTUI = HRESULT (*)(IEnumEVENTUI** result);
