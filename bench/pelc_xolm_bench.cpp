// pelc's XOLM node UIs and list files:
//  - 2,000 nodes listed as the console lists them (the instance UI made by the plug-in's creator, which reads
//    the node's status, then its name, both columns and its icon) over in-process nodes, and over the real
//    server's nodes through ryn's Unix socket, beside the anchor: bare ReadStatus calls of the same nodes
//    over that connection;
//  - 1,000 routes and 1,000 QoS rules imported and exported by the node's Routes and QoS rules dialogs (the
//    fake backend playing the user), beside the anchor: the same bytes read and written with plain file
//    calls.
#include "bench_server.h"
#include "pel_server.h"

#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>

#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/timer.h>
#include <xolm/core/transponder.h>

#include <krx/com/ptr.h>
#include <krx/platform/registry_store.h>
#include <krx/platform/test_clock.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/library.h>
#include <win/moniker.h>
#include <win/prsht.h>
#include <win/registry.h>
#include <win/text.h>
#include <xolm/class_ids.h>
#include <xolm/xolm.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;

// Shared by the stored nodes, the in-process nodes, the connection limit and the check that all
// proxies were bound, so a change here carries through to each of them.
constexpr int node_count = 2000;
constexpr int line_count = 1000;

std::uint32_t node_address(int i) {
    return 0x7FFA0000u | static_cast<std::uint32_t>(i / 250) << 8 | static_cast<std::uint32_t>(i % 250 + 1);
}

// The copy is in COM task memory, terminator included, because the reader of a status record takes
// ownership of its strings.
WCHAR* task_text(const std::u16string& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// Releases what ReadStatus allocated for the caller, then clears the record. The pointers are null
// afterwards, and CoTaskMemFree accepts null, so a second call on the same record does no harm.
void free_status(XOLMSTATUS& s) {
    CoTaskMemFree(s.Data.Name);
    CoTaskMemFree(s.Data.Routes.Items);
    CoTaskMemFree(s.Data.QosRules.Items);
    CoTaskMemFree(s.PartNumber);
    s = XOLMSTATUS{};
}

// An in-process node that answers its status record, and keeps the settings written to it.
class bench_node : public CComObjectRootEx<CComMultiThreadModel>, public IXolmX {
public:
    BEGIN_COM_MAP(bench_node)
    COM_INTERFACE_ENTRY(IXolmX)
    END_COM_MAP()

    std::u16string name;
    LONG address = 0;
    LONG qos = 1;

    HRESULT ReadData(XOLMDATA*) override { return E_NOTIMPL; }
    // Answers success and leaves the fields as they are, so a later ReadStatus gives the same
    // record.
    HRESULT WriteData(XOLMDATA*) override { return S_OK; }
    // Clears the whole record first, so the route and rule lists are empty and pointers not set
    // below are null. Both strings are allocated anew on each call, since the caller frees them.
    HRESULT ReadStatus(XOLMSTATUS* out) override {
        *out = XOLMSTATUS{};
        out->Type = 10;
        out->Data.Name = task_text(name);
        out->Data.Address = address;
        out->Data.QosEnable = qos;
        // Takes the lowest bit of the address, so neighbouring nodes alternate: node 0 ends in .1
        // and gets 1, node 1 ends in .2 and gets 0. A listing thus meets both values.
        out->Status = address & 1;
        out->Polling.Enabled = 1;
        out->VERSION = {2, 0};
        out->PartNumber = task_text(u"P-1");
        return S_OK;
    }
    HRESULT ReadModemData(INT, MODEMDATA*) override { return E_NOTIMPL; }
    HRESULT GetDevice(BYTE, IUnknown**) override { return E_NOTIMPL; }
    HRESULT EnumDevices(IEnumUnknown**) override { return E_NOTIMPL; }
};

// The host's object that aggregates one part.
class outer_object final : public IUnknown {
public:
    // Answers IUnknown with itself, as COM aggregation requires of the outer object, and sends
    // other requests to the part once there is one.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    // The object lives on the stack of the function that uses it, so the counts are constant and a
    // Release never destroys it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Not owning: it is set after the part is made and cleared before the part is released.
    IUnknown* inner = nullptr;
};

// Finds the creator on the first call and keeps the answer, a null included, so the benchmarks do
// not time loading the module and a failed load is not tried again.
UI_INSTANCE_CREATOR node_creator() {
    static const UI_INSTANCE_CREATOR creator = []() -> UI_INSTANCE_CREATOR {
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(KRX_PELC).c_str());
        if (!module)
            return nullptr;
        auto enumerate =
            reinterpret_cast<HRESULT (*)(IEnumCLASSUI**)>(GetProcAddress(module, "UI_EnumCLASSUI"));
        com_ptr<IEnumCLASSUI> rows;
        if (!enumerate || FAILED(enumerate(rows.put())))
            return nullptr;
        CLASSUI row{};
        // Stops at the first row with the node's class. If the list ends without one, the result
        // is null and the callers skip their benchmark.
        while (rows->Next(1, &row, nullptr) == S_OK)
            if (IsEqualGUID(row.clsid, CLSID_Xolm))
                return row.instance_ui;
        return nullptr;
    }();
    return creator;
}

