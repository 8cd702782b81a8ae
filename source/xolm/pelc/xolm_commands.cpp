#include "xolm_commands.h"

#include "configure.h"
#include "pelc_resource_ids.h"

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/remoting/remoting.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/winuser.h>
#include <xolm/unit_config.h>
#include <xolm/xolm.h>

#include <string>

namespace pelc {

namespace {

// The modeless one-line window shown while a blocking server call runs; painted before the call.
class status_window {
public:
    status_window(HWND owner, const WCHAR* text) {
        m_window = CreateDialogParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_XOLM_STATUS), owner,
                                      &procedure, 0);
        if (!m_window)
            throw win32::error(GetLastError());
        SetDlgItemTextW(m_window, IDC_XOLM_STATUS_TEXT, text);
        ShowWindow(m_window, SW_SHOW);
        UpdateWindow(m_window);
    }
    ~status_window() { DestroyWindow(m_window); }
    status_window(const status_window&) = delete;
    status_window& operator=(const status_window&) = delete;

private:
    static INT_PTR CALLBACK procedure(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    HWND m_window = nullptr;
};

// The caption of a node's question: its name, else the manager's.
std::u16string node_caption(IXolmCommands* node) {
    krx::com::com_ptr<IXolmX> data_face;
    XOLMDATA data{};
    std::u16string caption = u"Tarnwick Manager";
    if (SUCCEEDED(node->QueryInterface(IID_IXolmX, data_face.put_void())) &&
        SUCCEEDED(data_face->ReadData(&data))) {
        caption = data.Name ? data.Name : u"";
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Routes.Items);
        CoTaskMemFree(data.QosRules.Items);
    }
    return caption;
}

bool confirmed(HWND owner, IXolmCommands* node, UINT text_id) {
    WCHAR text[261] = {};
    if (LoadStringW(krx::platform::this_module(), text_id, text, 261) == 0)
        throw win32::error(GetLastError());
    const std::u16string caption = node_caption(node);
    return MessageBoxW(owner, text, caption.c_str(), MB_ICONQUESTION | MB_YESNO) == IDYES;
}

struct command_row {
    UINT number;
    UINT confirmation;   // string id, 0: none
    const WCHAR* status; // null: no status window
};

constexpr command_row rows[] = {
    {command_delete, IDS_XOLM_CONFIRM_DELETE, nullptr},
    {command_save_to_flash, IDS_XOLM_CONFIRM_SAVE, u"Saving configuration to flash..."},
    {command_soft_reset, 0, u"Executing a soft reset..."},
    {command_firm_reset, IDS_XOLM_CONFIRM_FIRM_RESET, u"Executing a firm reset..."},
    {command_hard_reset, IDS_XOLM_CONFIRM_HARD_RESET, u"Executing a hard reset..."},
    {command_force_registration, 0, nullptr},
};

// The sink of one transfer and the state of its progress dialog. The server may call it before the
// dialog opens (while the call that starts the transfer runs) and after it closed (a late completion): it
// keeps what it was told and touches the dialog only while the dialog is open, and the owner disconnects
// it from remoting once the dialog closed, so that later calls from the server are refused.
class CCallProgress : public CComObjectRootEx<CComSingleThreadModel>, public ICallProgress {
public:
    BEGIN_COM_MAP(CCallProgress)
    COM_INTERFACE_ENTRY(ICallProgress)
    END_COM_MAP()

    krx::com::com_ptr<ITask2> task;
    HRESULT result = E_FAIL; // meaningful once completed
    bool completed = false;

    HRESULT OnProgress(LPCWSTR status, ULONG current, ULONG total) override {
        m_status = status ? status : u"";
        m_current = current;
        m_total = total;
        m_told = true;
        show_progress();
        return S_OK;
    }
    HRESULT OnComplete(HRESULT outcome) override {
        result = outcome;
        completed = true;
        show_completion();
        return S_OK;
    }

    // Runs the dialog modally over the owner until the transfer succeeded or the operator closed it.
    void run(HWND owner) {
        const INT_PTR ended =
            DialogBoxParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_CALL_PROGRESS), owner,
                            &procedure, reinterpret_cast<LPARAM>(this));
        m_window = nullptr;
        if (ended == -1)
            throw win32::error(GetLastError());
    }
    bool succeeded() const { return completed && SUCCEEDED(result); }

