// Backup of a loaded hub through the real `ryn` (3,000 equipment-server nodes, 5,000 QX520L modems, see
// hub_store.h): this process is the client, and the server writes into this process's memory stream over
// the Unix socket, as the console's backup does. Beside it, in the same run, a raw write of the same number
// of bytes over a Unix socket to a reader. Then the backup is restored and the store's export compared with
// the one before. The server is a standby but for the last row, which activates it for its backups and
// deactivates it after them. Prints the figures and their ratios at the end.
#include "hub_store.h"

#include <system/krx.h>

#include <krx/testing/scratch.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using krx::com::com_ptr;

com_ptr<IObjectService> g_service;
com_ptr<IUnknown> g_modems; // the modem driver's manager

struct tally {
    double seconds = 0;
    std::int64_t runs = 0;
    std::uint64_t bytes = 0;
    double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
tally g_modem_backup;
tally g_changed_backup;
tally g_modem_changed_backup;
tally g_restored_backup;
tally g_full_backup;
tally g_active_backup;
// The restores ahead of the backups after a restore.
double g_restore_seconds = 0;
std::int64_t g_restores = 0;
tally g_modem_raw;
tally g_modem_changed_raw;
tally g_full_raw;

std::uint64_t size_of(IStream* stream) {
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return 0;
    return stat.cbSize.QuadPart;
}

// One backup into a new memory stream of this process; the bytes it holds, or 0 on a failure.
std::uint64_t backup_once(IUnknown* module, com_ptr<IStream>& stream) {
    stream.reset();
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put())))
        return 0;
    HRESULT hr =
        module ? g_service->BackupService(module, stream.get()) : g_service->BackupServices(stream.get());
    return SUCCEEDED(hr) ? size_of(stream.get()) : 0;
}

// Backups timed one by one; `before`, untimed, runs ahead of each and answers false once it has skipped.
void backup(benchmark::State& state, IUnknown* module, tally& into,
            const std::function<bool()>& before = {}) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        if (before && !before())
            return;
        com_ptr<IStream> stream;
        const auto begun = std::chrono::steady_clock::now();
        bytes = backup_once(module, stream);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        if (bytes == 0) {
            state.SkipWithError("backup failed");
            return;
        }
        state.SetIterationTime(seconds);
        into.seconds += seconds;
        ++into.runs;
    }
    into.bytes = bytes;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_server_backup_of_the_modems(benchmark::State& state) {
    backup(state, g_modems.get(), g_modem_backup);
}
// The driver keeps its last backup's record while nothing in it changes: here the settings are written
// again (as they are) before each backup, which counts as a change, so that every record is built anew.
void BM_server_backup_of_the_modems_after_a_change(benchmark::State& state) {
    com_ptr<ISnmpManager> manager;
    SNMP_MANAGER_DATA settings{};
    if (FAILED(g_modems->QueryInterface(IID_ISnmpManager, manager.put_void())) ||
        FAILED(manager->ReadSettings(&settings))) {
        state.SkipWithError("no settings");
        return;
    }
    CoTaskMemFree(settings.Text1);
    CoTaskMemFree(settings.Text2);
    settings.Text1 = nullptr;
    settings.Text2 = nullptr;
    backup(state, g_modems.get(), g_changed_backup, [&] {
        if (SUCCEEDED(manager->WriteSettings(&settings)))
            return true;
        state.SkipWithError("settings not written");
        return false;
    });
}
// One modem's properties, written again as they are: each write saves the driver's key, which leaves the
// caches of both processes cold, so the rows after it run a fixed number of times, and the raw write
// after the same write is their anchor.
struct modem_writer {
    com_ptr<IQx520LUnit> modem;
    QX520L_unit_props props{};
    // The first modem of the driver and its properties; false (the row skipped) without them.
    bool open(benchmark::State& state) {
        com_ptr<IContainer> container;
        com_ptr<IEnumUnknown> listed;
        com_ptr<IUnknown> first;
        if (SUCCEEDED(g_modems->QueryInterface(IID_IContainer, container.put_void())) &&
            SUCCEEDED(container->EnumContained(listed.put())) &&
            listed->Next(1, first.put(), nullptr) == S_OK &&
            SUCCEEDED(first->QueryInterface(IID_IQx520LUnit, modem.put_void())) &&
            SUCCEEDED(modem->ReadProps(&props)))
            return true;
        state.SkipWithError("no modem");
        return false;
    }
    ~modem_writer() {
        CoTaskMemFree(props.Name);
        CoTaskMemFree(props.ReadCommunity);
        CoTaskMemFree(props.WriteCommunity);
    }
    std::function<bool()> step(benchmark::State& state) {
        return [this, &state] {
            if (SUCCEEDED(modem->WriteProps(&props)))
                return true;
            state.SkipWithError("modem not written");
            return false;
        };
    }
};

