// The exports of panekit, the UI host library: loading the UI plug-ins, work items on the UI thread and
// the UI of server objects and classes. Everything but PostUserWorkItem is called on the UI thread only.
#pragma once

#include <panekit/rows.h>
#include <panekit/ui.h>

#include <win/comcat.h>
#include <win/moniker.h>
#include <win/servprov.h>
#include <win/types.h>

#if defined(KRX_PANEKIT_BUILDING)
#define KRX_PANEKIT_API extern "C" __attribute__((visibility("default")))
#else
#define KRX_PANEKIT_API extern "C"
#endif

// A function run on the UI thread; it owns context.
using USER_WORK_ITEM = HRESULT (*)(void* context);

// Once per process, on the UI thread: the built-in event kinds, the plug-ins listed under
// HKLM\Software\Tarnwick\KRX\3.0\UserInterface\Modules and the notify window. A second call is ignored.
KRX_PANEKIT_API HRESULT InitPanekit();
// Does nothing: plug-ins stay loaded and the tables filled while the process runs.
KRX_PANEKIT_API HRESULT TermPanekit();
// Has callback(context) run on the thread that called InitPanekit when it pumps, in posting order; any
// thread. E_UNEXPECTED before InitPanekit. The callback owns context, also when this call fails: a
// caller whose post fails deletes it itself.
KRX_PANEKIT_API HRESULT PostUserWorkItem(USER_WORK_ITEM callback, void* context);

// The object's own riid, else its instance UI's; E_UNEXPECTED for IID_IUnknown.
KRX_PANEKIT_API HRESULT QueryInstanceUI(IUnknown* object, REFIID riid, void** result);
// A new class UI of clsid from its plug-in; E_NOINTERFACE for a class without one.
KRX_PANEKIT_API HRESULT QueryClassUI(REFCLSID clsid, REFIID riid, void** result);
KRX_PANEKIT_API HRESULT QueryClassId(IUnknown* object, CLSID* clsid);
KRX_PANEKIT_API HRESULT QueryMoniker(IUnknown* object, IMoniker** moniker);
// The display name (alternative: its alternative wording) through ui::IInformation.
KRX_PANEKIT_API HRESULT QueryName(IUnknown* object, BOOL alternative, WCHAR* buffer, UINT length);
KRX_PANEKIT_API HRESULT QueryIcon(IUnknown* object, int size, HICON* icon);
// Connects sink to the object's own connection point for events, else to its instance UI's.
KRX_PANEKIT_API HRESULT AdviseUI(IUnknown* object, IUnknown* sink, REFIID events, DWORD* cookie);
KRX_PANEKIT_API HRESULT UnadviseUI(IUnknown* object, REFIID events, DWORD cookie);
// A server object's alarm-count events (IAlarmStatusEvents) connected once in the process: the first sink
// of an object is connected to it (AtlAdvise); each later one shares that connection, which stays until the
// last of them is unadvised. sink answers IAlarmStatusEvents; a connected sink hands each event on through
// ForwardAlarmCount. UI thread.
KRX_PANEKIT_API HRESULT AdviseAlarmEvents(IUnknown* object, IUnknown* sink, DWORD* cookie);
KRX_PANEKIT_API HRESULT UnadviseAlarmEvents(IUnknown* object, DWORD cookie);
// From the AlarmCountChanged of a sink that AdviseAlarmEvents connected: the event to every other sink
// that shares its connection; TRUE when there is one. Any thread.
KRX_PANEKIT_API BOOL ForwardAlarmCount(IUnknown* sink, IUnknown* source, LONG count);

// Event rendering. The label of a kind (at most length characters, always terminated); E_FAIL for a kind
// no row names.
KRX_PANEKIT_API HRESULT QueryEventLabel(REFGUID kind, WCHAR* buffer, int length);
// The kinds of every event row, the built-in ones included; S_FALSE when there are none.
KRX_PANEKIT_API HRESULT EnumEventGuids(IEnumGUID** result);
// The kind's renderer, falling back XML -> text -> coloured text; E_FAIL for an unknown kind.
KRX_PANEKIT_API HRESULT RenderEventAsXml(REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                                         ULONG length);
// Text -> coloured text; E_FAIL for an unknown kind.
KRX_PANEKIT_API HRESULT RenderEventAsText(REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                                          ULONG length);
// Coloured text -> text with white; an unknown kind is DISP_E_EXCEPTION "Unknown event type.".
KRX_PANEKIT_API HRESULT RenderEventAsColoredText(REFGUID kind, ULONG size, const BYTE* data, WCHAR* buffer,
                                                 ULONG length, COLORREF* colour);

