// The file-backed source of a put.
#include <flowcast2/flowcast2.h>

#include <win/file.h>
#include <win/text.h>

#include <new>

namespace flowcast2 {

namespace {

// One open file, read at the offsets the transfer asks for.
class file_input final : public input {
public:
    explicit file_input(HANDLE file) : m_file(file) {}

    void release() override {
        CloseHandle(m_file);
        delete this;
    }

    unsigned size() override {
        LARGE_INTEGER length{};
        if (!GetFileSizeEx(m_file, &length))
            throw error(error::storage, "Cannot query file size");
        if (length.QuadPart >= 0x100000000LL)
            throw error(error::storage, "File is greater that 4GB");
        return static_cast<unsigned>(length.QuadPart);
    }

    void read(unsigned offset, void* buffer, unsigned length) override {
        LARGE_INTEGER position{};
        position.QuadPart = offset;
        if (!SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN))
            throw error(error::storage, "File seek failed");
        DWORD done = 0;
        if (!ReadFile(m_file, buffer, length, &done, nullptr))
            throw error(error::storage, "File read failed");
        // A file that got shorter since its size was taken would send bytes it does not hold.
        if (done != length)
            throw error(error::storage, "File is shorter than its size");
    }

private:
    ~file_input() = default;

    HANDLE m_file;
};

} // namespace

input* create_file_input(const char* path) {
    const HANDLE file = CreateFileW(krx::platform::to_utf16(path ? path : "").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw error(error::storage, "Cannot open file for input");
    input* source = new (std::nothrow) file_input(file);
    if (!source)
        CloseHandle(file);
    return source;
}

} // namespace flowcast2
