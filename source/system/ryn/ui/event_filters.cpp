/*
 * Lets the operator edit the event log view's time, source and type filters in one property sheet.
 * edit_event_filters makes three page objects on the stack, loads each from the view, runs the
 * sheet and, after OK, has each page write its fields back. Between load and write the pages touch
 * only their own fields and controls, so Cancel leaves the view as it was. The sources page is
 * also the site of a tree: the tree reports its current object through Navigate, and that decides
 * what the Select button can add.
 */
#include "event_filters.h"

#include "cell_editing.h"

#include "local_time.h"
#include "ryn_ui_resource_ids.h"
#include "type_filter.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <krx-ctrls/krx_ctrls.h>
#include <modulekit/bind_context.h>
#include <modulekit/service_contract.h>
#include <system/ryn_server.h>

#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/prsht.h>
#include <win/servprov.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace ryn_ui {

namespace {

// A start of nothing but zero bytes means that the window has no lower bound. The test is
// bytewise, so a time with a single field set already counts as a real start.
bool all_zero(const SYSTEMTIME& t) {
    const SYSTEMTIME zero{};
    return std::memcmp(&t, &zero, sizeof t) == 0;
}
// The marker for a window without an upper bound. Every byte is 0xFF, so each 16-bit field reads
// 65535, which no calendar date can hold.
SYSTEMTIME open_end() {
    SYSTEMTIME t;
    std::memset(&t, 0xFF, sizeof t);
    return t;
}
bool all_ones(const SYSTEMTIME& t) {
    const SYSTEMTIME ones = open_end();
    return std::memcmp(&t, &ones, sizeof t) == 0;
}

// ---------------------------------------------------------------------------------------------------------
// Dates: the time window in local time, each end a date picker and a time picker.

class CDatesPage : public CRichPropertyPageImpl<CDatesPage, false> {
public:
    static constexpr UINT IDD = IDD_DATES_PAGE;

    void load(IEventLogView* view) {
        SYSTEMTIME from{}, to{};
        com::check(view->GetTimeFilter(&from, &to));
        // The markers for "no bound" are not dates and must pass by the conversion unchanged, here
        // and in write. A real time of 06:00 UTC becomes 08:00 where local time is two hours
        // ahead, and write turns it back into 06:00.
        start = all_zero(from) ? from : local_from_utc(from);
        end = all_ones(to) ? to : local_from_utc(to);
    }
    // Works from start and end and not from the controls, so it can run after the sheet's windows
    // are gone.
    void write(IEventLogView* view) const {
        SYSTEMTIME from = all_zero(start) ? start : utc_from_local(start);
        SYSTEMTIME to = all_ones(end) ? end : utc_from_local(end);
        com::check(view->SetTimeFilter(&from, &to));
    }

    void load_controls() {
        // Each check box says whether that end is bounded, so a marker clears the box and any
        // other time sets it.
        show(IDC_START_ENABLE, IDC_START_DATE, IDC_START_TIME, !all_zero(start), start);
        show(IDC_END_ENABLE, IDC_END_DATE, IDC_END_TIME, !all_ones(end), end);
    }
    void save_controls() {
        // Both ends begin as their markers, so an end whose box is clear comes back unbounded,
        // whatever its disabled pickers still show.
        SYSTEMTIME from{}, to = open_end();
        if (take_check(IDC_START_ENABLE))
            from = read(IDC_START_DATE, IDC_START_TIME);
        if (take_check(IDC_END_ENABLE))
            to = read(IDC_END_DATE, IDC_END_TIME);
        start = from;
        end = to;
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
            return false;
        const int id = LOWORD(wParam);
        // A click only turns the two pickers of that end on or off. The times themselves are read
        // in save_controls.
        if (id == IDC_START_ENABLE || id == IDC_END_ENABLE) {
            const bool on = IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
            const bool is_start = id == IDC_START_ENABLE;
            EnableWindow(GetDlgItem(m_hWnd, is_start ? IDC_START_DATE : IDC_END_DATE), on);
            EnableWindow(GetDlgItem(m_hWnd, is_start ? IDC_START_TIME : IDC_END_TIME), on);
            return true;
        }
        return false;
    }