// Merged menus: the commands of the object's instance UI, of its context and (ContextMenuEx) of up to three
// more context objects, in groups asked in the order extra 2, extra 1, object, context, extra 3 with one
// separator between non-empty groups, and "Properties" (id last - 1) when the object has pages. Each group
// gets a sixth of [first, last) less one id; a range under 12 ids asks no group. Every group acts on the
// selected object (through ui::IAlias when it is one). ExecuteCommand takes the range QueryMenu was given.
KRX_PANEKIT_API HRESULT QueryMenu(ui::IWindow* owner, IUnknown* object, IUnknown* context, HMENU menu,
                                  UINT first, UINT last);
KRX_PANEKIT_API HRESULT ExecuteCommand(ui::IWindow* owner, IUnknown* object, IUnknown* context, UINT id,
                                       UINT first, UINT last);
// A popup at `at` (screen coordinates; null: the origin) over ids 1000 to 3000, owned by owner's window,
// and the chosen command run. owner is required.
KRX_PANEKIT_API HRESULT ContextMenuEx(ui::IWindow* owner, IUnknown* object, IUnknown* context,
                                      IUnknown* extra1, IUnknown* extra2, IUnknown* extra3, const POINT* at);

// The modal property sheet of object: pages from its properties object, caption and icon from its instance
// UI; OK and Apply apply a dirty properties object ("Apply Failed" box on failure, OK still closes). S_OK
// once shown and closed, E_NOINTERFACE without pages, E_UNEXPECTED or E_OUTOFMEMORY for a failing step.
KRX_PANEKIT_API HRESULT ObjectPropertySheet(ui::IWindow* owner, IUnknown* object);
KRX_PANEKIT_API HRESULT ProxyPropertySheet(ui::IWindow* owner, IUnknown* reserved, IUnknown* object);

// The select-object dialog's request: objects below root as the enumerator reports them, the first type
// filtering (no types: any object), containers opened by activation.
using SELECT_OBJECT_FILTER = BOOL (*)(void* data, IUnknown* object);
using SELECT_OBJECT_ENUMERATOR = HRESULT (*)(void* data, BOOL all, IUnknown* parent, ISelectObjectList* list);
struct SELECTOBJECTTYPE {
    CLSID required_class;        // GUID_NULL: any class
    const WCHAR* name;           // shown in "Objects of type:"
    SELECT_OBJECT_FILTER filter; // null: every object of the class
    void* filter_data;
};
struct SELECTOBJECTINFO {
    IUnknown* root;
    UINT type_count;
    const SELECTOBJECTTYPE* types;
    SELECT_OBJECT_FILTER container_filter; // null: an object whose instance UI offers ui::INode2
    void* container_filter_data;
    SELECT_OBJECT_ENUMERATOR enumerator; // null: DefaultSelectObjectEnumerator (set in the record)
    void* enumerator_data;
};
// S_OK and *result (a reference added) on OK; S_FALSE on any other end, *result untouched.
KRX_PANEKIT_API HRESULT SelectObjectDialog(HWND parent, SELECTOBJECTINFO* info, IUnknown** result);
// The ui::INode2 children of parent's instance UI (all: every child, else those with a view), each handed
// to list->add; a failing add ends it with that answer.
KRX_PANEKIT_API HRESULT DefaultSelectObjectEnumerator(void* data, BOOL all, IUnknown* parent,
                                                      ISelectObjectList* list);

// The insert-object wizard's request: classes of the categories (required: all of them; implemented: one
// of them) that the container's categories manager (services) knows and that have a class UI.
struct INSERTWIZARDINFO {
    ui::IWindow* owner; // may be null
    DWORD reserved;
    const CATID* required;
    ULONG required_count;
    const CATID* implemented;
    ULONG implemented_count;
    IServiceProvider* services; // required
};
// S_OK with *clsid the class finished with; S_FALSE when cancelled (*clsid unchanged). *properties stays
// null: the caller makes the new object's properties itself.
KRX_PANEKIT_API HRESULT ObjectInsertWizard(const INSERTWIZARDINFO* info, CLSID* clsid,
                                           ui::IObjectProperties** properties);
