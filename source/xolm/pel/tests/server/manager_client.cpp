// A client of the running server that drives the equipment manager's IManagerX, as the equipment console
// does.
//
//   pel_manager_client NAME read                  prints the settings record, one NAME=VALUE a line
//   pel_manager_client NAME write FORCE [F=V ...] reads the record, changes the fields given (Networks as
//                                                 ID:MODE,ID:MODE) and writes it back; prints "ok"
//   pel_manager_client NAME local-reset TYPE ADDRESS MASK
//   pel_manager_client NAME global-reinit
//   pel_manager_client NAME declare TYPE ADDRESS MASK NETWORK NAME
//   pel_manager_client NAME transponders          prints the count of network components
//   pel_manager_client NAME scan                  starts the registration scan of every unit
//   pel_manager_client NAME activate              activates the server: its modules start
//   pel_manager_client NAME activities            prints the activity records of the event log, one a
//                                                 line: "<kind digit> <source> <SID bytes> <moniker
//                                                 display name or -> <data in hex>"
//   pel_manager_client NAME node TYPE ADDRESS     binds the node's moniker (pel:TYPE-ADDRESS after NAME)
//                                                 and prints its IXolmX settings "Name=..", "Address=.."
//   pel_manager_client NAME kws TYPE ADDRESS      binds the node's moniker for IKwsObUnit and prints what its
//                                                 switchable-unit faces answer, one "NAME=VALUE" a line
//                                                 (HRESULTs in hex, enumerations as their counts)
//   pel_manager_client NAME transponder ID        binds pel:transponder-ID after NAME and prints its
//                                                 ITransponderX status "Identifier=..", "Name=.."
//   pel_manager_client NAME create-moka ADDRESS MASK NETWORK NAME
//   pel_manager_client NAME destroy TYPE ADDRESS  binds pel:TYPE-ADDRESS after NAME and removes it: a
//                                                 node through IXolmCommands, a unit of TYPE moka through
//                                                 IMoka
//   pel_manager_client NAME moka ADDRESS          binds pel:moka-ADDRESS after NAME and prints its IMoka
//                                                 data and status and its IGpsSource position, one
//                                                 "NAME=VALUE" a line ("Gps=none" while it has none)
//
// Numbers are decimal; addresses dotted quads. A failed step prints "failed <step> <hr> <error
// description>" on standard error, status 1.
#include <xolm/pel_naming.h>
#include <client/ryn_client.h>
#include <system/object_service.h>
#include <xolm/xolm.h>
#include <xolm/xolm_shared.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using krx::com::com_ptr;
using krx::testing::fail;

namespace {

// The equipment manager, a service of the server.
constexpr const CLSID& manager_class = CLSID_PelManager;

ULONG address_of(const char* text) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        return std::strtoul(text, nullptr, 10);
    return ntohl(a.s_addr);
}