void BM_server_backup_of_the_modems_after_a_modem_change(benchmark::State& state) {
    modem_writer writer;
    if (writer.open(state))
        backup(state, g_modems.get(), g_modem_changed_backup, writer.step(state));
}
void BM_server_backup_of_all_modules(benchmark::State& state) {
    backup(state, nullptr, g_full_backup);
}

// The same on an active server, as an operator's hub runs: its modules run (the modems are polled, here
// with no agent answering), so the backup stops them all and starts them again around the record.
void BM_server_backup_of_the_modems_on_an_active_server(benchmark::State& state) {
    if (FAILED(g_service->Activate(1))) {
        state.SkipWithError("not activated");
        return;
    }
    backup(state, g_modems.get(), g_active_backup);
    g_service->Deactivate();
}

// The anchor: the same number of bytes written over a Unix stream socket and read whole on the other end
// by a thread, from the first write to the last byte read.
void raw_write(benchmark::State& state, const tally& of, tally& into,
               const std::function<bool()>& before = {}) {
    const std::size_t size = of.bytes ? static_cast<std::size_t>(of.bytes) : 405663;
    std::vector<char> data(size, 'x');
    for (auto _ : state) {
        if (before && !before())
            return;
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
            state.SkipWithError("socketpair");
            return;
        }
        std::size_t received = 0;
        std::chrono::steady_clock::time_point last;
        std::thread reader([&] {
            std::vector<char> buffer(1 << 16);
            while (received < size) {
                ssize_t n = ::read(ends[1], buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                received += static_cast<std::size_t>(n);
            }
            last = std::chrono::steady_clock::now();
        });
        const auto begun = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::write(ends[0], data.data() + sent, size - sent);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        reader.join();
        ::close(ends[0]);
        ::close(ends[1]);
        const double seconds = std::chrono::duration<double>(last - begun).count();
        state.SetIterationTime(seconds);
        into.seconds += seconds;
        ++into.runs;
    }
    into.bytes = size;
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
}

void BM_raw_unix_socket_write_of_the_modem_bytes(benchmark::State& state) {
    raw_write(state, g_modem_backup, g_modem_raw);
}
void BM_raw_unix_socket_write_of_the_modem_bytes_after_a_modem_change(benchmark::State& state) {
    modem_writer writer;
    if (writer.open(state))
        raw_write(state, g_modem_backup, g_modem_changed_raw, writer.step(state));
}
void BM_raw_unix_socket_write_of_all_bytes(benchmark::State& state) {
    raw_write(state, g_full_backup, g_full_raw);
}

// Each backup after a restore of the driver's own stream, which makes every unit anew: the record is built
// from units that no backup has read yet.
void BM_server_backup_of_the_modems_after_a_restore(benchmark::State& state) {
    com_ptr<IStream> saved;
    if (backup_once(g_modems.get(), saved) == 0) {
        state.SkipWithError("backup failed");
        return;
    }
    backup(state, g_modems.get(), g_restored_backup, [&] {
        LARGE_INTEGER start{};
        saved->Seek(start, STREAM_SEEK_SET, nullptr);
        const auto begun = std::chrono::steady_clock::now();
        if (SUCCEEDED(g_service->RestoreService(g_modems.get(), saved.get()))) {
            g_restore_seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            ++g_restores;
            return true;
        }
        state.SkipWithError("restore failed");
        return false;
    });
}

BENCHMARK(BM_server_backup_of_the_modems)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_server_backup_of_the_modems_after_a_change)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_server_backup_of_the_modems_after_a_modem_change)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_raw_unix_socket_write_of_the_modem_bytes_after_a_modem_change)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_server_backup_of_the_modems_after_a_restore)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_raw_unix_socket_write_of_the_modem_bytes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_server_backup_of_all_modules)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_raw_unix_socket_write_of_all_bytes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_server_backup_of_the_modems_on_an_active_server)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// The store's export of the system key, as krxreg writes it.
std::string export_of(hub_bench::hub& hub) {
    const std::string file = hub.root() + "/export.reg";
    krx::testing::program_result run = krx::testing::run_program(
        "krxreg", {"export", "HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\KRX\\3.0", file}, {},
        hub.environment());
    if (run.exit_code != 0)
        return "export failed: " + run.err;
    return ryn_test::read_file(file);
}

double restore_from(IStream* stream, IUnknown* module, HRESULT& hr) {
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    const auto begun = std::chrono::steady_clock::now();
    hr = module ? g_service->RestoreService(module, stream) : g_service->RestoreServices(stream);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
}

