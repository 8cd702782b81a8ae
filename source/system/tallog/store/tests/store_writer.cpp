// Appends events to a store until it has written the number asked for or is killed, printing each
// event's sequence number once the event is on disk. The crash tests read that output to kill it at
// chosen moments and then check what a reopened store holds.
//
//     tallog_store_writer <folder> <payload bytes> <events> [fault]
//
// With "fault" it then starts one more append whose data runs into an inaccessible page, so the process
// dies while that record is being copied into the segment.
//
// The event with Instance i + 1 carries the payload fill_payload(i) of tests/writer_payload.h.
#include "writer_payload.h"

#include <tallog/event_store.h>

#include <foundation/com/error.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "fault")) {
        std::fprintf(stderr, "usage: tallog_store_writer <folder> <payload bytes> <events> [fault]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto payload = static_cast<ULONG>(std::strtoul(argv[2], nullptr, 10));
    const auto events = std::strtoul(argv[3], nullptr, 10);
    try {
        tallog::event_store store;
        store.open_store(std::u16string(folder.begin(), folder.end()));
        std::vector<BYTE> data(payload);
        for (unsigned long n = 0; n < events; ++n) {
            // Event i is the one stored with Instance i + 1, whichever run of the writer stores it.
            const unsigned long i = store.instance_counter();
            tallog::testing::fill_payload(i, data);
            store.append_event(tallog::testing::writer_kind, payload, data.data(), u"writer", nullptr, nullptr);
            std::printf("%lu\n", i);
            std::fflush(stdout);
        }
        if (argc == 5) {
            // Two pages, the second inaccessible; the data starts half its length before the second.
            const long page = ::sysconf(_SC_PAGESIZE);
            void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (pages == MAP_FAILED || ::mprotect(static_cast<char*>(pages) + page, page, PROT_NONE) != 0)
                return 3;
            const BYTE* data_end = static_cast<const BYTE*>(pages) + page;
            store.append_event(tallog::testing::writer_kind, payload, data_end - payload / 2, u"writer", nullptr,
                               nullptr);
            return 4; // not reached
        }
    } catch (const error& e) {
        std::fprintf(stderr, "append failed: 0x%08X\n", static_cast<unsigned>(com::to_hresult(e)));
        return 1;
    }
    return 0;
}