// The inverse of address_of: the address comes in host byte order, so it has to pass through htonl
// before inet_ntop reads it. 0x7F000101 becomes 127.0.1.1. INET_ADDRSTRLEN has room for the
// longest quad and its terminator.
std::string dotted(ULONG address) {
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// The activity family {074642Cx-C9AD-4304-8261-598D4C2A00F9}: the x of a kind of that family, else -1.
int activity_digit(const GUID& kind) {
    const GUID family = KIND_UnitReset;
    GUID masked = kind;
    // Clears the low four bits of Data1, so 0x074642C3 becomes 0x074642C0 and the result is 3. The
    // match relies on KIND_UnitReset itself ending in digit 0, since family is compared as it
    // stands.
    masked.Data1 &= ~0x0Fu;
    return IsEqualGUID(masked, family) ? static_cast<int>(kind.Data1 & 0x0Fu) : -1;
}

std::string display_name(IMoniker* moniker) {
    // The marks keep an activity line at the same number of columns: "-" for an event without a
    // moniker, "?" for a moniker whose display name could not be read.
    if (!moniker)
        return "-";
    std::string text;
    return SUCCEEDED(krx::testing::display_name(moniker, text)) ? text : "?";
}

int print_activities(IServiceProvider& services) {
    return ryn_client::for_each_event(services, [&](const _EVENT& event) {
        // Digit 0 is a kind of the family too, so only -1 may skip an event. Events outside the
        // family leave no line.
        if (const int digit = activity_digit(event.Kind); digit >= 0) {
            // One hex digit is enough, since activity_digit gives 0 to 15 here. The SID is shown
            // only by its size. The temporary strings behind the c_str calls live until printf has
            // returned.
            std::printf("%X %s %u %s ", digit,
                        krx::platform::to_utf8(event.Source ? event.Source : u"").c_str(),
                        static_cast<unsigned>(event.SidSize), display_name(event.Moniker).c_str());
            for (ULONG i = 0; i < event.Size; ++i)
                std::printf("%02x", event.Data[i]);
            std::printf("\n");
        }
    });
}

// Binds the object of a display name; a failure names the call and what was bound.
template <class T>
int bind_or_fail(const std::u16string& name, com_ptr<T>& object, const char* what) {
    // Gives 0 when object is bound and otherwise the status from fail, which callers return
    // unchanged up to main. The text in what follows the failed step, so a message ends its step
    // with a word such as "node" or "moka".
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, object, &step); FAILED(hr))
        return fail(step + " " + what, hr);
    return 0;
}

int print_node(const std::u16string& server, const char* type, const char* address) {
    const std::u16string name =
        server + u"\\pel:" + krx::platform::to_utf16(type) + u"-" + krx::platform::to_utf16(address);
    com_ptr<IXolmX> node;
    if (const int failed = bind_or_fail(name, node, "node"))
        return failed;
    XOLMDATA d{};
    if (HRESULT hr = node->ReadData(&d); FAILED(hr))
        return fail("ReadData node", hr);
    std::printf("Name=%s\n", krx::platform::to_utf8(d.Name ? d.Name : u"").c_str());
    std::printf("Address=%s\n", dotted(static_cast<ULONG>(d.Address)).c_str());
    // The buffers that ReadData returns belong to the caller, so the routes and QoS rules are
    // freed as well, though nothing of them is printed. CoTaskMemFree accepts null, so an absent
    // name or list needs no test.
    CoTaskMemFree(d.Name);
    CoTaskMemFree(d.Routes.Items);
    CoTaskMemFree(d.QosRules.Items);
    return 0;
}

// Removes the node or MOKA unit pel:TYPE-ADDRESS.
int destroy(const std::u16string& server, const char* type, const char* address) {
    const std::u16string name =
        server + u"\\pel:" + krx::platform::to_utf16(type) + u"-" + krx::platform::to_utf16(address);
    // One bind context serves both the parsing and the binding. The two steps are made separately
    // here, so a failure names the COM call that gave it. On success nothing is printed and the
    // exit status 0 is the only sign.
    com_ptr<IBindCtx> context;
    com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    if (HRESULT hr = CreateBindCtx(0, context.put()); FAILED(hr))
        return fail("CreateBindCtx", hr);
    if (HRESULT hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put()); FAILED(hr))
        return fail("MkParseDisplayName", hr);
    // The type text alone picks the interface: a MOKA unit is removed through IMoka, any other
    // type through IXolmCommands. The comparison is case-sensitive, so "Moka" would take the node
    // path.
    if (std::string(type) == "moka") {
        com_ptr<IMoka> moka;
        if (HRESULT hr = moniker->BindToObject(context.get(), nullptr, IID_IMoka, moka.put_void());
            FAILED(hr))
            return fail("BindToObject moka", hr);
        if (HRESULT hr = moka->Destroy(); FAILED(hr))
            return fail("Destroy moka", hr);
        return 0;
    }
    com_ptr<IXolmCommands> node;
    if (HRESULT hr = moniker->BindToObject(context.get(), nullptr, IID_IXolmCommands, node.put_void());
        FAILED(hr))
        return fail("BindToObject node", hr);
    if (HRESULT hr = node->Destroy(); FAILED(hr))
        return fail("Destroy node", hr);
    return 0;
}