private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            auto* self = reinterpret_cast<CCallProgress*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self->m_window = dialog;
            // What the server told before the dialog opened.
            self->show_progress();
            self->show_completion();
            return FALSE;
        }
        auto* self = reinterpret_cast<CCallProgress*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (self && message == WM_COMMAND && LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == 0) {
            // Cancel asks the transfer to stop, once; after completion the button only closes.
            if (!self->completed && !self->m_cancelled && self->task) {
                self->m_cancelled = true;
                self->task->Cancel();
            }
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }

    void show_progress() {
        if (!m_window || !IsWindow(m_window) || !m_told)
            return;
        SetDlgItemTextW(m_window, IDC_CALL_PROGRESS_TEXT, m_status.c_str());
        // The bar's range is an int: a total past it is halved with the position.
        const int shift = m_total > 0x7FFFFFFFu ? 1 : 0;
        SendDlgItemMessageW(m_window, IDC_CALL_PROGRESS_BAR, PBM_SETRANGE32, 0,
                            static_cast<LPARAM>(m_total >> shift));
        SendDlgItemMessageW(m_window, IDC_CALL_PROGRESS_BAR, PBM_SETPOS,
                            static_cast<WPARAM>(m_current >> shift), 0);
    }
    void show_completion() {
        if (!m_window || !IsWindow(m_window) || !completed)
            return;
        if (SUCCEEDED(result)) {
            EndDialog(m_window, IDOK);
            return;
        }
        SetDlgItemTextW(m_window, IDCANCEL, u"Close");
    }

    HWND m_window = nullptr;
    std::u16string m_status;
    ULONG m_current = 0, m_total = 0;
    bool m_told = false;
    bool m_cancelled = false;
};

// Starts a transfer with a fresh sink and runs its dialog; whether it completed with success. The sink is
// disconnected from remoting before it goes, whatever happened.
template <class Start>
bool transfer(HWND owner, Start start) {
    CComObject<CCallProgress>* object = nullptr;
    com::check(CComObject<CCallProgress>::CreateInstance(&object));
    krx::com::com_ptr<CComObject<CCallProgress>> progress(object);
    struct disconnect {
        IUnknown* object;
        ~disconnect() { CoDisconnectObject(object, 0); }
    } at_end{static_cast<ICallProgress*>(object)};
    ITask2* task = nullptr;
    const HRESULT started = start(static_cast<ICallProgress*>(object), &task);
    progress->task = krx::com::com_ptr<ITask2>::attach(task);
    com::check(started);
    progress->run(owner);
    return progress->succeeded();
}

HRESULT call(UINT number, IXolmCommands* node) {
    switch (number) {
    case command_delete:
        return node->Destroy();
    case command_save_to_flash:
        return node->SaveEEPROM(0);
    case command_soft_reset:
        return node->Reset(0, 1);
    case command_firm_reset:
        return node->Reset(0, 2);
    case command_hard_reset:
        return node->Reset(0, 0);
    default:
        return node->ForceRegistration();
    }
}

} // namespace

bool run_xolm_command(UINT command, HWND owner, IXolmCommands* node) {
    const command_row* row = nullptr;
    for (const command_row& r : rows)
        if (r.number == command)
            row = &r;
    if (!row && command != command_configure)
        return false;
    try {
        if (!node)
            throw bad_pointer{};
        if (command == command_configure) {
            krx::com::com_ptr<IUnitConfigs> configurations;
            com::check(node->QueryInterface(IID_IUnitConfigs, configurations.put_void()));
            configure_unit(configurations.get(), owner);
            return true;
        }
        if (row->confirmation && !confirmed(owner, node, row->confirmation))
            return true;
        if (row->status) {
            status_window shown(owner, row->status);
            com::check(call(command, node));
        } else {
            com::check(call(command, node));
        }
    } catch (const ::error& e) {
        ui::show_error(owner, u"Command Execution Failed", e);
    }
    return true;
}

void configure_unit(IUnitConfigs* unit, HWND owner) {
    if (!unit)
        throw bad_pointer{};
    krx::com::com_ptr<IUnitConfig> own;
    com::check(unit->OpenConfiguration(u"", own.put()));
    if (!own)
        throw bad_pointer{};
    if (!transfer(owner,
                  [&](ICallProgress* progress, ITask2** task) { return own->ReadFromUnit(progress, task); }))
        return;
    krx::com::com_ptr<IUnitConfigEx> configuration;
    com::check(own->QueryInterface(IID_IUnitConfigEx, configuration.put_void()));
    const HRESULT edited = edit_configuration(configuration.get(), owner);
    com::check(edited);
    if (edited != S_OK)
        return;
    const LONG flash = MessageBoxW(owner, u"Would you like to save the configuration to flash?",
                                   u"Confirmation", MB_ICONQUESTION | MB_YESNO) == IDYES;
    transfer(owner,
             [&](ICallProgress* progress, ITask2** task) { return own->WriteToUnit(flash, progress, task); });
}

bool run_transfer(HWND owner, const std::function<HRESULT(ICallProgress*, ITask2**)>& start) {
    return transfer(owner, start);
}

} // namespace pelc
