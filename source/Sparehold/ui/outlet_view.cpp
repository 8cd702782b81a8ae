// The outlet list of a group or strip: filled from GetOutlets with each bound device's name and status,
// following a group's outlet and container events on the UI thread (a strip's list shows what it read),
// and the outlet commands of its context menu, backup and restore running on a worker behind the
// in-progress notice; a redundant device dropped on a row binds to its outlet.
#include "outlet_view_window.h"
#include "records.h"
#include "uis.h"

#include "sparehold_ui_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <Sparehold/sparehold.h>
#include <modulekit/bind_context.h>
#include <xolm/xolm_shared.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <win/combaseapi.h>
#include <win/moniker.h>
#include <win/winuser.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace sparehold_console {

namespace {

using krx::com::com_ptr;

constexpr CLSID CLSID_COutletView = {
    0x69B11CD2, 0x1FD4, 0x44FB, {0xB3, 0x61, 0x8F, 0x1B, 0x3B, 0x3B, 0xD1, 0xB8}};
constexpr WCHAR window_class[] = u"SpareholdOutletView";
constexpr UINT operation_done = WM_USER;

// The factory for the visible list, null until set_outlet_view_window_maker runs; until then
// create_window returns null.
std::atomic<outlet_view_window_maker> installed_maker{nullptr};

// The ids start at 100 so that 0, which TrackPopupMenu returns for a dismissed menu, matches no
// command. The three role ids must stay consecutive and in the order of the role values, because
// run subtracts cmd_none to get the role: cmd_primary is 106, and 106 - 105 passes role 1.
enum command : UINT {
    cmd_backup = 100,
    cmd_restore,
    cmd_clear,
    cmd_on,
    cmd_off,
    cmd_none,
    cmd_primary,
    cmd_backup_role,
    cmd_remove,
};

// The device a moniker names, bound over the manager: its name as its UI gives it and its status text.
device_cells device_of(IUnknown* manager, IMoniker* moniker) {
    // Throws on the first step that fails, so it returns both texts or nothing. Callers that want
    // a fallback wrap it in com::ignore_errors.
    com_ptr<IBindCtx> context;
    com::check(CreateKrxBindCtx(manager, context.put()));
    com_ptr<IRedundantDevice> device;
    com::check(moniker->BindToObject(context.get(), nullptr, IID_IRedundantDevice, device.put_void()));
    // A call may report success and still leave the pointer null; that counts as a failure too.
    if (!device)
        throw bad_pointer{};
    ULONG status = 0;
    com::check(device->GetStatus(&status));
    com_ptr<ui::IInformation> information;
    com::check(QueryInstanceUI(device.get(), ui::IID_IInformation, information.put_void()));
    if (!information)
        throw bad_pointer{};
    WCHAR name[260] = {};
    com::check(information->QueryName(0, name, 260));
    // Only the low word of the status selects the text: 0x00030002 is looked up as 2.
    return {name, device_status_text(static_cast<LONG>(status & 0xFFFF))};
}

// The cells of a bound device, or of none; what a failure shows.
device_cells device_or(IUnknown* manager, IMoniker* moniker, const char16_t* unknown) {
    if (!moniker)
        return {u"(none)", u"N/A"};
    // The fallback is set first and replaced only once device_of has returned, so an error halfway
    // cannot leave a name without its status. A missing moniker is a normal state and reads
    // "(none)", while a device that can't be reached gets the caller's word for unknown.
    device_cells cells{unknown, u"N/A"};
    com::ignore_errors([&] { cells = device_of(manager, moniker); });
    return cells;
}

// What the worker of a backup or restore takes: its own reference, so that it never reads the view.
struct operation {
    com_ptr<IRedundancyOutlet> outlet;
    bool restore = false;
    // Set by the dialog once its window exists, just before the job goes to the worker.
    HWND dialog = nullptr;
};

// The call on the worker thread; its outcome posted to the dialog (a heap copy of the error, or 0).
void run_operation(std::unique_ptr<operation> job) {
    // Runs on the worker thread and owns the job. An exception cannot cross threads by itself, so
    // the caught error is cloned to the heap and its pointer travels in the message's lParam, 0
    // meaning success.
    std::unique_ptr<::error> failure;
    try {
        com::check(job->restore ? job->outlet->RestoreConfiguration() : job->outlet->BackupConfiguration());
    } catch (const ::error& e) {
        failure = e.clone();
    } catch (const std::bad_alloc&) {
        failure = std::make_unique<com::error>(E_OUTOFMEMORY, nullptr);
    }
    // The worker gives up its outlet reference before it posts, so the reference is already gone
    // when the dialog hears of the outcome.
    job->outlet.reset();
    ::error* reported = failure.release();
    // A successful post hands the error to the dialog, which must delete it. When the post fails,
    // for instance because the window no longer exists, ownership stays here; deleting null is
    // harmless.
    if (!PostMessageW(job->dialog, operation_done, 0, reinterpret_cast<LPARAM>(reported)))
        delete reported;
}

// Modal notice that lasts as long as one outlet call. DoModal creates the window, on_init_dialog
// starts the worker, the worker's posted message stores the outcome and ends the dialog, and the
// caller then collects it with take_failure. The object must outlive DoModal, since it holds both
// the thread and the error.
class CInProgressDlg : public CRichDialogImpl<CInProgressDlg> {
public:
    static constexpr UINT IDD = IDD_IN_PROGRESS;

