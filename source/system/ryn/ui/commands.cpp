// The server node's six commands. The long ones (backup, restore, synchronise) show a prompt window while
// the server works; the prompt counts the bytes that pass through the file stream the server is given.
#include "commands.h"

#include "ryn_ui_resource_ids.h"

#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/file_stream.h>
#include <foundation/win32/error.h>

#include <krx/com/ptr.h>
#include <win/commdlg.h>
#include <win/error.h>
#include <win/file.h>
#include <win/text.h>
#include <win/winuser.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace ryn_ui {

namespace {

constexpr WCHAR backup_filter[] = u"KRX Backup Files (*.krx-backup)\0*.krx-backup\0";

// The modeless window shown while a long command runs; its text follows the bytes moved so far.
class prompt {
public:
    prompt(HWND owner, const WCHAR* text) : m_text(text) {
        m_window = CreateDialogParamW(krx::platform::this_module(), MAKEINTRESOURCEW(IDD_PROMPT), owner,
                                      &prompt::procedure, reinterpret_cast<LPARAM>(this));
        if (m_window) {
            ShowWindow(m_window, SW_SHOW);
            UpdateWindow(m_window);
        }
    }
    ~prompt() {
        if (m_window)
            DestroyWindow(m_window);
    }
    prompt(const prompt&) = delete;
    prompt& operator=(const prompt&) = delete;

    // The text with the bytes moved, out of total when it is known.
    void progress(ULONGLONG moved, ULONGLONG total) {
        if (!m_window)
            return;
        WCHAR line[256];
        io::text::output_stream<WCHAR> out(line);
        com::ignore_errors([&] {
            out << m_text << u"\n" << integer<unsigned long long>{moved};
            if (total)
                out << u" of " << integer<unsigned long long>{total};
            out << u" bytes";
        });
        SetDlgItemTextW(m_window, IDC_PROMPT_TEXT, line);
        UpdateWindow(m_window);
    }

private:
    static INT_PTR CALLBACK procedure(HWND window, UINT message, WPARAM, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetDlgItemTextW(window, IDC_PROMPT_TEXT, reinterpret_cast<prompt*>(lParam)->m_text);
            return FALSE;
        }
        return FALSE;
    }

    const WCHAR* m_text;
    HWND m_window = nullptr;
};

// A file stream that reports every byte read or written to the prompt.
class counting_stream : public CComObjectRootEx<CComSingleThreadModel>, public IStream {
public:
    BEGIN_COM_MAP(counting_stream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY(ISequentialStream)
    END_COM_MAP()

    static krx::com::com_ptr<IStream> make(krx::com::com_ptr<IStream> file, prompt& shown, ULONGLONG total) {
        CComObject<counting_stream>* object = nullptr;
        com::check(CComObject<counting_stream>::CreateInstance(&object));
        krx::com::com_ptr<IStream> result(static_cast<IStream*>(object));
        object->m_file = std::move(file);
        object->m_prompt = &shown;
        object->m_total = total;
        return result;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        ULONG done = 0;
        HRESULT hr = m_file->Read(pv, cb, &done);
        if (pcbRead)
            *pcbRead = done;
        moved(done);
        return hr;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        ULONG done = 0;
        HRESULT hr = m_file->Write(pv, cb, &done);
        if (pcbWritten)
            *pcbWritten = done;
        moved(done);
        return hr;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        return m_file->Seek(move, origin, position);
    }
    HRESULT SetSize(ULARGE_INTEGER size) override { return m_file->SetSize(size); }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD flags) override { return m_file->Commit(flags); }
    HRESULT Revert() override { return m_file->Revert(); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, DWORD flags) override { return m_file->Stat(stat, flags); }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    void moved(ULONG bytes) {
        if (bytes == 0)
            return;
        m_moved += bytes;
        m_prompt->progress(m_moved, m_total);
    }

    krx::com::com_ptr<IStream> m_file;
    prompt* m_prompt = nullptr;
    ULONGLONG m_moved = 0;
    ULONGLONG m_total = 0;
};

