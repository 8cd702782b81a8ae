// What the disk may hold when the power goes at any moment of a run of appends. This program defines msync
// and write itself, so the flushes of the store's mapped segments and the write-through writes of its
// commit journal come here: besides going to the file they are copied into a disk image of each file, as
// msync writes its pages and as each write lands. At every flush or write, before it runs, the disk may
// hold for each 512-byte sector the image's bytes (what earlier flushes and writes made durable) or the
// memory's (what writeback may have taken along since, and the bytes of the write under way); the tests
// write out such mixes, open a store on them and require whole records with Instances 1, 2, ... in order,
// each event acknowledged so far among them, and no event that was not yet being written or whose write
// failed. A write of the journal may be made to fail after its bytes landed, as a write that fails part-way
// may leave them.
#include "store_test_support.h"
#include "writer_payload.h"

#include <tallog/commit_journal.h>
#include <tallog/event_store.h>

#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tallog {
namespace {

using namespace tallog::testing;

// Flushes of the folder's mapped files and writes to its other files, while a test watches.
class disk_model {
public:
    // Called at each flush of a file of the folder before it reaches the image.
    std::function<void()> on_flush;
    // This many of the next writes of journal entries land in the image and then fail.
    int failing_entry_writes = 0;

    explicit disk_model(std::string folder) : m_folder(std::move(folder)) {}

    // A flush of [address, address + length): true when it was one of the folder's files, now in the image.
    bool flush(const void* address, std::size_t length) {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        std::map<std::string, region> regions = mapped_files();
        for (auto& [path, where] : regions) {
            if (at < where.base || at >= where.base + where.size)
                continue;
            m_regions = regions;
            // A file first seen here was created since the last flush: its disk holds zeros so far.
            m_images.try_emplace(path, where.size, BYTE(0));
            if (on_flush)
                on_flush();
            std::vector<BYTE>& image = m_images[path];
            const std::size_t from = at - where.base;
            const std::size_t to = std::min(from + length, image.size());
            std::memcpy(image.data() + from, reinterpret_cast<const BYTE*>(where.base) + from, to - from);
            return true;
        }
        return false;
    }

    // A write of n bytes to fd at its position: when it is one of the folder's files, the image takes it
    // (the caller then writes it to the file, unless this returns true: the write is to fail).
    bool write(int fd, const void* bytes, std::size_t n) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        char target[4096];
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length <= 0)
            return false;
        const std::string path(target, static_cast<std::size_t>(length));
        if (path.rfind(m_folder + "/", 0) != 0)
            return false;
        struct stat info {};
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at < 0 || ::fstat(fd, &info) != 0)
            return false;
        m_regions = mapped_files();
        std::vector<BYTE>& image =
            m_images.try_emplace(path, std::size_t(info.st_size), BYTE(0)).first->second;
        std::vector<BYTE> after = image;
        if (after.size() < std::size_t(at) + n)
            after.resize(std::size_t(at) + n, 0);
        std::memcpy(after.data() + at, bytes, n);
        m_written = {path, &after};
        if (on_flush)
            on_flush();
        m_written = {};
        image = std::move(after);
        if (failing_entry_writes > 0 && path.ends_with("/tallog.journal") &&
            std::size_t(at) >= commit_journal::entries_start) {
            --failing_entry_writes;
            return true;
        }
        return false;
    }

    // The bytes of each file in memory and in the image. Files the image lacks hold zeros on disk.
    struct file_state {
        std::string name;
        const BYTE* memory;
        std::vector<BYTE>* image;
    };
    std::vector<file_state> files() {
        std::vector<file_state> states;
        for (auto& [path, image] : m_images) {
            // A file no longer mapped has not changed since its last flush.
            const auto found = m_regions.find(path);
            const bool mapped = found != m_regions.end() && found->second.size == image.size();
            // A file that is written, not mapped, holds in memory what its image holds, and the write
            // under way.
            const BYTE* memory = mapped ? reinterpret_cast<const BYTE*>(found->second.base) : image.data();
            if (m_written.path == path && m_written.bytes->size() == image.size())
                memory = m_written.bytes->data();
            states.push_back({std::filesystem::path(path).filename().string(), memory, &image});
        }
        return states;
    }

    // Takes the files the store has open now as flushed: their disk holds what their memory holds.
    void take_current() {
        m_regions = mapped_files();
        for (auto& [path, where] : m_regions) {
            const auto* bytes = reinterpret_cast<const BYTE*>(where.base);
            m_images[path].assign(bytes, bytes + where.size);
        }
    }