std::string content_of(IStream* stream) {
    std::string bytes(static_cast<std::size_t>(size_of(stream)), '\0');
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!bytes.empty())
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    return bytes;
}

// A backup of all modules restored, then backed up and restored again: the second backup holds the same
// bytes as the first and the store's export after the second restore is the one after the first (the
// nodes written by this program are stored the server's way only from the first restore on). The modem
// driver's own stream is restored on its own too.
void check_restore(hub_bench::hub& hub) {
    com_ptr<IStream> first;
    const std::uint64_t bytes = backup_once(nullptr, first);
    HRESULT hr = E_FAIL;
    double seconds = bytes ? restore_from(first.get(), nullptr, hr) : 0;
    std::printf("restore of all modules (%llu bytes): 0x%08X in %.3f s\n",
                static_cast<unsigned long long>(bytes), static_cast<unsigned>(hr), seconds);
    const std::string before = export_of(hub);
    com_ptr<IStream> second;
    backup_once(nullptr, second);
    seconds = restore_from(second.get(), nullptr, hr);
    const std::string after = export_of(hub);
    std::printf("again: 0x%08X in %.3f s; backup %s; export of %zu bytes %s\n", static_cast<unsigned>(hr),
                seconds,
                content_of(first.get()) == content_of(second.get()) ? "byte for byte the same" : "DIFFERENT",
                before.size(), before == after ? "the same as before" : "CHANGED");
    if (before != after && std::getenv("HUB_BENCH_EXPORTS")) {
        const std::string folder = std::getenv("HUB_BENCH_EXPORTS");
        std::ofstream(folder + "/before.reg") << before;
        std::ofstream(folder + "/after.reg") << after;
    }
    com_ptr<IStream> modems;
    backup_once(g_modems.get(), modems);
    seconds = restore_from(modems.get(), g_modems.get(), hr);
    std::printf("restore of the modem driver alone: 0x%08X in %.3f s\n", static_cast<unsigned>(hr), seconds);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    {
        hub_bench::hub hub;
        if (!hub.build() || hub.start() < 0)
            return 1;
        com_ptr<IServiceProvider> services;
        const auto begun = std::chrono::steady_clock::now();
        if (!hub_bench::connect(g_service, services) || !hub.declare_modems(*services))
            return 1;
        std::printf("hub: %u nodes written, %u modems declared and saved in %.1f s\n", hub_bench::node_count,
                    hub_bench::modem_count,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
        if (FAILED(services->QueryService(CLSID_MibDeviceManager, IID_IUnknown, g_modems.put_void())))
            return 1;

        benchmark::RunSpecifiedBenchmarks();

        const auto ratio = [](const tally& server, const tally& raw) {
            return raw.mean() > 0 ? server.mean() / raw.mean() : 0;
        };
        std::printf("backup of the modems (%llu bytes): %.2f ms, raw Unix socket write %.3f ms, ratio %.1f "
                    "(goal <= 5)\n",
                    static_cast<unsigned long long>(g_modem_backup.bytes), g_modem_backup.mean() * 1e3,
                    g_modem_raw.mean() * 1e3, ratio(g_modem_backup, g_modem_raw));
        std::printf(
            "the same after a change of the settings: %.2f ms, ratio %.1f; after a restore: %.2f ms, ratio "
            "%.1f (restore %.2f ms)\n",
            g_changed_backup.mean() * 1e3, ratio(g_changed_backup, g_modem_raw),
            g_restored_backup.mean() * 1e3, ratio(g_restored_backup, g_modem_raw),
            g_restore_seconds * 1e3 / static_cast<double>(std::max<std::int64_t>(1, g_restores)));
        std::printf(
            "after a write of one modem (which saves the driver's key): %.2f ms, raw Unix socket write "
            "after the same write %.3f ms, ratio %.1f; against the raw write above %.1f\n",
            g_modem_changed_backup.mean() * 1e3, g_modem_changed_raw.mean() * 1e3,
            ratio(g_modem_changed_backup, g_modem_changed_raw), ratio(g_modem_changed_backup, g_modem_raw));
        std::printf("on an active server: %.2f ms, ratio %.1f\n", g_active_backup.mean() * 1e3,
                    ratio(g_active_backup, g_modem_raw));
        std::printf(
            "backup of all modules (%llu bytes): %.2f ms, raw Unix socket write %.3f ms, ratio %.1f\n",
            static_cast<unsigned long long>(g_full_backup.bytes), g_full_backup.mean() * 1e3,
            g_full_raw.mean() * 1e3, ratio(g_full_backup, g_full_raw));
        check_restore(hub);

        g_modems.reset();
        g_service.reset();
        services.reset();
        hub.stop();
    }
    benchmark::Shutdown();
    return status;
}
