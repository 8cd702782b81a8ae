// A program with no display that changes a legacy node's parameters through PEL and reads the change
// records PEL logged back from the event log, rendered by pelc as a console does: InitPanekit loads pelc
// from the module list, the node is bound by its moniker, and every interface comes through the server.
//
//   pelc_change_records_client NAME TYPE ADDRESS TARGET poll
//       polls the unit once through TARGET's ReadDeviceParameters: "polled"
//   pelc_change_records_client NAME TYPE ADDRESS TARGET write S.B=VALUE...
//       writes a record of TARGET's layout in which only the fields named are present (section S, field bit
//       B; VALUE a decimal integer, little-endian over the field's width, or #HEX, the field's bytes):
//       "written"
//   pelc_change_records_client NAME TYPE ADDRESS TARGET set ROW TEXT [ROW TEXT...]
//       types each TEXT into its row ROW of TARGET's configuration, the one its parameter view edits
//       ("@OPTION" chooses the row's option of that text), and applies them at once: "applied HR"
//       (typed_rows.h)
//   pelc_change_records_client NAME records
//       prints every configuration-change record of the event log in its order as "record N SOURCE",
//       "bytes N HEX", "text N HR COLOUR TEXT" and "xml N HR TEXT" (line feeds as "\n")
//
// The node is NAME\pel:TYPE-ADDRESS; TARGET is "unit" or a device number, or for TYPE rt3180 "unit",
// "modulator" or "demodulator". A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <panekit/panekit.h>
#include <panekit/testing/console_client.h>

#include "device_configurations.h"
#include "rt3180_blocks.h"
#include "typed_rows.h"
#include "unit_configurations.h"

#include <modulekit/event_log_interface.h>
#include <system/event_log.h>
#include <xolm/core/device_records.h>
#include <xolm/core/rt3180_layout.h>
#include <xolm/core/unit_records.h>
#include <xolm/xolm.h>

#include <krx/com/ptr.h>
#include <krx/remoting/bound_thread.h>
#include <krx/testing/com_client.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/combaseapi.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <charconv>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using krx::com::com_ptr;
using krx::testing::check;
namespace layouts = tarnwick::parameters;

// The event kind of configuration-change records.
constexpr GUID change_kind = KIND_ConfigurationChanged;

// Room for the longest rendering of any record.
constexpr ULONG room = 16384;

std::string printable(std::u16string_view text) {
    return panekit::testing::printable(text, true);
}

void refuse(const std::string& what) {
    throw krx::testing::step_failure{what, E_INVALIDARG};
}

// The target's parameter access and the layout of its record.
struct target {
    com_ptr<IDeviceParameterAccess> access;
    const layouts::record_layout* layout = nullptr;
    // What its parameter view edits.
    std::function<com_ptr<ui::config::IConfiguration>(IDeviceParameterAccess*)> configuration;
};

// The unit types of the nodes' type words.
char unit_type_of(const std::string& type) {
    return type == "qx410l"   ? '4'
           : type == "qx410i" ? '5'
           : type == "qx404i" ? '6'
           : type == "qx404l" ? '7'
                              : 0;
}

// An RT3180 unit's own block or its first modulator's or demodulator's.
target bind_rt3180(const std::u16string& name, const std::string& which) {
    com_ptr<IUnknown> unit;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, unit, &step); FAILED(hr))
        throw krx::testing::step_failure{step, hr};
    target t;
    com_ptr<IUnknown> object = unit;
    if (which == "unit") {
        t.layout = &layouts::rt3180_layout::unit;
        t.configuration = [](IDeviceParameterAccess* access) {
            return pelc::rt3180::make_configuration(pelc::rt3180::block_kind::unit, access);
        };
    } else if (which == "modulator" || which == "demodulator") {
        const bool modulator = which == "modulator";
        com_ptr<IKwsUnit> kws;
        check("QueryInterface IKwsUnit", unit->QueryInterface(IID_IKwsUnit, kws.put_void()));
        com_ptr<IEnumUnknown> devices;
        check("EnumDevices",
              modulator ? kws->EnumModulators(devices.put()) : kws->EnumDemodulators(devices.put()));
        ULONG fetched = 0;
        object.reset();
        check("Next", devices->Next(1, object.put(), &fetched));
        if (fetched != 1 || !object)
            refuse("no " + which);
        t.layout = modulator ? &layouts::rt3180_layout::modulator : &layouts::rt3180_layout::demodulator;
        t.configuration = [modulator](IDeviceParameterAccess* access) {
            return pelc::rt3180::make_configuration(modulator ? pelc::rt3180::block_kind::modulator
                                                              : pelc::rt3180::block_kind::demodulator,
                                                    access);
        };
    } else {
        refuse(which);
    }
    check("QueryInterface IDeviceParameterAccess",
          object->QueryInterface(IID_IDeviceParameterAccess, t.access.put_void()));
    return t;
}

