// A service module that plays the out-of-band modem driver in the real server, for the out-of-band
// module's tests: modulators and demodulators (the bandwidth tests' fake modems, the modulators answering
// this module as their driver), one unit holding them, which clients reach through the object service
// (QueryService of this class for IKwsModule, then EnumKwsUnits), and IKwsObModule::ApplyChannels, which
// keeps every list it is given in its key and answers per modem what the key says.
//
// HKLM\Software\Tarnwick\KRX\3.0\OffchannelTestDriver
//     Placements      "<name>" = "mod,<N> <converter moniker>" or "demod,<N> ...": the modem is inserted into
//                     the converter (bound in the server) and the value deleted; the result, an HRESULT, is
//                     left as "Placed<name>" (REG_DWORD)
//     Answer-mod,<N>, Answer-demod,<N>   REG_DWORD: the HRESULT the driver gives that modem (default S_OK)
//     Delay-mod,<N>   REG_DWORD: milliseconds a call that switches modulator N takes (default 0)
//     Applied         REG_DWORD: the number of ApplyChannels calls; "Applied<i>" (REG_SZ) one line per
//                     channel of call i: "mod,<N> <switched> <frequency> <bit rate> <power> <demodulators>"
//     ModemCount      REG_DWORD: modems 1 to N of each kind exist from Load on (default 2)
//     Nodes           "<a.b.c.d>" = REG_DWORD N: an IP node of this module (IIpHardwareModule) at that
//                     address in its /24, which the subnet service takes in on Populate; the node is a
//                     unit (IKwsUnit) holding modulator N and demodulator N
//     Purge           REG_SZ "<base> <top>": an allocator of this module reserves that range on the bandwidth
//                     module's first satellite and purges it; the value is deleted and the result left as
//                     "Purged" (REG_DWORD, the HRESULT) and "PurgedText" (REG_SZ, the error description)
//     Hold            REG_DWORD: while not 0, ApplyChannels waits (up to 60 s) before it answers, with
//                     "Holding" = 1 meanwhile
//
// The modems have IF limits of 50 to 90 MHz around 70 MHz, off the air. Their
// monikers, "obdrv:mod,<N>" and "obdrv:demod,<N>", bind to them in the server that loaded this module, so a
// standby's bandwidth and out-of-band modules find the same modems by the names the active server stored;
// in another process they bind through the service provider of the bind context (CreateKrxBindCtx over a
// server) to that server's modems.
#include <test_modems/fake_modems.h>

#include <Bandwidth/bandwidth.h>
#include <naming/bandwidth_moniker.h>
#include <MibDevice/mib_device_shared.h>
#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <modulekit/bind_context.h>
#include <modulekit/module_entry_points.h>
#include <modulekit/module_registration.h>
#include <modulekit/registry_script.h>
#include <modulekit/service_impl.h>
#include <modulekit/stand_in_module.h>
#include <krx/platform/this_module.h>
#include <system/ip_model.h>
#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <win/atlenum.h>
#include <win/registry.h>
#include <win/servprov.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bandwidth::testing::fake_demodulator;
using bandwidth::testing::fake_modulator;
using krx::com::com_ptr;

// {2B7E4C19-5A3D-4E61-8F02-C4D9A1B3E706}: also the CLSID of krx_add_service_module in CMakeLists.txt.
constexpr CLSID CLSID_OffchannelTestDriver = {
    0x2B7E4C19, 0x5A3D, 0x4E61, {0x8F, 0x02, 0xC4, 0xD9, 0xA1, 0xB3, 0xE7, 0x06}};

// {2B7E4C19-5A3D-4E61-8F02-C4D9A1B3E707}: the modems' moniker class, parsed from "obdrv:".
constexpr CLSID CLSID_DriverModemMoniker = {
    0x2B7E4C19, 0x5A3D, 0x4E61, {0x8F, 0x02, 0xC4, 0xD9, 0xA1, 0xB3, 0xE7, 0x07}};

// The test driver's settings and results are values of this key. Nodes and Placements are subkeys,
// opened by appending their names to this string.
constexpr const WCHAR* module_key = u"Software\\Tarnwick\\KRX\\3.0\\OffchannelTestDriver";

// Widens char by char, which is right for ASCII. The names and numbers this module builds are
// ASCII.
std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Opens the key anew on each call, so a value a test changes while the server runs is seen by the
// next read. A missing key, a missing value, another type or data longer than four bytes gives the
// fallback.
DWORD read_dword(const std::u16string& name, DWORD fallback) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return fallback;
    DWORD value = fallback;
    DWORD size = sizeof value;
    DWORD type = 0;
    // A value of another type with up to four bytes of data is read successfully and overwrites
    // the variable, so the type test has to put the fallback back.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        value = fallback;
    RegCloseKey(key);
    return value;
}

