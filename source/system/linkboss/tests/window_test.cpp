// The hidden window over a server of the test's own: connecting (the dialog, both reads, the sinks, the
// alarm status retried each second), the events as balloons and tooltips, the alarm on the test clock,
// the menu by state, the two dialogs with the user's store, and one instance per user.
#include <linkboss/dialogs.h>
#include <linkboss/main_window.h>
#include <linkboss/settings.h>
#include <linkboss/single_instance.h>

#include "window_fakes.h"

#include <Network/network_shared.h>
#include <Network/testing/network_shared_notimpl.h>
#include <krx/com/ptr.h>
#include <krx/platform/root.h>
#include <krx/platform/test_clock.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/scratch.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <subnet/subnet_naming.h>
#include <system/object_service.h>
#include <win/atlcom.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/text.h>
#include <win/winuser.h>
#include <system/testing/ryn_notimpl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace window_tests {

using namespace linkboss;
using krx::com::com_ptr;
using krx::ui::testing::pump_until;
using linkboss_testing::fake_sound;
using linkboss_testing::fake_tray;
using namespace std::chrono_literals;

// The control ids of both dialogs: the connect dialog has the server field, the properties dialog
// the others. The fake backend finds a control by its number, so these must equal the ids the
// dialogs use.
constexpr int IDC_SERVER = 1000;
constexpr int IDC_WAVE_FILE = 1002;
constexpr int IDC_BROWSE = 1003;
constexpr int IDC_TIMER = 1004;
constexpr int IDC_ALARM_ENABLE = 1005;
constexpr int IDC_TIMER_ERROR = 1006;

// The first octet is the highest byte: 0xC0A80107 splits into C0, A8, 01 and 07, which the
// window's texts must show as 192.168.1.7.
constexpr std::uint32_t peer_a = 0x0A000002; // 10.0.0.2
constexpr std::uint32_t peer_b = 0xC0A80107; // 192.168.1.7

// Lets the window's UTF-16 texts be compared with plain literals, and shows them readably when a
// check fails.
std::string u8(const std::u16string& text) {
    return krx::platform::to_utf8(text);
}

// The subnet service's alarm count with its events.
class fake_alarms : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IAlarmStatus>,
                    public IConnectionPointContainerImpl<fake_alarms>,
                    public IConnectionPointImpl<fake_alarms, &IID_IAlarmStatusEvents> {
public:
    using point = IConnectionPointImpl<fake_alarms, &IID_IAlarmStatusEvents>;
    // QueryInterface answers only for what is listed here. Without the container entry a client
    // could not find the connection point to advise its sink.
    BEGIN_COM_MAP(fake_alarms)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(fake_alarms)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT GetAlarmCount(LONG* count) override {
        *count = current;
        return S_OK;
    }

    // The sinks advised at the moment: 1 shows that the window listens, 0 that it has unadvised.
    std::size_t listeners() { return point::connections().size(); }
    // From a thread of its own, as the service's events come.
    void raise(LONG count) {
        // Set before the event goes out, so a sink that reads the count while handling it gets the
        // same number. The join keeps the captured references valid and means every sink was
        // called before raise returns; what the window does with it may still need pumping.
        current = count;
        std::thread([&] {
            point::fire<IAlarmStatusEvents>(
                [&](IAlarmStatusEvents* sink) { return sink->AlarmCountChanged(nullptr, count); });
        }).join();
    }

    // Atomic, because a test may set it while another thread reads it.
    std::atomic<LONG> current{0};
};

