// Appends events to a store until it has written the number asked for or is killed, printing each
// event's sequence number once the event is on disk. The crash tests read that output to kill it at
// chosen moments and then check what a reopened store holds.
//
//     tallog_store_writer <folder> <payload bytes> <events> [fault | threads <n>]
//
// With "fault" it then starts one more append whose data runs into an inaccessible page, so the process
// dies while that record is being copied into the segment. With "threads n", n threads append at once
// (events each), as LogEvent callers do: each copies its event under a lock standing in for the module's,
// waits for the disk without it, and prints the event's number once it is on disk.
//
// The event with Instance i + 1 carries the payload fill_payload(i) of tests/writer_payload.h.
#include "writer_payload.h"

#include <tallog/event_store.h>

#include <foundation/com/error.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads append events at once until each has stored events of them; 0 when all were stored.
int run_threads(tallog::event_store& store, ULONG payload, unsigned long events, unsigned long threads) {
    std::mutex owner_lock;
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (unsigned long t = 0; t < threads; ++t) {
        writers.emplace_back([&] {
            std::vector<BYTE> data(payload);
            try {
                for (unsigned long n = 0; n < events; ++n) {
                    tallog::event_store::staged_event staged;
                    {
                        std::lock_guard lock(owner_lock);
                        tallog::testing::fill_payload(store.instance_counter(), data);
                        staged = store.stage_event(tallog::testing::writer_kind, payload, data.data(),
                                                   u"writer", nullptr, nullptr);
                    }
                    store.wait_durable(staged);
                    {
                        std::lock_guard lock(owner_lock);
                        store.publish();
                    }
                    std::printf("%lu\n", static_cast<unsigned long>(staged.instance - 1));
                    std::fflush(stdout);
                }
            } catch (const error& e) {
                std::fprintf(stderr, "append failed: 0x%08X\n", static_cast<unsigned>(com::to_hresult(e)));
                ++failures;
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool fault = argc == 5 && std::string(argv[4]) == "fault";
    const bool threaded = argc == 6 && std::string(argv[4]) == "threads";
    if (argc != 4 && !fault && !threaded) {
        std::fprintf(stderr,
                     "usage: tallog_store_writer <folder> <payload bytes> <events> [fault | threads <n>]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto payload = static_cast<ULONG>(std::strtoul(argv[2], nullptr, 10));
    const auto events = std::strtoul(argv[3], nullptr, 10);
    if (threaded) {
        try {
            tallog::event_store store;
            store.open_store(std::u16string(folder.begin(), folder.end()));
            return run_threads(store, payload, events, std::strtoul(argv[5], nullptr, 10));
        } catch (const error& e) {
            std::fprintf(stderr, "open failed: 0x%08X\n", static_cast<unsigned>(com::to_hresult(e)));
            return 1;
        }
    }
    try {
        tallog::event_store store;
        store.open_store(std::u16string(folder.begin(), folder.end()));
        std::vector<BYTE> data(payload);
        for (unsigned long n = 0; n < events; ++n) {
            // Event i is the one stored with Instance i + 1, whichever run of the writer stores it.
            const unsigned long i = store.instance_counter();
            tallog::testing::fill_payload(i, data);
            store.append_event(tallog::testing::writer_kind, payload, data.data(), u"writer", nullptr,
                               nullptr);
            std::printf("%lu\n", i);
            std::fflush(stdout);
        }
        if (fault) {
            // Two pages, the second inaccessible; the data starts half its length before the second.
            const long page = ::sysconf(_SC_PAGESIZE);
            void* pages =
                ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED || ::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE) != 0)
                return 3;
            const BYTE* data_end = static_cast<const BYTE*>(pages) + page;
            store.append_event(tallog::testing::writer_kind, payload, data_end - payload / 2, u"writer",
                               nullptr, nullptr);
            return 4; // not reached
        }
    } catch (const error& e) {
        std::fprintf(stderr, "append failed: 0x%08X\n", static_cast<unsigned>(com::to_hresult(e)));
        return 1;
    }
    return 0;
}