// Creates the key when it is missing, so results can be left before a test has set anything. The
// size is in bytes and, for a REG_SZ, includes the terminator. A failure is dropped, since the
// callers have nowhere to report it.
void write_value(const std::u16string& name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

class CTestDriver;

// "obdrv:mod,<N>" or "obdrv:demod,<N>": binds to modem N of the driver loaded in this process.
class CDriverModemMoniker
    : public CComObjectRootEx<CComMultiThreadModel>,
      public naming::moniker_defaults<naming::IPersistStreamImpl<CDriverModemMoniker, IMoniker>> {
public:
    // MkParseDisplayName takes the text before the colon as a ProgID, gets that class's factory
    // and asks it for IParseDisplayName. This map answers that request; the default factory map
    // would offer no such interface.
    class CFactory : public naming::CMonikerFactory<CDriverModemMoniker> {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        END_COM_MAP()
    };
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CDriverModemMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        // The ProgID has to stay equal to the prefix that parse and GetDisplayName use, and the
        // CLSID text equal to CLSID_DriverModemMoniker. Otherwise a stored name no longer leads to
        // this class.
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), CLSID_OffchannelTestDriver, u"Out-of-band test modem moniker",
            {.clsid = u"{2B7E4C19-5A3D-4E61-8F02-C4D9A1B3E707}", .progid = u"obdrv"}, do_register);
    }

    static const CLSID& class_id() { return CLSID_DriverModemMoniker; }
    // Two 32-bit values, as save writes them: 4 + 4 bytes. A field added to save has to be added
    // here too.
    static constexpr ULONG size_max = 8;
    // Reads in the order save writes: the kind first, then the number. Zero is a modulator and
    // another value a demodulator.
    void load(com::stream_reader& in) {
        m_modulator = in.read_u32() == 0;
        m_number = in.read_u32();
    }
    // "obdrv:demod,3" is stored as 1, 3 and "obdrv:mod,3" as 0, 3.
    void save(com::stream_writer& out) const {
        out.write_u32(m_modulator ? 0 : 1);
        out.write_u32(m_number);
    }
    // Testing "mod," first is unambiguous, as "demod," does not begin with it. The number is not
    // compared with the modems that exist, so a name such as "obdrv:mod,99" parses and the missing
    // modem shows up when it is bound.
    void parse(io::text::input& in) {
        io::text::require(in, "obdrv:");
        m_modulator = in.match("mod,");
        if (!m_modulator)
            io::text::require(in, "demod,");
        m_number = io::text::read<integer<unsigned>>(in).value;
    }

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override;
    // Equal means the same kind and the same number: "mod,1" and "demod,1" differ. named_modem
    // relies on this to find a modem by name. Null or a moniker of another class is S_FALSE, not
    // an error.
    HRESULT IsEqual(IMoniker* other) override {
        if (other == this)
            return S_OK;
        com_ptr<IPersist> persist;
        CLSID clsid{};
        if (!other || FAILED(other->QueryInterface(IID_IPersist, persist.put_void())) ||
            FAILED(persist->GetClassID(&clsid)) || clsid != CLSID_DriverModemMoniker)
            return S_FALSE;
        // The fields are read straight from the other object, so the class ID has to be compared
        // before this cast.
        const auto* same = static_cast<CComObject<CDriverModemMoniker>*>(other);
        return same->m_modulator == m_modulator && same->m_number == m_number ? S_OK : S_FALSE;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        return naming::make_display_name(name, 40, [&](io::text::output_stream<WCHAR>& out) {
            // This is the form parse accepts, so a displayed name can be parsed back. The zero
            // character ends the string.
            out << "obdrv:" << (m_modulator ? "mod," : "demod,") << integer<unsigned>(m_number) << WCHAR(0);
            return S_OK;
        });
    }

    // Gives the caller a new moniker holding one reference. Two calls for the same modem give
    // different objects, so names are compared with IsEqual and not by pointer.
    static HRESULT make(bool modulator, unsigned number, IMoniker** moniker) {
        if (!moniker)
            return E_POINTER;
        *moniker = nullptr;
        CComObject<CDriverModemMoniker>* made = nullptr;
        // CreateInstance leaves the reference count at zero. The AddRef below makes the one
        // reference that the caller has to release.
        if (HRESULT hr = CComObject<CDriverModemMoniker>::CreateInstance(&made); FAILED(hr))
            return hr;
        made->m_modulator = modulator;
        made->m_number = number;
        *moniker = static_cast<IMoniker*>(made);
        (*moniker)->AddRef();
        return S_OK;
    }

    // The kind and number are the whole identity of the moniker: save, IsEqual and GetDisplayName
    // use nothing else.
    bool m_modulator = true;
    unsigned m_number = 0;
};

// A fake modulator whose driver is this module.
class driven_modulator : public fake_modulator {
public:
    HRESULT GetKwsModule(IKwsModule** module) override;
    HRESULT GetMoniker(IMoniker** moniker) override {
        // m_number is set by on_load right after the modem is created, so the name is valid once
        // the modem is in the driver's tables.
        return CDriverModemMoniker::make(true, m_number, moniker);
    }
    // Twice the bit rate.
    HRESULT CalcBandwidthFromBitrate(INT bit_rate, ULONG, KWS_EXTRA*, INT* bandwidth) override {
        // The other inputs are ignored, so a test can work out the expected width by hand: 64000
        // gives 128000. Bit rates up to 1073741823 keep the result within an INT.
        if (!bandwidth)
            return E_POINTER;
        *bandwidth = bit_rate * 2;
        return S_OK;
    }
};