    // Before load runs, the pair describes a window open at both ends.
    SYSTEMTIME start{};
    SYSTEMTIME end = open_end();

private:
    void show(int check, int date, int time, bool on, const SYSTEMTIME& t) {
        put_check(check, on);
        EnableWindow(GetDlgItem(m_hWnd, date), on);
        EnableWindow(GetDlgItem(m_hWnd, time), on);
        // When the end is off, t is its marker, which a picker could not show, so the pickers keep
        // the value they have.
        if (!on)
            return;
        SendDlgItemMessageW(m_hWnd, date, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
        SendDlgItemMessageW(m_hWnd, time, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
    }
    // The date of one picker with the time of day of the other; the day of the week is not taken.
    SYSTEMTIME read(int date, int time) {
        // Each picker returns a full SYSTEMTIME, of which only one half matters. A date picker at
        // 5 March 09:00 and a time picker at 1 January 14:30 give 5 March 14:30.
        SYSTEMTIME day{}, clock{};
        SendDlgItemMessageW(m_hWnd, date, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&day));
        SendDlgItemMessageW(m_hWnd, time, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&clock));
        SYSTEMTIME t = clock;
        t.wYear = day.wYear;
        t.wMonth = day.wMonth;
        t.wDay = day.wDay;
        t.wDayOfWeek = 0;
        return t;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Types: every kind the console renders, checked when the filter names it.

class CTypesPage : public CRichPropertyPageImpl<CTypesPage, false> {
public:
    static constexpr UINT IDD = IDD_TYPES_PAGE;

    void load(IEventLogView* view) { copy.load(view); }
    void write(IEventLogView* view) const { copy.write(view); }

    void on_init_dialog() {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 270;
        column.pszText = const_cast<LPWSTR>(u"Type");
        SendDlgItemMessageW(m_hWnd, IDC_TYPES_LIST, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        // The mask and the value name the same two styles, so these are switched on and the list's
        // other extended styles stay as they are.
        SendDlgItemMessageW(m_hWnd, IDC_TYPES_LIST, LVM_SETEXTENDEDLISTVIEWSTYLE,
                            LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES,
                            LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
        // The editable list over the rows; the page answers neither of its label-edit notifications, so
        // an edit opened on a row leaves the kind's label.
        m_cells.Attach(m_hWnd, IDC_TYPES_LIST);
        // The hook is optional. With none installed the page simply goes on without the call.
        if (cell_editing give = installed_cell_editing())
            give(m_cells);
    }
    void load_controls() {
        put_check(IDC_HIDE_SELECTED, copy.invert);
        fill();
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT&) {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == IDC_HIDE_SELECTED) {
                // The box goes into the copy at the click, as the rows do in box_turned, so the
                // copy is current at any moment and this page has no save_controls.
                copy.invert = IsDlgButtonChecked(m_hWnd, IDC_HIDE_SELECTED) == BST_CHECKED;
                return true;
            }
            if (LOWORD(wParam) == IDC_TYPES_RESET) {
                // The controls do not follow the copy by themselves, so after its reset the box
                // and all rows have to be set again.
                copy.reset();
                put_check(IDC_HIDE_SELECTED, false);
                fill();
                return true;
            }
        }
        if (message == WM_NOTIFY) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header->idFrom == IDC_TYPES_LIST && header->code == LVN_ITEMCHANGED) {
                box_turned(*reinterpret_cast<const NMLISTVIEW*>(lParam));
                return true;
            }
        }
        return false;
    }

