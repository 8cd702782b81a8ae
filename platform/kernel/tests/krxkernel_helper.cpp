// A second process for the kernel tests: things that need a process of their own (a pool with another
// maximum, a thread without the privilege to raise priorities, the other side of a named event, a process of
// another user).
#include <win/error.h>
#include <win/synch.h>
#include <win/text.h>
#include <win/thread.h>
#include <win/threadpool.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct pool_probe {
    HANDLE release = nullptr;
    HANDLE finished = nullptr;
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::atomic<int> done{0};
    int total = 0;
};

DWORD blocking_item(LPVOID context) {
    auto* probe = static_cast<pool_probe*>(context);
    int now = ++probe->running;
    int peak = probe->peak.load();
    while (now > peak && !probe->peak.compare_exchange_weak(peak, now)) {
    }
    WaitForSingleObject(probe->release, INFINITE);
    --probe->running;
    if (++probe->done == probe->total)
        SetEvent(probe->finished);
    return 0;
}

// Queues `total` items that all block; prints how many ran at once before they were released.
int pool_bound(int total) {
    pool_probe probe;
    probe.total = total;
    probe.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    probe.finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < total; ++i)
        if (!QueueUserWorkItem(blocking_item, &probe, WT_EXECUTEDEFAULT))
            return 2;
    // Give the pool every chance to pass its bound before looking.
    for (int i = 0; i < 100 && probe.running.load() < total; ++i)
        Sleep(20);
    std::printf("peak %d\n", probe.peak.load());
    SetEvent(probe.release);
    std::printf("finished %lu\n", static_cast<unsigned long>(WaitForSingleObject(probe.finished, 60000)));
    return 0;
}

// Without the privilege to lower nice values: raising the thread fails, lowering works.
int unprivileged_priority() {
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0)
        return 2;
    rlimit limit{0, 0};
    ::setrlimit(RLIMIT_NICE, &limit);
    BOOL raised = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    DWORD error = GetLastError();
    std::printf("raise %d %lu %d\n", raised, static_cast<unsigned long>(error),
                GetThreadPriority(GetCurrentThread()));
    BOOL lowered = SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
    std::printf("lower %d %d\n", lowered, GetThreadPriority(GetCurrentThread()));
    return 0;
}

// Opens the named event, tells the other side through the ready event, then waits for it.
int wait_named(const std::string& name, const std::string& ready) {
    HANDLE event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, krx::platform::to_utf16(name).c_str());
    HANDLE ready_event = OpenEventW(EVENT_MODIFY_STATE, FALSE, krx::platform::to_utf16(ready).c_str());
    if (!event || !ready_event) {
        std::printf("open failed %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    SetEvent(ready_event);
    std::printf("wait %lu\n", static_cast<unsigned long>(WaitForSingleObject(event, 60000)));
    CloseHandle(event);
    CloseHandle(ready_event);
    return 0;
}

int set_named(const std::string& name) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, krx::platform::to_utf16(name).c_str());
    if (!event) {
        std::printf("open failed %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    SetEvent(event);
    CloseHandle(event);
    return 0;
}

// Creates the named event (manual reset, signalled), tells whether it existed, and holds it until its input
// ends (or it is killed).
int hold_named(const std::string& name) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, krx::platform::to_utf16(name).c_str());
    if (!event) {
        std::printf("create failed %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::printf("held %lu\n", static_cast<unsigned long>(GetLastError()));
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    CloseHandle(event);
    return 0;
}

// Makes a 16-byte file or a folder at path, as whoever runs it: "made", or the errno that refused it.
int make_at(const std::string& kind, const std::string& path) {
    bool made = false;
    if (kind == "folder") {
        made = ::mkdir(path.c_str(), 0777) == 0;
    } else {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        const char bytes[16] = {};
        made = fd >= 0 && ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        if (fd >= 0)
            ::close(fd);
    }
    if (made)
        std::printf("made\n");
    else
        std::printf("refused %d\n", errno);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "pool-bound" && argc == 3)
        return pool_bound(std::atoi(argv[2]));
    if (command == "unprivileged-priority")
        return unprivileged_priority();
    if (command == "wait-named" && argc == 4)
        return wait_named(argv[2], argv[3]);
    if (command == "set-named" && argc == 3)
        return set_named(argv[2]);
    if (command == "hold-named" && argc == 3)
        return hold_named(argv[2]);
    if (command == "make" && argc == 4)
        return make_at(argv[2], argv[3]);
    std::fprintf(stderr, "usage: krxkernel_helper pool-bound N | unprivileged-priority | wait-named NAME "
                         "READY | set-named NAME | hold-named NAME | make file|folder PATH\n");
    return 64;
}