// The server's object service: its records, the calls it was given and its events.
class fake_server : public CComObjectRootEx<CComMultiThreadModel>,
                    public krx::testing::notimpl<IObjectService>,
                    public IServiceProvider,
                    public IConnectionPointContainerImpl<fake_server>,
                    public IConnectionPointImpl<fake_server, &IID_IObjectServiceEvents> {
public:
    using point = IConnectionPointImpl<fake_server, &IID_IObjectServiceEvents>;
    // The service provider entry is the way to the alarm object: a client asks this object for
    // IServiceProvider and gets the alarm status through QueryService.
    BEGIN_COM_MAP(fake_server)
    COM_INTERFACE_ENTRY(IObjectService)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()
    BEGIN_CONNECTION_POINT_MAP(fake_server)
    CONNECTION_POINT_ENTRY(IID_IObjectServiceEvents)
    END_CONNECTION_POINT_MAP()

    HRESULT ReadStatus(RYN_STATUS* status) override {
        // Logged before the answer is chosen, so a read that fails is recorded too.
        log.push_back("ReadStatus");
        if (FAILED(status_answer))
            return status_answer;
        *status = RYN_STATUS{};
        // The version and the peer list are separate task allocations, as COM has the caller own
        // and free what an out record points to. Pointers into this object's own strings and
        // vectors would break on that free.
        status->Version = task_text(u"3.0.0.1");
        status->Redundancy.Local = local;
        status->Redundancy.Peers.Count = static_cast<ULONG>(peers.size());
        status->Redundancy.Peers.Items = task_copy(peers);
        return S_OK;
    }
    HRESULT ReadData(RYN_DATA* data) override {
        log.push_back("ReadData");
        *data = RYN_DATA{};
        data->Redundancy.Addresses.Count = static_cast<ULONG>(addresses.size());
        data->Redundancy.Addresses.Items = task_copy(addresses);
        return S_OK;
    }

    HRESULT QueryService(REFGUID service, REFIID iid, void** object) override {
        // Refused requests count as well; the retry test measures its attempts by this number.
        ++queries;
        *object = nullptr;
        // Only the subnet manager is offered, and only while its service is up. The out pointer is
        // already null here, as COM wants it on failure.
        if (!IsEqualGUID(service, CLSID_SubnetManager) || !alarm_service_up)
            return E_NOINTERFACE;
        return alarms->QueryInterface(iid, object);
    }

    std::size_t listeners() { return point::connections().size(); }
    // Runs the call for each sink on a thread of its own and waits for it, so callers may capture
    // locals by reference. An answer a test wants to check must be stored from inside the call.
    void fire(const std::function<HRESULT(IObjectServiceEvents*)>& call) {
        std::thread([&] { point::fire<IObjectServiceEvents>(call); }).join();
    }
    // The record only borrows the memory of new_peers, which lives until the call returns. A sink
    // that needs the statuses later has to copy them.
    void fire_status(RYN_SERVER_STATUS new_local, std::vector<RYN_SERVER_STATUS> new_peers) {
        fire([&](IObjectServiceEvents* sink) {
            RYN_STATUS status{};
            status.Redundancy.Local = new_local;
            status.Redundancy.Peers.Count = static_cast<ULONG>(new_peers.size());
            status.Redundancy.Peers.Items = new_peers.data();
            return sink->OnStatusChanged(&status);
        });
    }

    RYN_SERVER_STATUS local = RYN_STATUS_ACTIVE;
    // Matched to addresses by position: peers[0] is the status of addresses[0]. A test that
    // changes the number of one changes the other with it.
    std::vector<RYN_SERVER_STATUS> peers;
    std::vector<ULONG> addresses;
    // Affects ReadStatus alone; ReadData goes on succeeding.
    HRESULT status_answer = S_OK;
    std::vector<std::string> log; // ReadData and ReadStatus in order
    std::atomic<bool> alarm_service_up{true};
    std::atomic<int> queries{0};
    com_ptr<CComObject<fake_alarms>> alarms;

private:
    static LPWSTR task_text(const std::u16string& text) {
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
        std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
        return copy;
    }
    template <class T>
    static T* task_copy(const std::vector<T>& items) {
        // An empty list is a null pointer beside a count of 0. The copy below is bytewise, so T
        // must be a plain type such as the status enumeration or ULONG.
        if (items.empty())
            return nullptr;
        auto* copy = static_cast<T*>(CoTaskMemAlloc(items.size() * sizeof(T)));
        std::memcpy(copy, items.data(), items.size() * sizeof(T));
        return copy;
    }
};

// The subkey goes first, because RegDeleteKeyW does not delete a key that still has subkeys. The
// results are ignored, as either key may be absent.
void delete_user_keys() {
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0\\Linkboss");
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0");
}

// Opens the key if it is already there. It returns void because ASSERT_EQ can only be used in a
// function that does.
void create_product_key() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The two texts in brackets keep a missing key and a missing value apart from a stored empty list.
std::u16string stored_server_list() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return u"(no key)";
    WCHAR text[2048] = {};
    // One character less than the zeroed buffer is offered, 2047 of 2048, so the text ends in a
    // zero even if the stored value does not.
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    const LSTATUS read =
        RegQueryValueExW(key, u"ServerList", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS ? std::u16string(text) : u"(no value)";
}