    type_filter_copy copy;
    panekit::CCustomListViewCtrl m_cells;

private:
    // Row i of the list shows copy.entries[i], and box_turned finds the entry by the same index.
    // The list is emptied first, so a second call does not double the rows.
    void fill() {
        HWND list = GetDlgItem(m_hWnd, IDC_TYPES_LIST);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < copy.entries.size(); ++i) {
            const type_entry& e = copy.entries[i];
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_STATE;
            item.iItem = static_cast<int>(i);
            item.pszText = const_cast<LPWSTR>(e.label.c_str());
            item.state = INDEXTOSTATEIMAGEMASK(e.checked ? 2 : 1);
            item.stateMask = LVIS_STATEIMAGEMASK;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    // A row's box the user turned: its entry follows.
    void box_turned(const NMLISTVIEW& change) {
        // The list sends the same notification when the selection or focus moves. Only a change in
        // the state image bits is a turned box, and the index is checked before it is used on the
        // entries.
        if (!(change.uChanged & LVIF_STATE) ||
            !((change.uOldState ^ change.uNewState) & LVIS_STATEIMAGEMASK) || change.iItem < 0 ||
            static_cast<std::size_t>(change.iItem) >= copy.entries.size())
            return;
        // State image 2 is the checked box and 1 the empty one. A new state of 0x2000 gives index
        // 2 and checks the entry, 0x1000 gives 1 and clears it.
        copy.entries[static_cast<std::size_t>(change.iItem)].checked =
            STATEIMAGEMASKTOINDEX(change.uNewState) == 2;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Sources: the objects picked in a tree of the server's objects.

class CSourcesPage : public CComObjectRootEx<CComSingleThreadModel>,
                     public CRichPropertyPageImpl<CSourcesPage, false>,
                     public ui::IViewSite {
public:
    static constexpr UINT IDD = IDD_SOURCES_PAGE;

    BEGIN_COM_MAP(CSourcesPage)
    COM_INTERFACE_ENTRY(ui::IViewSite)
    END_COM_MAP()

    ~CSourcesPage() override { release_all(); }

    // The tree's root is the server's object service: the view's service provider's, else the one of the
    // event log's site (a log in the server has no service provider of its own). Without either the page
    // works without a tree.
    void load(IEventLogView* view, IUnknown* event_log) {
        krx::com::com_ptr<IServiceProvider> services;
        if (FAILED(view->QueryInterface(IID_IServiceProvider, services.put_void())) ||
            FAILED(services->QueryService(CLSID_ObjectService, IID_IUnknown, m_root.put_void()))) {
            // The second way starts from an empty pointer, and if it fails as well, m_root stays
            // null and make_tree refuses.
            m_root.reset();
            krx::com::com_ptr<IServiceControl> control;
            krx::com::com_ptr<IServiceSite> site;
            if (event_log && SUCCEEDED(event_log->QueryInterface(IID_IServiceControl, control.put_void())) &&
                SUCCEEDED(control->GetSite(site.put())) && site)
                site->GetObjectService(IID_IUnknown, m_root.put_void());
        }
        _SOURCEFILTER filter{};
        com::check(view->GetSourcesFilter(&filter));
        invert = filter.Invert != 0;
        // Each item arrives with a reference that attach takes over without adding another. After
        // the loop only the array itself is left to free.
        for (ULONG i = 0; i < filter.Monikers.Count; ++i)
            monikers.push_back(krx::com::com_ptr<IMoniker>::attach(filter.Monikers.Items[i]));
        CoTaskMemFree(filter.Monikers.Items);
    }
    void write(IEventLogView* view) const {
        // These raw pointers borrow from monikers, which keeps the objects alive during the call.
        std::vector<IMoniker*> items;
        for (const auto& m : monikers)
            items.push_back(m.get());
        _SOURCEFILTER filter{};
        filter.Invert = invert ? 1 : 0;
        filter.Monikers.Count = static_cast<ULONG>(items.size());
        filter.Monikers.Items = items.data();
        com::check(view->SetSourcesFilter(&filter));
    }

    void on_init_dialog() {
        // A failure here is shown to the operator and goes no further. The page then still lists,
        // removes and resets sources, but has no tree to pick new ones from.
        try {
            make_tree();
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, u"Source Filter property page failed to initialize", e);
        }
    }
    // The tree was given this page as its site, so it is destroyed together with the dialog, while
    // the page object in edit_event_filters still exists.
    void on_destroy() {
        if (m_tree)
            m_tree->Destroy();
        m_tree.reset();
    }
    void load_controls() {
        // remove_all also clears the "hide" box, so it has to come before put_check, or a loaded
        // invert would be lost from the control.
        remove_all();
        put_check(IDC_HIDE_SELECTED, invert);
        const auto copy = monikers;
        for (const auto& m : copy)
            add(m.get());
    }
    void save_controls() {
        invert = take_check(IDC_HIDE_SELECTED);
        // The list's sorted order becomes the order in which write passes the monikers on.
        monikers = m_listed;
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        // Remove acts on the list's selection, so it becomes available once the operator has
        // chosen an item.
        if (id == IDC_SOURCES_LIST && code == CBN_SELCHANGE) {
            enable(IDC_REMOVE_SOURCE, true);
            return true;
        }
        if (code != BN_CLICKED)
            return false;
        switch (id) {
        case IDC_SELECT_SOURCE:
            // The pointer is empty while the tree has no current object or one without a moniker,
            // and the click then does nothing.
            if (m_current_moniker)
                add(m_current_moniker.get());
            return true;
        case IDC_REMOVE_SOURCE:
            remove_selected();
            return true;
        case IDC_RESET_SOURCES:
            remove_all();
            put_check(IDC_HIDE_SELECTED, false);
            return true;
        case IDC_HIDE_SELECTED:
            invert = IsDlgButtonChecked(m_hWnd, IDC_HIDE_SELECTED) == BST_CHECKED;
            return true;
        default:
            return false;
        }
    }

    // ---- ui::IViewSite of the tree ----
    HRESULT ViewGotFocus(IUnknown*) override { return S_OK; }
    HRESULT ViewLostFocus(IUnknown*) override { return S_OK; }
    // The tree asks its host for interfaces here and gets what the COM map above offers.
    HRESULT QueryHost(REFIID riid, void** result) override { return QueryInterface(riid, result); }
    HRESULT Reserved(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT OpenObject(IUnknown*) override { return E_NOTIMPL; }
    // An object that cannot give its moniker leaves nothing to select.
    HRESULT Navigate(IUnknown* object) override {
        m_current_moniker.reset();
        krx::com::com_ptr<IMonikerSource> source;
        if (object && SUCCEEDED(object->QueryInterface(IID_IMonikerSource, source.put_void())))
            source->GetMoniker(m_current_moniker.put());
        // A source that is already listed cannot be selected again. Together with add, which
        // switches the button off, this keeps duplicates out of the list.
        enable(IDC_SELECT_SOURCE, m_current_moniker && !listed(m_current_moniker.get()));
        return S_OK;
    }
    HRESULT Notify(UINT, UINT) override { return S_OK; }

    // What load reads and write gives back. While the dialog is open, the list works on m_listed,
    // and save_controls copies that into monikers.
    bool invert = false;
    std::vector<krx::com::com_ptr<IMoniker>> monikers;

private:
    void make_tree() {
        if (!m_root)
            throw generic_error(u"The server's object service cannot be reached.");
        HWND placeholder = GetDlgItem(m_hWnd, -1); // the placeholder, the page's one unnamed control
        RECT area{};
        if (placeholder)
            GetWindowRect(placeholder, &area);
        CLSID clsid{};
        // The name is first tried as CLSID text and then looked up as a ProgID; only a failure of
        // the second try is raised.
        if (FAILED(CLSIDFromString(u"Tarnwick.Tree.View.1", &clsid)))
            com::check(CLSIDFromProgID(u"Tarnwick.Tree.View.1", &clsid));
        // The tree is created around m_root in a single call, which the class object offers
        // through this interface and CoCreateInstance could not do.
        krx::com::com_ptr<ICreateInstanceFromUnknown> factory;
        com::check(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_ICreateInstanceFromUnknown,
                                    factory.put_void()));
        krx::com::com_ptr<ui::IView> tree;
        com::check(factory->CreateInstanceFromUnknown(m_root.get(), ui::IID_IView, tree.put_void()));
        // This pointer is not used further. The query only makes sure that the object is a tree
        // view before a window is created for it.
        krx::com::com_ptr<IUnknown> typed;
        com::check(tree->QueryInterface(IID_ITreeView, typed.put_void()));
        HWND window = nullptr;
        com::check(tree->Create(static_cast<ui::IViewSite*>(this), m_hWnd, &area, &window));
        // Stored only after Create has succeeded, so on_destroy does not call Destroy on a tree
        // that never got its window.
        m_tree = tree;
        ShowWindow(window, SW_SHOW);
    }

    // The pointer comparison settles the simple case without a call; IsEqual finds separate
    // moniker objects that name the same source.
    bool listed(IMoniker* moniker) const {
        for (const auto& m : m_listed)
            if (m.get() == moniker || m->IsEqual(moniker) == S_OK)
                return true;
        return false;
    }

    // The item's text: the bound object's long name, else the moniker's display name, else "(none)".
    void add(IMoniker* moniker) {
        std::u16string text = u"(none)";
        if (moniker) {
            krx::com::com_ptr<IBindCtx> plain;
            LPOLESTR name = nullptr;
            if (SUCCEEDED(CreateBindCtx(0, plain.put())) &&
                SUCCEEDED(moniker->GetDisplayName(plain.get(), nullptr, &name)) && name)
                text = name;
            // Freed in every case, since CoTaskMemFree accepts the null that a failed call leaves.
            CoTaskMemFree(name);
            krx::com::com_ptr<IBindCtx> context;
            krx::com::com_ptr<IUnknown> object;
            // A moniker that cannot be bound is no error here: the item keeps the display name
            // found above. Only an object that was bound but gives no name brings up a message,
            // and the item is added even then.
            if (SUCCEEDED(CreateKrxBindCtx(m_root.get(), context.put())) &&
                SUCCEEDED(moniker->BindToObject(context.get(), nullptr, IID_IUnknown, object.put_void()))) {
                WCHAR long_name[260] = {};
                if (HRESULT hr = QueryName(object.get(), TRUE, long_name, 260); SUCCEEDED(hr))
                    text = long_name;
                else
                    ui::show_error(m_hWnd, u"Failed to resolve selected node display name.",
                                   com::error(hr, nullptr));
            }
        }
        // Sorted by text: the first item whose text comes after it.
        HWND list = GetDlgItem(m_hWnd, IDC_SOURCES_LIST);
        const auto count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
        int at = 0;
        // With "Alpha" and "Gamma" listed, "Beta" passes index 0 and stops at 1. An equal text is
        // passed too, so the new item goes behind it. The comparison is by code unit, which puts
        // "Zeta" before "alpha".
        for (; at < count; ++at) {
            WCHAR other[260] = {};
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(other));
            if (std::u16string_view(other) > text)
                break;
        }
        // CB_INSERTSTRING puts the text exactly at this index without sorting. The moniker goes to
        // the same index in m_listed, and remove_selected depends on the two staying in step.
        SendMessageW(list, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text.c_str()));
        m_listed.insert(m_listed.begin() + at, krx::com::com_ptr<IMoniker>(moniker));
        enable(IDC_RESET_SOURCES, true);
        enable(IDC_SELECT_SOURCE, false);
    }