// A fake demodulator named by this module's monikers.
class driven_demodulator : public fake_demodulator {
public:
    HRESULT GetMoniker(IMoniker** moniker) override {
        // False selects the "demod," form, so the demodulator's name differs from that of the
        // modulator with the same number.
        return CDriverModemMoniker::make(false, m_number, moniker);
    }
};

// The module's one unit: its modems for the clients.
class test_unit : public CComObjectRootEx<CComMultiThreadModel>, public IKwsUnit {
public:
    BEGIN_COM_MAP(test_unit)
    COM_INTERFACE_ENTRY(IKwsUnit)
    END_COM_MAP()

    HRESULT GetKwsModule(IKwsModule** module) override;
    HRESULT EnumModulators(IEnumUnknown** items) override { return enumerate(modulators, items); }
    HRESULT EnumDemodulators(IEnumUnknown** items) override { return enumerate(demodulators, items); }

    // These are the same objects as in the driver's maps, in order of their numbers. on_load fills
    // both lists before the server's clients use the unit.
    std::vector<com_ptr<IUnknown>> modulators;
    std::vector<com_ptr<IUnknown>> demodulators;

private:
    static HRESULT enumerate(std::vector<com_ptr<IUnknown>>& list, IEnumUnknown** items) {
        // The raw pointers hold no references. The list passed in keeps the modems alive while the
        // enumerator is made.
        std::vector<IUnknown*> raw;
        for (auto& each : list)
            raw.push_back(each.get());
        return krx::com::create_enumerator(raw.begin(), raw.end(), items);
    }
};

// An IP node of the module with one interface at its address (mask 255.255.255.0), and a unit holding one
// modulator and one demodulator. The subnet the interface is put in is not kept.
class test_node : public CComObjectRootEx<CComMultiThreadModel>,
                  public IIpNode,
                  public IIpInterface,
                  public IKwsUnit,
                  public IMonikerSource {
public:
    BEGIN_COM_MAP(test_node)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IKwsUnit)
    COM_INTERFACE_ENTRY(IMonikerSource)
    END_COM_MAP()

    // IIpNode
    HRESULT GetInterface(ULONG index, IIpInterface** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        // The node has a single interface, so index 0 is the valid one.
        if (index != 0)
            return E_INVALIDARG;
        *result = this;
        // Node and interface are one object with one reference count. The reference given out here
        // keeps both alive.
        AddRef();
        return S_OK;
    }
    HRESULT GetInterfaceCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT EnumInterfaces(IEnumUnknown** items) override {
        if (!items)
            return E_POINTER;
        // The class has several interface bases, each with its own IUnknown, so the cast has to
        // name which one to go through.
        std::vector<IUnknown*> one{static_cast<IIpInterface*>(this)};
        return krx::com::create_enumerator(one.begin(), one.end(), items);
    }

    // IIpInterface
    HRESULT GetAddress(FULL_IP_ADDRESS* result) override {
        if (!result)
            return E_POINTER;
        *result = {address, 0xFFFFFF00};
        return S_OK;
    }
    HRESULT GetNode(IIpNode** node) override {
        if (!node)
            return E_POINTER;
        *node = this;
        AddRef();
        return S_OK;
    }
    // Accepts the subnet and drops it, so GetSubnet below succeeds with a null pointer even after
    // a subnet was set. A caller has to test the pointer as well as the HRESULT.
    HRESULT SetSubnet(IIpSubnet*) override { return S_OK; }
    HRESULT GetSubnet(IIpSubnet** subnet) override {
        if (!subnet)
            return E_POINTER;
        *subnet = nullptr;
        return S_OK;
    }

    // IKwsUnit
    HRESULT GetKwsModule(IKwsModule** module) override;
    HRESULT EnumModulators(IEnumUnknown** items) override { return one_of(modulator, items); }
    HRESULT EnumDemodulators(IEnumUnknown** items) override { return one_of(demodulator, items); }

    // IMonikerSource: the module's name.
    HRESULT GetMoniker(IMoniker** moniker) override;

    // In host order and not zero: load_nodes skips a value for which dotted gives 0, and sets the
    // address before the node is added to the list.
    ULONG address = 0;
    // The driver's own modem N, shared with the module's unit and not a copy. Its GetMoniker and
    // GetKwsModule therefore answer the same through either unit.
    com_ptr<IUnknown> modulator;
    com_ptr<IUnknown> demodulator;

private:
    static HRESULT one_of(const com_ptr<IUnknown>& modem, IEnumUnknown** items) {
        if (!items)
            return E_POINTER;
        // The list has one entry, the pointer load_nodes stored. The node's own reference keeps
        // the modem alive during the call.
        std::vector<IUnknown*> one{modem.get()};
        return krx::com::create_enumerator(one.begin(), one.end(), items);
    }
};

