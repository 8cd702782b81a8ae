// The file-backed sink of a get.
#include <flowcast2/flowcast2.h>

#include <win/file.h>
#include <win/text.h>

#include <new>

namespace flowcast2 {

namespace {

// One file created anew, written at the offsets the transfer gives.
class file_output final : public output {
public:
    explicit file_output(HANDLE file) : m_file(file) {}

    void release() override {
        CloseHandle(m_file);
        delete this;
    }

    void resize(unsigned) override {}

    void write(unsigned offset, const void* data, unsigned length) override {
        LARGE_INTEGER position{};
        position.QuadPart = offset;
        if (!SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN))
            throw error(error::storage, "File seek failed");
        DWORD done = 0;
        if (!WriteFile(m_file, data, length, &done, nullptr) || done != length)
            throw error(error::storage, "File write failed");
    }

private:
    ~file_output() = default;

    HANDLE m_file;
};

} // namespace

output* create_file_output(const char* path) {
    const HANDLE file = CreateFileW(krx::platform::to_utf16(path ? path : "").c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw error(error::storage, "Cannot open file for output");
    output* sink = new (std::nothrow) file_output(file);
    if (!sink)
        CloseHandle(file);
    return sink;
}

} // namespace flowcast2