// Writes the value past the program's own code, so a test can give it lists that the program would
// not write itself. The key is made first, since RegOpenKeyExW does not create one.
void store_server_list_text(const std::u16string& text) {
    create_product_key();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tarnwick\\KRX\\3.0", 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero, as REG_SZ asks.
    RegSetValueExW(key, u"ServerList", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
}

class linkboss_window : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared here as well as in TearDown, because a run that was broken off may have left its
        // keys.
        delete_user_keys();
        // The list is stored only where the product's key exists, as an installed machine has it.
        create_product_key();
        CComObject<fake_server>* made = nullptr;
        ASSERT_EQ(CComObject<fake_server>::CreateInstance(&made), S_OK);
        // CreateInstance hands out an object whose reference count is still zero. It has to be
        // held before anyone queries and releases it, or that release would destroy it.
        server = made;
        CComObject<fake_alarms>* alarms = nullptr;
        ASSERT_EQ(CComObject<fake_alarms>::CreateInstance(&alarms), S_OK);
        server->alarms = alarms;
        server->peers = {RYN_STATUS_STANDBY, RYN_STATUS_DISCONNECTED};
        server->addresses = {peer_a, peer_b};
        // Takes the place of the real binding and notes each name asked for. It must be set before
        // create, since start-up already connects.
        window.set_binder([this](const std::u16string& name, IObjectService** result) {
            bound_names.push_back(u8(name));
            return server->QueryInterface(IID_IObjectService, reinterpret_cast<void**>(result));
        });
    }
    void TearDown() override { delete_user_keys(); }

    // The operator chooses text in the connect dialog.
    void answer_connect(const std::u16string& text) {
        // The handler stays in place for each later dialog until a test replaces it. The text is
        // captured by value because the dialog opens long after this call has returned.
        ui.on_modal = [this, text](HWND dialog) {
            ui.type(dialog, IDC_SERVER, text);
            ui.click(dialog, IDOK);
        };
    }

    // Stores alarm settings as the properties dialog would have.
    void enable_alarm(DWORD timer) { store_alarm_settings({1, timer, u"/sounds/alarm.wav"}); }

    // Creates the window; its start-up opens a console, so it first connects.
    void start_connected() {
        // Set before the window exists, because the connect dialog comes up while the messages are
        // pumped below.
        answer_connect(u"myhost");
        ASSERT_TRUE(window.create());
        // Waits for the message box too, not just the connection: the console's error follows the
        // connect, and later checks count the boxes from there.
        ASSERT_TRUE(pump_until([&] { return window.connected() && !ui.boxes.empty(); }));
        // From here a test must give its own answer before it opens another dialog.
        ui.on_modal = nullptr;
    }

    // Opens the icon's menu and picks the given command; 0 closes it without a choice, which is
    // how tests just read the entries. The answer is queued before the click, as the menu needs it
    // on opening.
    void right_click(UINT answer) {
        ui.menu_answers.push_back(answer);
        // Counted before the click, so the wait ends with the new menu and not with an earlier
        // one.
        const std::size_t menus = ui.menus.size();
        // The same message the notification area sends for its icon: the icon's id in wParam, the
        // mouse message in lParam.
        PostMessageW(window.handle(), WM_USER, tray_notify, mouse_right_down);
        ASSERT_TRUE(pump_until([&] { return ui.menus.size() > menus; }));
        // The chosen command comes as a posted WM_COMMAND.
        krx::ui::testing::pump();
    }

    // The labels of the latest menu, with "-" for a separator, or nothing if no menu was opened
    // yet.
    std::vector<std::u16string> last_menu() const {
        return ui.menus.empty() ? std::vector<std::u16string>{} : ui.menus.back().items;
    }

    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    fake_tray tray;
    fake_sound sound;
    com_ptr<CComObject<fake_server>> server;
    std::vector<std::string> bound_names;
    // Kept last, so it is destroyed first, while the clock, the tray, the sound and the server it
    // works with still exist.
    main_window window{tray, sound, u"/opt/krx/"};
};

