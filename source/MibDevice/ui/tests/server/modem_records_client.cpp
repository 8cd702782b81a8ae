// A client of the running server that makes the SNMP modem driver log its two records for one modem:
//
//   modem_records_client NAME MODEL ADDRESS
//       (MODEL qx520l, qx520i, rt3180, rt3180a, qx530, qx410l or qx410i)
//
// declares a modem of MODEL at ADDRESS through the manager of the server NAME and refreshes it (the unit's
// alarm state leaves "Disconnected"), then writes with each object's WriteVariables the unit's circuit id
// "LINK" and the modulator's frequency 70000000 (in the model's unit), each record read back first. Prints
// "written MODEL" at the end. A failed step prints "failed <step> <hr>" on standard error, status 1.
#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <system/krx.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/servprov.h>
#include <win/text.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using krx::com::com_ptr;
using krx::testing::check;

constexpr CLSID manager_class = CLSID_MibDeviceManager;

// One object's record read, changed and written back.
template <class Object, class Record, class Change>
void write(IUnknown* from, const IID& iid, const char* what, Change change) {
    com_ptr<Object> object;
    check(std::string("QueryInterface ") + what, from->QueryInterface(iid, object.put_void()));
    Record record{};
    check(std::string("ReadVariables ") + what, object->ReadVariables(&record));
    change(record);
    check(std::string("WriteVariables ") + what, object->WriteVariables(&record));
}

// The unit's circuit id, whatever its member's name and width.
template <class Record, std::size_t N, class Char>
void set_text(Record& record, Char (Record::*member)[N]) {
    std::memset(record.*member, 0, N);
    std::memcpy(record.*member, "LINK", 4);
}

template <class Unit, class UnitRecord, class Modulator, class ModulatorRecord, std::size_t N, class Char>
void declare_and_write(LONG type, const IID& unit_iid, const IID& modulator_iid,
                       Char (UnitRecord::*circuit)[N], const char* server, ULONG address) {
    com_ptr<IServiceProvider> services = krx::testing::services_of(krx::platform::to_utf16(server));
    if (!services)
        throw krx::testing::step_failure{"services_of", E_FAIL};
    com_ptr<ISnmpManager> manager;
    check("QueryService ISnmpManager",
          services->QueryService(manager_class, IID_ISnmpManager, manager.put_void()));
    com_ptr<ISnmpUnit> unit;
    check("DeclareModem", manager->DeclareModem(type, address, 0, unit.put()));
    check("Refresh", unit->Refresh());
    write<Unit, UnitRecord>(unit.get(), unit_iid, "unit", [&](UnitRecord& r) { set_text(r, circuit); });

    com_ptr<IContainer> container;
    check("QueryInterface IContainer", unit->QueryInterface(IID_IContainer, container.put_void()));
    com_ptr<IEnumUnknown> items;
    check("EnumContained", container->EnumContained(items.put()));
    // The modulator comes first.
    com_ptr<IUnknown> modulator;
    check("Next", items->Next(1, modulator.put(), nullptr));
    write<Modulator, ModulatorRecord>(modulator.get(), modulator_iid, "modulator",
                                      [](ModulatorRecord& r) { r.txFrequency = 70000000; });
}

} // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: modem_records_client NAME MODEL ADDRESS\n"
                        "  MODEL: qx520l, qx520i, rt3180, rt3180a, qx530, qx410l or qx410i\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    const auto address = argc == 4 ? krx::testing::address_of(argv[3]) : std::nullopt;
    if (!address) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string model = argv[2];
    return krx::testing::run_steps([&] {
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        if (model == "qx520l")
            declare_and_write<IQx520LUnit, QX520L_unit_variables, IQx520LModulator,
                              QX520L_modulator_variables>(2, IID_IQx520LUnit, IID_IQx520LModulator,
                                                          &QX520L_unit_variables::circuitID, argv[1],
                                                          *address);
        else if (model == "qx520i")
            declare_and_write<IQx520IUnit, QX520I_unit_variables, IQx520IModulator,
                              QX520I_modulator_variables>(1, IID_IQx520IUnit, IID_IQx520IModulator,
                                                          &QX520I_unit_variables::circuitID, argv[1],
                                                          *address);
        else if (model == "rt3180")
            declare_and_write<IRt3180Unit, RT3180_unit_variables, IRt3180Modulator,
                              RT3180_modulator_variables>(3, IID_IRt3180Unit, IID_IRt3180Modulator,
                                                          &RT3180_unit_variables::unitCircuitID, argv[1],
                                                          *address);
        else if (model == "rt3180a")
            declare_and_write<IRt3180AUnit, RT3180A_unit_variables, IRt3180AModulator,
                              RT3180A_modulator_variables>(5, IID_IRt3180AUnit, IID_IRt3180AModulator,
                                                           &RT3180A_unit_variables::unitCircuitID, argv[1],
                                                           *address);
        else if (model == "qx530")
            declare_and_write<IQx530Unit, QX530_unit_variables, IQx530Modulator, QX530_modulator_variables>(
                4, IID_IQx530Unit, IID_IQx530Modulator, &QX530_unit_variables::circuitId, argv[1], *address);
        else if (model == "qx410l")
            declare_and_write<IQx410LUnit, QX410L_unit_variables, IQx410LModulator,
                              QX410L_modulator_variables>(6, IID_IQx410LUnit, IID_IQx410LModulator,
                                                          &QX410L_unit_variables::circuitId, argv[1],
                                                          *address);
        else if (model == "qx410i")
            declare_and_write<IQx410IUnit, QX410I_unit_variables, IQx410IModulator,
                              QX410I_modulator_variables>(7, IID_IQx410IUnit, IID_IQx410IModulator,
                                                          &QX410I_unit_variables::circuitId, argv[1],
                                                          *address);
        else
            throw krx::testing::step_failure{"model", E_INVALIDARG};
        std::printf("written %s\n", model.c_str());
    });
}
