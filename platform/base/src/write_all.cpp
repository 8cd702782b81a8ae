#include <krx/platform/write_all.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace krx::platform {

std::size_t write_all(int fd, const void* data, std::size_t size) {
    // SIGPIPE is sent to the writing thread: hold it back here and take the one a failed write raised,
    // unless the thread held it back itself (then one may have been pending before).
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    std::size_t done = 0;
    int failure = 0;
    while (done < size) {
        ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : 0;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (failure == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = failure;
    return done;
}

} // namespace krx::platform