// One session from start to exit. Balloons and log entries add up along the way and are checked by
// index, so a step put in between shifts the numbers of those after it.
TEST_F(linkboss_window, StartUpConnectsReadsBothRecordsAndWatchesTheServer) {
    ASSERT_NO_FATAL_FAILURE(start_connected());
    EXPECT_TRUE(tray.added);
    ASSERT_FALSE(tray.tips.empty());
    EXPECT_EQ(u8(tray.tips.front()), "Tarnwick Management System\nDisconnected");
    // The bound name has the scheme and backslashes put before the typed one; the stored list,
    // checked further down, keeps "myhost" as typed.
    EXPECT_EQ(bound_names, std::vector<std::string>{"ryn:\\\\myhost"});
    // Both records are read once, the data first. The addresses come from the data and the states
    // from the status, and the tooltip joins them by position.
    EXPECT_EQ(server->log, (std::vector<std::string>{"ReadData", "ReadStatus"}));
    EXPECT_EQ(tray.tip(), "KRX: ryn:\\\\myhost\nLocal: active\n10.0.0.2: standby\n192.168.1.7: disconnected");
    // The console frame class is not registered in this process: its error is shown, the connection stays.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(u8(ui.boxes[0].caption), "Tarnwick Connection Manager");
    EXPECT_EQ(ui.boxes[0].owner, window.handle());
    EXPECT_EQ(server->listeners(), 1u);
    EXPECT_EQ(server->alarms->listeners(), 1u);
    EXPECT_TRUE(window.alarm_attached());
    EXPECT_EQ(u8(stored_server_list()), "myhost");

    // A peer goes active: one balloon line, the tooltip follows.
    server->fire_status(RYN_STATUS_ACTIVE, {RYN_STATUS_ACTIVE, RYN_STATUS_DISCONNECTED});
    ASSERT_TRUE(pump_until([&] { return tray.balloons.size() == 1; }));
    EXPECT_EQ(u8(tray.balloons[0].title), "KRX Server Status Change");
    EXPECT_EQ(u8(tray.balloons[0].text), "Remote server '10.0.0.2' activated.");
    EXPECT_EQ(tray.balloons[0].flags, 1u);
    EXPECT_EQ(tray.balloons[0].milliseconds, 15000u);
    EXPECT_EQ(tray.tip(), "KRX: ryn:\\\\myhost\nLocal: active\n10.0.0.2: active\n192.168.1.7: disconnected");

    // The same status again shows nothing; a new peer count re-reads the data and gives no peer lines.
    server->fire_status(RYN_STATUS_ACTIVE, {RYN_STATUS_ACTIVE, RYN_STATUS_DISCONNECTED});
    // Changed before the event goes out, because the window answers a new peer count, here 1
    // instead of 2, by reading the data again.
    server->addresses = {peer_a};
    server->fire_status(RYN_STATUS_STANDBY, {RYN_STATUS_STANDBY});
    ASSERT_TRUE(pump_until([&] { return tray.balloons.size() == 2; }));
    // Had the repeated status shown a balloon, that would be the second one instead of this.
    EXPECT_EQ(u8(tray.balloons[1].text), "Local server deactivated.");
    // Only the data is read again; the status itself came with the event.
    EXPECT_EQ(server->log, (std::vector<std::string>{"ReadData", "ReadStatus", "ReadData"}));
    EXPECT_EQ(tray.tip(), "KRX: ryn:\\\\myhost\nLocal: standby\n10.0.0.2: standby");

    // Failed synchronisations, each its own error balloon; a data change re-reads the status.
    server->fire([](IObjectServiceEvents* sink) {
        return sink->OnRecvSyncFailed(peer_a, const_cast<LPWSTR>(u"The peer did not answer."));
    });
    // With no error text the second line stays empty, so the balloon ends in a line break.
    server->fire([](IObjectServiceEvents* sink) { return sink->OnSendSyncFailed(peer_b, nullptr); });
    ASSERT_TRUE(pump_until([&] { return tray.balloons.size() == 4; }));
    EXPECT_EQ(u8(tray.balloons[2].title), "Synchronization Failure");
    EXPECT_EQ(u8(tray.balloons[2].text), "Synchronization from '10.0.0.2' failed.\nThe peer did not answer.");
    EXPECT_EQ(tray.balloons[2].flags, 3u);
    EXPECT_EQ(u8(tray.balloons[3].text), "Synchronization to '192.168.1.7' failed.\n");
    // Filled inside the call on the event's thread; the join in fire makes them readable here. A
    // null record is answered with S_FALSE.
    HRESULT null_answers[2] = {};
    server->fire([&](IObjectServiceEvents* sink) {
        null_answers[0] = sink->OnDataChanged(nullptr);
        null_answers[1] = sink->OnStatusChanged(nullptr);
        RYN_DATA data{};
        ULONG addresses[] = {peer_b};
        // The addresses come with the event, borrowed from the local array for the length of the
        // call. So the log gains a ReadStatus after this, but no ReadData.
        data.Redundancy.Addresses = {1, addresses};
        return sink->OnDataChanged(&data);
    });
    EXPECT_EQ(null_answers[0], S_FALSE);
    EXPECT_EQ(null_answers[1], S_FALSE);
    // Set after the event has returned and still seen by the read: the window reads the status
    // when its messages are pumped, not inside the event's call.
    server->local = RYN_STATUS_CONTENTION;
    ASSERT_TRUE(pump_until([&] { return server->log.size() == 4; }));
    EXPECT_EQ(server->log.back(), "ReadStatus");
    EXPECT_EQ(window.held().addresses, std::vector<std::uint32_t>{peer_b});
    EXPECT_EQ(window.held().local, RYN_STATUS_CONTENTION);

    // Exit: disconnected from both services, the icon removed, the program ends.
    right_click(command_exit);
    ASSERT_TRUE(pump_until([&] { return tray.quitted; }));
    EXPECT_TRUE(tray.removed);
    EXPECT_EQ(server->listeners(), 0u);
    EXPECT_EQ(server->alarms->listeners(), 0u);
    // The window is destroyed by now, not just hidden.
    EXPECT_EQ(window.handle(), nullptr);
}

