// What the tests of RYN.ui share: the plug-in loaded as panekit loads it, a part made by its creators,
// an in-process server's object service with its events, and the server node over it with the fake
// backend playing the user.
#pragma once

#include <panekit/testing/plugin_kit.h>
#include <panekit/panekit.h>
#include <panekit/rows.h>
#include <panekit/ui.h>
#include <modulekit/service_contract.h>
#include <system/ryn.h>
#include <system/testing/ryn_notimpl.h>
#include <system/ryn_server.h>
#include <system/event_filter.h>
#include <krx/com/ptr.h>
#include <krx/platform/test_clock.h>
#include <krx/testing/scratch.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/library.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/registry.h>
#include <win/text.h>
#include <win/winuser.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <krx/testing/build_file.h>

namespace ryn_ui_testing {

using krx::com::com_ptr;
using namespace std::chrono_literals;

// The answer of a server that cannot be reached.
inline constexpr HRESULT unreachable = static_cast<HRESULT>(0x800706BAu);

// These are objects with an address, because the table test lists the kinds it expects as pointers
// to GUIDs.
inline constexpr GUID KIND_LogServiceStarted = EVENTID_event_log_started;
inline constexpr GUID KIND_ServerActivated = EVENTID_server_activated;
inline constexpr GUID KIND_ServerDeactivated = EVENTID_server_deactivated;

// The plug-in, loaded once as panekit loads it.
struct plugin : panekit::testing::ui_plugin {
    // The local static loads the module on the first call and keeps it until the process ends, so
    // tests share one instance. Callers check module before they use it.
    static const plugin& get() {
        static const plugin loaded{panekit::testing::ui_plugin::load(KRX_RYN_UI)};
        return loaded;
    }
};

// panekit started as a console starts it, with RYN.ui in its module list (once a process).
inline HRESULT init_panekit_with_plugin() {
    HKEY key = nullptr;
    // The path must be in the registry before InitPanekit runs, or panekit would start without
    // this entry in its list. When the key cannot be opened the start goes on without it.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        std::u16string path = krx::platform::to_utf16(KRX_RYN_UI);
        // The size of a REG_SZ value is in bytes and includes the terminator, hence the + 1.
        RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    return InitPanekit();
}

using panekit::testing::make_object;
using panekit::testing::name_of;
using panekit::testing::outer_object;
using panekit::testing::part;
using panekit::testing::refuse;

// Gives a copy in COM task memory, because texts handed out through COM methods are freed by the
// receiver. The + 1 copies the terminator too.
inline LPWSTR task_text(const std::u16string& text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

// The server's object service in the process: its status, the calls it was given, and its events.
class fake_server : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IObjectService>,
                    public IConnectionPointContainerImpl<fake_server>,
                    public IConnectionPointImpl<fake_server, &IID_IObjectServiceEvents> {
public:
    using events_point = IConnectionPointImpl<fake_server, &IID_IObjectServiceEvents>;

    BEGIN_COM_MAP(fake_server)
    COM_INTERFACE_ENTRY(IObjectService)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_server)
    CONNECTION_POINT_ENTRY(IID_IObjectServiceEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetMachineName(LPWSTR* name) override {
        *name = task_text(machine);
        return S_OK;
    }
    // The answer is decided only after the pieces are written, so a test that sets backup_answer
    // to a failure gets a backup that breaks off with bytes already in the stream. A failed Write
    // ends the call at once with the stream's own error.
    HRESULT BackupServices(IStream* stream) override {
        calls.push_back("BackupServices");
        // In pieces, as a server writes its modules one after another.
        for (const std::string& piece : backup_pieces) {
            ULONG written = 0;
            HRESULT hr = stream->Write(piece.data(), static_cast<ULONG>(piece.size()), &written);
            if (FAILED(hr))
                return hr;
            // on_piece may be empty, and calling an empty std::function throws. It runs after the
            // write, so the hook sees the bytes already counted.
            if (on_piece)
                on_piece();
        }
        return backup_answer == S_OK ? S_OK
                                     : refuse(u"The backup of Redundancy failed: disk full.", backup_answer);
    }
    // Reads the whole stream before judging it, so a refused file has been read to its end as
    // well.
    HRESULT RestoreServices(IStream* stream) override {
        calls.push_back("RestoreServices");
        // Kept small so that progress moves in steps: a file of 19 bytes is read as 4, 4, 4, 4 and
        // 3.
        char buffer[4];
        restored.clear();
        // Ends on a failed read or on one that gives no bytes. The last piece may be shorter than
        // the buffer, so read decides how much is appended.
        for (ULONG read = 0; SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read;) {
            restored.append(buffer, read);
            if (on_piece)
                on_piece();
        }
        // rfind with position 0 looks only at the beginning, so this asks whether the bytes start
        // with the mark.
        if (restored.rfind("KRXB", 0) != 0)
            return refuse(u"The file is not a backup of this server.", E_INVALIDARG);
        return S_OK;
    }
    HRESULT ReadStatus(RYN_STATUS* status) override {
        log.push_back("ReadStatus");
        // Counted before the failure check, so a read that fails counts as one too.
        ++reads;
        if (FAILED(read_answer))
            return read_answer;
        *status = RYN_STATUS{};
        // Allocated after the failure check, so a failed read leaves nothing for the caller to
        // free.
        status->Version = task_text(u"3.0.0.1");
        status->Redundancy.Mode = RYN_PRIMARY_MODE;
        status->Redundancy.Local = local;
        // Without peers the count stays 0 and the pointer null, as the cleared status has them.
        if (!peers.empty()) {
            status->Redundancy.Peers.Count = static_cast<ULONG>(peers.size());
            status->Redundancy.Peers.Items =
                static_cast<RYN_SERVER_STATUS*>(CoTaskMemAlloc(peers.size() * sizeof(RYN_SERVER_STATUS)));
            std::memcpy(status->Redundancy.Peers.Items, peers.data(),
                        peers.size() * sizeof(RYN_SERVER_STATUS));
        }
        return S_OK;
    }
    HRESULT ReadData(RYN_DATA* data) override {
        log.push_back("ReadData");
        if (FAILED(data_answer))
            return data_answer;
        *data = RYN_DATA{};
        data->Redundancy = stored.redundancy;
        // The copied structure may carry a pointer, which must not be handed out. It is cleared
        // here and filled below with an allocation the caller can own.
        data->Redundancy.Addresses = {};
        if (!stored.traps.empty()) {
            data->SnmpTrap.Count = static_cast<ULONG>(stored.traps.size());
            data->SnmpTrap.Items = static_cast<SNMP_DESTINATION*>(
                CoTaskMemAlloc(stored.traps.size() * sizeof(SNMP_DESTINATION)));
            for (std::size_t i = 0; i < stored.traps.size(); ++i)
                data->SnmpTrap.Items[i] = {stored.traps[i].address, stored.traps[i].port,
                                           task_text(stored.traps[i].community)};
        }
        if (!stored.addresses.empty()) {
            data->Redundancy.Addresses.Count = static_cast<ULONG>(stored.addresses.size());
            data->Redundancy.Addresses.Items =
                static_cast<ULONG*>(CoTaskMemAlloc(stored.addresses.size() * sizeof(ULONG)));
            std::memcpy(data->Redundancy.Addresses.Items, stored.addresses.data(),
                        stored.addresses.size() * sizeof(ULONG));
        }
        return S_OK;
    }
    // Takes a deep copy of the configuration, since the arrays and texts in data belong to the
    // caller and may be gone after the call. A refused write appears in the log but changes
    // neither stored nor writes.
    HRESULT WriteData(RYN_DATA* data) override {
        log.push_back("WriteData");
        if (FAILED(write_answer))
            return refuse(u"The priority is taken by a peer.", write_answer);
        record written;
        written.redundancy = data->Redundancy;
        // The copied array pointer is dropped; the addresses themselves go into the vector.
        written.redundancy.Addresses = {};
        for (ULONG i = 0; i < data->SnmpTrap.Count; ++i)
            written.traps.push_back(
                {data->SnmpTrap.Items[i].Address, data->SnmpTrap.Items[i].Port,
                 data->SnmpTrap.Items[i].Community ? data->SnmpTrap.Items[i].Community : u""});
        for (ULONG i = 0; i < data->Redundancy.Addresses.Count; ++i)
            written.addresses.push_back(data->Redundancy.Addresses.Items[i]);
        // The copy comes before the move, which leaves written without its contents.
        stored = written;
        writes.push_back(std::move(written));
        return S_OK;
    }
    // Records the flag with the name, as in Activate(0), and agrees only in standby. The state
    // does not change on success: a test sets local itself.
    HRESULT Activate(LONG force) override {
        calls.push_back("Activate(" + std::to_string(force) + ")");
        return local == RYN_STATUS_STANDBY ? S_OK : refuse(u"The server is not in standby.");
    }
    HRESULT Deactivate() override {
        calls.push_back("Deactivate");
        return S_OK;
    }
    HRESULT Synchronize() override {
        calls.push_back("Synchronize");
        return synchronize_answer == S_OK ? S_OK
                                          : refuse(u"No peer to synchronise with.", synchronize_answer);
    }
    // Agrees only in contention and, like Activate, records the call before it answers.
    HRESULT ClearContention() override {
        calls.push_back("ClearContention");
        return local == RYN_STATUS_CONTENTION ? S_OK : refuse(u"The server is not in contention.");
    }
    HRESULT GetSystemUpTime(UINT* up) override {
        log.push_back("GetSystemUpTime");
        *up = up_time;
        return S_OK;
    }

    // The number of sinks now advised, by which the tests see when the node subscribes and when it
    // lets go.
    std::size_t listeners() {
        std::lock_guard lock(m_points);
        return events_point::connections().size();
    }
    // Calls every listener from a thread of its own, as the server's notifications arrive.
    void fire_status(RYN_SERVER_STATUS new_local, std::vector<RYN_SERVER_STATUS> new_peers) {
        // Capturing by reference works because join returns only after the thread has ended. The
        // calling thread waits there without pumping messages, so a listener must not wait for it
        // to handle something.
        std::thread([&] {
            // The fake's own local and peers are left as they were, so a later ReadStatus gives
            // the old state and a test can tell a notified status from one that was read.
            RYN_STATUS status{};
            // The text and the peer array are lent for the call: a listener may read them but must
            // neither change nor free them.
            status.Version = const_cast<LPWSTR>(u"3.0.0.2");
            status.Redundancy.Local = new_local;
            status.Redundancy.Peers.Count = static_cast<ULONG>(new_peers.size());
            status.Redundancy.Peers.Items = new_peers.data();
            // The sinks are collected with references of their own and called after the lock is
            // released, so a listener can call listeners() from its handler without waiting on a
            // mutex its own thread holds.
            std::vector<com_ptr<IUnknown>> sinks;
            {
                std::lock_guard lock(m_points);
                for (auto& c : events_point::connections())
                    sinks.emplace_back(c.sink);
            }
            for (auto& s : sinks) {
                com_ptr<IObjectServiceEvents> events;
                // A sink that does not offer the events interface is passed over.
                if (SUCCEEDED(s->QueryInterface(IID_IObjectServiceEvents, events.put_void())))
                    events->OnStatusChanged(&status);
            }
        }).join();
    }

    // The configuration as the server holds it.
    struct destination {
        ULONG address;
        ULONG port;
        std::u16string community;
        bool operator==(const destination&) const = default;
    };
    // The address list lives in the vector. The one inside redundancy is left empty by WriteData
    // and replaced by ReadData.
    struct record {
        RYN_REDUNDANCY_DATA redundancy{};
        std::vector<destination> traps;
        std::vector<ULONG> addresses;
    };
    // What ReadData gives out and what an accepted WriteData replaces.
    record stored;
    // Accepted writes in order; refused ones are missing here.
    std::vector<record> writes;
    HRESULT data_answer = S_OK;
    HRESULT write_answer = S_OK;
    UINT up_time = 0;
    std::vector<std::string> log; // ReadStatus, ReadData, GetSystemUpTime, WriteData in order

    std::u16string machine = u"GROUNDSTATION";
    // Standby by default, the one state in which Activate is accepted.
    RYN_SERVER_STATUS local = RYN_STATUS_STANDBY;
    std::vector<RYN_SERVER_STATUS> peers;
    HRESULT read_answer = S_OK;
    std::atomic<int> reads{0};
    // The commands in the order they came, including refused ones. Reads and writes of data go to
    // log instead.
    std::vector<std::string> calls;
    // Together these are 19 bytes, and they begin with the mark RestoreServices looks for.
    std::vector<std::string> backup_pieces = {"KRXB", "ACKUP-1", "-MODULES"};
    HRESULT backup_answer = S_OK;
    HRESULT synchronize_answer = S_OK;
    // The bytes of the last RestoreServices only; each call clears it first.
    std::string restored;
    std::function<void()> on_piece;

private:
    std::mutex m_points;
};

// A listener of the node's column changes: the columns in order and whether each came on the UI thread.
// It would hear name changes too, which the node never sends.
class column_listener : public CComObjectRootEx<CComMultiThreadModel>,
                        public ui::IItemStatusEvents,
                        public ui::IInformationEvents {
public:
    BEGIN_COM_MAP(column_listener)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    END_COM_MAP()

    HRESULT NameChanged(IUnknown*, DWORD) override {
        ++names;
        return S_OK;
    }
    HRESULT IconChanged(IUnknown*, DWORD) override { return S_OK; }
    std::atomic<int> names{0};

    HRESULT StatusChanged(IUnknown*, LONG) override { return S_OK; }
    // Both vectors grow under one lock, so an index names the same notification in each.
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        std::lock_guard lock(m);
        columns.push_back(column);
        on_ui_thread.push_back(std::this_thread::get_id() == ui_thread);
        return S_OK;
    }
    std::size_t count() {
        std::lock_guard lock(m);
        return columns.size();
    }

    std::mutex m;
    std::vector<ULONG> columns;
    std::vector<bool> on_ui_thread;
    // Taken when the listener is built, so a listener must be created on the thread that counts as
    // the UI thread.
    std::thread::id ui_thread = std::this_thread::get_id();
};

using panekit::testing::owner_window; // the window a menu request names as its owner

// Turns each item into its text and command id, as in Backup@101. An id of 0 is taken for a
// separator and becomes a dash, so no command may use 0.
inline std::vector<std::u16string> items_of(HMENU menu) {
    std::vector<std::u16string> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        UINT id = GetMenuItemID(menu, i);
        items.push_back(id == 0 ? u"-"
                                : std::u16string(text) + u"@" + krx::platform::to_utf16(std::to_string(id)));
    }
    return items;
}

