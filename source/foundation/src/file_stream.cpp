#include <foundation/file_stream.h>

#include <foundation/com/error.h>
#include <foundation/win32/error.h>
#include <win/file.h>

#include <new>

void file_stream::create(LPCWSTR file_name, DWORD desired_access, DWORD share_mode,
                         LPSECURITY_ATTRIBUTES security, DWORD creation_disposition,
                         DWORD flags_and_attributes, HANDLE template_file, IStream** stream) {
    if (!stream)
        throw bad_pointer{};
    *stream = nullptr;
    auto* object = new (std::nothrow) file_stream;
    if (!object)
        throw com::error(E_OUTOFMEMORY, nullptr);
    object->AddRef();
    HANDLE handle = CreateFileW(file_name, desired_access, share_mode, security, creation_disposition,
                                flags_and_attributes, template_file);
    if (!handle || handle == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        object->Release();
        win32::raise(code);
    }
    object->attach(handle);
    *stream = object;
}