TEST_F(linkboss_window, AlarmRingsOnTheTestClockUntilAcknowledgedOrDisconnected) {
    // Stored before the window is created, so the alarm is already on when the first count is read
    // at attach.
    enable_alarm(2000);
    server->alarms->current = 3;
    ASSERT_NO_FATAL_FAILURE(start_connected());
    // The count read at attach rises from 0: the sound starts at once.
    ASSERT_TRUE(pump_until([&] { return window.ringing(); }));
    ASSERT_EQ(sound.plays.size(), 1u);
    EXPECT_EQ(u8(sound.plays[0]), "/sounds/alarm.wav");
    right_click(0);
    EXPECT_EQ(last_menu(), (std::vector<std::u16string>{u"&Acknowledge", u"-", u"&Disconnect", u"-",
                                                        u"&Properties", u"-", u"E&xit"}));
    // Each period plays it once more.
    clock.advance(2000ms);
    ASSERT_TRUE(pump_until([&] { return sound.plays.size() == 2; }));
    // One period at a time with pumping in between, so each further sound belongs to one period.
    clock.advance(2000ms);
    ASSERT_TRUE(pump_until([&] { return sound.plays.size() == 3; }));

    right_click(command_acknowledge);
    ASSERT_TRUE(pump_until([&] { return !window.ringing(); }));
    EXPECT_EQ(sound.stops, 1);
    right_click(0);
    // With nothing ringing, Acknowledge and its separator are gone and Disconnect leads the menu.
    EXPECT_EQ(last_menu().front(), u"&Disconnect");

    // A count at or below the held one raises nothing; above it, or below zero, rings again.
    struct step {
        LONG count;
        bool rings;
    };
    // The held count is 3 at first and also follows downwards: 2 is silent and held, 2 again is no
    // rise, 0 is silent and held. So 1 rings although it is below the 3 from the start. After the
    // next 0, -1 rings because it is negative.
    const step steps[] = {{2, false}, {2, false}, {0, false}, {1, true}, {0, false}, {-1, true}};
    std::size_t plays = sound.plays.size();
    for (const step& s : steps) {
        const std::size_t before = sound.plays.size();
        server->alarms->raise(s.count);
        ASSERT_TRUE(pump_until([&] {
            return window.ringing() == s.rings && sound.plays.size() == before + (s.rings ? 1 : 0);
        })) << s.count;
        if (s.rings) {
            ++plays;
            // Silences the alarm, so the next step starts from quiet and a ring in it is a new
            // one.
            right_click(command_acknowledge);
        }
        EXPECT_FALSE(window.ringing());
    }
    // Checked again after the whole table: only the two ringing steps have added a sound.
    EXPECT_EQ(sound.plays.size(), plays);
    // No period is left running after Acknowledge.
    clock.advance(10s);
    server->alarms->raise(5);
    ASSERT_TRUE(pump_until([&] { return window.ringing(); }));
    // Just the one sound for the count of 5. The 10 s before it hold five periods of 2000 ms, and
    // a timer still running would have added sounds.
    EXPECT_EQ(sound.plays.size(), plays + 1);

    // Disconnect while ringing stops the sound; the menu offers Connect without Acknowledge.
    const int stops = sound.stops;
    right_click(command_disconnect);
    ASSERT_TRUE(pump_until([&] { return !window.connected(); }));
    EXPECT_FALSE(window.ringing());
    EXPECT_EQ(sound.stops, stops + 1);
    // After a disconnect the tip differs from the one shown before the first connection.
    EXPECT_EQ(tray.tip(), "KRX\nDisconnected");
    EXPECT_EQ(server->listeners(), 0u);
    EXPECT_EQ(server->alarms->listeners(), 0u);
    right_click(0);
    EXPECT_EQ(last_menu(), (std::vector<std::u16string>{u"&Connect", u"-", u"&Properties", u"-", u"E&xit"}));
    clock.advance(10s);
    server->alarms->raise(9); // no longer listened to
    // Neither the 10 s nor the count of 9 adds a sound: the period has ended with the connection
    // and the sink is gone.
    EXPECT_EQ(sound.plays.size(), plays + 1);
}