// One node listed: its UI made (the status read), its name, two columns and icon; false on a failure.
bool list_node(UI_INSTANCE_CREATOR creator, IXolmX* node) {
    // Declared before the part, so it is destroyed after it; the part calls into this object for
    // as long as it lives.
    outer_object outer;
    com_ptr<IUnknown> inner;
    if (FAILED(creator(node, &outer, inner.put())))
        return false;
    outer.inner = inner.get();
    com_ptr<ui::IInformation> info;
    com_ptr<ui::IItemStatus> status;
    if (FAILED(inner->QueryInterface(ui::IID_IInformation, info.put_void())) ||
        FAILED(inner->QueryInterface(ui::IID_IItemStatus, status.put_void())))
        return false;
    WCHAR text[64];
    HICON icon = nullptr;
    // The chain stops at the first failing call, so a failure also cuts the work short. The
    // callers then end the benchmark and do not report a time for partly listed nodes.
    const bool listed =
        SUCCEEDED(info->QueryName(0, text, 64)) && SUCCEEDED(status->GetColumnText(0, text, 64)) &&
        SUCCEEDED(status->GetColumnText(1, text, 64)) && SUCCEEDED(info->QueryIcon(0, 16, 16, &icon));
    benchmark::DoNotOptimize(text[0]);
    benchmark::DoNotOptimize(icon);
    // Both interfaces are let go while inner still holds the part, and the outer object's link is
    // cut after them. The part itself goes when the function returns, so its destruction is in the
    // measured time as well.
    info.reset();
    status.reset();
    outer.inner = nullptr;
    return listed;
}

std::vector<com_ptr<bench_node>> fake_nodes() {
    std::vector<com_ptr<bench_node>> nodes;
    for (int i = 0; i < node_count; ++i) {
        CComObject<bench_node>* node = nullptr;
        CComObject<bench_node>::CreateInstance(&node);
        // A new CComObject has a reference count of zero, so the vector's com_ptr takes the first
        // reference before the object is used further.
        nodes.emplace_back(node);
        node->name = u"Hub " + krx::platform::to_utf16(std::to_string(i));
        node->address = static_cast<LONG>(node_address(i));
    }
    return nodes;
}

void BM_nodes_listed_over_in_process_nodes(benchmark::State& state) {
    krx::platform::test_clock clock;
    const UI_INSTANCE_CREATOR creator = node_creator();
    if (!creator) {
        state.SkipWithError("pelc could not be loaded");
        return;
    }
    // The nodes are made before the loop; the UIs over them are made and destroyed inside it, in
    // list_node.
    const auto nodes = fake_nodes();
    for (auto _ : state)
        for (const auto& node : nodes)
            if (!list_node(creator, node.get())) {
                state.SkipWithError("a node was not listed");
                return;
            }
    state.SetItemsProcessed(state.iterations() * node_count);
}
BENCHMARK(BM_nodes_listed_over_in_process_nodes)->Unit(benchmark::kMillisecond);

// --- over the socket ---

