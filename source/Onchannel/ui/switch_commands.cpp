// The uplink switch commands of a subnet's in-band part: "Resize Uplink" asks the new bit rate, revert and
// reset ask to go on; each switch then runs while "Executing Switch..." is shown. The one call on the
// extension is made on a worker thread of its own, handed the counted proxy (which serves any thread); the
// worker touches no window but posts its outcome to the dialog, which shows a failure under "Switch
// Failed" and ends. The dialog has no button and Esc or a close request does not end it.
#include "subnet_ui.h"

#include "modem_extra.h"

#include "onchannel_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <krx/com/ptr.h>
#include <win/oleauto.h>
#include <win/winuser.h>

#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace onchannel_console {

namespace {

using krx::com::com_ptr;

constexpr UINT switch_done = WM_USER;

enum class switch_kind { resize, revert, reset };

// What the worker takes: its own references and copies, so that it never reads the dialog.
struct switch_job {
    com_ptr<IOnchannelSubnet> extension;
    switch_kind kind = switch_kind::reset;
    LONG bit_rate = 0;
    std::vector<BYTE> extra;
    HWND dialog = nullptr;
};

// The call, on the worker thread; its outcome posted to the dialog (a heap copy of the error, or 0).
void run_job(std::unique_ptr<switch_job> job) {
    std::unique_ptr<::error> failure;
    try {
        HRESULT hr = E_UNEXPECTED;
        switch (job->kind) {
        case switch_kind::resize: {
            KWS_EXTRA extra{static_cast<ULONG>(job->extra.size()), job->extra.data()};
            hr = job->extension->ResizeUplink(job->bit_rate, job->extra.empty() ? nullptr : &extra);
            break;
        }
        case switch_kind::revert:
            hr = job->extension->RevertUplink();
            break;
        case switch_kind::reset:
            hr = job->extension->ResetUplink();
            break;
        }
        com::check(hr);
    } catch (const ::error& e) {
        failure = e.clone();
    } catch (const std::bad_alloc&) {
        failure = std::make_unique<com::error>(E_OUTOFMEMORY, nullptr);
    }
    job->extension.reset();
    ::error* reported = failure.release();
    if (!PostMessageW(job->dialog, switch_done, 0, reinterpret_cast<LPARAM>(reported)))
        delete reported;
}

class CSwitchProgressDlg : public ui::CRichDialogImpl<CSwitchProgressDlg> {
public:
    static constexpr UINT IDD = IDD_SWITCH_PROGRESS;

    explicit CSwitchProgressDlg(std::unique_ptr<switch_job> job) : m_job(std::move(job)) {}
    // The worker has posted its outcome before the dialog can end; a dialog ended otherwise waits for it.
    ~CSwitchProgressDlg() {
        if (m_worker.joinable())
            m_worker.join();
    }

    void on_init_dialog() {
        m_job->dialog = m_hWnd;
        try {
            m_worker = std::thread(run_job, std::move(m_job));
        } catch (const std::system_error&) {
            // No worker: nothing would ever end the dialog, so it ends here with the failure shown.
            generic_error failure(u"The switch could not be started.");
            finish(&failure);
        }
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        switch (message) {
        case switch_done: {
            std::unique_ptr<::error> failure(reinterpret_cast<::error*>(lParam));
            finish(failure.get());
            result = 0;
            return true;
        }
        case WM_COMMAND:
            // Neither Esc nor Enter ends it.
            return LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL;
        case WM_CLOSE:
            return true;
        default:
            return false;
        }
    }

private:
    void finish(const ::error* failure) {
        if (failure)
            ui::show_error(m_hWnd, u"Switch Failed", *failure);
        EndDialog(m_hWnd, 1);
    }