    explicit CInProgressDlg(std::unique_ptr<operation> job) : m_job(std::move(job)) {}
    // Destroying a std::thread that is still joinable terminates the process, so the worker is
    // waited for on paths that skipped take_failure as well.
    ~CInProgressDlg() {
        if (m_worker.joinable())
            m_worker.join();
    }

    void on_init_dialog() {
        // The handle must be stored before the job is moved: afterwards m_job is null and the
        // worker already reads the handle to post its result.
        m_job->dialog = m_hWnd;
        try {
            m_worker = std::thread(run_operation, std::move(m_job));
        } catch (const std::system_error&) {
            // No worker exists to post an outcome, so the dialog records the error itself and
            // closes; the caller sees it like a failed backup or restore.
            m_failure = std::make_unique<generic_error>(u"could not create thread");
            EndDialog(m_hWnd, 1);
        }
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        switch (message) {
        case operation_done:
            // Takes ownership of the pointer from lParam. A value of 0 leaves m_failure empty,
            // which take_failure returns as success.
            m_failure.reset(reinterpret_cast<::error*>(lParam));
            EndDialog(m_hWnd, 1);
            result = 0;
            return true;
        case WM_COMMAND:
            // Neither Esc nor Enter ends it.
            return LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL;
        case WM_CLOSE:
            // Reported as handled without ending the dialog, so a request to close the window
            // doesn't cut the wait short.
            return true;
        default:
            return false;
        }
    }

    // The worker's error, once the dialog has closed; null when the call succeeded.
    std::unique_ptr<::error> take_failure() {
        // The message is posted shortly before the thread function returns, so the thread may
        // still be running here. Joining it also leaves the destructor nothing to wait for.
        if (m_worker.joinable())
            m_worker.join();
        return std::move(m_failure);
    }

private:
    std::unique_ptr<operation> m_job;
    std::unique_ptr<::error> m_failure;
    std::thread m_worker;
};

class COutletView;

// Receives a group's outlet events and forwards each through post to the matching on_ method of
// the view. The bodies stand after COutletView because they name its members, which need the
// complete class.
class COutletEventSink : public CNotifySinkImpl<COutletView, IRedundancyOutletEvents> {
public:
    BEGIN_COM_MAP(COutletEventSink)
    COM_INTERFACE_ENTRY(IRedundancyOutletEvents)
    END_COM_MAP()

