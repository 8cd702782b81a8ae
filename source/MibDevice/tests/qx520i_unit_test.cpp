// The QX520I unit and its modems in this process's manager against a simulated QX520I: the status and full
// requests in the model's orders and sizes, ifImpedance in its place, a write of it alone, the band and
// power range of its modems, no converters, and its registry and backup forms.
#include "own_modem.h"
#include "saved_names.h"
#include <driver_hooks.h>
#include <manager.h>
#include <qx520_unit.h>

#include <krx/com/ptr.h>
#include <krx/testing/loopback.h>
#include <krx/testing/peer_process.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <modulekit/testing/module_testing.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace mibdevice;
using namespace std::chrono_literals;
using krx::com::com_ptr;

using krx::testing::free_udp_port;

std::string oid(const char* arcs) {
    return "1.3.6.1.4.1.32473.18.1." + std::string(arcs);
}

// The identifiers of a modemagent request line, and its command.
std::vector<std::string> logged_names(const std::string& line, std::string* command = nullptr) {
    std::vector<std::string> names;
    std::istringstream words(line);
    std::string word;
    words >> word >> word >> word;
    if (command)
        *command = word;
    while (words >> word)
        if (word.rfind("1.3.6.", 0) == 0)
            names.push_back(word.substr(0, word.find('=')));
    return names;
}

class qx520i_unit_test : public krx::modulekit::testing::module_life_cycle<CManager> {
protected:
    void SetUp() override {
        for (std::int32_t type = first_unit_type; type <= last_unit_type; ++type)
            register_unit_factory(static_cast<UNIT_TYPE>(type), nullptr);
        register_model<CQx520IUnit>();
        krx::registry::_key root;
        root.create(HKEY_LOCAL_MACHINE, krx::registry::system_key_path);
        root.delete_key(u"QX520L", false);
        const auto port = free_udp_port();
        set_request_tuning({port, 0, 400ms});
        agent.emplace("modemagent", std::vector<std::string>{
                                        "--port", std::to_string(port), "--modem", modem_text(), "--read",
                                        "tundra", "--write", "harvest", "--model", "qx520i", "--object",
                                        oid("1.8.0") + "=i:41", "--object", oid("4.1.0") + "=i:7", "--object",
                                        oid("4.9.0") + "=s:EXT", "--object", oid("7.7.0") + "=s:000"});
        ASSERT_EQ(agent->read_line(), "ready " + std::to_string(port) + " 1");
        ASSERT_EQ(initialize(), S_OK);
        ASSERT_EQ(load(), S_OK);
        com_ptr<ISnmpUnit> declared;
        ASSERT_EQ(module->DeclareModem(unit_qx520i, modem_address(), 0, declared.put()), S_OK);
        ASSERT_EQ(declared->QueryInterface(IID_IQx520IUnit, unit.put_void()), S_OK);
        CManager::ObjectLock lock(module.get());
        impl = static_cast<CQx520IUnit*>(static_cast<CUnitBase*>(module->units().back().get()));
    }
    void TearDown() override {
        stop();
        set_request_tuning({});
    }

    std::optional<krx::testing::peer_process> agent;
    com_ptr<IQx520IUnit> unit;
    CQx520IUnit* impl = nullptr;
};

TEST_F(qx520i_unit_test, polls_ask_the_models_objects_and_fill_ifimpedance) {
    static_cast<IKrxTimerCallback*>(impl)->OnTimer(status_poll_entry);
    scheduler().drain();
    const std::vector<std::string> status{
        oid("7.7.0"), oid("2.1.0"),  oid("2.2.0"), oid("2.3.0"), oid("2.4.0"), oid("2.5.0"),
        oid("2.9.0"), oid("2.10.0"), oid("3.1.0"), oid("3.2.0"), oid("3.3.0"), oid("3.4.0"),
        oid("3.5.0"), oid("7.1.0"),  oid("7.2.0"), oid("7.3.0"), oid("7.5.0")};
    EXPECT_EQ(logged_names(agent->read_line()), status);

    ASSERT_EQ(unit->EnablePolling(1), S_OK);
    static_cast<IKrxTimerCallback*>(impl)->OnTimer(full_poll_entry);
    scheduler().drain();
    const auto unit_names = logged_names(agent->read_line());
    ASSERT_EQ(unit_names.size(), 22u);
    EXPECT_EQ(unit_names[8], oid("4.1.0"));
    EXPECT_EQ(unit_names[9], oid("4.9.0"));
    EXPECT_EQ(logged_names(agent->read_line()).size(), 18u);
    EXPECT_EQ(logged_names(agent->read_line()).size(), 22u);

    QX520I_unit_variables v{};
    ASSERT_EQ(unit->ReadVariables(&v), S_OK);
    EXPECT_EQ(v.deviceTemperature, 41);
    EXPECT_EQ(v.ifImpedance, 7);
    EXPECT_EQ(std::string(v.externalClock, 4), std::string("EXT\0", 4));
    LONG count = -2;
    com_ptr<IAlarmStatus> alarms;
    ASSERT_EQ(unit->QueryInterface(IID_IAlarmStatus, alarms.put_void()), S_OK);
    ASSERT_EQ(alarms->GetAlarmCount(&count), S_OK);
    EXPECT_EQ(count, 0);

    // ifImpedance alone: one binding.
    v.ifImpedance = 5;
    v.remoteEbno = 99;
    ASSERT_EQ(unit->WriteVariables(&v), S_OK);
    std::string command;
    EXPECT_EQ(logged_names(agent->read_line(), &command), std::vector<std::string>{oid("4.1.0")});
    EXPECT_EQ(command, "set");
}