// "a.b.c.d" as a host-order address; 0 for another text.
ULONG dotted(const std::u16string& text) {
    ULONG address = 0;
    unsigned parts = 0;
    unsigned part = 0;
    bool digits = false;
    for (char16_t c : text + u".") {
        // The bound is tested before the digit is added, so a part can reach 2559 but not
        // overflow. "300" gets through here and is refused at its dot; "2560" is refused at its
        // last digit.
        if (c >= u'0' && c <= u'9' && part < 256) {
            part = part * 10 + static_cast<unsigned>(c - u'0');
            digits = true;
        } else if (c == u'.' && digits && part < 256) {
            // Reached with at least one digit read, so an empty part, as in "10..2.3", ends in the
            // else branch.
            address = address << 8 | part;
            ++parts;
            part = 0;
            digits = false;
        } else {
            return 0;
        }
    }
    return parts == 4 ? address : 0;
}

class CTestDriver : public krx::modulekit::stand_in_service<CTestDriver, &CLSID_OffchannelTestDriver>,
                    public IKwsObModule,
                    public IIpHardwareModule {
public:
    // One object serves the clients of the class in this process. s_instance and the modem tables
    // depend on that: a second driver would replace the pointer and have modems of its own.
    DECLARE_CLASSFACTORY_SINGLETON(CTestDriver)

    BEGIN_COM_MAP(CTestDriver)
    COM_INTERFACE_ENTRY(IServiceControl)
    COM_INTERFACE_ENTRY(IServiceDatabase)
    COM_INTERFACE_ENTRY(IServiceRedundancy)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IKwsObModule)
    COM_INTERFACE_ENTRY(IKwsModule)
    COM_INTERFACE_ENTRY(IIpHardwareModule)
    END_COM_MAP()

    static HRESULT UpdateRegistry(BOOL do_register) {
        // The CLSID text has to match CLSID_OffchannelTestDriver.
        return krx::modulekit::update_stand_in_class(
            krx::platform::this_module(), CLSID_OffchannelTestDriver, u"Out-of-band test driver",
            {.clsid = u"{2B7E4C19-5A3D-4E61-8F02-C4D9A1B3E706}", .threading_model = u"Free"}, do_register);
    }

    // Null before the driver is constructed and after its final release. No reference is added, so
    // a caller that hands the pointer on has to add one itself.
    static CTestDriver* instance() { return s_instance.load(); }

    // Modem N of the kind, or null. The tables are filled once, by the first Load.
    com_ptr<IUnknown> modem(bool modulator, unsigned number) {
        // A number without a modem, such as 0 or one above ModemCount, gives null, which
        // BindToObject turns into MK_E_NOOBJECT.
        if (modulator) {
            const auto found = m_modulators.find(number);
            return found == m_modulators.end() ? com_ptr<IUnknown>()
                                               : com_ptr<IUnknown>(found->second->GetUnknown());
        }
        const auto found = m_demodulators.find(number);
        return found == m_demodulators.end() ? com_ptr<IUnknown>()
                                             : com_ptr<IUnknown>(found->second->GetUnknown());
    }

    HRESULT FinalConstruct() {
        // From here on the monikers in this process bind to this object directly instead of going
        // through a bind context.
        s_instance = this;
        return S_OK;
    }
    void FinalRelease() {
        // Ends the watch thread before the members it uses are destroyed, also when the server did
        // not call on_stop. Destroying a std::thread that is still joinable would terminate the
        // process.
        on_stop();
        s_instance = nullptr;
    }

    // IKwsModule
    HRESULT EnumKwsUnits(IEnumUnknown** items) override {
        if (!items)
            return E_POINTER;
        // Before the first Load there is no unit and the enumerator is empty. That is a success,
        // not an error.
        std::vector<IUnknown*> units;
        if (m_unit)
            units.push_back(static_cast<IKwsUnit*>(m_unit.get()));
        return krx::com::create_enumerator(units.begin(), units.end(), items);
    }

    // IIpHardwareModule
    HRESULT EnumIpNodes(IEnumUnknown** items) override {
        if (!items)
            return E_POINTER;
        // The list stays as load_nodes made it during the first Load. An address added to Nodes
        // later does not appear here.
        std::vector<IUnknown*> nodes;
        for (const auto& node : m_nodes)
            nodes.push_back(static_cast<IIpNode*>(node.get()));
        return krx::com::create_enumerator(nodes.begin(), nodes.end(), items);
    }

    // IKwsObModule
    HRESULT ApplyChannels(OBS_SWITCH_RECORD_ARRAY* channels, OBS_SWITCH_RESULT_ARRAY* results) override {
        // Results are matched to channels by index, so both arrays need the same count. Arrays of
        // no entries pass and are still counted as a call.
        if (!channels || !results || channels->Count != results->Count)
            return E_INVALIDARG;
        // The wait comes before the lock is taken, so a held call does not block others at the
        // lock. "Holding" tells a test that the call has arrived and is waiting.
        if (read_dword(u"Hold", 0) != 0) {
            const DWORD holding = 1;
            write_value(u"Holding", REG_DWORD, &holding, sizeof holding);
            // Hold is read again every 50 ms; 1200 rounds make the limit of 60 seconds. After that
            // the call goes on even if Hold is still set.
            for (int n = 0; n < 1200 && read_dword(u"Hold", 0) != 0; ++n)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const DWORD released = 0;
            write_value(u"Holding", REG_DWORD, &released, sizeof released);
        }
        // Reading the counter, writing the record and raising the counter have to be one step, or
        // two calls at once would take the same number and one would overwrite the other's record.
        // The lock lasts until the method returns, so the delay at the end also holds back the
        // next call.
        std::lock_guard guard(m_apply_lock);
        const DWORD call = read_dword(u"Applied", 0);
        std::string lines;
        DWORD delay = 0;
        for (ULONG i = 0; i < channels->Count; ++i) {
            const OBS_SWITCH_RECORD& record = channels->Items[i];
            const std::string modulator = name_of(record.Modulator);
            // The longest delay counts, not the sum: modulators with 100 and 300 ms make the call
            // take 300 ms.
            delay = std::max(delay, read_dword(wide("Delay-" + modulator), 0));
            // The channels are joined into one string with "; " between them and none after the
            // last. No channels leave an empty string.
            lines += modulator + " " + std::to_string(record.Requested.Switched) + " " +
                     std::to_string(record.Requested.Settings.Frequency) + " " +
                     std::to_string(record.Requested.Settings.BitRate) + " " +
                     std::to_string(record.Requested.Settings.Power) + " " +
                     std::to_string(record.DemodulatorCount) + (i + 1 < channels->Count ? "; " : "");
            // Without an Answer value the modem reports S_OK. A failure set here goes into that
            // modem's result, while ApplyChannels itself still returns S_OK.
            results->Items[i].ModulatorResult =
                static_cast<HRESULT>(read_dword(wide("Answer-" + modulator), S_OK));
            for (ULONG d = 0; d < results->Items[i].DemodulatorCount; ++d)
                results->Items[i].DemodulatorResults[d] =
                    static_cast<HRESULT>(read_dword(wide("Answer-" + name_of(record.Demodulators[d])), S_OK));
        }
        const std::u16string text = wide(lines);
        // Calls are numbered from 0, so the first is "Applied0". The size is in bytes with the
        // terminator: 10 characters take 22.
        write_value(u"Applied" + wide(std::to_string(call)), REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * 2));
        // Raised after the record is written, so a test that reads n in Applied finds the records
        // 0 to n - 1 complete.
        const DWORD next = call + 1;
        write_value(u"Applied", REG_DWORD, &next, sizeof next);
        // The delay follows the record, so a test can see what was asked while the caller is still
        // waiting for the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        return S_OK;
    }

    // The modems exist from Load on, so that the bandwidth module's Bind finds them.
    void on_load() override {
        // A later Load keeps the first one's modems. Clients may hold pointers to them, and
        // name_of recognises modems by pointer.
        if (m_unit)
            return;
        CComObject<test_unit>* unit = nullptr;
        CComObject<test_unit>::CreateInstance(&unit);
        m_unit = com_ptr<test_unit>(unit);
        // Read once, so changing it afterwards has no effect on this object. Zero leaves a unit
        // without modems.
        const DWORD count = read_dword(u"ModemCount", 2);
        for (unsigned n = 1; n <= count; ++n) {
            CComObject<driven_modulator>* modulator = nullptr;
            CComObject<driven_modulator>::CreateInstance(&modulator);
            modulator->m_number = n;
            modulator->set_limits({50000000, 90000000, 70000000});
            // Each modem is entered twice: in the map, where the driver finds it by number, and in
            // the unit's list, where clients enumerate it.
            m_modulators[n] = com_ptr<fake_modulator>(modulator);
            m_unit->modulators.emplace_back(static_cast<IKwsModulator*>(modulator));
            CComObject<driven_demodulator>* demodulator = nullptr;
            CComObject<driven_demodulator>::CreateInstance(&demodulator);
            demodulator->m_number = n;
            demodulator->set_limits({50000000, 90000000, 70000000});
            m_demodulators[n] = com_ptr<fake_demodulator>(demodulator);
            m_unit->demodulators.emplace_back(static_cast<IKwsDemodulator*>(demodulator));
        }
        // Has to come last, as the nodes take their modems from the maps filled above.
        load_nodes();
    }
    void on_start() override {
        // Clears what an earlier on_stop left, or the new thread would end at once. That on_stop
        // also has to have joined the old thread: assigning to a std::thread that is still
        // joinable terminates the process.
        m_stop = false;
        m_watch = std::thread([this] {
            // Requests are polled, so one is taken up about 50 ms after a test writes it, or later
            // if the previous pass is still working. Placements and purges run one after the other
            // on this thread.
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                place_all();
                purge_asked();
            }
        });
    }
    void on_stop() override {
        // The flag is set before the join, or the join would not return. A pass under way is
        // finished first, so stopping can take as long as a placement or purge does.
        m_stop = true;
        // Lets on_stop run without a start, and a second time from FinalRelease.
        if (m_watch.joinable())
            m_watch.join();
    }