    HRESULT OnRoleChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ROLE role) override;
    HRESULT OnPowerChanged(IRedundancyOutlet* outlet, REDUNDANCY_POWER_STATE power) override;
    HRESULT OnActivityChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ACTIVITY activity) override;
    HRESULT OnDeviceChanged(IRedundancyOutlet* outlet, IMoniker* device) override;
    HRESULT OnDeviceStatusChanged(IRedundancyOutlet* outlet, IMoniker* device) override;
};

// Tells the view that an outlet joined or left the group. Only the item is passed on; the view
// rereads the container it already holds.
class CContainerEventSink : public CNotifySinkImpl<COutletView, IContainerEvents> {
public:
    BEGIN_COM_MAP(CContainerEventSink)
    COM_INTERFACE_ENTRY(IContainerEvents)
    END_COM_MAP()

    HRESULT Inserted(IUnknown* container, IUnknown* item) override;
    HRESULT Removed(IUnknown* container, IUnknown* item) override;
};

// Owns at most one sink through a counted raw pointer. attach and detach may both be repeated: a
// second attach keeps the existing sink, and a second detach finds null.
template <class Sink>
struct held_sink {
    CComObject<Sink>* sink = nullptr;

    template <class Owner>
    void attach(Owner* owner) {
        if (sink)
            return;
        com::check(CComObject<Sink>::CreateInstance(&sink));
        // CreateInstance hands out an object with a reference count of zero, so this reference is
        // taken before attach; otherwise a passing AddRef and Release during the subscription
        // would destroy the sink. If attach throws, the sink stays held and detach releases it
        // later.
        sink->AddRef();
        sink->attach(owner);
    }
    void detach() {
        // The pointer is emptied first, so a nested call finds nothing left to do. The link to the
        // owner is cut before the release because others may still hold the sink after this
        // reference has gone.
        if (CComObject<Sink>* held = std::exchange(sink, nullptr)) {
            held->detach();
            held->Release();
        }
    }
};