constexpr const char* program = "pelc_xolm_bench";

// The real server with PEL and the event log, registered by the area's fixture.
using bench_server = bench_support::basic_server<pel_test::pel_in_server>;

// The nodes as the module stores them, written by the model's own store code.
void write_nodes() {
    ryn_test::set_text(u"Software\\Tarnwick\\KRX\\3.0\\PEL", u"NetworkConfigs", u"1:M&C");
    // Each node is bound by its own name, each on a connection of its own.
    ryn_test::set_dword(u"Software\\Tarnwick\\KRX\\3.0\\Remoting", u"MaxConnectionsPerUser",
                        2 * node_count + 64);
    // The timer thread runs while the model is changed. The inner block below ends the transaction
    // and releases the model lock before the thread is stopped.
    tarnwick::timer::start_thread();
    {
        tarnwick::model_guard lock;
        tarnwick::transponder::object::apply_networks({{1, 1}});
        // A single transaction spans all the saves, so 2,000 nodes are committed once and not one
        // by one.
        krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
        transaction.begin();
        for (int i = 0; i < node_count; ++i) {
            tarnwick::node::object* node = tarnwick::node::object::create({'4', node_address(i)}, 1);
            // The name is set before save, so that it is part of what gets stored.
            node->set_name(u"node " + krx::platform::to_utf16(std::to_string(i)));
            node->save();
        }
        transaction.commit();
    }
    tarnwick::timer::stop_thread();
    // This process closes its hives before start_server goes on to start the server over the same
    // store.
    krx::platform::close_registry_hives();
}

// The store holding the nodes before the server starts.
bool start_server(bench_server& server) {
    // The server's fixture reports through the test framework's failure state, and no test runs
    // here to look at it, so it is checked by hand before anything is written.
    if (::testing::Test::HasFailure())
        return server.failed("registration");
    // Must come before the start: the server is to find the nodes in the store when it comes up.
    write_nodes();
    return server.start_server();
}

// The nodes' proxies on this thread; empty when the server is not there.
std::vector<com_ptr<IXolmX>> g_remote;

std::string dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
}

// Every node bound by its name.
bool bind_nodes() {
    // The thread is set up before any COM call is made on it. main undoes this with unbind_thread,
    // after the proxies have been released.
    if (!bench_support::set_up_thread(program))
        return false;
    if (FAILED(InitPanekit()))
        return bench_support::report_failure(program, "InitPanekit");
    com_ptr<IBindCtx> context;
    if (FAILED(CreateBindCtx(0, context.put())))
        return false;
    for (int i = 0; i < node_count; ++i) {
        const std::u16string name =
            u"ryn:\\\\localhost\\pel:qx410l-" + krx::platform::to_utf16(dotted(node_address(i)));
        com_ptr<IXolmX> node;
        HRESULT hr = E_FAIL;
        // The module's components come up with its start-up: the first binds may come too early.
        if (!ryn_test::wait_until([&] {
                // Each attempt parses the name again with a new moniker, while the bind context is
                // shared by all nodes. hr lives outside the lambda, so the message below can show
                // the last error.
                com_ptr<IMoniker> moniker;
                ULONG eaten = 0;
                hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
                if (SUCCEEDED(hr))
                    hr = moniker->BindToObject(context.get(), nullptr, IID_IXolmX, node.put_void());
                return SUCCEEDED(hr);
            })) {
            std::fprintf(stderr, "pelc_xolm_bench: node %d failed 0x%08X\n", i, static_cast<unsigned>(hr));
            return false;
        }
        // A failure part-way leaves the nodes bound so far in the vector; main clears them, so
        // that no benchmark runs on a partial set.
        g_remote.push_back(std::move(node));
    }
    return true;
}