target bind_target(const char* server, const std::string& type, const char* address,
                   const std::string& which) {
    if (type == "rt3180")
        return bind_rt3180(
            krx::platform::to_utf16(server) + u"\\pel:rt3180-" + krx::platform::to_utf16(address), which);
    const std::u16string name = krx::platform::to_utf16(server) + u"\\pel:" + krx::platform::to_utf16(type) +
                                u"-" + krx::platform::to_utf16(address);
    com_ptr<IXolmX> node;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(name, node, &step); FAILED(hr))
        throw krx::testing::step_failure{step, hr};
    target t;
    if (which == "unit") {
        com_ptr<IQxUnit> unit;
        check("QueryInterface IQxUnit", node->QueryInterface(IID_IQxUnit, unit.put_void()));
        t.access = com_ptr<IDeviceParameterAccess>(unit.get());
        t.layout = type.rfind("qx410", 0) == 0 ? &layouts::unit_layout::qx410 : &layouts::unit_layout::qx40x;
        t.configuration = [code = unit_type_of(type)](IDeviceParameterAccess* access) {
            return pelc::make_unit_configuration(code, access);
        };
        return t;
    }
    com_ptr<IUnknown> device;
    check("GetDevice", node->GetDevice(static_cast<BYTE>(std::atoi(which.c_str())), device.put()));
    com_ptr<IDeviceX> device_x;
    check("QueryInterface IDeviceX", device->QueryInterface(IID_IDeviceX, device_x.put_void()));
    DEVICESTATUS status{};
    check("ReadStatus", device_x->ReadStatus(&status));
    CoTaskMemFree(status.Props.Name);
    t.layout = layouts::device_record_layout(static_cast<std::uint8_t>(status.Type));
    t.configuration = [code = static_cast<std::uint32_t>(status.Type)](IDeviceParameterAccess* access) {
        return pelc::make_device_configuration(code, access);
    };
    if (!t.layout)
        refuse("device type " + std::to_string(status.Type));
    com_ptr<IQxModem> modem;
    check("QueryInterface IQxModem", device->QueryInterface(IID_IQxModem, modem.put_void()));
    t.access = com_ptr<IDeviceParameterAccess>(modem.get());
    return t;
}

// One "S.B=VALUE" into the record: the field's presence bit and its bytes.
void set_field(const layouts::record_layout& layout, std::string_view setting, std::vector<BYTE>& record) {
    const std::size_t dot = setting.find('.');
    const std::size_t equals = setting.find('=');
    unsigned section = 0;
    unsigned bit = 0;
    if (dot == std::string_view::npos || equals == std::string_view::npos || equals < dot ||
        std::from_chars(setting.data(), setting.data() + dot, section).ptr != setting.data() + dot ||
        std::from_chars(setting.data() + dot + 1, setting.data() + equals, bit).ptr !=
            setting.data() + equals ||
        section >= layout.sections.size())
        refuse(std::string(setting));
    const layouts::section_layout& s = layout.sections[section];
    const layouts::field_layout* field = nullptr;
    for (const layouts::field_layout& f : s.fields)
        if (f.bit == bit)
            field = &f;
    if (!field)
        refuse(std::string(setting));
    const std::string_view value = setting.substr(equals + 1);
    std::vector<unsigned char> bytes;
    if (!value.empty() && value[0] == '#') {
        const auto raw = krx::testing::from_hex(value.substr(1));
        if (!raw)
            refuse(std::string(setting));
        bytes = *raw;
    } else {
        if (field->width > 8)
            refuse(std::string(setting));
        std::int64_t number = 0;
        const auto [end, rc] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (rc != std::errc() || end != value.data() + value.size())
            refuse(std::string(setting));
        for (std::uint8_t i = 0; i < field->width; ++i)
            bytes.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(number) >> (8 * i)));
    }
    if (bytes.size() != field->width)
        refuse(std::string(setting));
    BYTE* at = record.data() + s.offset;
    at[bit / 8] |= static_cast<BYTE>(1u << (bit % 8));
    std::copy(bytes.begin(), bytes.end(), at + field->offset);
}