// The path the user chose, or empty when the chooser was left without one.
std::u16string choose_file(bool save, HWND owner) {
    WCHAR path[1024] = {};
    if (save)
        std::char_traits<WCHAR>::copy(path, u"unnamed", 8);
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = backup_filter;
    request.lpstrFile = path;
    request.nMaxFile = 1024;
    request.lpstrDefExt = u"krx-backup";
    request.Flags = OFN_EXPLORER | OFN_ENABLESIZING |
                    (save ? OFN_OVERWRITEPROMPT : OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    BOOL chosen = save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    return chosen ? std::u16string(path) : std::u16string();
}

krx::com::com_ptr<IStream> open_file(const std::u16string& path, DWORD access, DWORD disposition) {
    krx::com::com_ptr<IStream> stream;
    file_stream::create(path.c_str(), access, 0, nullptr, disposition, 0, nullptr, stream.put());
    return stream;
}

// Writes the backup beside the chosen file and puts it in the file's place only once the server has
// written all of it, so a failed backup leaves the previous file whole.
void backup(IObjectService* server, HWND owner) {
    const std::u16string target = choose_file(true, owner);
    if (target.empty())
        return;
    const std::u16string partial = target + u".partial";
    try {
        {
            krx::com::com_ptr<IStream> file = open_file(partial, GENERIC_WRITE, CREATE_ALWAYS);
            prompt shown(owner, u"Backup in progress...");
            krx::com::com_ptr<IStream> counted = counting_stream::make(std::move(file), shown, 0);
            com::check(server->BackupServices(counted.get()));
        }
        std::error_code failed;
        std::filesystem::rename(krx::platform::to_utf8(partial), krx::platform::to_utf8(target), failed);
        if (failed)
            throw win32::error(krx::platform::set_last_error_from_errno(failed.value()));
    } catch (const ::error& e) {
        DeleteFileW(partial.c_str());
        ui::show_error(owner, u"Backup Services Failed", e);
    }
}

void restore(IObjectService* server, HWND owner) {
    const std::u16string source = choose_file(false, owner);
    if (source.empty())
        return;
    try {
        krx::com::com_ptr<IStream> file = open_file(source, GENERIC_READ, OPEN_EXISTING);
        std::error_code unknown;
        ULONGLONG size = std::filesystem::file_size(krx::platform::to_utf8(source), unknown);
        prompt shown(owner, u"Restoration in progress...");
        krx::com::com_ptr<IStream> counted =
            counting_stream::make(std::move(file), shown, unknown ? 0 : size);
        com::check(server->RestoreServices(counted.get()));
    } catch (const ::error& e) {
        ui::show_error(owner, u"Restore Services Failed", e);
    }
}

bool confirmed(HWND owner, const WCHAR* text) {
    return MessageBoxW(owner, text, u"Are you sure?", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Runs call, showing its failure under caption.
template <class Call>
void guarded_call(HWND owner, const WCHAR* caption, Call&& call) {
    try {
        call();
    } catch (const ::error& e) {
        ui::show_error(owner, caption, e);
    }
}

} // namespace

void run_server_command(UINT offset, IObjectService* server, HWND owner) {
    // A reference of the command's own for the call.
    krx::com::com_ptr<IObjectService> held(server);
    switch (offset) {
    case command_backup:
        backup(held.get(), owner);
        return;
    case command_restore:
        restore(held.get(), owner);
        return;
    case command_activate:
        guarded_call(owner, u"Activate Failed", [&] { com::check(held->Activate(0)); });
        return;
    case command_deactivate:
        if (confirmed(owner, u"This will stop all service on this server!"))
            guarded_call(owner, u"Deactivate Failed", [&] { com::check(held->Deactivate()); });
        return;
    case command_clear_contention:
        if (confirmed(owner,
                      u"This will allow this server to be reactivated! You must clear contention on all "
                      u"other servers prior to reactivating one, otherwise the contention state will "
                      u"persist."))
            guarded_call(owner, u"Clear Contention False", [&] { com::check(held->ClearContention()); });
        return;
    case command_synchronize:
        guarded_call(owner, u"Syncronization Failed", [&] {
            prompt shown(owner, u"Syncronizing in progress...");
            com::check(held->Synchronize());
        });
        return;
    default:
        return;
    }
}

} // namespace ryn_ui