private:
    struct region {
        std::uintptr_t base;
        std::size_t size;
    };

    // The folder's files mapped in this process, by path.
    std::map<std::string, region> mapped_files() const {
        std::map<std::string, region> found;
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            const std::size_t slash = line.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string path = line.substr(slash);
            if (path.rfind(m_folder + "/", 0) != 0)
                continue;
            std::uintptr_t start = 0, end = 0;
            if (std::sscanf(line.c_str(), "%zx-%zx", &start, &end) != 2)
                continue;
            found[path] = {start, end - start};
        }
        return found;
    }

    struct write_under_way {
        std::string path;
        const std::vector<BYTE>* bytes = nullptr;
    };

    std::string m_folder;
    write_under_way m_written;
    std::map<std::string, region> m_regions;
    std::map<std::string, std::vector<BYTE>> m_images;
};

disk_model* g_model = nullptr;

} // namespace
} // namespace tallog

// The folder's flushes, through FlushViewOfFile. Flushes of other files go to the disk.
extern "C" int msync(void* address, std::size_t length, int flags) noexcept {
    if (tallog::g_model && tallog::g_model->flush(address, length))
        return 0;
    using msync_function = int (*)(void*, std::size_t, int);
    static const auto real = reinterpret_cast<msync_function>(::dlsym(RTLD_NEXT, "msync"));
    return real(address, length, flags);
}

// The journal's writes, through WriteFile. Writes to other files only go to them.
extern "C" ssize_t write(int fd, const void* bytes, std::size_t n) {
    if (tallog::g_model && tallog::g_model->write(fd, bytes, n)) {
        errno = EIO;
        return -1;
    }
    using write_function = ssize_t (*)(int, const void*, std::size_t);
    static const auto real = reinterpret_cast<write_function>(::dlsym(RTLD_NEXT, "write"));
    return real(fd, bytes, n);
}

namespace tallog {
namespace {

constexpr std::size_t sector = 512;

class power_loss_test : public ::testing::Test {
protected:
    power_loss_test() : m_model(m_live.path()) { g_model = &m_model; }
    ~power_loss_test() override { g_model = nullptr; }

    // Stages the next event: the one with Instance i + 1 carries fill_payload(i).
    void stage() {
        std::vector<BYTE> data(m_payload);
        fill_payload(m_staged.size(), data);
        m_staging = true; // a new segment's flushes come before the event is in m_staged
        m_staged.push_back(
            m_store.stage_event(writer_kind, ULONG(data.size()), data.data(), u"writer", nullptr, nullptr));
        m_staging = false;
    }

    // Waits for every staged event and publishes them, as the store's owner does; an event whose write
    // failed stays failed. Events staged meanwhile (by on_flush) are left for the next call.
    void commit_all() {
        const std::size_t count = m_staged.size();
        for (std::size_t i = 0; i < count; ++i) {
            const event_store::staged_event event = m_staged[i];
            try {
                m_store.wait_durable(event);
            } catch (const ::error&) {
                EXPECT_TRUE(failed(event));
            }
        }
        m_store.publish();
    }

    unsigned long acknowledged() const {
        unsigned long count = 0;
        for (const event_store::staged_event& event : m_staged)
            count += event.state->done && !event.state->error ? 1 : 0;
        return count;
    }

