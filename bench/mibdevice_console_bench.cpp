// The SNMP modem manager's list of a large hub in the real console, beside its anchor in the same run: the
// real server with the SNMP modem driver holding 5,000 QX520L modems (MIBDEVICE_CONSOLE_MODEMS; declared,
// never polled), the real console started by activation with the probe, a frame opened on the manager
// (without its tree) showing the list view. Per round, interleaved:
//
//   console  from Open until the first row shows its name ("first screen", the probe's dump of the rows
//            shown), and until every row of the list holds its columns: the probe's count of the view's
//            items and of those showing the type in a column, twenty times a second (the figure is within
//            50 ms; the count reads each row's columns but serialises none of them); meanwhile the UI
//            thread's longest answer to a ping (the probe is served on it), a ping every 2 ms at most; the
//            console's resident memory with the list.
//   anchor   this program started again with --anchor: a bare QTreeView offscreen filled with the same
//            5,000 rows (name, icon, type and address), from the start of the fill until it is painted;
//            its resident memory.
//
// The medians and the ratios are printed at the end (goals: the first screen <= 100 ms, the whole list <=
// 30x the anchor, no ping answered later than 50 ms, memory <= 1.5x).
#include "bench_server.h"
#include "qt/tree_view_anchor.h"

#include <tarnview/testing/console_harness.h>

#include <krx-ctrls/tree_model.h>
#include <panekit/panekit.h>
#include <krx/remoting/bound_thread.h>
#include <krx/remoting/remoting.h>

#include <MibDevice/mib_device.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <win/atlcom.h>
#include <win/guid.h>
#include <win/servprov.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using krx::com::com_ptr;
using clock_type = std::chrono::steady_clock;

constexpr CLSID manager_class = krx::guid("168117BE-6F58-462E-88BE-DE2F69398CAB");
constexpr LONG unit_qx520l = 2;
constexpr int rounds = 3;
const char* const program = "mibdevice_console_bench";