// One view over one group or strip. create_outlet_view makes it and calls bind, create_window then
// builds the list, fills m_rows and, for a group, attaches the sinks; Destroy or the final release
// takes it all down through close_window. m_rows is the shared state: the view writes it and the
// list gets a pointer to it, so changes go through m_rows rather than to the list directly. Event
// handlers check m_list, since it is null before the list is made and after closing.
class COutletView : public CComObjectRootEx<CComSingleThreadModel>,
                    public IViewImpl<COutletView, ui::IView>,
                    public IPersistStreamImpl<COutletView>,
                    public outlet_view_events {
public:
    BEGIN_COM_MAP(COutletView)
    COM_INTERFACE_ENTRY(ui::IView)
    COM_INTERFACE_ENTRY2(ui::IWindow, ui::IView)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
    END_COM_MAP()

    void FinalRelease() { close_window(); }

    // The group (none for a strip) and the outlets' holder, which every bound object has.
    void bind(IUnknown* object) {
        // Failing here is the normal case for a strip and just leaves m_group empty, which later
        // turns off the sinks and the "Remove" command. The container below is required, and its
        // absence makes bind throw.
        if (FAILED(object->QueryInterface(IID_IRedundancyGroup, m_group.put_void())))
            m_group.reset();
        com::check(object->QueryInterface(IID_IRedundancyOutletContainer, m_container.put_void()));
        if (!m_container)
            throw bad_pointer{};
    }
    // The source of the sinks' subscriptions: the group.
    IRedundancyGroup* object() const {
        if (!m_group)
            throw bad_pointer{};
        return m_group.get();
    }

    // ---- ui::IView ----
    HRESULT Destroy() override {
        // The window goes before the base class finishes. FinalRelease calls close_window again,
        // which then has nothing left to close.
        close_window();
        return IViewImpl<COutletView, ui::IView>::Destroy();
    }

    // The list, filled (a failure shown, the rows so far kept), then a group's sinks connected.
    HWND create_window(HWND parent, const RECT& rect, DWORD) {
        const outlet_view_window_maker make = installed_outlet_view_window_maker();
        if (!make || !register_class())
            return nullptr;
        // A message-only window, never visible: it is the handle returned to the host and the
        // owner of menus and error boxes. The visible list is made by the installed factory under
        // parent.
        HWND handle =
            CreateWindowExW(0, window_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (!handle)
            return nullptr;
        // Stored before the factory runs, so that close_window can destroy the window if the
        // factory throws or returns null.
        m_handle = handle;
        try {
            m_list = make(outlet_view_request{handle, parent, rect, &m_rows, this});
            if (!m_list)
                throw not_expected{};
        } catch (...) {
            close_window();
            return nullptr;
        }
        refill();
        if (m_group) {
            // Each sink is attached on its own, so a failure of one doesn't stop the other. The
            // list stays usable without a sink and simply doesn't follow that kind of event.
            com::ignore_errors([&] { m_container_sink.attach(this); });
            com::ignore_errors([&] { m_outlet_sink.attach(this); });
        }
        return handle;
    }

    // ---- IPersistStream: the column widths ----
    const CLSID& class_id() const { return CLSID_COutletView; }
    // Six columns of 4 bytes each make 24, so this must change along with outlet_columns or the
    // width format in outlet_rows.
    ULONGLONG size_max() const { return 24; }
    void save_to(IStream* stream) { m_rows.save(stream); }
    void load_from(IStream* stream) { m_rows.load(stream); }

    // ---- what the list tells ----
    void focus_changed(bool got_focus) override {
        if (ui::IViewSite* view_site = site())
            got_focus ? view_site->ViewGotFocus(static_cast<ui::IView*>(this))
                      : view_site->ViewLostFocus(static_cast<ui::IView*>(this));
    }

    // The outlet's commands, its role checked; "Remove" only in a group's list. Below the rows nothing.
    void context_menu(int row, POINT at) override {
        if (row < 0 || row >= m_rows.size())
            return;
        // A counted copy, not a reference into m_rows: the menu runs its own message loop, so an
        // event can refill the rows while it is open, and the outlet must survive until its
        // command has run.
        com_ptr<IRedundancyOutlet> outlet = m_rows.row(row).outlet;
        if (!outlet)
            return;
        HMENU menu = nullptr;
        UINT chosen = 0;
        try {
            REDUNDANCY_OUTLET_INFO info{};
            const HRESULT hr = outlet->GetInfo(&info);
            // The role is copied out and the info cleared before the result is checked, so what
            // GetInfo allocated is released even when the check throws.
            const LONG role = info.Settings.Role;
            clear(info);
            com::check(hr);
            menu = CreatePopupMenu();
            if (!menu)
                throw win32::error(GetLastError());
            // A command that can't be added abandons the whole menu by throwing to the catch
            // below, which destroys it. Separators are added without a check, since missing one
            // costs only a line.
            auto add = [&](UINT id, const WCHAR* text, bool checked = false) {
                if (!AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0), id, text))
                    throw win32::error(GetLastError());
            };
            add(cmd_backup, u"Config Backup");
            add(cmd_restore, u"Config Restore");
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            add(cmd_none, u"None", role == REDUNDANCY_OUTLET_ROLE_NONE);
            add(cmd_primary, u"Primary", role == REDUNDANCY_OUTLET_ROLE_PRIMARY);
            add(cmd_backup_role, u"Backup", role == REDUNDANCY_OUTLET_ROLE_BACKUP);
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            add(cmd_clear, u"Clear Device");
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            add(cmd_on, u"Switch On");
            add(cmd_off, u"Switch Off");
            if (m_group) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                add(cmd_remove, u"Remove");
            }
            // TPM_RETURNCMD makes the call return the chosen id, and TPM_NONOTIFY keeps the owner
            // window from being sent menu messages. A dismissed menu gives 0, which run ignores.
            chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                      at.x, at.y, 0, m_handle, nullptr));
        } catch (const ::error& e) {
            if (menu)
                DestroyMenu(menu);
            ui::show_error(m_handle, u"Context Menu Failed", e);
            return;
        }
        DestroyMenu(menu);
        run(chosen, outlet.get());
    }

    // A device dropped on a row binds to its outlet; anything else, an outlet too, is refused.
    DWORD drag_over(int row, const krx_ctrls::drag_formats& formats, bool drop) override {
        // m_manager is needed to resolve the dragged object and is set by the first successful
        // read, so drops are refused until then.
        if (row < 0 || row >= m_rows.size() || !m_manager)
            return krx_ctrls::drop_effect_none;
        com_ptr<IRedundantDevice> device;
        com::ignore_errors([&] {
            com_ptr<IDropObject> dragged = krx_ctrls::dropped_object(formats, m_manager.get());
            com_ptr<IUnknown> carried;
            if (dragged && SUCCEEDED(dragged->QueryObject(carried.put())) && carried &&
                FAILED(carried->QueryInterface(IID_IRedundantDevice, device.put_void())))
                device.reset();
        });
        // Whatever failed while resolving the drag, device is null here and the pointer shows that
        // a drop isn't possible.
        if (!device)
            return krx_ctrls::drop_effect_none;
        // While the drag only hovers, the method just answers the effect; the binding happens on
        // the drop itself. The row isn't written here: in a group's list its cells change when
        // OnDeviceChanged arrives.
        if (drop) {
            com_ptr<IRedundancyOutlet> outlet = m_rows.row(row).outlet;
            try {
                if (!outlet)
                    throw bad_pointer{};
                com::check(outlet->SetDevice(device.get()));
            } catch (const ::error& e) {
                ui::show_error(m_handle, u"Set Device Failed", e);
            }
        }
        return krx_ctrls::drop_effect_link;
    }

    // ---- the events on the UI thread ----
    void on_role(IRedundancyOutlet* outlet, LONG role) { set_cell(outlet, role_column, role_text(role)); }
    void on_power(IRedundancyOutlet* outlet, LONG power) {
        set_cell(outlet, power_column, power_text(power));
    }
    void on_activity(IRedundancyOutlet* outlet, LONG activity) {
        set_cell(outlet, activity_column, activity_text(activity));
    }
    void on_device(IRedundancyOutlet* outlet, IMoniker* device) {
        // The event was posted, so the row may have gone or the view may have closed by the time
        // it runs; both cases are dropped quietly.
        const int row = m_rows.find(outlet);
        if (row < 0 || !m_list)
            return;
        const device_cells cells = device_or(m_manager.get(), device, u"(unknown)");
        // A new device makes both cells stale, so name and status are written together.
        m_rows.set(row, device_column, cells.name);
        m_rows.set(row, status_column, cells.status);
    }
    void on_device_status(IRedundancyOutlet* outlet, IMoniker* device) {
        const int row = m_rows.find(outlet);
        if (row < 0 || !m_list)
            return;
        // The status falls back to "N/A" for an empty moniker or a device that can't be asked. The
        // name cell is left alone, because the binding itself didn't change.
        std::u16string status = u"N/A";
        if (device)
            com::ignore_errors([&] { status = device_of(m_manager.get(), device).status; });
        m_rows.set(row, status_column, status);
    }
    void on_inserted(IUnknown* item) {
        // An outlet that the last read already returned is skipped. For a new one the whole list
        // is read again, since the event carries only the object and not the port, role and state
        // that a row needs.
        if (m_list && m_rows.find(item) < 0)
            refill();
    }
    void on_removed(IUnknown* item) {
        // An outlet with no row needs no reading, so a removal that an earlier refill already took
        // in costs nothing.
        if (m_list && m_rows.find(item) >= 0)
            refill();
    }