TEST_F(linkboss_window, AlarmStatusIsRetriedEachSecondUntilTheSubnetServiceAnswers) {
    // A period of 5 s is longer than the one-second steps below, so no repeat mixes into the count
    // of sounds.
    enable_alarm(5000);
    server->alarm_service_up = false;
    server->alarms->current = 2;
    ASSERT_NO_FATAL_FAILURE(start_connected());
    EXPECT_FALSE(window.alarm_attached());
    // Still down: each second it tries again. Once the service is up, the next second attaches and the
    // count read rings the alarm.
    EXPECT_EQ(server->queries, 1);
    // The first query was made by the connect itself. Each second adds one: the second query after
    // 1000 ms, the third after 2000 ms.
    for (int tries = 2; tries <= 3; ++tries) {
        clock.advance(1000ms);
        ASSERT_TRUE(pump_until([&] { return server->queries == tries; }));
        EXPECT_FALSE(window.alarm_attached());
    }
    server->alarm_service_up = true;
    clock.advance(1000ms);
    ASSERT_TRUE(pump_until([&] { return window.alarm_attached() && window.ringing(); }));
    EXPECT_EQ(server->alarms->listeners(), 1u);
    // Attached at 3000 ms by the fourth query; the count of 2 is above the held 0 and rings once.
    EXPECT_EQ(sound.plays.size(), 1u);

    // Disconnect ends the retries too: connected again with the service down, then disconnected.
    right_click(command_disconnect);
    ASSERT_TRUE(pump_until([&] { return !window.connected(); }));
    // Down before the new connect, so the retries are running when the disconnect comes.
    server->alarm_service_up = false;
    // Needed again, because start_connected took its answer away.
    answer_connect(u"otherhost");
    right_click(command_connect);
    ASSERT_TRUE(pump_until([&] { return window.connected(); }));
    EXPECT_EQ(bound_names.back(), "ryn:\\\\otherhost");
    right_click(command_disconnect);
    ASSERT_TRUE(pump_until([&] { return !window.connected(); }));
    server->alarm_service_up = true;
    // With the service up again, a retry left running would query within the 5 s and attach at
    // once. An unchanged number shows that the disconnect ended them.
    const int queries = server->queries;
    clock.advance(5s);
    krx::ui::testing::pump();
    EXPECT_EQ(server->queries, queries);
    EXPECT_FALSE(window.alarm_attached());
    EXPECT_EQ(server->alarms->listeners(), 0u);
}

TEST_F(linkboss_window, FailedConnectsKeepNothing) {
    // The failure comes late, in the second of the two reads, when the server is already bound and
    // its data read. The checks show that no sink and no connection remains.
    server->status_answer = E_ACCESSDENIED;
    answer_connect(u"myhost");
    ASSERT_TRUE(window.create());
    ASSERT_TRUE(pump_until([&] { return ui.boxes.size() == 1; }));
    EXPECT_EQ(u8(ui.boxes[0].caption), "Tarnwick Connection Manager");
    EXPECT_FALSE(window.connected());
    EXPECT_EQ(server->listeners(), 0u);
    EXPECT_EQ(tray.tip(), "Tarnwick Management System\nDisconnected");

    // From the menu the caption is the command's; a cancelled dialog binds nothing.
    right_click(command_connect);
    // The handler still answers "myhost", so this attempt fails the same way as the one at
    // start-up.
    ASSERT_TRUE(pump_until([&] { return ui.boxes.size() == 2; }));
    EXPECT_EQ(u8(ui.boxes[1].caption), "Connect Failed");
    ui.on_modal = [this](HWND dialog) { ui.click(dialog, IDCANCEL); };
    right_click(command_connect);
    // The start-up and the first menu command bound once each; the cancelled dialog added no name
    // and no box.
    EXPECT_EQ(bound_names.size(), 2u);
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_FALSE(window.connected());
}

