#include "executable_file.h"

#include <win/file.h>
#include <win/handle.h>

#include <bit>
#include <cstring>
#include <elf.h>

namespace krx::registration {

namespace {

HRESULT last_error_hresult() {
    const DWORD code = GetLastError();
    return code == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(code);
}

class file_holder {
public:
    explicit file_holder(HANDLE file) : m_file(file) {}
    ~file_holder() { CloseHandle(m_file); }
    file_holder(const file_holder&) = delete;
    file_holder& operator=(const file_holder&) = delete;

    // Reads up to size bytes at offset; fewer only at the end of the file.
    HRESULT read_at(ULONGLONG offset, void* buffer, DWORD size, DWORD& got) {
        got = 0;
        if (offset > 0x7FFFFFFFFFFFFFFFull)
            return S_OK;
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN))
            return last_error_hresult();
        while (got < size) {
            DWORD chunk = 0;
            if (!ReadFile(m_file, static_cast<BYTE*>(buffer) + got, size - got, &chunk, nullptr))
                return last_error_hresult();
            if (chunk == 0)
                break;
            got += chunk;
        }
        return S_OK;
    }

private:
    HANDLE m_file;
};

// The fields of the ELF header that decide, for either class.
struct elf_header {
    unsigned type;
    ULONGLONG program_headers;
    unsigned program_header_size;
    unsigned program_header_count;
};

template <class Header>
elf_header fields_of(const unsigned char* bytes) {
    Header header;
    std::memcpy(&header, bytes, sizeof header);
    return {header.e_type, header.e_phoff, header.e_phentsize, header.e_phnum};
}

} // namespace

HRESULT is_executable_file(LPCWSTR path, bool& executable) {
    executable = false;
    HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_error_hresult();
    file_holder file(handle);

    unsigned char bytes[sizeof(Elf64_Ehdr)] = {};
    DWORD got = 0;
    if (HRESULT hr = file.read_at(0, bytes, sizeof bytes, got); FAILED(hr))
        return hr;
    constexpr unsigned char native_order =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (got < EI_NIDENT || std::memcmp(bytes, ELFMAG, SELFMAG) != 0 || bytes[EI_DATA] != native_order)
        return S_OK;
    elf_header header{};
    DWORD phdr_size = 0;
    if (bytes[EI_CLASS] == ELFCLASS64 && got >= sizeof(Elf64_Ehdr)) {
        header = fields_of<Elf64_Ehdr>(bytes);
        phdr_size = sizeof(Elf64_Phdr);
    } else if (bytes[EI_CLASS] == ELFCLASS32 && got >= sizeof(Elf32_Ehdr)) {
        header = fields_of<Elf32_Ehdr>(bytes);
        phdr_size = sizeof(Elf32_Phdr);
    } else {
        return S_OK;
    }

    if (header.type == ET_EXEC) {
        executable = true;
        return S_OK;
    }
    if (header.type != ET_DYN || header.program_header_size < phdr_size)
        return S_OK;
    // p_type leads the program header in both classes. The count is at most 65535, and the reads stop at
    // the end of the file.
    for (unsigned i = 0; i < header.program_header_count; ++i) {
        const ULONGLONG offset = header.program_headers + ULONGLONG{i} * header.program_header_size;
        if (offset < header.program_headers)
            break;
        Elf64_Word type = 0;
        if (HRESULT hr = file.read_at(offset, &type, sizeof type, got); FAILED(hr))
            return hr;
        if (got < sizeof type)
            break;
        if (type == PT_INTERP) {
            executable = true;
            break;
        }
    }
    return S_OK;
}

} // namespace krx::registration
