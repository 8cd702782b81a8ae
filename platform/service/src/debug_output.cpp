#include <win/debug.h>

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
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            break;
    }
    errno = saved;
}