std::string hex(HRESULT hr) {
    char text[16];
    // The cast is there because %X takes an unsigned value. E_NOINTERFACE gives "0x80004002", ten
    // characters and a terminator, which fits the buffer.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// The elements of an enumerator, counted one at a time; -1 when it fails.
long count_of(IEnumUnknown* enumerator) {
    long count = 0;
    for (;;) {
        // Declared inside the loop so that the reference to one element is dropped before the next
        // is fetched.
        com_ptr<IUnknown> item;
        ULONG fetched = 0;
        const HRESULT hr = enumerator->Next(1, item.put(), &fetched);
        if (FAILED(hr))
            return -1;
        // S_FALSE is a success code, so the end of the list passes the FAILED test and has to be
        // caught here. With three elements the fourth Next ends the loop and the result is 3.
        if (hr != S_OK || fetched != 1)
            return count;
        ++count;
    }
}

// Prints the result of an enumerating call: its count, or its HRESULT when it fails.
template <class Call>
void print_count(const char* field, Call&& call) {
    com_ptr<IEnumUnknown> listed;
    // A call that returns S_OK but gives no enumerator prints 0x00000000, which is different from
    // an empty list, printed as 0. A value of -1 means that the enumerator was given but failed
    // while it was being counted.
    if (HRESULT hr = call(listed.put()); FAILED(hr) || !listed)
        std::printf("%s=%s\n", field, hex(hr).c_str());
    else
        std::printf("%s=%ld\n", field, count_of(listed.get()));
}

// Only the binding can make this command fail. The later calls have their HRESULTs or counts
// printed as results, and an object is followed further only when it was given, so the number of
// lines varies with the unit and a refused call still leaves exit status 0.
int print_kws(const std::u16string& server, const char* type, const char* address) {
    const std::u16string name =
        server + u"\\pel:" + krx::platform::to_utf16(type) + u"-" + krx::platform::to_utf16(address);
    com_ptr<IKwsObUnit> unit;
    if (const int failed = bind_or_fail(name, unit, "node"))
        return failed;
    com_ptr<IKwsModule> module;
    const HRESULT module_hr = unit->GetKwsModule(module.put());
    std::printf("Module=%s\n", hex(module_hr).c_str());
    if (module) {
        com_ptr<IEnumUnknown> units;
        std::printf("ModuleUnits=%s\n", hex(module->EnumKwsUnits(units.put())).c_str());
    }
    print_count("Modulators", [&](IEnumUnknown** out) { return unit->EnumModulators(out); });
    print_count("Demodulators", [&](IEnumUnknown** out) { return unit->EnumDemodulators(out); });
    print_count("SerialInterfaces", [&](IEnumUnknown** out) { return unit->EnumSerialInterfaces(out); });
    // Interface 1 is only asked for and its HRESULT shown. The rest of the walk starts from
    // interface 0.
    com_ptr<IKwsSerialInterface> other;
    std::printf("Serial1=%s\n", hex(unit->GetSerialInterface(1, other.put())).c_str());
    com_ptr<IKwsSerialInterface> serial;
    std::printf("Serial0=%s\n", hex(unit->GetSerialInterface(0, serial.put())).c_str());
    // Without interface 0 there is nothing to walk on from, so the Unit, Modulator and Demodulator
    // lines are left out and the command still succeeds.
    if (!serial)
        return 0;
    // Back from the serial interface to its unit, and on to the unit's modems.
    com_ptr<IKwsObUnit> back;
    std::printf("Unit=%s\n", hex(serial->GetKwsObUnit(back.put())).c_str());
    if (back) {
        // Calling the unit that came back shows that it answers as a unit, which the HRESULT of
        // GetKwsObUnit alone would not.
        com_ptr<IKwsSerialInterface> again;
        std::printf("UnitSerial0=%s\n", hex(back->GetSerialInterface(0, again.put())).c_str());
    }
    com_ptr<IKwsModulator> modulator;
    std::printf("Modulator=%s\n", hex(serial->GetModulator(modulator.put())).c_str());
    if (modulator) {
        // The limits are not printed: the line shows only how the modulator answered the call. The
        // demodulator below is treated the same way.
        KWS_FREQ_LIMITS limits{};
        std::printf("ModulatorLimits=%s\n", hex(modulator->GetKwsFreqLimits(&limits)).c_str());
    }
    com_ptr<IKwsDemodulator> demodulator;
    std::printf("Demodulator=%s\n", hex(serial->GetDemodulator(demodulator.put())).c_str());
    if (demodulator) {
        KWS_FREQ_LIMITS limits{};
        std::printf("DemodulatorLimits=%s\n", hex(demodulator->GetKwsFreqLimits(&limits)).c_str());
    }
    return 0;
}

int print_transponder(const std::u16string& server, const char* id) {
    const std::u16string name = server + u"\\pel:transponder-" + krx::platform::to_utf16(id);
    com_ptr<ITransponderX> transponder;
    if (const int failed = bind_or_fail(name, transponder, "transponder"))
        return failed;
    TRANSPONDERSTATUS status{};
    if (HRESULT hr = transponder->ReadStatus(&status); FAILED(hr))
        return fail("ReadStatus transponder", hr);
    std::printf("Identifier=%d\n", static_cast<int>(status.Identifier));
    std::printf("Name=%s\n", krx::platform::to_utf8(status.Data.Name ? status.Data.Name : u"").c_str());
    // The name sits inside the nested Data record but is the caller's to free all the same, and
    // only after the line that prints it.
    CoTaskMemFree(status.Data.Name);
    return 0;
}

int print_moka(const std::u16string& server, const char* address) {
    const std::u16string name = server + u"\\pel:moka-" + krx::platform::to_utf16(address);
    com_ptr<IMoka> moka;
    if (const int failed = bind_or_fail(name, moka, "moka"))
        return failed;
    MOKA_DATA d{};
    MOKA_STATUS status{};
    if (HRESULT hr = moka->ReadDataAndStatus(&d, &status); FAILED(hr))
        return fail("ReadDataAndStatus moka", hr);
    std::printf("Name=%s\n", krx::platform::to_utf8(d.Name ? d.Name : u"").c_str());
    std::printf("NetworkId=%u\n", static_cast<unsigned>(d.NetworkId));
    std::printf("SubnetMask=%s\n", dotted(d.SubnetMask).c_str());
    std::printf("Status=%d,%d,%d,%d,%d\n", static_cast<int>(status.Alarms), static_cast<int>(status.Latitude),
                static_cast<int>(status.Longitude), static_cast<int>(status.Heading),
                static_cast<int>(status.Speed));
    // Freed before the position is asked for, because the failure returns below would otherwise
    // leave without freeing it.
    CoTaskMemFree(d.Name);
    com_ptr<IGpsSource> source;
    // The position is read through another interface of the object already bound, so no second
    // name is needed.
    if (HRESULT hr = moka->QueryInterface(IID_IGpsSource, source.put_void()); FAILED(hr))
        return fail("QueryInterface IGpsSource", hr);
    GPS_DATA position{};
    const HRESULT hr = source->GetGpsData(&position);
    // The order of the tests matters. S_FALSE is not a failure, so it gets past this one and is
    // then read as "no position"; after any other success code the position is printed.
    if (FAILED(hr))
        return fail("GetGpsData", hr);
    if (hr == S_FALSE)
        std::printf("Gps=none\n");
    else
        std::printf("Gps=%d,%d,%d,%d\n", static_cast<int>(position.Latitude),
                    static_cast<int>(position.Longitude), static_cast<int>(position.Heading),
                    static_cast<int>(position.Speed));
    return 0;
}

// Prints the record in a fixed order. The names are not all ones that set_field takes: HeartBeat
// is a single line of three values here, while set_field knows only HeartBeatInterval and leaves
// the timeout and debounce as they were read.
void print(const _MANAGERDATA& d) {
    std::printf("LocalAddress=%s\n", dotted(d.LocalAddress).c_str());
    std::printf("TxMulticastAddress=%s\n", dotted(d.TxMulticastAddress).c_str());
    std::printf("ModemFailureThreshold=%u\n", d.ModemFailureThreshold);
    std::printf("TxFlowcastDatarate=%u\n", d.TxFlowcastDatarate);
    std::printf("RxFlowcastDatarate=%u\n", d.RxFlowcastDatarate);
    std::printf("DisconnectTimeout=%u\n", d.DisconnectTimeout);
    std::printf("RetryTimeout=%u\n", d.RetryTimeout);
    std::printf("RetryCount=%u\n", d.RetryCount);
    // %g keeps six significant digits, so 0.12345678 prints as 0.123457. The write command starts
    // from the record and not from this text, so a Guardband that isn't given on the command line
    // is not rounded.
    std::printf("Guardband=%g\n", d.Guardband);
    std::printf("BasePort=%lu\n", static_cast<unsigned long>(d.BasePort));
    std::printf("McmTosValue=%u\n", d.McmTosValue);
    std::printf("KrxAnnouncementPeriod=%u\n", d.KrxAnnouncementPeriod);
    std::printf("LegacyBroadcastMulticastMode=%d\n", static_cast<int>(d.LegacyBroadcastMulticastMode));
    std::printf("HeartBeat=%u,%u,%u\n", d.HeartBeat.Interval, d.HeartBeat.Timeout, d.HeartBeat.Debounce);
    std::printf("Networks=");
    // The comma goes before each item except the first. Two networks print as Networks=1:2,3:0,
    // the form that set_field reads, and an empty list prints as Networks= with nothing after it.
    for (UINT i = 0; i < d.NetworkConfigs.Count; ++i)
        std::printf("%s%u:%u", i ? "," : "", d.NetworkConfigs.Items[i].Identifier,
                    d.NetworkConfigs.Items[i].Mode);
    std::printf("\n");
}

// Sets one field from NAME=VALUE; false for an unknown name.
bool set_field(_MANAGERDATA& d, const std::string& field, std::vector<NETWORK_CONFIG>& networks) {
    // The vector networks is the storage behind d.NetworkConfigs.Items, so it must live as long as
    // d is used. False is also the answer for a field without "=" and for a malformed Networks
    // list; the record must not be written after that.
    const auto eq = field.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string name = field.substr(0, eq);
    const char* value = field.c_str() + eq + 1;
    // Converted before the name is looked at, so for addresses, Guardband and Networks the result
    // is simply not used. Text without digits gives 0. A value of -1 wraps to the largest unsigned
    // long, and the cast to LONG makes it -1 again.
    const unsigned long number = std::strtoul(value, nullptr, 10);
    if (name == "LocalAddress")
        d.LocalAddress = address_of(value);
    else if (name == "TxMulticastAddress")
        d.TxMulticastAddress = address_of(value);
    else if (name == "RetryCount")
        d.RetryCount = static_cast<UINT>(number);
    else if (name == "DisconnectTimeout")
        d.DisconnectTimeout = static_cast<UINT>(number);
    else if (name == "Guardband")
        d.Guardband = std::strtod(value, nullptr);
    else if (name == "BasePort")
        d.BasePort = number;
    else if (name == "KrxAnnouncementPeriod")
        d.KrxAnnouncementPeriod = static_cast<UINT>(number);
    else if (name == "LegacyBroadcastMulticastMode")
        d.LegacyBroadcastMulticastMode = static_cast<LONG>(number);
    else if (name == "ModemFailureThreshold")
        d.ModemFailureThreshold = static_cast<UINT>(number);
    else if (name == "HeartBeatInterval")
        d.HeartBeat.Interval = static_cast<UINT>(number);
    else if (name == "Networks") {
        networks.clear();
        // For "1:2,3:0" the first pass reads identifier 1, finds the colon, reads mode 2 and steps
        // over the comma; the second reads 3 and 0 and stops at the terminator. A lone "5" has no
        // colon and is refused. An empty value skips the loop and so clears the list.
        for (const char* p = value; *p;) {
            char* end = nullptr;
            NETWORK_CONFIG n{};
            n.Identifier = static_cast<UINT>(std::strtoul(p, &end, 10));
            if (*end != ':')
                return false;
            n.Mode = static_cast<UINT>(std::strtoul(end + 1, &end, 10));
            networks.push_back(n);
            p = *end == ',' ? end + 1 : end;
        }
        // Set only after the loop, because push_back may move the vector's storage and leave an
        // earlier pointer dangling.
        d.NetworkConfigs.Count = static_cast<UINT>(networks.size());
        d.NetworkConfigs.Items = networks.data();
    } else
        return false;
    return true;
}

} // namespace