private:
    // "mod,N" or "demod,N" of a modem of this module; "?" for another.
    std::string name_of(IUnknown* modem) {
        // Compares interface pointers, so the caller has to pass the modem's IKwsModulator or
        // IKwsDemodulator pointer from this process. For another pointer the "?" ends up in the
        // record and in the names looked up, as in "Answer-?".
        for (const auto& [n, each] : m_modulators) {
            if (modem == static_cast<IKwsModulator*>(each.get()))
                return "mod," + std::to_string(n);
        }
        for (const auto& [n, each] : m_demodulators) {
            if (modem == static_cast<IKwsDemodulator*>(each.get()))
                return "demod," + std::to_string(n);
        }
        return "?";
    }

    void load_nodes() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Nodes").c_str(), 0, KEY_READ,
                          &key) != ERROR_SUCCESS)
            return;
        // The first failure ends the loop, which is normally the end of the values. A value with
        // more than four bytes of data ends it too.
        for (DWORD index = 0;; ++index) {
            WCHAR name[64] = {};
            // The call replaces the lengths with the actual ones, so they are set anew for each
            // value.
            DWORD length = 64;
            DWORD number = 0;
            DWORD size = sizeof number;
            DWORD type = 0;
            if (RegEnumValueW(key, index, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&number),
                              &size) != ERROR_SUCCESS)
                break;
            const ULONG address = dotted(name);
            // Skips other types, malformed addresses and numbers without a modem. The last test
            // matters for the lookups below too, since operator[] would add an empty entry for an
            // unknown number.
            if (type != REG_DWORD || !address || !m_modulators.contains(number))
                continue;
            CComObject<test_node>* node = nullptr;
            CComObject<test_node>::CreateInstance(&node);
            // Takes hold of the node before it is filled, as CreateInstance leaves it without a
            // reference.
            com_ptr<test_node> held(node);
            node->address = address;
            node->modulator = com_ptr<IUnknown>(static_cast<IKwsModulator*>(m_modulators[number].get()));
            node->demodulator =
                com_ptr<IUnknown>(static_cast<IKwsDemodulator*>(m_demodulators[number].get()));
            m_nodes.push_back(held);
        }
        RegCloseKey(key);
    }

    void place_all() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(module_key) + u"\\Placements").c_str(), 0,
                          KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        // The names are collected and deleted after the loop. Deleting while enumerating by index
        // would move the later values down and make the loop pass over some.
        std::vector<std::u16string> done;
        for (DWORD index = 0;; ++index) {
            WCHAR name[64] = {};
            DWORD length = 64;
            WCHAR text[260] = {};
            // Leaves the last character of the zeroed buffer untouched, so the text is terminated
            // even if it was stored without a terminator.
            DWORD size = sizeof text - 2;
            DWORD type = 0;
            if (RegEnumValueW(key, index, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(text),
                              &size) != ERROR_SUCCESS)
                break;
            // A value that is not a string is left in place, without a result.
            if (type != REG_SZ)
                continue;
            done.push_back(name);
            const DWORD result = static_cast<DWORD>(place(text));
            // Written under the module's key, not under Placements, and before the request is
            // deleted. A test that sees its request gone can therefore read the result.
            write_value(std::u16string(u"Placed") + name, REG_DWORD, &result, sizeof result);
        }
        for (const std::u16string& name : done)
            RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
    }

    void purge_asked() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, module_key, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        // One character of the zeroed buffer is kept back as the terminator, as in place_all.
        WCHAR text[64] = {};
        DWORD size = sizeof text - 2;
        DWORD type = 0;
        const bool asked = RegQueryValueExW(key, u"Purge", nullptr, &type, reinterpret_cast<BYTE*>(text),
                                            &size) == ERROR_SUCCESS &&
                           type == REG_SZ;
        // Deleted before the purge runs, so one request is carried out once. The request's
        // disappearance therefore does not mean it is finished; "Purged" does.
        if (asked)
            RegDeleteValueW(key, u"Purge");
        RegCloseKey(key);
        if (!asked)
            return;
        const std::string range(text, text + std::char_traits<char16_t>::length(text));
        // With "500 900" the space is at 3 and the second number is read from position 4, giving
        // 500 to 900. Without a space, npos + 1 wraps to 0 and both ends are the same number.
        RANGE wanted{std::atoll(range.c_str()), std::atoll(range.c_str() + range.find(' ') + 1)};
        const HRESULT result = purge(wanted);
        std::u16string description;
        com_ptr<IErrorInfo> info;
        // The error object belongs to the thread, so it is fetched right after purge and on the
        // same thread. GetErrorInfo gives S_FALSE, which is also a success code, when there is
        // none; hence the comparison with S_OK.
        if (FAILED(result) && GetErrorInfo(0, info.put()) == S_OK && info) {
            BSTR said = nullptr;
            info->GetDescription(&said);
            description = said ? said : u"";
            // The caller owns the description and frees it. SysFreeString accepts null.
            SysFreeString(said);
        }
        // The text is written before the code, so a test waiting for "Purged" to appear finds the
        // matching text.
        write_value(u"PurgedText", REG_SZ, description.c_str(),
                    static_cast<DWORD>((description.size() + 1) * sizeof(WCHAR)));
        const DWORD code = static_cast<DWORD>(result);
        write_value(u"Purged", REG_DWORD, &code, sizeof code);
    }

    HRESULT purge(RANGE range) {
        // The bandwidth manager is reached through the server's object service. Without a site
        // there is no server to ask.
        IServiceSite* current = site();
        com_ptr<IServiceProvider> services;
        if (!current || FAILED(current->GetObjectService(IID_IServiceProvider, services.put_void())))
            return E_UNEXPECTED;
        com_ptr<IBandwidthManager> bandwidth;
        com_ptr<IEnumUnknown> satellites;
        com_ptr<IUnknown> item;
        com_ptr<ISatellite> satellite;
        if (HRESULT hr =
                services->QueryService(CLSID_bandwidthManager, IID_IBandwidthManager, bandwidth.put_void());
            FAILED(hr))
            return hr;
        // Takes the first satellite of the enumeration. No satellite at all is E_FAIL, which
        // "Purged" then shows.
        if (FAILED(bandwidth->EnumSatellites(satellites.put())) ||
            satellites->Next(1, item.put(), nullptr) != S_OK ||
            FAILED(item->QueryInterface(IID_ISatellite, satellite.put_void())))
            return E_FAIL;
        // Made once and kept for later purges. The slot is reserved and freed under this same
        // allocator.
        if (!m_purger)
            m_purger = bandwidth::testing::make_fake_allocator(9);
        com_ptr<ISlot> slot;
        if (HRESULT hr = satellite->ReserveSpecificSlot(m_purger.get(), &range, slot.put()); FAILED(hr))
            return hr;
        // The slot is freed whether or not the purge succeeded, and the purge's own result is
        // returned.
        const HRESULT purged = slot->Purge();
        com_ptr<IErrorInfo> info;
        // Free may replace the thread's error object, and GetErrorInfo clears it. It is therefore
        // saved here and put back after Free, for purge_asked to read the description of the
        // purge's failure.
        GetErrorInfo(0, info.put());
        slot->Free(m_purger.get());
        SetErrorInfo(0, info.get());
        return purged;
    }

    HRESULT place(const WCHAR* text) {
        const std::u16string line(text);
        // rfind with position 0 tests whether the line starts with the prefix.
        const bool modulator = line.rfind(u"mod,", 0) == 0;
        const std::size_t space = line.find(u' ');
        if ((!modulator && line.rfind(u"demod,", 0) != 0) || space == std::u16string::npos)
            return E_INVALIDARG;
        unsigned number = 0;
        // In "mod,12 <moniker>" the comma is at 3 and the space at 6, so positions 4 and 5 give 12
        // and the moniker's text starts at 7.
        for (std::size_t i = line.find(u',') + 1; i < space; ++i)
            number = number * 10 + static_cast<unsigned>(line[i] - u'0');
        IServiceSite* current = site();
        com_ptr<IServiceProvider> services;
        if (!current || FAILED(current->GetObjectService(IID_IServiceProvider, services.put_void())))
            return E_UNEXPECTED;
        com_ptr<IBindCtx> context;
        com_ptr<IMoniker> moniker;
        ULONG eaten = 0;
        // The context carries this server's services, so that the converter's moniker binds in
        // this server.
        if (HRESULT hr = CreateKrxBindCtx(services.get(), context.put()); FAILED(hr))
            return hr;
        if (HRESULT hr = MkParseDisplayName(context.get(), line.c_str() + space + 1, &eaten, moniker.put());
            FAILED(hr))
            return hr;
        // The kind decides the converter: a modulator goes into an up converter, a demodulator
        // into a down converter. A moniker for the other sort fails in BindToObject, and that
        // HRESULT becomes the result.
        if (modulator) {
            const auto found = m_modulators.find(number);
            com_ptr<IUpConverter> converter;
            // An unknown number is refused before anything is bound.
            if (found == m_modulators.end())
                return E_INVALIDARG;
            if (HRESULT hr =
                    moniker->BindToObject(context.get(), nullptr, IID_IUpConverter, converter.put_void());
                FAILED(hr))
                return hr;
            return converter->InsertModulator(found->second.get());
        }
        const auto found = m_demodulators.find(number);
        com_ptr<IDownConverter> converter;
        if (found == m_demodulators.end())
            return E_INVALIDARG;
        if (HRESULT hr =
                moniker->BindToObject(context.get(), nullptr, IID_IDownConverter, converter.put_void());
            FAILED(hr))
            return hr;
        return converter->InsertDemodulator(found->second.get());
    }

    // Atomic because monikers and modems read it on the callers' threads while the driver is made
    // or released.
    static inline std::atomic<CTestDriver*> s_instance{nullptr};
    // Held by ApplyChannels for the Applied counter and its records. The modem tables are read
    // without it.
    std::mutex m_apply_lock;
    // Set by the thread that stops the module and read by the watch thread.
    std::atomic<bool> m_stop{false};
    std::thread m_watch;
    // Null until the first Load; on_load also uses it as the sign that the modems exist.
    com_ptr<test_unit> m_unit;
    std::vector<com_ptr<test_node>> m_nodes;
    com_ptr<bandwidth::testing::fake_allocator> m_purger;
    // Keyed by modem number from 1. Filled in the first Load and not changed afterwards, which is
    // why the watch thread and callers read both maps without a lock.
    std::map<unsigned, com_ptr<fake_modulator>> m_modulators;
    std::map<unsigned, com_ptr<fake_demodulator>> m_demodulators;
};