    static bool failed(const event_store::staged_event& event) {
        return event.state->done && event.state->error;
    }

    // The power goes now: every mix of the sectors that differ between image and memory that the checks
    // try (all from the image, all from memory, each one alone from memory and each one alone from the
    // image) is opened as a store and checked.
    void power_loss_now() {
        if (m_checking)
            return;
        m_checking = true;
        ++m_points;
        const unsigned long must_hold = acknowledged();
        // A flush step takes every event staged before it; each step ends some events. At the first point
        // of a step, the events staged so far are those it may be writing.
        std::size_t done = 0;
        for (const event_store::staged_event& event : m_staged)
            done += event.state->done ? 1 : 0;
        if (done != m_seen_done && !m_staging) {
            m_seen_done = done;
            m_in_flight_end = m_staged.size();
        }
        if (done == m_staged.size())
            m_seen_done = SIZE_MAX; // between steps: the next one may take all that is staged by then
        std::vector<disk_model::file_state> files = m_model.files();
        struct dirty_sector {
            std::size_t file;
            std::size_t offset;
        };
        std::vector<dirty_sector> dirty;
        for (std::size_t f = 0; f < files.size(); ++f) {
            for (std::size_t at = 0; at < files[f].image->size(); at += sector) {
                if (std::memcmp(files[f].memory + at, files[f].image->data() + at, sector) != 0)
                    dirty.push_back({f, at});
            }
        }
        // Variant v: 0 all from the image, 1 all from memory, 2 + 2i only sector i from memory, 3 + 2i all
        // but sector i from memory. Each starts from the images again: opening a store writes to its files.
        const std::size_t variants = 2 + 2 * dirty.size();
        for (std::size_t v = 0; v < variants && !::testing::Test::HasFailure(); ++v) {
            std::filesystem::remove_all(m_disk_folder);
            std::filesystem::create_directories(m_disk_folder);
            for (const disk_model::file_state& file : files)
                write_file(m_disk_folder + "/" + file.name, *file.image);
            for (std::size_t i = 0; i < dirty.size(); ++i) {
                const bool from_memory =
                    v == 1 || (v >= 2 && ((v - 2) / 2 == i ? (v % 2 == 0) : (v % 2 == 1)));
                const disk_model::file_state& file = files[dirty[i].file];
                const BYTE* source = (from_memory ? file.memory : file.image->data()) + dirty[i].offset;
                patch_file(m_disk_folder + "/" + file.name, dirty[i].offset,
                           std::vector<BYTE>(source, source + sector));
            }
            check_disk(must_hold, ::testing::Message() << "flush " << m_points << ", " << dirty.size()
                                                       << " sectors differ, variant " << v << ", "
                                                       << must_hold << " acknowledged");
        }
        m_checking = false;
    }

    // The store on the simulated disk holds whole records of the events that did not fail, in order, at
    // least must_hold of them and none staged after the flush under way began.
    void check_disk(unsigned long must_hold, const ::testing::Message& where) {
        event_store store;
        store.open_store(wide(m_disk_folder));
        unsigned long count = 0;
        std::size_t next = 0; // the staged event the next record must be
        std::vector<BYTE> expected(m_payload);
        for (auto p = store.begin(); p != store.end(); p = store.next(p)) {
            stored_event stored;
            store.segment(p.segment).read_record(p.offset, stored);
            const _EVENT& e = stored.event();
            while (next < m_staged.size() && failed(m_staged[next]))
                ++next;
            if (next >= m_in_flight_end) {
                ADD_FAILURE() << where << ": record " << e.Instance << " was not being written";
                return;
            }
            fill_payload(next, expected);
            const ULONG instance = m_staged[next].instance;
            ++next;
            ++count;
            if (e.Instance != instance || e.Kind != writer_kind ||
                std::u16string(e.Source ? e.Source : u"") != u"writer" ||
                std::vector<BYTE>(e.Data, e.Data + e.Size) != expected) {
                ADD_FAILURE() << where << ": record " << count << " is not the event stored with Instance "
                              << instance << " (Instance " << e.Instance << ")";
                return;
            }
        }
        EXPECT_GE(count, must_hold) << where << ": acknowledged events are missing";
    }