void BM_nodes_listed_over_the_socket(benchmark::State& state) {
    krx::platform::test_clock clock;
    const UI_INSTANCE_CREATOR creator = node_creator();
    // Anything but the full count means that the server or a binding failed. The benchmark is then
    // skipped, as a shorter list would give a misleading figure.
    if (g_remote.size() != node_count || !creator) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        // Wall-clock time is measured by hand, so waiting for the server's answers counts too.
        // UseManualTime expects SetIterationTime once in each iteration.
        const auto begun = std::chrono::steady_clock::now();
        for (const auto& node : g_remote)
            if (!list_node(creator, node.get())) {
                state.SkipWithError("a node was not listed");
                return;
            }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * node_count);
}
// The number of iterations is fixed, so the library does not search for one: 3 passes make 6,000
// listings.
BENCHMARK(BM_nodes_listed_over_the_socket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The anchor over the same connection: each node's status read once and freed.
void BM_anchor_read_status_over_the_socket(benchmark::State& state) {
    if (g_remote.size() != node_count) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const auto begun = std::chrono::steady_clock::now();
        for (const auto& node : g_remote) {
            // A cleared record for each call, so free_status never sees pointers left from the
            // node before.
            XOLMSTATUS s{};
            if (FAILED(node->ReadStatus(&s))) {
                state.SkipWithError("a node without its status");
                return;
            }
            benchmark::DoNotOptimize(s.Type);
            // Freed inside the timed part, as the caller of a real listing also has to free what
            // it was given.
            free_status(s);
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
    state.SetItemsProcessed(state.iterations() * node_count);
}
BENCHMARK(BM_anchor_read_status_over_the_socket)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// --- list files ---

std::string g_folder;

std::string route_lines() {
    std::string text;
    for (int i = 0; i < line_count; ++i)
        text += std::string(i % 2 ? "true" : "false") + ", 10." + std::to_string(i / 250) + "." +
                std::to_string(i % 250) + ".0, 255.255.255.0, 192.168.1.1, " + std::to_string(i % 2) +
                ", false, true, false\r\n";
    return text;
}
std::string rule_lines() {
    std::string text;
    for (int i = 0; i < line_count; ++i)
        text += "true, 10." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
                ".0/24, 0/65535, 192.168.1.0/24, 5060/5061, RTP Voice, 3, 64Kbps/128Kbps, false, true\r\n";
    return text;
}

// Binary mode keeps the line ends exactly as built. The temporary stream closes at the end of the
// statement, so the file is complete when the function returns.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// One sheet of an in-process node: its General page opens the dialog, which imports the file and exports
// it again, then is cancelled.
void import_and_export(benchmark::State& state, int button, const char* extension) {
    // The button is the control on the General page that opens the wanted dialog, and the
    // extension picks the matching input file; the two must belong together.
    const UI_INSTANCE_CREATOR creator = node_creator();
    if (!creator || g_folder.empty()) {
        state.SkipWithError("pelc could not be loaded");
        return;
    }
    const auto nodes = fake_nodes();
    outer_object outer;
    com_ptr<IUnknown> inner;
    if (FAILED(creator(nodes[0].get(), &outer, inner.put()))) {
        state.SkipWithError("no node UI");
        return;
    }
    outer.inner = inner.get();
    com_ptr<ui::ICreateObjectProperties> create;
    inner->QueryInterface(ui::IID_ICreateObjectProperties, create.put_void());
    const std::u16string in = krx::platform::to_utf16(g_folder + "/in." + extension);
    const std::u16string out = krx::platform::to_utf16(g_folder + "/out." + extension);
    krx::ui::testing::fake_backend ui;
    for (auto _ : state) {
        com_ptr<ui::IObjectProperties> properties;
        // create is tested here because the result of the query above is not looked at. A new
        // sheet is made in each iteration, so its creation is part of the measured time.
        if (!create || FAILED(create->CreateObjectProperties(nullptr, nullptr, properties.put())) ||
            FAILED(properties->Revert())) {
            state.SkipWithError("no sheet");
            break;
        }
        HPROPSHEETPAGE pages[2] = {};
        // Goes in as the room in the array and comes back as the number of pages, which the header
        // then uses.
        UINT count = 2;
        properties->GetPages(&count, pages);
        PROPSHEETHEADERW header{};
        header.dwSize = sizeof header;
        header.nPages = count;
        header.phpage = pages;
        // Both handlers must be in place before PropertySheetW, since the fake backend calls them
        // while the sheet runs. The click on the first page opens the dialog, and that in turn
        // triggers on_modal.
        ui.on_sheet = [&](HWND sheet) { ui.click(krx::ui::sheet_page(sheet, 0), button); };
        ui.on_modal = [&](HWND dialog) {
            // The answers are used in order: the first click takes the input file and the second
            // the output file. They are set again for each dialog, so every iteration starts with
            // both.
            ui.file_answers = {in, out};
            ui.click(dialog, 1969);
            ui.click(dialog, 1970);
        };
        PropertySheetW(&header);
        // A message box recorded during the run means that the dialog complained. Leaving the loop
        // with break, not return, still reaches the release steps below.
        if (!ui.boxes.empty()) {
            state.SkipWithError("the dialog refused the file");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * line_count);
    // The interface is released while inner still holds the part, and the link is cut before inner
    // itself goes at the end of the function.
    create.reset();
    outer.inner = nullptr;
}

void BM_routes_imported_and_exported_by_the_dialog(benchmark::State& state) {
    import_and_export(state, 1954, "routes");
}
BENCHMARK(BM_routes_imported_and_exported_by_the_dialog)->Unit(benchmark::kMillisecond);

void BM_rules_imported_and_exported_by_the_dialog(benchmark::State& state) {
    import_and_export(state, 1968, "qos-rules");
}
BENCHMARK(BM_rules_imported_and_exported_by_the_dialog)->Unit(benchmark::kMillisecond);

// The anchor: the same bytes read whole and written with plain file calls.
void plain_copy(benchmark::State& state, const char* extension) {
    // Reads the same input as the dialog but writes to a name of its own, so the dialog's exported
    // file is not overwritten.
    const std::string in = g_folder + "/in." + extension;
    const std::string out = g_folder + "/plain." + extension;
    std::vector<char> bytes;
    for (auto _ : state) {
        std::FILE* from = std::fopen(in.c_str(), "rb");
        if (!from) {
            state.SkipWithError("no file");
            break;
        }
        // Seeking to the end gives the size, and the second seek goes back so that the read starts
        // at the first byte. The buffer lives outside the loop, so later passes reuse its memory.
        std::fseek(from, 0, SEEK_END);
        bytes.resize(static_cast<std::size_t>(std::ftell(from)));
        std::fseek(from, 0, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), from));
        std::fclose(from);
        std::FILE* to = std::fopen(out.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), to);
        std::fclose(to);
    }
    state.SetItemsProcessed(state.iterations() * line_count);
}

