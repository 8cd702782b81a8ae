// The modulator and demodulator inside their RT3180 unit, fed by a simulated unit on host 62 of its own
// loopback block: the status elements 69 and 70 that unitsim builds from its kept parameter groups reach the
// devices' records and their state events.
#include "fake_unit.h"
#include "own_address.h"

#include <units/rt3180_unit.h>

#include <xolm/core/datagram_buffer.h>
#include <xolm/core/event.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/manager.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>

#include <krx/testing/peer_process.h>
#include <modulekit/module_path.h>
#include <modulekit/testing/module_testing.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::modulekit::testing::make_object;

// A datagram in memory; its references are not counted.
class bytes_datagram final : public tarnwick::datagram_buffer {
public:
    explicit bytes_datagram(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // Counting does nothing because the object lives on the stack of report(). A receiver may use
    // it during the call but must not keep a pointer to it afterwards.
    void add_ref() noexcept override {}
    void release() noexcept override {}
    const std::uint8_t* data() const noexcept override { return m_bytes.data(); }
    std::size_t size() const noexcept override { return m_bytes.size(); }

private:
    std::vector<std::uint8_t> m_bytes;
};

// The states the devices announce, as text.
class state_sink : public CComObjectRootEx<CComMultiThreadModel>,
                   public IKwsModulatorEvents,
                   public IKwsDemodulatorEvents {
public:
    BEGIN_COM_MAP(state_sink)
    COM_INTERFACE_ENTRY(IKwsModulatorEvents)
    COM_INTERFACE_ENTRY(IKwsDemodulatorEvents)
    END_COM_MAP()

    HRESULT OnKwsModStateChanged(KWS_MOD_STATE* s) override {
        return add("mod " + std::to_string(s->Validity) + " " + std::to_string(s->BitRate) + " " +
                   std::to_string(s->Frequency) + " " + std::to_string(s->Power) + " " +
                   std::to_string(s->Bandwidth) + " " + std::to_string(s->Enable));
    }
    HRESULT OnKwsModDestroyed() override { return add("mod destroyed"); }
    HRESULT OnKwsDemodStateChanged(KWS_DEMOD_STATE* s) override {
        return add("demod " + std::to_string(s->Validity) + " " + std::to_string(s->BitRate) + " " +
                   std::to_string(s->Frequency) + " " + std::to_string(s->EbN0) + " " +
                   std::to_string(s->Bandwidth) + " " + std::to_string(s->Parked));
    }
    HRESULT OnKwsDemodDestroyed() override { return add("demod destroyed"); }

    // Returns a sorted copy made under the lock, so a test depends neither on the thread that
    // delivers the events nor on which device announces first.
    std::vector<std::string> lines() {
        std::lock_guard hold(m_lock);
        std::vector<std::string> sorted = m_lines;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

private:
    HRESULT add(std::string line) {
        std::lock_guard hold(m_lock);
        m_lines.push_back(std::move(line));
        return S_OK;
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

class quiet_manager : public tarnwick::manager {};

class unit_devices : public ::testing::Test {
protected:
    // The buffer pool is shared by the tests of the suite, so it is set up once, before the first
    // fixture creates a unit.
    static void SetUpTestSuite() { tarnwick::mcm::buffer_pool::initialise(); }
    static void TearDownTestSuite() { tarnwick::mcm::buffer_pool::uninitialise(); }

    // The order matters: manager and settings are in place before the unit exists, the simulator
    // is ready and has its name before the timer thread starts, and the sink is connected before a
    // test asks for a report. The unit and the simulator both get the fake server's port as base
    // port, and both must use host 62, written as 0x3E for the unit.
    void SetUp() override {
        const char* root = std::getenv("KRX_ROOT");
        ASSERT_NE(root, nullptr);
        krx::registry::_key system;
        system.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        system.set_value(krx::registry::install_path_value,
                         krx::platform::to_utf16(std::string(root) + "/").c_str());
        krx::registry::set_module_name(u"PEL");
        tarnwick::set_manager(&m_manager);
        tarnwick::settings::set_retry_count(2);
        tarnwick::settings::set_retry_timeout(300);
        tarnwick::settings::set_guardband(35);
        tarnwick::settings::set_base_port(m_server.port());
        m_sim.emplace("unitsim",
                      std::vector<std::string>{"--base-port", std::to_string(m_server.port()), "--server",
                                               xolm_test::own_text(1), "--rt3180", xolm_test::own_text(62)});
        ASSERT_TRUE(line_came("ready"));
        // The registration that the first report starts names the unit from the reply.
        command("name " + xolm_test::own_text(62) + " east gate");
        tarnwick::timer::start_thread();

        // CreateInstance hands back an object whose reference count is still zero, so the com_ptr
        // made from it holds the first reference.
        CComObject<pel::RT3180_unit>* raw = nullptr;
        ASSERT_EQ(CComObject<pel::RT3180_unit>::CreateInstance(&raw), S_OK);
        m_unit = com_ptr<pel::RT3180_unit>(raw);
        RT3180_DATA data{};
        data.Name = const_cast<WCHAR*>(u"unnamed");
        data.IpAddress = xolm_test::own_host(0x3E);
        data.SubnetMask = 0xFFFFFF00;
        m_unit->initialise(data, true, u"Modulator", u"Demodulator");
        m_sink = make_object<state_sink>();
        // The sink inherits IUnknown through both event interfaces, so a direct conversion would
        // be ambiguous. Either path will do, as the other interface can be queried from it.
        IUnknown* events = static_cast<IKwsModulatorEvents*>(m_sink.get());
        for (const auto& [device, iid] :
             {std::pair{m_unit->modulator().object, IID_IKwsModulatorEvents},
              std::pair{m_unit->demodulator().object, IID_IKwsDemodulatorEvents}}) {
            com_ptr<IConnectionPointContainer> container;
            ASSERT_EQ(device->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
            com_ptr<IConnectionPoint> point;
            ASSERT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
            DWORD cookie = 0;
            ASSERT_EQ(point->Advise(events, &cookie), S_OK);
        }
    }

    void TearDown() override {
        // The unit is missing if an ASSERT ended SetUp early, since TearDown runs even then. Its
        // timers stop first so that they add no new work, then the queue drains, and only after
        // that do the timer thread, the unit and the manager go. The wait is an EXPECT, so a
        // timeout does not skip the rest of the cleanup.
        if (m_unit)
            m_unit->stop_timers();
        EXPECT_TRUE(tarnwick::wait_for_drained(60000));
        tarnwick::timer::stop_thread();
        m_unit.reset();
        tarnwick::set_manager(nullptr);
        tarnwick::mac_bindings::clear();
    }

    // Lines that do not match are read and dropped, so replies must be awaited in the order in
    // which they arrive. An empty string counts as the end of the output and gives false.
    bool line_came(const std::string& wanted) {
        for (std::string line = m_sim->read_line(); !line.empty(); line = m_sim->read_line())
            if (line == wanted)
                return true;
        return false;
    }
    // The simulator answers with "ok" and the command's first word, so a "name" command waits for
    // "ok name". A failed ASSERT leaves only this helper; the calling test runs on.
    void command(const std::string& line) {
        ASSERT_TRUE(m_sim->write_line(line));
        ASSERT_TRUE(line_came("ok " + line.substr(0, line.find(' '))));
    }
    // The simulator sends the report to the fake server, and the test then hands the bytes to the
    // unit itself, so the unit needs no receiving socket here.
    void report(const std::string& elements) {
        command("report " + xolm_test::own_text(62) + " " + elements);
        const auto datagram = m_server.receive();
        ASSERT_TRUE(datagram);
        bytes_datagram received(*datagram);
        m_unit->receive(0, 0, received);
    }

    quiet_manager m_manager;
    xolm_test::fake_unit m_server{1};
    // Started in SetUp because it needs the port of m_server. Members are destroyed in reverse
    // order, so the simulator goes before the server it talks to.
    std::optional<krx::testing::peer_process> m_sim;
    com_ptr<pel::RT3180_unit> m_unit;
    com_ptr<state_sink> m_sink;
};

TEST_F(unit_devices, a_unit_makes_its_modem_objects_which_hold_no_reference_on_it) {
    CComObject<pel::RT3180_unit>* raw = nullptr;
    ASSERT_EQ(CComObject<pel::RT3180_unit>::CreateInstance(&raw), S_OK);
    com_ptr<pel::RT3180_unit> unit(raw);
    RT3180_DATA data{};
    data.Name = const_cast<WCHAR*>(u"west gate");
    data.IpAddress = xolm_test::own_host(0x3F);
    unit->initialise(data, true, u"Modulator", u"Demodulator");

    const struct {
        IUnknown* object;
        std::uint32_t address;
        IID console;
        IID modem;
    } devices[] = {
        {unit->modulator().object, unit->modulator().address, IID_IRT3180Modulator, IID_IKwsModulator},
        {unit->demodulator().object, unit->demodulator().address, IID_IRT3180Demodulator,
         IID_IKwsDemodulator},
    };
    EXPECT_EQ(devices[0].address, 1u);
    EXPECT_EQ(devices[1].address, 2u);
    // The queries add references to the devices, not to the unit, and so leave the count checked
    // below alone. A counted pointer from a device back to its unit would raise that count and
    // could keep both alive.
    for (const auto& device : devices) {
        com_ptr<IUnknown> face;
        EXPECT_EQ(device.object->QueryInterface(device.console, face.put_void()), S_OK);
        EXPECT_EQ(device.object->QueryInterface(device.modem, face.put_void()), S_OK);
    }
    // The devices keep a plain pointer to their unit: the caller's reference is the only one.
    EXPECT_EQ(unit->AddRef(), 2u);
    EXPECT_EQ(unit->Release(), 1u);
}

TEST_F(unit_devices, status_elements_from_the_unit_reach_the_modem_states) {
    // Modulator IF: carrier on, QPSK, 1 GHz, -12.3 dBm; data: rate 3/4, FEC type 1, 1 Mbit/s.
    command("group " + xolm_test::own_text(62) + " 34 00053B9ACA00FF85");
    // Groups must be set before the report, because the elements are built from them. The numbers
    // are big-endian hex: 3B9ACA00 above is 1,000,000,000, FF85 is -123 tenths of a dBm, and
    // 000F4240 here is 1,000,000.
    command("group " + xolm_test::own_text(62) + " 35 000009000000000F4240");
    // Demodulator status (Eb/N0 8.7 dB), IF (QPSK, 950 MHz), data (rate 3/4, FEC type 1, 123,456 bit/s).
    command("group " + xolm_test::own_text(62) + " 48 0000005700000000000000");
    command("group " + xolm_test::own_text(62) + " 50 0001389FD98000000000000000");
    // 0001E240 is 123,456, the bit rate at which the demodulator reports itself as parked, hence
    // the closing 1 in its line below.
    command("group " + xolm_test::own_text(62) + " 51 00000900000001E240");
    report("69,70");
    // The sink is read only once the queued work is done; an earlier look could miss an event.
    EXPECT_TRUE(tarnwick::wait_for_drained(60000));
    // The comparison is exact, so a second event from either device would fail it. The
    // demodulator's bandwidth is 123,456 / 1.5 x 1.35 = 111,110.4, truncated.
    EXPECT_EQ(m_sink->lines(), (std::vector<std::string>{"demod 487 123456 950000000 870 111110 1",
                                                         "mod 415 1000000 1000000000 -1230 900000 1"}));

    KWS_MOD_STATE state{};
    com_ptr<IKwsModulator> modulator;
    ASSERT_EQ(m_unit->modulator().object->QueryInterface(IID_IKwsModulator, modulator.put_void()), S_OK);
    ASSERT_EQ(modulator->GetKwsModState(&state), S_OK);
    EXPECT_EQ(state.Bandwidth, 900'000);
    // The extra block comes in task memory that belongs to the caller, who must free it.
    CoTaskMemFree(state.Extra.Data);

    com_ptr<IRT3180Demodulator> console;
    ASSERT_EQ(m_unit->demodulator().object->QueryInterface(IID_IRT3180Demodulator, console.put_void()), S_OK);
    RT3180_DEMOD_STATUS status{};
    ASSERT_EQ(console->ReadStatus(&status), S_OK);
    // The unit was initialised as "unnamed", so this name shows that the simulator's reply
    // replaced it.
    EXPECT_EQ(std::u16string(status.UnitName), u"east gate");
    EXPECT_EQ(status.Alarms, 0);
    EXPECT_EQ(status.Available, 1);
    CoTaskMemFree(status.UnitName);
}

} // namespace