void write(const target& t, int count, char** settings) {
    std::vector<BYTE> record(t.layout->size, 0);
    for (int i = 0; i < count; ++i)
        set_field(*t.layout, settings[i], record);
    check("WriteDeviceParameters",
          t.access->WriteDeviceParameters(record.data(), static_cast<ULONG>(record.size())));
    std::printf("written\n");
}

void poll(const target& t) {
    std::vector<BYTE> record(t.layout->size, 0);
    check("ReadDeviceParameters",
          t.access->ReadDeviceParameters(record.data(), static_cast<ULONG>(record.size())));
    std::printf("polled\n");
}

void clear(_EVENT& event) {
    CoTaskMemFree(event.Data);
    CoTaskMemFree(event.Source);
    CoTaskMemFree(event.Sid);
    if (event.Moniker)
        event.Moniker->Release();
    event = {};
}

void records(const char* server) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    com_ptr<IEventLogService2> log;
    check("QueryService",
          services->QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void()));
    com_ptr<IEventLogView> view;
    check("CreateView", log->CreateView(view.put()));
    com_ptr<IEnumEvent> events;
    check("EnumEvents", view->EnumEvents(events.put()));
    std::vector<WCHAR> text(room), xml(room);
    for (int n = 0;;) {
        _EVENT event{};
        ULONG fetched = 0;
        check("Next", events->Next(1, &event, &fetched));
        if (fetched == 0)
            break;
        if (IsEqualGUID(event.Kind, change_kind)) {
            ++n;
            std::printf("record %d %s\n", n, printable(event.Source ? event.Source : u"").c_str());
            std::printf("bytes %d %s\n", n, krx::testing::to_hex(event.Data, event.Size).c_str());
            text.assign(room, 0);
            COLORREF colour = 0;
            HRESULT hr =
                RenderEventAsColoredText(event.Kind, event.Size, event.Data, text.data(), room, &colour);
            std::printf("text %d %08X %06X %s\n", n, static_cast<unsigned>(hr), static_cast<unsigned>(colour),
                        printable(text.data()).c_str());
            xml.assign(room, 0);
            hr = RenderEventAsXml(event.Kind, event.Size, event.Data, xml.data(), room);
            std::printf("xml %d %08X %s\n", n, static_cast<unsigned>(hr), printable(xml.data()).c_str());
        }
        clear(event);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 5 ? argv[5] : argc == 3 ? argv[2] : "";
    if (!(argc == 3 && mode == "records") && !(argc == 6 && mode == "poll") &&
        !(argc > 6 && mode == "write") && !(argc > 7 && argc % 2 == 0 && mode == "set")) {
        std::fprintf(stderr,
                     "usage: pelc_change_records_client NAME TYPE ADDRESS TARGET poll|write S.B=VALUE...\n"
                     "       pelc_change_records_client NAME TYPE ADDRESS TARGET set ROW TEXT...\n"
                     "       pelc_change_records_client NAME records\n");
        return 2;
    }
    return krx::testing::run_steps([&] {
        panekit::testing::start_console_thread();
        krx::ui::testing::fake_backend ui;
        check("InitPanekit", InitPanekit());
        if (mode == "records") {
            records(argv[1]);
        } else {
            const target t = bind_target(argv[1], argv[2], argv[3], argv[4]);
            if (mode == "poll")
                poll(t);
            else if (mode == "set")
                pelc_test::set_rows(t.configuration(t.access.get()).get(),
                                    pelc_test::typed_from(argc, argv, 6));
            else
                write(t, argc - 6, argv + 6);
        }
        std::fflush(stdout);
    });
}