TEST_F(linkboss_window, PropertiesRefuseAZeroPeriodAndAreStoredPerUser) {
    ASSERT_TRUE(window.create());
    // Set after create but before any pumping, so it is there in time to cancel the connect dialog
    // of the start-up.
    ui.on_modal = [this](HWND dialog) { ui.click(dialog, IDCANCEL); };
    ASSERT_TRUE(pump_until([&] { return !ui.dialogs().empty() || !tray.tips.empty(); }));
    krx::ui::testing::pump();
    // Defaults without a stored key: off, 5 s, the install path's sound.
    EXPECT_EQ(window.settings(), (alarm_settings{0, 5000, u"/opt/krx/sounds\\Alarm.wav"}));

    // Declared outside the handler, which fills them by reference while the messages are pumped
    // further down.
    std::vector<std::string> refusals;
    std::u16string after_cancelled_browse;
    ui.on_modal = [&](HWND dialog) {
        EXPECT_EQ(ui.check(dialog, IDC_ALARM_ENABLE), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(u8(ui.text(dialog, IDC_TIMER)), "5000");
        // Zero, no number, nothing at all, and a number above 4294967295, the most a DWORD holds.
        // Each must show the error and leave the dialog open.
        for (const char16_t* text : {u"0", u"abc", u"", u"99999999999"}) {
            ui.type(dialog, IDC_TIMER, text);
            ui.click(dialog, IDOK);
            // If the dialog closed after all, the added word makes the comparison further down
            // fail.
            refusals.push_back(u8(ui.text(dialog, IDC_TIMER_ERROR)) +
                               (ui.dialogs().empty() ? " closed" : ""));
        }
        ui.type(dialog, IDC_WAVE_FILE, u"typed over");
        ui.click(dialog, IDC_BROWSE); // cancelled: the field's file comes back
        after_cancelled_browse = ui.text(dialog, IDC_WAVE_FILE);
        // Queued only now: the first Browse found no answer and so counted as cancelled.
        ui.file_answers.push_back(u"/srv/sounds/siren.wav");
        ui.click(dialog, IDC_BROWSE);
        // A click toggles the box, which was found unchecked above, so the alarm is now on.
        ui.click(dialog, IDC_ALARM_ENABLE);
        ui.type(dialog, IDC_TIMER, u"750");
        ui.click(dialog, IDOK);
    };
    right_click(command_properties);
    ASSERT_TRUE(pump_until([&] { return window.settings().timer == 750; }));
    for (const std::string& refusal : refusals)
        EXPECT_EQ(refusal, "Enter a period of 1 ms or more.");
    EXPECT_EQ(u8(after_cancelled_browse), "/opt/krx/sounds\\Alarm.wav");
    ASSERT_EQ(ui.files.size(), 2u);
    EXPECT_FALSE(ui.files[0].save);
    EXPECT_EQ(ui.files[0].flags, OFN_FILEMUSTEXIST);
    const alarm_settings expected{1, 750, u"/srv/sounds/siren.wav"};
    EXPECT_EQ(window.settings(), expected);
    // Loaded with another install path on purpose: a default would begin with /elsewhere/, so the
    // match shows that the file comes from the user's store.
    EXPECT_EQ(load_alarm_settings(u"/elsewhere/"), expected);
}

TEST(LinkbossSettings, DefaultsStoredValuesAndTheServerList) {
    delete_user_keys();
    // The default sound needs room for the install path.
    EXPECT_EQ(load_alarm_settings(u"C:\\KRX\\"), (alarm_settings{0, 5000, u"C:\\KRX\\sounds\\Alarm.wav"}));
    // The default adds sounds\Alarm.wav, 16 characters. With a path of 240 that makes 256, one
    // more than the limit of 255, and the file is left empty; 239 just fits.
    EXPECT_EQ(load_alarm_settings(std::u16string(240, u'p')).wave_file, u"");
    EXPECT_EQ(load_alarm_settings(std::u16string(239, u'p')).wave_file.size(), 255u);
    // A stored file longer than 255 characters is cut.
    store_alarm_settings({7, 0, std::u16string(300, u'w')});
    EXPECT_EQ(load_alarm_settings(u""), (alarm_settings{7, 0, std::u16string(255, u'w')}));

    // The server list: without the key nothing is stored.
    delete_user_keys();
    server_list list = load_server_list();
    EXPECT_TRUE(list.entries().empty());
    // Changes the list in memory only. Storing it then finds no product key and does not create
    // one.
    list.choose(u"x");
    store_server_list(list);
    EXPECT_EQ(u8(stored_server_list()), "(no key)");
    // Empty pieces between, before and after the commas are dropped, and the order is kept.
    store_server_list_text(u",b,,a,c,");
    EXPECT_EQ(load_server_list().entries(), (std::vector<std::u16string>{u"b", u"a", u"c"}));
    delete_user_keys();
}

TEST(LinkbossSettings, ConnectDialogOffersTheListMostRecentFirst) {
    struct row {
        std::u16string stored; // empty: no value
        std::u16string typed;  // empty: OK as offered
        std::string offered;
        std::string stored_after;
    };
    // Without a list localhost is offered. "A" matches the stored "a" whatever the case: it moves
    // to the front in the new spelling and the old entry goes. An unknown name is put in front,
    // and the name already first changes nothing.
    const row rows[] = {
        {u"", u"", "localhost", "localhost"},
        {u"b,a,c", u"A", "b", "A,b,c"},
        {u"b,a,c", u"new", "b", "new,b,a,c"},
        {u"b,a,c", u"", "b", "b,a,c"},
    };
    krx::ui::testing::fake_backend ui;
    for (const row& r : rows) {
        // Each row starts from fresh keys, and the product key must exist, or the chosen name
        // would not be stored.
        delete_user_keys();
        create_product_key();
        if (!r.stored.empty())
            store_server_list_text(r.stored);
        std::string offered;
        std::vector<std::u16string> items;
        ui.on_modal = [&](HWND dialog) {
            offered = u8(ui.text(dialog, IDC_SERVER));
            items = ui.items(dialog, IDC_SERVER);
            // With nothing typed, OK takes the name that the dialog offered.
            if (!r.typed.empty())
                ui.type(dialog, IDC_SERVER, r.typed);
            ui.click(dialog, IDOK);
        };
        std::u16string chosen;
        EXPECT_EQ(run_connect_dialog(nullptr, chosen), IDOK);
        EXPECT_EQ(offered, r.offered) << r.offered;
        // Compared with the parsed list, so the offered localhost of the first row is text in the
        // field and no item.
        EXPECT_EQ(items.size(), server_list::parse(r.stored).entries().size());
        EXPECT_EQ(u8(stored_server_list()), r.stored_after);
        // The chosen name is the first stored entry: "A" of "A,b,c". Without a comma, find gives
        // npos and substr the whole text.
        EXPECT_EQ(u8(chosen), r.stored_after.substr(0, r.stored_after.find(',')));
    }
    delete_user_keys();
}

// Records the messages a window is posted.
struct message_log {
    // Static, because a window class takes a plain function; the record it fills is static for the
    // same reason and is not cleared.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_USER)
            heard.emplace_back(wParam, lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static inline std::vector<std::pair<WPARAM, LPARAM>> heard;
};

TEST(LinkbossSingleInstance, ASecondStartSignalsTheFirst) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &message_log::procedure;
    window_class.lpszClassName = u"LinkbossTestLog";
    RegisterClassW(&window_class);
    // A message-only window: it is not shown, but posted messages reach it.
    HWND log =
        CreateWindowExW(0, u"LinkbossTestLog", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(log, nullptr);
    {
        // In a block of its own, so the first instance is gone before the last start below.
        single_instance first;
        ASSERT_EQ(first.result(), single_instance::start::first);
        // From here a signal from a second start is posted to the log window.
        first.watch(log);
        // Two rounds show that the watcher goes on after a signal. Each waits for its own message,
        // because an event set twice before it is noticed counts only once.
        for (int n = 1; n <= 2; ++n) {
            single_instance second;
            EXPECT_EQ(second.result(), single_instance::start::second);
            ASSERT_TRUE(pump_until([&] { return message_log::heard.size() == static_cast<std::size_t>(n); }));
        }
        // The message is the one a left click on the icon would send, so a second start acts on
        // the first like that click.
        EXPECT_EQ(message_log::heard.back(), (std::pair<WPARAM, LPARAM>{tray_notify, mouse_left_down}));
    }
    // The first one gone (its watcher stopped), the next start is the first again.
    single_instance again;
    EXPECT_EQ(again.result(), single_instance::start::first);
    // Destroyed after the watcher has stopped, so nothing is posted to it any more.
    DestroyWindow(log);
}

// The instance is this user's: another user's running instance (as root, where the store's and the
// build's folders let others pass), and the event's file that an instance killed by a signal left, do not
// make this start a second one.
TEST(LinkbossSingleInstance, AnotherUsersInstanceAndAKilledOnesFileLeaveThisStartTheFirst) {
    namespace fs = std::filesystem;
    // Tells whether other users can pass each folder above the path. For /a/b/c it checks /a/b and
    // /a; the path itself and the root folder are not checked.
    const auto passable = [](fs::path path) {
        for (path = path.parent_path(); path != path.parent_path(); path = path.parent_path())
            if ((fs::status(path).permissions() & fs::perms::others_exec) == fs::perms::none)
                return false;
        return true;
    };
    const std::string helper = krx::testing::build_program("krxkernel_helper");
    std::unique_ptr<krx::testing::peer_process> other;
    // Acting as another user takes root, setpriv and folders that user can pass. Where one is
    // missing, this half is left out and the rest of the test still runs.
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 && passable(krx::platform::krx_root()) &&
        passable(helper)) {
        // passable looked only at the folders above the root folder, so the folder itself is
        // opened here; add keeps its other permissions.
        fs::permissions(krx::platform::krx_root(), fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::add);
        ASSERT_FALSE(
            krx::platform::make_user_folder("objects").empty()); // and users/, where others make theirs
        other = std::make_unique<krx::testing::peer_process>(
            "/usr/bin/setpriv", std::vector<std::string>{"--reuid=65534", "--regid=65534", "--clear-groups",
                                                         helper, "hold-named", "Linkboss_Notifier"});
        // Waits until the other user's process really holds the name, or the start below might
        // come before it.
        ASSERT_EQ(other->read_line(), "held 0");
    }
    {
        krx::testing::peer_process killed("krxkernel_helper", {"hold-named", "Linkboss_Notifier"});
        ASSERT_EQ(killed.read_line(), "held 0");
        // A killed process does no cleaning up, so the file of its event stays behind for the
        // start below.
        killed.kill();
    }
    // The other user's process, where there is one, still holds the name at this point, as it
    // lives to the end of the test.
    single_instance instance;
    EXPECT_EQ(instance.result(), single_instance::start::first);
}

} // namespace window_tests