private:
    static bool register_class() {
        // The static is initialised once per process, so later views don't register the class
        // again, which Windows would refuse as a duplicate. A failed registration is remembered
        // too, and create_window then keeps returning null.
        static const bool registered = [] {
            WNDCLASSW c{};
            c.lpfnWndProc = &DefWindowProcW;
            c.lpszClassName = window_class;
            return RegisterClassW(&c) != 0;
        }();
        return registered;
    }

    void set_cell(IRedundancyOutlet* outlet, int column, const char16_t* text) {
        // Common path of the role, power and activity events; an outlet without a row, or a closed
        // list, makes it do nothing.
        const int row = m_rows.find(outlet);
        if (row >= 0 && m_list)
            m_rows.set(row, column, text);
    }

    // Every row again; a failure shows in a box, the rows written before it stay.
    void refill() {
        m_rows.clear();
        try {
            fill();
        } catch (const ::error& e) {
            ui::show_error(m_handle, u"Failed to read from server", e);
        }
    }

    void fill() {
        if (!m_container)
            throw bad_pointer{};
        com_ptr<IRedundancyManager> manager;
        com::check(m_container->GetManager(manager.put()));
        // Kept beyond this read, because later device events and drops resolve their monikers and
        // objects through it.
        m_manager = com_ptr<IUnknown>(static_cast<IUnknown*>(manager.get()));
        REDUNDANCY_OUTLET_LIST list{};
        const HRESULT hr = m_container->GetOutlets(&list);
        // The guard is set up between the call and its check, so the list is freed when GetOutlets
        // failed, when an append throws halfway, and on the normal way out.
        struct freed {
            REDUNDANCY_OUTLET_LIST& l;
            ~freed() { clear(l); }
        } free_it{list};
        com::check(hr);
        // A null Items array yields no rows whatever Count says.
        for (ULONG i = 0; list.Items && i < list.Count; ++i) {
            const REDUNDANCY_OUTLET_ITEM& item = list.Items[i];
            // A device that can't be reached only marks its own row "Unknown"; reading goes on
            // with the next outlet.
            m_rows.append(item, device_or(m_manager.get(), item.Info.Settings.Device, u"Unknown"));
        }
    }

    // A failure shows under the command's caption.
    void run(UINT chosen, IRedundancyOutlet* outlet) {
        // Each case sets its caption before making its call, so the catch at the end names the
        // command that failed. Backup and restore pass theirs to in_progress, which shows the
        // worker's error itself.
        const WCHAR* caption = u"Context Menu Failed";
        try {
            switch (chosen) {
            case cmd_backup:
                in_progress(outlet, false, u"Backup Configuration Failed");
                break;
            case cmd_restore:
                in_progress(outlet, true, u"Restore Configuration Failed");
                break;
            case cmd_clear:
                caption = u"Clear device binding failed.";
                com::check(outlet->ClearDevice());
                break;
            case cmd_on:
                caption = u"Switch outlet ON failed";
                com::check(outlet->SetPower(TRUE));
                break;
            case cmd_off:
                caption = u"Switch outlet OFF failed";
                com::check(outlet->SetPower(FALSE));
                break;
            case cmd_none:
            case cmd_primary:
            case cmd_backup_role:
                caption = u"Role change failed";
                com::check(outlet->SetRole(static_cast<REDUNDANCY_OUTLET_ROLE>(chosen - cmd_none)));
                break;
            case cmd_remove:
                caption = u"Role change failed";
                // object() throws for a strip, but the menu offers this command only when m_group
                // is set.
                com::check(object()->RemoveOutlet(outlet));
                break;
            default:
                break;
            }
        } catch (const ::error& e) {
            ui::show_error(m_handle, caption, e);
        }
    }

    // The call on the worker behind the notice; its error shown under caption once the notice closed.
    void in_progress(IRedundancyOutlet* outlet, bool restore, const WCHAR* caption) {
        auto job = std::make_unique<operation>();
        job->outlet = com_ptr<IRedundancyOutlet>(outlet);
        job->restore = restore;
        // The dialog object is local and outlives its window, so take_failure can still join the
        // worker and fetch the error after DoModal returns.
        CInProgressDlg dialog(std::move(job));
        dialog.DoModal(m_handle);
        if (std::unique_ptr<::error> failure = dialog.take_failure())
            ui::show_error(m_handle, caption, *failure);
    }

    // Shared by Destroy, FinalRelease and a failed create_window, so each step must tolerate being
    // repeated. The sinks go first, so that no event reaches a view being taken apart. The
    // listener is cleared so that m_rows can't call a list that is gone, and m_handle is emptied
    // before its window is destroyed.
    void close_window() {
        m_outlet_sink.detach();
        m_container_sink.detach();
        m_list.reset();
        m_rows.set_listener(nullptr);
        if (HWND handle = std::exchange(m_handle, nullptr))
            DestroyWindow(handle);
    }

    // Empty for a strip; its presence is what the rest of the class tests to tell the two kinds
    // apart.
    com_ptr<IRedundancyGroup> m_group;
    com_ptr<IRedundancyOutletContainer> m_container;
    com_ptr<IUnknown> m_manager;
    // Must stay declared before m_list: members are destroyed in reverse order, and the list holds
    // a pointer to these rows.
    outlet_rows m_rows;
    std::unique_ptr<outlet_view_window> m_list;
    HWND m_handle = nullptr;
    held_sink<COutletEventSink> m_outlet_sink;
    held_sink<CContainerEventSink> m_container_sink;
};