    std::unique_ptr<switch_job> m_job;
    std::thread m_worker;
};

void run_switch(const uplink& source, switch_kind kind, HWND owner, LONG bit_rate = 0,
                std::vector<BYTE> extra = {}) {
    auto job = std::make_unique<switch_job>();
    job->extension = com_ptr<IOnchannelSubnet>(source.extension());
    job->kind = kind;
    job->bit_rate = bit_rate;
    job->extra = std::move(extra);
    CSwitchProgressDlg dialog(std::move(job));
    dialog.DoModal(owner);
}

using bit_rate_value = number<service::bitrate_traits>;

class CResizeDlg : public ui::CRichDialogImpl<CResizeDlg> {
public:
    static constexpr UINT IDD = IDD_RESIZE_UPLINK;

    CResizeDlg(LONG bit_rate, IKwsIbModulator* modulator, std::vector<BYTE> extra)
        : m_bit_rate{bit_rate}, m_modulator(modulator), m_extra(std::move(extra)) {}

    void on_init_dialog() {
        EnableWindow(GetDlgItem(m_hWnd, IDC_RESIZE_EXTRA), m_extra.empty() ? FALSE : TRUE);
    }
    void load_controls() { put(IDC_RESIZE_BITRATE, m_bit_rate); }
    // A decimal with its unit, in what a signed 32-bit bit rate holds; nothing may follow it.
    void save_controls() {
        m_current = IDC_RESIZE_BITRATE;
        WCHAR text[1024];
        GetDlgItemTextW(m_hWnd, IDC_RESIZE_BITRATE, text, 1024);
        io::text::input in(text);
        const bit_rate_value read = io::text::read<bit_rate_value>(in);
        if (in.remaining() != 0)
            throw generic_error(u"unexpected text after the bit rate");
        m_bit_rate = read;
    }

    // "Extra": the block the resize sends, edited in "Modem Extra"; the dialog shows no text for it.
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_COMMAND || LOWORD(wParam) != IDC_RESIZE_EXTRA || HIWORD(wParam) != BN_CLICKED)
            return false;
        try {
            edit_modem_extra(m_hWnd, m_modulator.get(), m_extra);
        } catch (const ::error& e) {
            ui::show_error(m_hWnd, u"Edit Advanced Failed!", e);
        }
        result = 0;
        return true;
    }

    LONG bit_rate() const noexcept { return m_bit_rate.value; }
    const std::vector<BYTE>& extra() const noexcept { return m_extra; }

private:
    bit_rate_value m_bit_rate;
    com_ptr<IKwsIbModulator> m_modulator;
    std::vector<BYTE> m_extra;
};

} // namespace

void resize_uplink(const uplink& source, HWND owner) {
    try {
        source.extension(); // none: bad_pointer, in the command's box
        CResizeDlg dialog(source.bit_rate(), source.remote_modulator(), source.extra());
        if (dialog.DoModal(owner) != IDOK)
            return;
        run_switch(source, switch_kind::resize, owner, dialog.bit_rate(), dialog.extra());
    } catch (const ::error& e) {
        ui::show_error(owner, u"Resize Uplink", e);
    }
}

void revert_uplink(const uplink& source, HWND owner) {
    try {
        source.extension();
        if (MessageBoxW(owner, u"Are you sure you want to revert the uplink to its home state?",
                        u"Revert Uplink", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        run_switch(source, switch_kind::revert, owner);
    } catch (const ::error& e) {
        ui::show_error(owner, u"Revert Uplink", e);
    }
}

void reset_uplink(const uplink& source, HWND owner) {
    try {
        source.extension();
        if (MessageBoxW(
                owner,
                u"WARNING: Resetting an uplink will not confirm that involved devices have successfully "
                u"completed the operation,and therefore may result in an interfering carrier, that could "
                u"potentially disable all switching capabilities.Only continue if your absolutely sure "
                u"that the associated modulator is NOT transmitting.\nAre you sure you want to continue?",
                u"Reset Uplink", MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return;
        run_switch(source, switch_kind::reset, owner);
    } catch (const ::error& e) {
        ui::show_error(owner, u"Reset Uplink", e);
    }
}

} // namespace onchannel_console
