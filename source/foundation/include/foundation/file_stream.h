// A Win32 file as a COM IStream: sequential reading, writing and seeking; the other stream methods answer
// E_NOTIMPL (callers that need the size seek to the end).
#pragma once

#include <krx/com/file_stream_base.h>

class file_stream final : public krx::com::file_stream_base {
public:
    // Opens the file with CreateFileW and exactly these arguments and stores a stream with one reference in
    // *stream. Throws win32::error(GetLastError()) when the file does not open (no stream is left),
    // com::error(E_OUTOFMEMORY) when the object cannot be made, bad_pointer for a null stream.
    static void create(LPCWSTR file_name, DWORD desired_access, DWORD share_mode,
                       LPSECURITY_ATTRIBUTES security, DWORD creation_disposition, DWORD flags_and_attributes,
                       HANDLE template_file, IStream** stream);

private:
    file_stream() = default;
    ~file_stream() override = default;
};