HRESULT COutletEventSink::OnRoleChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ROLE role) {
    // The enum is cast to LONG to match the parameter of on_role; the power and activity events do
    // the same for theirs.
    return post(&COutletView::on_role, outlet, static_cast<LONG>(role));
}
HRESULT COutletEventSink::OnPowerChanged(IRedundancyOutlet* outlet, REDUNDANCY_POWER_STATE power) {
    return post(&COutletView::on_power, outlet, static_cast<LONG>(power));
}
HRESULT COutletEventSink::OnActivityChanged(IRedundancyOutlet* outlet, REDUNDANCY_OUTLET_ACTIVITY activity) {
    return post(&COutletView::on_activity, outlet, static_cast<LONG>(activity));
}
HRESULT COutletEventSink::OnDeviceChanged(IRedundancyOutlet* outlet, IMoniker* device) {
    return post(&COutletView::on_device, outlet, device);
}
HRESULT COutletEventSink::OnDeviceStatusChanged(IRedundancyOutlet* outlet, IMoniker* device) {
    return post(&COutletView::on_device_status, outlet, device);
}
HRESULT CContainerEventSink::Inserted(IUnknown*, IUnknown* item) {
    return post(&COutletView::on_inserted, item);
}
HRESULT CContainerEventSink::Removed(IUnknown*, IUnknown* item) {
    return post(&COutletView::on_removed, item);
}

} // namespace

void set_outlet_view_window_maker(outlet_view_window_maker maker) noexcept {
    // Affects only windows created afterwards, since create_window reads the factory once and
    // existing lists stay as they are.
    installed_maker.store(maker);
}
outlet_view_window_maker installed_outlet_view_window_maker() noexcept {
    return installed_maker.load();
}

HRESULT create_outlet_view(IUnknown* object, REFIID riid, void** view) {
    if (!view)
        return E_POINTER;
    *view = nullptr;
    if (!object)
        return E_POINTER;
    return com::guarded([&]() -> HRESULT {
        CComObject<COutletView>* made = nullptr;
        com::check(CComObject<COutletView>::CreateInstance(&made));
        // Takes the first reference, so a throwing bind destroys the view as the lambda unwinds.
        // On success QueryInterface adds the caller's reference before this one is released; if
        // riid isn't supported, the view goes away with it.
        com_ptr<IUnknown> hold(made->GetUnknown());
        made->bind(object);
        return made->QueryInterface(riid, view);
    });
}

} // namespace sparehold_console