    // Appends without the checks, as fast as memory allows, until the current segment has room for fewer
    // than `left` more events; then the disk is taken to hold it all.
    void fill_until(std::size_t left) {
        const DWORD record = log_segment::fixed_record_size + 2 * 6 + ULONG(m_payload);
        while (log_segment::file_size - m_store.segment(m_store.segment_count() - 1).write_position() >
               left * record) {
            stage();
            commit_all();
        }
        m_model.take_current();
    }

    krx::testing::scratch_dir m_live{"tallog-power-live"};
    krx::testing::scratch_dir m_disk{"tallog-power-disk"};
    const std::string m_disk_folder = m_disk.path() + "/disk";
    disk_model m_model;
    event_store m_store;
    std::size_t m_payload = 1000;
    std::vector<event_store::staged_event> m_staged;
    bool m_checking = false;
    unsigned long m_points = 0;
    bool m_staging = false;
    std::size_t m_seen_done = SIZE_MAX;
    std::size_t m_in_flight_end = 0; // the events staged before the flush under way began
};

// One writer at a time: each append waits for its own flush before the next one starts. The run crosses
// into a new segment.
TEST_F(power_loss_test, one_writer_leaves_whole_records_and_every_acknowledged_one) {
    m_store.open_store(wide(m_live.path()));
    fill_until(6);
    m_model.on_flush = [this] { power_loss_now(); };
    for (int i = 0; i < 14; ++i) {
        stage();
        commit_all();
    }
    EXPECT_EQ(m_store.segment_count(), 2u);
    power_loss_now();
    // A flush per append and the checkpoint into the new segment.
    EXPECT_GT(m_points, 14u);
}

// Writers at once: events are staged while a flush is under way, so each flush carries a batch of 1 to 5
// events, also across a new segment. Records of
// about 300 bytes put several in a sector and let others cross page boundaries.
TEST_F(power_loss_test, writers_at_once_leave_whole_records_and_every_acknowledged_one) {
    m_payload = 250;
    m_store.open_store(wide(m_live.path()));
    fill_until(12);
    int flushes = 0;
    bool staging = false;
    m_model.on_flush = [&] {
        power_loss_now();
        // Another caller comes along while this flush runs.
        if (staging || m_staged.size() > 2000)
            return;
        staging = true;
        for (int i = 0; i < 1 + flushes % 5; ++i)
            stage();
        staging = false;
        ++flushes;
    };
    const std::size_t first = m_staged.size();
    for (int i = 0; i < 3; ++i)
        stage();
    while (m_staged.size() < first + 40)
        commit_all();
    m_model.on_flush = [this] { power_loss_now(); };
    commit_all();
    EXPECT_EQ(m_store.segment_count(), 2u);
    power_loss_now();
    EXPECT_GT(m_points, 10u);
}

// Journal writes that fail after their bytes landed, as one that fails part-way may: their events were
// refused, and neither a power loss right after nor one at a later flush brings them back. The run crosses
// into a new segment.
TEST_F(power_loss_test, events_of_a_failed_journal_write_never_come_back) {
    m_store.open_store(wide(m_live.path()));
    fill_until(6);
    m_model.on_flush = [this] { power_loss_now(); };
    for (int i = 0; i < 14; ++i) {
        if (i % 3 == 1)
            m_model.failing_entry_writes = 1;
        stage();
        commit_all();
        power_loss_now();
    }
    EXPECT_EQ(std::count_if(m_staged.begin(), m_staged.end(), failed), 5);
    EXPECT_EQ(m_store.segment_count(), 2u);
}

} // namespace
} // namespace tallog
