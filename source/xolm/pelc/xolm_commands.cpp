#include "xolm_commands.h"

#include "pelc_resource_ids.h"

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <win/combaseapi.h>
#include <win/winuser.h>
#include <xolm/xolm.h>

#include <string>

namespace pelc {

namespace {

// The modeless one-line window shown while a blocking server call runs; painted before the call.
class status_window {
public:
    status_window(HWND owner, const WCHAR* text) {
        m_window = CreateDialogParamW(panekit::templates_detail::own_module(),
                                      MAKEINTRESOURCEW(IDD_XOLM_STATUS), owner, &procedure, 0);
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
    if (LoadStringW(panekit::templates_detail::own_module(), text_id, text, 261) == 0)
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
    if (!row)
        return false;
    try {
        if (!node)
            throw bad_pointer{};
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

} // namespace pelc