TEST_F(qx520i_unit_test, the_modems_band_power_and_identities) {
    auto& modulator = *impl->m_modulator;
    auto& demodulator = *impl->m_demodulator;
    struct park_case {
        LONG word;
        INT parked;
    };
    for (const auto& c : std::vector<park_case>{{520000, 1}, {520001, 0}, {1760000, 0}, {1760001, 1}}) {
        {
            CManager::ObjectLock lock(module.get());
            demodulator.m_variables.rxFrequency = c.word;
        }
        KWS_DEMOD_STATE state{};
        ASSERT_EQ(demodulator.GetKwsDemodState(&state), S_OK);
        EXPECT_EQ(state.Parked, c.parked) << c.word;
    }
    for (const auto& [in, out] :
         std::vector<std::pair<std::int16_t, std::int16_t>>{{-2500, -2000}, {10, 0}, {-1500, -1500}}) {
        std::int16_t power = in;
        modulator.clamp_power(power);
        EXPECT_EQ(power, out);
    }
    KWS_FREQ_LIMITS limits{};
    ASSERT_EQ(modulator.GetKwsFreqLimits(&limits), S_OK);
    EXPECT_EQ(limits.Base, 52'000'000);
    EXPECT_EQ(limits.Top, 176'000'000);
    EXPECT_EQ(limits.Ref, 70'000'000);
    krx::snmp::target to;
    std::vector<krx::snmp::binding> bindings;
    demodulator.prepare_set(to, bindings, {false, 0, 0, 0});
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(krx::snmp::to_string(bindings[0].name), oid("3.1.0"));
    EXPECT_EQ(bindings[0].number, 520000);

    CLSID id{};
    ASSERT_EQ(modulator.GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_Qx520IModulator);
    com_ptr<IPersist> persist;
    ASSERT_EQ(unit->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    ASSERT_EQ(persist->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLSID_Qx520IUnit);
    com_ptr<IUnknown> none;
    EXPECT_EQ(unit->QueryInterface(IID_IQx520LUnit, none.put_void()), E_NOINTERFACE);
    com_ptr<IQx520IUnit> owner;
    ASSERT_EQ(modulator.GetUnit(owner.put()), S_OK);
    EXPECT_EQ(owner.get(), unit.get());
}

TEST_F(qx520i_unit_test, no_converters_and_the_persistent_forms) {
    com_ptr<IContainer> container;
    ASSERT_EQ(unit->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    LONG children = 0;
    ASSERT_EQ(container->ContainedCount(&children), S_OK);
    EXPECT_EQ(children, 2);
    QX520I_unit_props props{const_cast<LPWSTR>(u"Ku 7"), 0xFFFF0000, const_cast<LPWSTR>(u"r"),
                            const_cast<LPWSTR>(u"w")};
    ASSERT_EQ(unit->WriteProps(&props), S_OK);
    ASSERT_EQ(container->ContainedCount(&children), S_OK);
    EXPECT_EQ(children, 2);

    krx::registry::_key key;
    key.open(HKEY_LOCAL_MACHINE, modem_key().c_str(), KEY_READ);
    DWORD radio = 0;
    EXPECT_THROW(key.query_value(u"EnableRadio", radio), krx::registry::_key::_error);
    auto copy = CQx520IUnit::create(0x7f000003);
    copy->load(key);
    mibdevice::testing::expect_saved_names(key, *copy);
    EXPECT_EQ(static_cast<CQx520IUnit*>(static_cast<CUnitBase*>(copy.get()))->m_name, u"Ku 7");

    IStream* raw = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &raw), S_OK);
    auto stream = com_ptr<IStream>::attach(raw);
    impl->backup(false, stream.get());
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    const std::vector<std::uint8_t>
        expected{
            4,    0,    'K',  0,    'u',  0,    ' ',  0,    '7', 0, // Name
            0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF,         // Mask twice
            1,    0,    'r',  1,    0,    'w',                      // communities
            9,    0,    'M',  0,    'o',  0,    'd',  0,    'u', 0, 'l', 0,
            'a',  0,    't',  0,    'o',  0,    'r',  0, // modulator
            11,   0,    'D',  0,    'e',  0,    'm',  0,    'o', 0, 'd', 0,
            'u',  0,    'l',  0,    'a',  0,    't',  0,    'o', 0, 'r', 0,
            0xFF, // MaskUnlockAlarm
        };
    EXPECT_EQ(bytes, expected);
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    auto restored = CQx520IUnit::create(0x7f000004);
    restored->restore(false, stream.get());
    EXPECT_EQ(static_cast<CQx520IUnit*>(static_cast<CUnitBase*>(restored.get()))->m_mask, 0xFFFF0000u);
}

} // namespace