int modem_count() {
    const char* text = std::getenv("MIBDEVICE_CONSOLE_MODEMS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 5000;
}

// 127.64.x.y: loopback addresses that no test takes and nothing answers (the modems are never polled).
ULONG modem_address(int i) {
    return 0x7F400000u + (static_cast<ULONG>(i / 250) << 8) + static_cast<ULONG>(1 + i % 250);
}

std::string dotted(ULONG address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

long resident_kb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// --- the anchor: a bare QTreeView with the same rows, in a process of its own --------------------------

int run_anchor(int argc, char** argv) {
    const int count = modem_count();
    std::vector<std::string> addresses;
    for (int i = 0; i < count; ++i)
        addresses.push_back(dotted(modem_address(i)));
    double ms = 0;
    if (!tree_view_anchor::fill(argc, argv, addresses, "Modem 0", ms))
        return 1;
    std::printf("%.3f %ld\n", ms, resident_kb(static_cast<int>(::getpid())));
    return 0;
}

struct anchor_figures {
    double ms = 0;
    long kb = 0;
};

// The probe's generic plug-in, which the anchor's process must not load (it would take the console's probe).
const std::vector<std::string> g_probe_variables{"QT_QPA_GENERIC_PLUGINS"};

bool measure_anchor(anchor_figures& out) {
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    std::string command = "env";
    for (const auto& name : g_probe_variables)
        command += " -u " + name;
    command += " QT_QPA_PLATFORM=offscreen '" + std::string(exe, static_cast<std::size_t>(n)) +
               "' --anchor 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    const int read = std::fscanf(pipe, "%lf %ld", &out.ms, &out.kb);
    return ::pclose(pipe) == 0 && read == 2;
}

// --- the console -------------------------------------------------------------------------------------------

// A row's sink, as the list advises it: both event interfaces, every event accepted.
class row_sink : public CComObjectRootEx<CComSingleThreadModel>,
                 public ui::IItemStatusEvents,
                 public ui::IInformationEvents {
public:
    BEGIN_COM_MAP(row_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    END_COM_MAP()
    HRESULT StatusChanged(IUnknown*, LONG) override { return S_OK; }
    HRESULT ColumnChanged(IUnknown*, ULONG) override { return S_OK; }
    HRESULT NameChanged(IUnknown*, DWORD) override { return S_OK; }
    HRESULT IconChanged(IUnknown*, DWORD) override { return S_OK; }
};

class console_bench : public tarnview_testing::console_harness {
public:
    std::vector<std::string> services() const override { return {"Tallog", "QX520L", "UiTestTree"}; }

    bool start() {
        if (HasFailure())
            return report("the console harness's set-up");
        // The console reads the plug-in list when it starts, at the first frame.
        const std::string list = root() + "/qx520l_ui.list";
        std::ofstream(list) << "QX520L.ui.so\n";
        const auto registered =
            krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                      environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
        if (registered.exit_code != 0)
            return report("the plug-in's registration: " + registered.err);
        const bool found = ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_ISnmpManager, m_manager.put_void()));
        });
        return found || report("the driver's manager");
    }

    bool declare(int count) {
        for (int i = 0; i < count; ++i) {
            com_ptr<ISnmpUnit> unit;
            if (FAILED(m_manager->DeclareModem(unit_qx520l, modem_address(i), 0, unit.put())))
                return report("DeclareModem " + dotted(modem_address(i)));
            // The first modem named as the anchor's first row is, which the first screen shows (a name
            // written saves every modem: the others stay unnamed).
            if (i != 0)
                continue;
            com_ptr<IQx520LUnit> qx520l;
            QX520L_unit_props props{};
            if (FAILED(unit->QueryInterface(IID_IQx520LUnit, qx520l.put_void())) ||
                FAILED(qx520l->ReadProps(&props)))
                return report("ReadProps");
            const std::string name = "Modem " + std::to_string(i);
            std::u16string wide(name.begin(), name.end());
            CoTaskMemFree(props.Name);
            props.Name = wide.data();
            const HRESULT written = qx520l->WriteProps(&props);
            CoTaskMemFree(props.ReadCommunity);
            CoTaskMemFree(props.WriteCommunity);
            if (FAILED(written))
                return report("WriteProps");
        }
        return true;
    }

    struct figures {
        double first_ms = 0;
        double all_ms = 0;
        double longest_ping_ms = 0;
        long kb = 0;
    };

    // One frame opened on the manager, timed until the list is whole; the frame closed again.
    bool round(int count, figures& out) {
        com_ptr<IFrame> frame = create_frame();
        if (!frame)
            return report("a frame");
        // The console runs once the frame is there: the probe answers.
        if (!probe().request("ping").ok)
            return report("the console's probe");
        const auto begun = clock_type::now();
        const auto since = [&] {
            return std::chrono::duration<double, std::milli>(clock_type::now() - begun).count();
        };
        if (FAILED(frame->Open(m_manager.get())) || FAILED(frame->ShowTree(FALSE)) ||
            FAILED(frame->Show(TRUE)))
            return report("the frame's Open and Show");
        const auto deadline =
            begun + std::chrono::seconds(std::getenv("MIBDEVICE_CONSOLE_DEADLINE")
                                             ? std::atoi(std::getenv("MIBDEVICE_CONSOLE_DEADLINE"))
                                             : 180);
        constexpr auto poll_every = std::chrono::milliseconds(50);
        constexpr auto ping_every = std::chrono::milliseconds(2);
        auto last_ping = clock_type::now() - ping_every;
        bool first = false;
        auto last_items = clock_type::now();
        for (;;) {
            if (clock_type::now() > deadline) {

                return report("the whole list within 3 minutes");
            }
            // The pings paced (each one served costs the UI thread a wake-up and a reply): a block of the
            // thread is seen within a pace of its length.
            std::this_thread::sleep_until(last_ping + ping_every);
            const auto asked = clock_type::now();
            last_ping = asked;
            if (!probe().request("ping").ok)
                return report("a ping");
            out.longest_ping_ms =
                std::max(out.longest_ping_ms,
                         std::chrono::duration<double, std::milli>(clock_type::now() - asked).count());
            if (!first) {
                // The rows the view shows: the first one named once it is read.
                const auto tree = probe().dump();
                const auto* list = tree ? tree->find("frame/view/list-view") : nullptr;
                if (list && !list->rows.empty() && !list->rows[0].texts.empty() &&
                    list->rows[0].texts[0] == "Modem 0") {
                    first = true;
                    out.first_ms = since();
                    last_items = clock_type::now() - poll_every;
                }
                continue;
            }
            // Every row of the list, twenty times a second: each read one shows its type in a column.
            if (clock_type::now() - last_items < poll_every)
                continue;
            last_items = clock_type::now();
            const auto answer =
                probe().request("count", {{"target", "frame/view/list-view"}, {"text", "QX520L"}});
            long items = 0;
            long read = 0;
            if (!answer.ok || std::sscanf(answer.text.c_str(), "%ld %ld", &items, &read) != 2)
                continue;
            if (read == count) {
                out.all_ms = since();
                break;
            }
        }
        out.kb = resident_kb(console_pid());
        save("whole_list");
        close_frame(frame);
        if (!wait_console_ended())
            return report("the console's end");
        return true;
    }

    // Where one row's round trips go, step by step as the list reads a row, on a modem whose instance UI
    // this process has not built yet: this thread bound for remoting and panekit's UI lookup in it, as a
    // console's UI thread.
    void print_round_trips_of_one_row() {
        if (!bench_support::set_up_thread(program) || FAILED(InitPanekit()))
            return;
        com_ptr<IContainer> container;
        com_ptr<IEnumUnknown> units;
        IUnknown* batch[32] = {};
        ULONG fetched = 0;
        if (FAILED(m_manager->QueryInterface(IID_IContainer, container.put_void())) ||
            FAILED(container->EnumContained(units.put())) || FAILED(units->Next(32, batch, &fetched)) ||
            fetched < 2)
            return;
        com_ptr<IUnknown> unit = com_ptr<IUnknown>::attach(batch[1]);
        for (ULONG i = 0; i < fetched; ++i)
            if (i != 1)
                batch[i]->Release();
        krx_ctrls::instance_ui_source& source = krx_ctrls::instance_ui_source::panekit();
        std::string line = "round trips (calls sent) of one row:";
        bench_support::wait_counter waits;
        const auto step = [&](const char* name, auto&& call) {
            const long long before = waits.waits();
            const std::uint64_t sent = krx::remoting::calls_sent();
            call();
            line += " " + std::string(name) + " " + std::to_string(waits.waits() - before) + " (" +
                    std::to_string(krx::remoting::calls_sent() - sent) + ");";
        };
        com_ptr<ui::IInformation> information;
        com_ptr<ui::IItemStatus> status;
        step("instance UI", [&] { source.query(unit.get(), ui::IID_IInformation, information.put_void()); });
        step("name and icon", [&] {
            WCHAR name[260] = {};
            HICON icon = nullptr;
            if (information) {
                information->QueryName(0, name, 260);
                information->QueryIcon(0, 32, 32, &icon);
            }
        });
        step("columns", [&] {
            ULONG count = 0;
            if (FAILED(source.query(unit.get(), ui::IID_IItemStatus, status.put_void())) || !status ||
                FAILED(status->GetColumnCount(&count)))
                return;
            for (ULONG i = 0; i < count; ++i) {
                WCHAR text[260] = {};
                LONG value = 0;
                status->GetColumnName(i, text, 260);
                status->GetColumnText(i, text, 260);
                status->GetColumnValue(i, &value);
            }
        });
        DWORD cookies[2] = {};
        const IID* events[2] = {&ui::IID_IItemStatusEvents, &ui::IID_IInformationEvents};
        const char* names[2] = {"status events", "information events"};
        CComObject<row_sink>* sink = nullptr;
        if (FAILED(CComObject<row_sink>::CreateInstance(&sink)))
            return;
        com_ptr<IUnknown> held(sink->GetUnknown());
        HRESULT advised[2] = {};
        for (int i = 0; i < 2; ++i)
            step(names[i],
                 [&] { advised[i] = source.advise(unit.get(), held.get(), *events[i], &cookies[i]); });
        char results[64];
        std::snprintf(results, sizeof results, " advises 0x%08X 0x%08X;", static_cast<unsigned>(advised[0]),
                      static_cast<unsigned>(advised[1]));
        line += results;
        for (int i = 1; i >= 0; --i)
            if (cookies[i])
                source.unadvise(unit.get(), *events[i], cookies[i]);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void TearDown() override {
        krx::remoting::unbind_thread();
        m_manager.reset();
        console_harness::TearDown();
    }

private:
    bool report(const std::string& step) {
        std::fprintf(stderr, "%s: %s failed\n", program, step.c_str());
        return false;
    }

    com_ptr<ISnmpManager> m_manager;
};