// Builds the server node over a new fake_server for each test. The members are destroyed in
// reverse order, so the node is released before the server, the fake backend and the clock it
// works with.
class ryn_ui_server_node : public ::testing::Test {
protected:
    void SetUp() override {
        const plugin& p = plugin::get();
        ASSERT_NE(p.module, nullptr);
        ASSERT_EQ(init_panekit_with_plugin(), S_OK);
        server = make_object<fake_server>();
        // The cast chooses one of the several IUnknown bases of fake_server; without it the
        // conversion would be ambiguous.
        ASSERT_EQ(
            node.make(p.row_of(CLSID_ObjectService).instance_ui, static_cast<IObjectService*>(server.get())),
            S_OK);
        window = make_object<owner_window>();
    }

    std::u16string column(ULONG index) {
        WCHAR text[64] = {};
        EXPECT_EQ(node.as<ui::IItemStatus>()->GetColumnText(index, text, 64), S_OK);
        return text;
    }
    // Offers the ids 100 to 200, so command 1 appears as 101. It also checks that QueryMenu moved
    // the position past exactly the items it added.
    std::vector<std::u16string> menu() {
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        MENUCONTEXT context{MENU_KIND_OBJECT, nullptr, 1, nullptr};
        EXPECT_EQ(node.as<ui::IMenu2>()->QueryMenu(&context, popup, &position, 100, 200), S_OK);
        EXPECT_EQ(position, static_cast<UINT>(GetMenuItemCount(popup)));
        std::vector<std::u16string> items = items_of(popup);
        DestroyMenu(popup);
        return items;
    }
    // The offset is the menu id less 100: 1 Backup, 2 Restore, 3 Activate, 4 Deactivate, 5 Clear
    // Contention, 6 Synchronize. Unlike menu(), it passes an owner window, which the message boxes
    // need.
    HRESULT run(UINT offset) {
        MENUCONTEXT context{MENU_KIND_OBJECT, window.get(), 1, nullptr};
        return node.as<ui::IMenu2>()->ExecuteCommand(&context, offset);
    }

    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_server> server;
    part node;
    com_ptr<owner_window> window;
};

} // namespace ryn_ui_testing