    void remove_selected() {
        HWND list = GetDlgItem(m_hWnd, IDC_SOURCES_LIST);
        // CB_GETCURSEL gives -1 when nothing is selected, which the range check below turns into
        // no action.
        const auto selected = static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0));
        if (selected < 0 || static_cast<std::size_t>(selected) >= m_listed.size())
            return;
        // Compared before the erase, which may drop the last reference to this moniker. If it is
        // the tree's current object, that object is no longer listed and may be selected again.
        IMoniker* moniker = m_listed[static_cast<std::size_t>(selected)].get();
        if (m_current_moniker && moniker && moniker->IsEqual(m_current_moniker.get()) == S_OK)
            enable(IDC_SELECT_SOURCE, true);
        m_listed.erase(m_listed.begin() + selected);
        SendMessageW(list, CB_DELETESTRING, static_cast<WPARAM>(selected), 0);
        enable(IDC_REMOVE_SOURCE, !m_listed.empty());
    }

    void remove_all() {
        // The list and m_listed are emptied together, since an index into one is used for the
        // other.
        SendDlgItemMessageW(m_hWnd, IDC_SOURCES_LIST, CB_RESETCONTENT, 0, 0);
        m_listed.clear();
        enable(IDC_RESET_SOURCES, false);
        enable(IDC_REMOVE_SOURCE, false);
        put_check(IDC_HIDE_SELECTED, false);
    }
    void release_all() noexcept {
        m_listed.clear();
        monikers.clear();
    }
    void enable(int id, bool on) { EnableWindow(GetDlgItem(m_hWnd, id), on); }

    // Null when load found no object service.
    krx::com::com_ptr<IUnknown> m_root;
    krx::com::com_ptr<ui::IView> m_tree;
    // The moniker of the object the tree last navigated to, kept so that the Select button needs
    // no question to the tree.
    krx::com::com_ptr<IMoniker> m_current_moniker;
    std::vector<krx::com::com_ptr<IMoniker>> m_listed; // in the list's order
};