HRESULT driven_modulator::GetKwsModule(IKwsModule** module) {
    if (!module)
        return E_POINTER;
    *module = nullptr;
    // The modem does not keep the driver alive. If it outlives the driver, this gives E_UNEXPECTED
    // and a null module.
    CTestDriver* driver = CTestDriver::instance();
    if (!driver)
        return E_UNEXPECTED;
    *module = static_cast<IKwsObModule*>(driver);
    (*module)->AddRef();
    return S_OK;
}

HRESULT test_unit::GetKwsModule(IKwsModule** module) {
    if (!module)
        return E_POINTER;
    *module = nullptr;
    // Gives the same object as the modems do, so a client comes to one module from the unit or
    // from a modem.
    CTestDriver* driver = CTestDriver::instance();
    if (!driver)
        return E_UNEXPECTED;
    *module = static_cast<IKwsObModule*>(driver);
    (*module)->AddRef();
    return S_OK;
}

HRESULT test_node::GetKwsModule(IKwsModule** module) {
    if (!module)
        return E_POINTER;
    *module = nullptr;
    // As for test_unit: the node belongs to the one driver, and the caller gets a reference of its
    // own.
    CTestDriver* driver = CTestDriver::instance();
    if (!driver)
        return E_UNEXPECTED;
    *module = static_cast<IKwsObModule*>(driver);
    (*module)->AddRef();
    return S_OK;
}

