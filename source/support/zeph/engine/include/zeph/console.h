// The program's standard output and error as text_writers: UTF-8, one writer per stream, so that lines
// of the engine and of the tool never mix encodings on one stream.
#pragma once

#include <zeph/engine.h>

#include <string>

namespace zeph {

class console_writer final : public text_writer {
public:
    // fd 1 or 2; buffered output is flushed when the buffer fills, by flush and at destruction.
    console_writer(int fd, bool buffered);
    ~console_writer();
    console_writer(const console_writer&) = delete;
    console_writer& operator=(const console_writer&) = delete;

    void write(std::u16string_view text) override;
    void flush();

private:
    int m_fd;
    bool m_buffered;
    std::string m_buffer;
};

} // namespace zeph