// The server is bound and its manager fetched before the command is looked at, so an unknown
// command or a wrong number of arguments is reported, with status 2, only once that has worked.
// Commands that print data, and destroy, return on their own; the others fall through to the "ok"
// at the end.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: pel_manager_client NAME read|write|local-reset|global-reinit|declare ...\n");
        return 2;
    }
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED); FAILED(hr))
        return fail("CoInitializeEx", hr);
    const std::u16string name = krx::platform::to_utf16(argv[1]);
    com_ptr<IObjectService> service;
    com_ptr<IServiceProvider> services;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, service, &step); FAILED(hr))
        return fail(step, hr);
    // The service provider is another interface of the object just bound, and the manager is then
    // reached through it by class. Activation goes to the service, while the settings commands go
    // to the manager.
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return fail("QueryInterface", hr);
    com_ptr<IManagerX> manager;
    if (HRESULT hr = services->QueryService(manager_class, IID_IManagerX, manager.put_void()); FAILED(hr))
        return fail("QueryService", hr);

    const std::string command = argv[2];
    if (command == "activities")
        return print_activities(*services);
    if (command == "node" && argc == 5)
        return print_node(name, argv[3], argv[4]);
    if (command == "kws" && argc == 5)
        return print_kws(name, argv[3], argv[4]);
    if (command == "transponder" && argc == 4)
        return print_transponder(name, argv[3]);
    if (command == "destroy" && argc == 5)
        return destroy(name, argv[3], argv[4]);
    if (command == "moka" && argc == 4)
        return print_moka(name, argv[3]);
    if (command == "read") {
        _MANAGERDATA d{};
        if (HRESULT hr = manager->ReadData(&d); FAILED(hr))
            return fail("ReadData", hr);
        print(d);
        // The list can be freed only after print, which walks it.
        CoTaskMemFree(d.NetworkConfigs.Items);
        return 0;
    }
    if (command == "write" && argc >= 4) {
        _MANAGERDATA d{};
        if (HRESULT hr = manager->ReadData(&d); FAILED(hr))
            return fail("ReadData", hr);
        // The networks are copied into the vector before the returned buffer is freed, and Items
        // is then pointed at the copy. Without a Networks argument the record therefore goes back
        // with the networks it was read with. The vector owns the list from here on, so Items must
        // not be passed to CoTaskMemFree.
        std::vector<NETWORK_CONFIG> networks(d.NetworkConfigs.Items,
                                             d.NetworkConfigs.Items + d.NetworkConfigs.Count);
        CoTaskMemFree(d.NetworkConfigs.Items);
        d.NetworkConfigs.Items = networks.data();
        // Fields start at argv[4], since argv[3] is FORCE. They are applied in order, so the last
        // of two values for one field wins. With no fields the record is written back unchanged.
        for (int i = 4; i < argc; ++i)
            if (!set_field(d, argv[i], networks)) {
                // WriteData runs only after each argument has been taken, so one bad field means
                // that nothing is written, even if those before it were good.
                std::fprintf(stderr, "unknown field %s\n", argv[i]);
                return 2;
            }
        if (HRESULT hr = manager->WriteData(&d, std::atoi(argv[3])); FAILED(hr))
            return fail("WriteData", hr);
    } else if (command == "local-reset" && argc == 6) {
        // The address comes first and the mask second, both in host byte order. The type is cut to
        // one byte by the cast, so 300 would arrive as 44.
        FULL_IP_ADDRESS a{address_of(argv[4]), address_of(argv[5])};
        if (HRESULT hr = manager->LocalReset(static_cast<UCHAR>(std::atoi(argv[3])), &a); FAILED(hr))
            return fail("LocalReset", hr);
    } else if (command == "activate") {
        if (HRESULT hr = service->Activate(0); FAILED(hr))
            return fail("Activate", hr);
    } else if (command == "global-reinit") {
        if (HRESULT hr = manager->GlobalReinit(); FAILED(hr))
            return fail("GlobalReinit", hr);
    } else if (command == "declare" && argc == 8) {
        // Held in a named string because data() must give a writable pointer that stays valid for
        // the whole call.
        std::u16string node_name = krx::platform::to_utf16(argv[7]);
        // Base 0 lets the type be given in hex as well: 0x10 is 16. It also makes a leading zero
        // octal, so 010 is 8. The network number goes through atoi and is decimal only.
        if (HRESULT hr = manager->DeclareXolm(static_cast<UINT>(std::strtoul(argv[3], nullptr, 0)),
                                              address_of(argv[4]), address_of(argv[5]),
                                              static_cast<UINT>(std::atoi(argv[6])), node_name.data());
            FAILED(hr))
            return fail("DeclareXolm", hr);
    } else if (command == "scan") {
        if (HRESULT hr = manager->ScanNetworkConfiguration(); FAILED(hr))
            return fail("ScanNetworkConfiguration", hr);
    } else if (command == "create-moka" && argc == 7) {
        std::u16string unit_name = krx::platform::to_utf16(argv[6]);
        // The record is filled by position as name, network, address and mask, while the command
        // line has address, mask, network and name. That is why the argv indexes are out of order.
        MOKA_DATA d{unit_name.data(), static_cast<ULONG>(std::strtoul(argv[5], nullptr, 10)),
                    address_of(argv[3]), address_of(argv[4])};
        com_ptr<IMoka> created;
        if (HRESULT hr = manager->CreateMoka(&d, created.put()); FAILED(hr))
            return fail("CreateMoka", hr);
    } else if (command == "transponders") {
        com_ptr<IEnumUnknown> items;
        if (HRESULT hr = manager->EnumTransponders(items.put()); FAILED(hr))
            return fail("EnumTransponders", hr);
        int count = 0;
        for (;;) {
            com_ptr<IUnknown> item;
            // The fetched count may be null because only one element is asked for. Any result
            // other than S_OK ends the loop, a failure included, and the count reached so far is
            // printed.
            if (items->Next(1, item.put(), nullptr) != S_OK)
                break;
            // Only a live component counts.
            com_ptr<IUnknown> identity;
            // An element that is null or refuses the query is passed over without ending the loop:
            // five elements with one refusal print 4. This is stricter than count_of, which counts
            // each element handed out.
            if (item && SUCCEEDED(item->QueryInterface(IID_IUnknown, identity.put_void())) && identity)
                ++count;
        }
        std::printf("%d\n", count);
        return 0;
    } else {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    std::printf("ok\n");
    return 0;
}