console_bench* g_bench = nullptr;
std::vector<double> g_first, g_all, g_ping, g_console_kb, g_anchor_ms, g_anchor_kb;

// Each iteration a round of the console (its time the whole list's) and then one of the anchor.
void BM_console_list_of_modems_beside_a_bare_tree_view(benchmark::State& state) {
    if (!g_bench) {
        state.SkipWithError("no server");
        return;
    }
    const int count = modem_count();
    for (auto _ : state) {
        console_bench::figures shown;
        anchor_figures anchor;
        if (!g_bench->round(count, shown) || !measure_anchor(anchor)) {
            state.SkipWithError("a round failed");
            return;
        }
        state.SetIterationTime(shown.all_ms / 1000);
        std::printf("round: console first screen %.1f ms, whole list %.1f ms, longest ping %.1f ms, %ld kB; "
                    "anchor %.1f ms, %ld kB\n",
                    shown.first_ms, shown.all_ms, shown.longest_ping_ms, shown.kb, anchor.ms, anchor.kb);
        std::fflush(stdout);
        g_first.push_back(shown.first_ms);
        g_all.push_back(shown.all_ms);
        g_ping.push_back(shown.longest_ping_ms);
        g_console_kb.push_back(static_cast<double>(shown.kb));
        g_anchor_ms.push_back(anchor.ms);
        g_anchor_kb.push_back(static_cast<double>(anchor.kb));
    }
    state.counters["first_screen_ms"] = median(g_first);
    state.counters["anchor_ms"] = median(g_anchor_ms);
    state.counters["ratio"] = median(g_all) / median(g_anchor_ms);
    state.counters["longest_ping_ms"] = median(g_ping);
    state.counters["memory_ratio"] = median(g_console_kb) / median(g_anchor_kb);
}
BENCHMARK(BM_console_list_of_modems_beside_a_bare_tree_view)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds);

// The harness runs the server and the console for the test, which runs the benchmarks.
TEST_F(console_bench, the_manager_list_of_a_large_hub) {
    const int count = modem_count();
    ASSERT_TRUE(start() && declare(count));
    g_bench = this;
    benchmark::RunSpecifiedBenchmarks();
    g_bench = nullptr;
    print_round_trips_of_one_row();
    if (!g_all.empty())
        std::printf(
            "%d modems, medians of %zu rounds: first screen %.1f ms (goal <= 100); whole list %.1f ms, "
            "anchor (a bare QTreeView) %.1f ms, ratio %.1f (goal <= 30); longest ping of the UI "
            "thread %.1f ms (goal <= 50); resident memory %.1f MB, anchor %.1f MB, ratio %.2f (goal "
            "<= 1.5)\n",
            count, g_all.size(), median(g_first), median(g_all), median(g_anchor_ms),
            median(g_all) / median(g_anchor_ms), median(g_ping), median(g_console_kb) / 1024,
            median(g_anchor_kb) / 1024, median(g_console_kb) / median(g_anchor_kb));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--anchor") == 0)
        return run_anchor(argc, argv);
    benchmark::Initialize(&argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    benchmark::Shutdown();
    return result;
}