void BM_anchor_routes_file_read_and_written(benchmark::State& state) {
    plain_copy(state, "routes");
}
BENCHMARK(BM_anchor_routes_file_read_and_written)->Unit(benchmark::kMillisecond);

void BM_anchor_rules_file_read_and_written(benchmark::State& state) {
    plain_copy(state, "qos-rules");
}
BENCHMARK(BM_anchor_rules_file_read_and_written)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Takes the library's own arguments out of argv; whatever is left over is reported as unknown,
    // and the program ends before any server is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    {
        // Without the server the figures in process are still taken; those over the socket are skipped.
        bench_server server{program};
        g_folder = server.folder();
        // Written whether or not the server starts, because the list-file benchmarks need only the
        // folder.
        write_file(g_folder + "/in.routes", route_lines());
        write_file(g_folder + "/in.qos-rules", rule_lines());
        if (!start_server(server) || !bind_nodes()) {
            const std::string err = server.err();
            // Prints at most the last 3,000 characters of the server's output: with 5,000 it
            // starts at 2,000, and a shorter text is printed whole.
            std::fprintf(stderr, "%s\n", err.substr(err.size() > 3000 ? err.size() - 3000 : 0).c_str());
            // Drops a partial set of proxies, which makes the size checks in the socket benchmarks
            // skip them.
            g_remote.clear();
        }
        benchmark::RunSpecifiedBenchmarks();
        // The order matters: the proxies are released while the thread is still bound and the
        // server still runs, then the thread is unbound, and the server stops last.
        g_remote.clear();
        krx::remoting::unbind_thread();
        server.stop();
    }
    benchmark::Shutdown();
    return 0;
}