// One setting for the whole process, atomic so that setting and reading it need no lock. Null
// means that no hook is installed.
std::atomic<cell_editing> cell_editing_given{nullptr};

} // namespace

// Reaches the types pages whose dialog is initialised after the call; null takes the hook away
// again.
void set_cell_editing(cell_editing give) noexcept {
    cell_editing_given.store(give);
}

cell_editing installed_cell_editing() noexcept {
    return cell_editing_given.load();
}

bool edit_event_filters(HWND owner, IEventLogView* view, IUnknown* event_log) {
    CDatesPage dates;
    // This page is a COM object because the tree calls it as its site. On the stack the last
    // Release does not delete it, so its lifetime is this function's, and the tree has to be gone
    // before the return.
    CComObjectStackEx<CSourcesPage> sources;
    CTypesPage types;
    dates.load(view);
    sources.load(view, event_log);
    types.load(view);
    HPROPSHEETPAGE pages[3] = {dates.create_page(), sources.create_page(), types.create_page()};
    // Until PropertySheetW takes them, the page handles belong to this function, so those that
    // were created are destroyed here when another one failed.
    if (!pages[0] || !pages[1] || !pages[2]) {
        for (HPROPSHEETPAGE p : pages)
            if (p)
                DestroyPropertySheetPage(p);
        throw win32::error(GetLastError());
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_NOAPPLYNOW;
    header.hwndParent = owner;
    header.pszCaption = u"Event Log View";
    header.nPages = 3;
    header.phpage = pages;
    // Modal: the call comes back when the sheet is closed. It gives -1 for a failure, 0 for Cancel
    // and a positive value for OK.
    const INT_PTR result = PropertySheetW(&header);
    if (result < 0)
        throw win32::error(GetLastError());
    if (result == 0)
        return false;
    types.write(view);
    sources.write(view);
    dates.write(view);
    return true;
}

} // namespace ryn_ui
