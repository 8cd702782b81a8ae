#include <win/debug.h>

#include <krx/platform/write_all.h>
#include <win/text.h>

#include <cerrno>
#include <string>
#include <unistd.h>

void OutputDebugStringW(LPCWSTR text) {
    if (!text)
        return;
    int saved = errno;
    std::string bytes = krx::platform::to_utf8(text);
    // One write for the whole text; only a pipe that takes part of it gets the rest in further writes.
    krx::platform::write_all(STDERR_FILENO, bytes.data(), bytes.size());
    errno = saved;
}
