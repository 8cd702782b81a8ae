#include <tuneboard/ui/dialog_face.h>

#include <krx/ui/dialog.h>
#include <win/text.h>

#include <array>

namespace tuneboard::ui {
namespace {

using krx::ui::control_kind;

constexpr std::array transfer_controls{
    krx::ui::control_template{control_kind::list_box, transfer_ids::lines, u"", WS_VSCROLL | WS_TABSTOP, 7, 7,
                              260, 120},
    krx::ui::control_template{control_kind::label, transfer_ids::status, u"", 0, 7, 130, 260, 20},
    krx::ui::control_template{control_kind::button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 103, 154, 50,
                              14},
    krx::ui::control_template{control_kind::button, transfer_ids::skip_all, u"Skip All", WS_TABSTOP, 160, 154,
                              50, 14},
    krx::ui::control_template{control_kind::button, IDCANCEL, u"Cancel", WS_TABSTOP, 217, 154, 50, 14},
};

constexpr krx::ui::dialog_template transfer_dialog{
    u"Transfer", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 274, 175, transfer_controls};

std::u16string wide(std::string_view text) {
    return krx::platform::from_ansi(text);
}

// The list shows the machine's lines; the failing one selected, its message under the list.
void show_stopped(HWND dialog, const reading_transfer& reading) {
    SendDlgItemMessageW(dialog, transfer_ids::lines, CB_RESETCONTENT, 0, 0);
    for (const std::string& line : reading.lines()) {
        std::u16string text = wide(line);
        SendDlgItemMessageW(dialog, transfer_ids::lines, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(text.c_str()));
    }
    SendDlgItemMessageW(dialog, transfer_ids::lines, CB_SETCURSEL, reading.failed(), 0);
    std::u16string status = wide(reading.status());
    SetDlgItemTextW(dialog, transfer_ids::status, status.c_str());
    SetDlgItemTextW(dialog, IDOK, u"Skip");
    ShowWindow(GetDlgItem(dialog, transfer_ids::status), SW_SHOW);
    ShowWindow(GetDlgItem(dialog, transfer_ids::skip_all), SW_SHOW);
}

void end_if_finished(HWND dialog, const reading_transfer& reading) {
    switch (reading.current()) {
    case reading_transfer::state::done:
        EndDialog(dialog, IDOK);
        break;
    case reading_transfer::state::cancelled:
        EndDialog(dialog, IDCANCEL);
        break;
    case reading_transfer::state::stopped:
        show_stopped(dialog, reading);
        break;
    }
}

INT_PTR CALLBACK reading_procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* reading = reinterpret_cast<reading_transfer*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, u"Reading Text File");
        end_if_finished(dialog, *reinterpret_cast<reading_transfer*>(lParam));
        return TRUE;
    case WM_HELP:
        return TRUE;
    case WM_COMMAND:
        if (!reading || HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: {
            auto selected = static_cast<std::ptrdiff_t>(
                SendDlgItemMessageW(dialog, transfer_ids::lines, CB_GETCURSEL, 0, 0));
            reading->skip(selected);
            break;
        }
        case transfer_ids::skip_all:
            reading->skip_all();
            break;
        case IDCANCEL:
            reading->cancel();
            break;
        default:
            return FALSE;
        }
        end_if_finished(dialog, *reading);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void show_reading_transfer(HWND owner, reading_transfer& reading) {
    INT_PTR result = krx::ui::dialog_box(nullptr, transfer_dialog, owner, reading_procedure,
                                         reinterpret_cast<LPARAM>(&reading));
    // A dialog that could not be shown, or was closed, cancels.
    if (result != IDOK || reading.current() == reading_transfer::state::stopped)
        reading.cancel();
}

bool dialog_face::confirm_leaving_tarnwick() {
    return MessageBoxW(nullptr, u"Are you sure you want to leave Tarnwick mode?", u"Warning",
                       MB_ICONQUESTION | MB_OKCANCEL) == IDOK;
}

} // namespace tuneboard::ui