HRESULT test_node::GetMoniker(IMoniker** moniker) {
    if (!moniker)
        return E_POINTER;
    *moniker = nullptr;
    // The name is the driver's and says nothing of the address, so nodes of this module give equal
    // names.
    CTestDriver* driver = CTestDriver::instance();
    if (!driver)
        return E_UNEXPECTED;
    return static_cast<IMonikerSource*>(driver)->GetMoniker(moniker);
}

// The modem of this name among the modems the list gives; null when none is.
com_ptr<IUnknown> named_modem(IMoniker* name, IEnumUnknown* modems) {
    // The pointer is reset after each round so that put starts from an empty one. A modem that has
    // no moniker or fails to give one is passed over, not reported.
    for (com_ptr<IUnknown> modem; modems->Next(1, modem.put(), nullptr) == S_OK; modem.reset()) {
        com_ptr<IMonikerSource> source;
        com_ptr<IMoniker> moniker;
        if (SUCCEEDED(modem->QueryInterface(IID_IMonikerSource, source.put_void())) &&
            SUCCEEDED(source->GetMoniker(moniker.put())) && moniker && name->IsEqual(moniker.get()) == S_OK)
            return modem;
    }
    return {};
}

HRESULT CDriverModemMoniker::BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    // In the server that loaded the driver: its own modem.
    if (CTestDriver* driver = CTestDriver::instance()) {
        // The context and the left moniker play no part here, so binding works in the server with
        // a plain bind context.
        com_ptr<IUnknown> object = driver->modem(m_modulator, m_number);
        return object ? object->QueryInterface(iid, result) : MK_E_NOOBJECT;
    }
    // Elsewhere, as the server's other monikers bind: the driver of the server the bind context names,
    // reached through its object service, and the modem of this name in its unit.
    com_ptr<IKwsModule> module;
    // Whatever the reason the server's driver cannot be reached, the caller sees MK_E_NOOBJECT, as
    // for a modem that does not exist.
    if (FAILED(
            naming::get_binder(context, left, CLSID_OffchannelTestDriver, IID_IKwsModule, module.put_void())))
        return MK_E_NOOBJECT;
    com_ptr<IEnumUnknown> units;
    // Once the driver is reached, its own failure is passed on unchanged.
    if (HRESULT hr = module->EnumKwsUnits(units.put()); FAILED(hr))
        return hr;
    for (com_ptr<IUnknown> item; units->Next(1, item.put(), nullptr) == S_OK; item.reset()) {
        com_ptr<IKwsUnit> unit;
        com_ptr<IEnumUnknown> modems;
        // A unit that cannot list its modems is skipped, so one failing unit does not hide a modem
        // in the next.
        if (FAILED(item->QueryInterface(IID_IKwsUnit, unit.put_void())) ||
            FAILED(m_modulator ? unit->EnumModulators(modems.put()) : unit->EnumDemodulators(modems.put())))
            continue;
        // The modems live in the other server, so they are matched by name and not by pointer.
        if (com_ptr<IUnknown> object = named_modem(this, modems.get()))
            return object->QueryInterface(iid, result);
    }
    return MK_E_NOOBJECT;
}

// Both classes need an entry: the driver for the server to create, and the moniker so that stored
// or typed names can be turned back into objects. The moniker's entry is written out with its
// class object and registration function.
const krx::com::class_entry module_classes[] = {
    krx::com::class_entry_of<CTestDriver>(CLSID_OffchannelTestDriver),
    {&CLSID_DriverModemMoniker, &krx::com::class_object_of<CDriverModemMoniker>,
     &CDriverModemMoniker::UpdateRegistry},
};

} // namespace

KRX_MODULE_ENTRY_POINTS(module_classes)
