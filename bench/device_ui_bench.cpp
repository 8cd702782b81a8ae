// Speed of the SNMP modem plug-in's device UIs: a QX520L unit's parameter-view configuration built over
// its record (23 rows, the two 24-slot maps), and every row's text formatted through the view's
// interfaces, beside the same values written by the value types alone. Figures are per configuration.
#include "composite_types.h"
#include "enumerations.h"
#include "number_types.h"
#include "devices/record_configuration.h"
#include "qx520i/qx520i_ui.h"
#include "qx520l/device_uis.h"
#include "qx520l/unit_ui.h"
#include "rt3180/rt3180_ui.h"
#include "rt3180a/rt3180a_ui.h"
#include "value_types.h"

#include <MibDevice/mib_device.h>
#include <krx-ctrls/configuration.h>

#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/number.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <span>
#include <vector>

namespace {

using namespace qx520l_ui;
using krx::com::com_ptr;
using R = QX520L_unit_variables;

// Starts from a record of zeros and fills in a few fields. The texts are copied without a
// terminator, since the fields have a fixed width; the bytes after "QX520L" stay zero.
R sample() {
    R r{};
    std::memcpy(r.equipmentID, "QX520L", 6);
    std::memcpy(r.circuitID, "LINK-1", 6);
    r.deviceTemperature = 41;
    r.modemReferenceClock = 1;
    // The field holds characters, so it is filled with the digit '0' and not with zero bytes. One
    // position then gets '4', so the maps are not all alike.
    std::memset(r.dropAndInsert, '0', sizeof r.dropAndInsert);
    r.dropAndInsert[3] = '4';
    r.zendaAddress = 12;
    r.remoteEbno = 85;
    r.bufferFillState = 50;
    return r;
}

// The unit as far as the configuration reads it: its record.
class bench_unit : public CComObjectRootEx<CComSingleThreadModel>, public IQx520LUnit {
public:
    // The map offers IQx520LUnit and, through it, IUnknown; a query for anything else fails.
    BEGIN_COM_MAP(bench_unit)
    COM_INTERFACE_ENTRY(IQx520LUnit)
    END_COM_MAP()
    HRESULT Refresh() override { return S_OK; }
    // The methods that return E_NOTIMPL are outside what the benchmarks need. If a configuration
    // starts to call one, it needs a real answer here.
    HRESULT Destroy() override { return E_NOTIMPL; }
    HRESULT EnablePolling(LONG) override { return E_NOTIMPL; }
    HRESULT ReadProps(QX520L_unit_props*) override { return E_NOTIMPL; }
    HRESULT WriteProps(QX520L_unit_props*) override { return E_NOTIMPL; }
    HRESULT ReadInfo(QX520L_unit_info*) override { return E_NOTIMPL; }
    // The caller gets a copy of the record, so nothing it does with the copy reaches later reads.
    // WriteVariables accepts a record and drops it, which keeps every iteration on the same
    // values.
    HRESULT ReadVariables(R* record) override {
        *record = record_;
        return S_OK;
    }
    HRESULT WriteVariables(R*) override { return S_OK; }
    R record_ = sample();
};

// CreateInstance leaves the reference count at zero, and the returned pointer takes the first
// reference. When the last pointer goes, the unit deletes itself.
com_ptr<bench_unit> make_unit() {
    CComObject<bench_unit>* made = nullptr;
    CComObject<bench_unit>::CreateInstance(&made);
    return com_ptr<bench_unit>(made);
}

// Formats every parameter of a group and, by recursion, the elements of those parameters that are
// groups themselves. All texts go into the one buffer, each over the one before, and rows is added
// to, never reset, so the caller can sum over many calls.
void format_all(ui::config::IParameterGroup* group, WCHAR* text, std::size_t& rows) {
    com_ptr<ui::config::IEnumParameter> items;
    group->EnumParameters(items.put());
    ui::config::IParameter* p = nullptr;
    // One item is asked for at a time, which is why the count of fetched items may be null. At the
    // end Next returns something other than S_OK and the loop stops.
    while (items->Next(1, &p, nullptr) == S_OK) {
        com_ptr<ui::config::IParameter> held(p);
        // Next handed over a reference and held has taken its own, so the first is given back
        // here. The parameter then lives until held goes out of scope at the end of the turn.
        p->Release();
        com_ptr<ui::config::IStringFormat> format;
        // Every parameter must offer this interface, as the pointer is used straight away.
        held->QueryInterface(ui::config::IID_IStringFormat, format.put_void());
        // The length must match the callers' arrays, which are WCHAR text[260]; a plain pointer
        // does not carry its size, so the two have to be changed together.
        format->Format(text, 260);
        benchmark::DoNotOptimize(text);
        // A parameter with elements counts once for itself and once for each element. A map of 24
        // slots gives 25 texts, so 23 rows with two such maps give 23 + 48 = 71.
        ++rows;
        com_ptr<ui::config::IParameterGroup> elements;
        // Most parameters have no elements, and a failed query is the normal way to find that out.
        if (SUCCEEDED(held->QueryInterface(ui::config::IID_IParameterGroup, elements.put_void())))
            format_all(elements.get(), text, rows);
    }
}

void unit_configuration_built(benchmark::State& state) {
    // The unit is made once, so its creation is not part of the figure.
    auto unit = make_unit();
    for (auto _ : state) {
        // The configuration is released at the end of each turn, so the figure covers taking it
        // down as well as building it.
        com_ptr<ui::config::IConfiguration> config;
        qx520l::create_unit_configuration(unit.get(), config.put());
        benchmark::DoNotOptimize(config.get());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(unit_configuration_built);

// Every row and slot of a built configuration formatted, as the view reads them (71 texts).
void unit_rows_formatted(benchmark::State& state) {
    auto unit = make_unit();
    com_ptr<ui::config::IConfiguration> config;
    // Built once before the loop, unlike in the benchmark above, so only the walk over the groups
    // and the formatting are timed.
    qx520l::create_unit_configuration(unit.get(), config.put());
    WCHAR text[260];
    std::size_t rows = 0;
    for (auto _ : state) {
        com_ptr<ui::config::IEnumGroup> groups;
        // A new enumerator is taken in each iteration, because the previous one has been run to
        // its end.
        config->EnumGroups(groups.put());
        ui::config::IGroup* g = nullptr;
        while (groups->Next(1, &g, nullptr) == S_OK) {
            format_all(g, text, rows);
            // The group was handed over with a reference, which is given back after its rows are
            // done. The pointer is then overwritten by the next call.
            g->Release();
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The total over all iterations divided by their number gives the texts in one pass. A figure
    // other than 71 means the rows or the slots have changed, and the anchor below must then be
    // changed to match.
    state.counters["texts"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(unit_rows_formatted);

// The anchor: the same 71 values written by the value types alone, straight from the record.
void unit_values_written_anchor(benchmark::State& state) {
    const R r = sample();
    WCHAR text[260];
    // The size is passed along because the fields have a fixed width and need not end in a zero.
    // Each call opens a new stream and so writes from the front of the buffer.
    const auto fixed = [&](const char* bytes, std::size_t size) {
        io::text::output_stream<WCHAR> out(text);
        values_detail::write_fixed(out, bytes, size);
        benchmark::DoNotOptimize(text);
    };
    for (auto _ : state) {
        {
            // Each value gets its own short scope and stream, as each row of the view gets its own
            // Format call.
            io::text::output_stream<WCHAR> out(text);
            out << enumeration<qx::unit_status_traits>{static_cast<std::int8_t>(r.unitStatus)};
        }
        fixed(r.equipmentID, 10);
        fixed(r.unitSerialNumber, 9);
        fixed(r.softwareRevision, 5);
        fixed(r.deviceTime, 8);
        fixed(r.deviceDate, 8);
        fixed(r.circuitID, 40);
        {
            io::text::output_stream<WCHAR> out(text);
            out << _boolean<qx::local_remote_state_traits>{static_cast<unsigned char>(r.localRemoteState)};
        }
        {
            io::text::output_stream<WCHAR> out(text);
            out << number<qx::temperature_traits>{r.deviceTemperature};
        }
        fixed(r.externalClock, 10);
        {
            io::text::output_stream<WCHAR> out(text);
            out << enumeration<qx::modem_reference_clock_traits>{r.modemReferenceClock};
        }
        qx::drop_insert dni;
        // The characters of the field are laid over the structure as they are. The structure must
        // therefore be made of plain bytes, in the field's order, and be no larger than the field.
        std::memcpy(&dni, r.dropAndInsert, sizeof dni);
        // Two maps with 24 slots each give 2 + 48 = 50 texts, by far the larger part of the 71.
        for (const qx::time_slot_map* map : {&dni.DropInfo, &dni.InsertInfo}) {
            io::text::output_stream<WCHAR> out(text);
            out << *map;
            for (const auto& slot : map->slots) {
                // The slot's stream starts at the front of the same buffer and overwrites the
                // map's text, which is no longer needed.
                io::text::output_stream<WCHAR> each(text);
                each << slot;
            }
        }
        for (const auto& e : {dni.DropType, dni.InsertType}) {
            io::text::output_stream<WCHAR> out(text);
            out << e;
        }
        {
            io::text::output_stream<WCHAR> out(text);
            // The last eight values go through a single stream and end up joined in one text.
            // Together with the 11 values before the maps, the 50 of the maps and the two types,
            // they make up the 71.
            out << dni.InternalLoop << enumeration<qx::zenda_framing_mode_traits>{r.zendaFramingMode}
                << integer<int>{r.zendaAddress} << enumeration<qx::unit_test_mode_traits>{r.unitTestMode}
                << _boolean<qx::enable_flag_traits>{static_cast<unsigned char>(r.aupcEnable)}
                << number<qx::remote_ebn0_traits>{r.remoteEbno}
                << number<qx::buffer_fill_state_traits>{r.bufferFillState}
                << _boolean<qx::redundance_state_traits>{static_cast<unsigned char>(r.redundancyState)};
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(unit_values_written_anchor);

// --- the devices of the QX520 family and the RT3180 -------------------------------------------------------

// A device or unit of any model as far as a configuration reads it: its record.
#define KRX_BENCH_RECORD(Self, Model, Record)                                                                \
    BEGIN_COM_MAP(Self)                                                                                      \
    COM_INTERFACE_ENTRY(Model)                                                                               \
    END_COM_MAP()                                                                                            \
    HRESULT ReadVariables(Record* record) override {                                                         \
        *record = record_;                                                                                   \
        return S_OK;                                                                                         \
    }                                                                                                        \
    HRESULT WriteVariables(Record*) override {                                                               \
        return S_OK;                                                                                         \
    }                                                                                                        \
    Record record_{};

template <class Model, class Unit, class Info, class Props, class Record>
class bench_device : public CComObjectRootEx<CComSingleThreadModel>, public Model {
public:
    // The macro supplies the interface map, the two record methods and the record itself. That
    // record is all zeros, so these kinds format zero values, unlike the filled sample of the
    // QX520L unit.
    KRX_BENCH_RECORD(bench_device, Model, Record)
    HRESULT Refresh() override { return S_OK; }
    HRESULT GetUnit(Unit**) override { return E_NOTIMPL; }
    HRESULT ReadProps(Props*) override { return E_NOTIMPL; }
    HRESULT WriteProps(Props*) override { return E_NOTIMPL; }
    HRESULT ReadInfo(Info*) override { return E_NOTIMPL; }
};
// The same idea for units. As with the devices, each model brings its own record, info and props
// types, so one template covers several models.
template <class Model, class Info, class Props, class Record>
class bench_other_unit : public CComObjectRootEx<CComSingleThreadModel>, public Model {
public:
    KRX_BENCH_RECORD(bench_other_unit, Model, Record)
    HRESULT Refresh() override { return S_OK; }
    HRESULT Destroy() override { return E_NOTIMPL; }
    HRESULT EnablePolling(LONG) override { return E_NOTIMPL; }
    HRESULT ReadProps(Props*) override { return E_NOTIMPL; }
    HRESULT WriteProps(Props*) override { return E_NOTIMPL; }
    HRESULT ReadInfo(Info*) override { return E_NOTIMPL; }
};
#undef KRX_BENCH_RECORD

// One kind's configuration built over its record and every row formatted, as a view opening on it does.
template <class Object, class Model, class Record, class Events,
          std::span<const devices::record_row> (*Rows)()>
void kind_opened(benchmark::State& state) {
    // As in make_unit, the object starts with a count of zero and the com_ptr takes the first
    // reference.
    CComObject<Object>* made = nullptr;
    CComObject<Object>::CreateInstance(&made);
    com_ptr<Object> object(made);
    WCHAR text[260];
    // The count runs through all iterations and is divided by them at the end.
    std::size_t rows = 0;
    for (auto _ : state) {
        // The configuration is built, walked and released inside the loop, so the figure is the
        // whole cost of one opening. Rows is a template argument, so each kind's table of rows is
        // fixed at compile time and fetched by the call here.
        auto config = devices::make_record_configuration<Model, Record, Events>(object.get(), Rows());
        com_ptr<ui::config::IEnumGroup> groups;
        config->EnumGroups(groups.put());
        ui::config::IGroup* g = nullptr;
        while (groups->Next(1, &g, nullptr) == S_OK) {
            format_all(g, text, rows);
            g->Release();
        }
    }
    state.SetItemsProcessed(state.iterations());
    // The number of texts differs from kind to kind, so it is reported beside the time; two kinds
    // compare fairly only with it in view.
    state.counters["texts"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

// The bare anchor: the record read through the driver interface, as every configuration starts.
template <class Object, class Record>
void kind_record_read_anchor(benchmark::State& state) {
    CComObject<Object>* made = nullptr;
    CComObject<Object>::CreateInstance(&made);
    com_ptr<Object> object(made);
    for (auto _ : state) {
        // The record is cleared anew in every iteration, so the anchor's time holds the clearing
        // as well as the copy.
        Record record{};
        object->ReadVariables(&record);
        // The record is not looked at otherwise, and without this the compiler could drop the
        // copy.
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}

using qx520l_demodulator = bench_device<IQx520LDemodulator, IQx520LUnit, QX520L_demodulator_info,
                                        QX520L_demodulator_props, QX520L_demodulator_variables>;
using qx520l_modulator = bench_device<IQx520LModulator, IQx520LUnit, QX520L_modulator_info,
                                      QX520L_modulator_props, QX520L_modulator_variables>;
using qx520l_up_converter = bench_device<IQx520LUpConverter, IQx520LUnit, QX520L_converter_info,
                                         QX520L_converter_props, QX520L_up_converter_variables>;
using qx520l_down_converter = bench_device<IQx520LDownConverter, IQx520LUnit, QX520L_converter_info,
                                           QX520L_converter_props, QX520L_down_converter_variables>;
using qx520i_unit = bench_other_unit<IQx520IUnit, QX520I_unit_info, QX520I_unit_props, QX520I_unit_variables>;
using qx520i_modulator = bench_device<IQx520IModulator, IQx520IUnit, QX520I_modulator_info,
                                      QX520I_modulator_props, QX520I_modulator_variables>;
using qx520i_demodulator = bench_device<IQx520IDemodulator, IQx520IUnit, QX520I_demodulator_info,
                                        QX520I_demodulator_props, QX520I_demodulator_variables>;
using rt3180_unit = bench_other_unit<IRt3180Unit, RT3180_unit_info, RT3180_unit_props, RT3180_unit_variables>;
using rt3180_modulator = bench_device<IRt3180Modulator, IRt3180Unit, RT3180_modulator_info,
                                      RT3180_modulator_props, RT3180_modulator_variables>;
using rt3180_demodulator = bench_device<IRt3180Demodulator, IRt3180Unit, RT3180_demodulator_info,
                                        RT3180_demodulator_props, RT3180_demodulator_variables>;

// The record type must be the one the interface's ReadVariables fills, and the rows must belong to
// the same kind. Name replaces the long template name in the output, so filters and comparisons
// between runs depend on it.
BENCHMARK(kind_opened<qx520l_demodulator, IQx520LDemodulator, QX520L_demodulator_variables, ISnmpDeviceEvents,
                      qx520l::demodulator_parameter_rows>)
    ->Name("qx520l_demodulator_opened");
BENCHMARK(kind_opened<qx520l_modulator, IQx520LModulator, QX520L_modulator_variables, ISnmpDeviceEvents,
                      qx520l::modulator_parameter_rows>)
    ->Name("qx520l_modulator_opened");
// The two converters pass void for the events type, where the modulators and demodulators pass
// ISnmpDeviceEvents.
BENCHMARK(kind_opened<qx520l_up_converter, IQx520LUpConverter, QX520L_up_converter_variables, void,
                      qx520l::up_converter_parameter_rows>)
    ->Name("qx520l_up_converter_opened");
BENCHMARK(kind_opened<qx520l_down_converter, IQx520LDownConverter, QX520L_down_converter_variables, void,
                      qx520l::down_converter_parameter_rows>)
    ->Name("qx520l_down_converter_opened");
// Units pass ISnmpUnitEvents instead of the device events.
BENCHMARK(kind_opened<qx520i_unit, IQx520IUnit, QX520I_unit_variables, ISnmpUnitEvents,
                      qx520i::unit_parameter_rows>)
    ->Name("qx520i_unit_opened");
BENCHMARK(kind_opened<qx520i_modulator, IQx520IModulator, QX520I_modulator_variables, ISnmpDeviceEvents,
                      qx520i::modulator_parameter_rows>)
    ->Name("qx520i_modulator_opened");
BENCHMARK(kind_opened<qx520i_demodulator, IQx520IDemodulator, QX520I_demodulator_variables, ISnmpDeviceEvents,
                      qx520i::demodulator_parameter_rows>)
    ->Name("qx520i_demodulator_opened");
BENCHMARK(kind_opened<rt3180_unit, IRt3180Unit, RT3180_unit_variables, ISnmpUnitEvents,
                      rt3180_ui::unit_parameter_rows>)
    ->Name("rt3180_unit_opened");
BENCHMARK(kind_opened<rt3180_modulator, IRt3180Modulator, RT3180_modulator_variables, ISnmpDeviceEvents,
                      rt3180_ui::modulator_parameter_rows>)
    ->Name("rt3180_modulator_opened");
BENCHMARK(kind_opened<rt3180_demodulator, IRt3180Demodulator, RT3180_demodulator_variables, ISnmpDeviceEvents,
                      rt3180_ui::demodulator_parameter_rows>)
    ->Name("rt3180_demodulator_opened");
// Reads the same record as rt3180_unit_opened, so the difference between the two is the cost of
// building and formatting on top of the read.
BENCHMARK(kind_record_read_anchor<rt3180_unit, RT3180_unit_variables>)
    ->Name("rt3180_unit_record_read_anchor");
using rt3180a_unit =
    bench_other_unit<IRt3180AUnit, RT3180_unit_info, RT3180_unit_props, RT3180A_unit_variables>;
using rt3180a_modulator = bench_device<IRt3180AModulator, IRt3180AUnit, RT3180_modulator_info,
                                       RT3180_modulator_props, RT3180A_modulator_variables>;
using rt3180a_demodulator = bench_device<IRt3180ADemodulator, IRt3180AUnit, RT3180A_demodulator_info,
                                         RT3180_demodulator_props, RT3180A_demodulator_variables>;
// The RT3180A unit shares the info and props types of the RT3180 but has its own record type and
// its own rows, so both of those must be the RT3180A ones here.
BENCHMARK(kind_opened<rt3180a_unit, IRt3180AUnit, RT3180A_unit_variables, ISnmpUnitEvents,
                      rt3180a_ui::unit_parameter_rows>)
    ->Name("rt3180a_unit_opened");
BENCHMARK(kind_opened<rt3180a_modulator, IRt3180AModulator, RT3180A_modulator_variables, ISnmpDeviceEvents,
                      rt3180a_ui::modulator_parameter_rows>)
    ->Name("rt3180a_modulator_opened");
// Of the three RT3180A kinds, the demodulator is the one with an info type of its own as well.
BENCHMARK(kind_opened<rt3180a_demodulator, IRt3180ADemodulator, RT3180A_demodulator_variables,
                      ISnmpDeviceEvents, rt3180a_ui::demodulator_parameter_rows>)
    ->Name("rt3180a_demodulator_opened");
// The counterpart of rt3180a_unit_opened, with nothing but the read.
BENCHMARK(kind_record_read_anchor<rt3180a_unit, RT3180A_unit_variables>)
    ->Name("rt3180a_unit_record_read_anchor");
// An anchor for a device as well as for the two units, to be set beside qx520l_demodulator_opened.
BENCHMARK(kind_record_read_anchor<qx520l_demodulator, QX520L_demodulator_variables>)
    ->Name("qx520l_demodulator_record_read_anchor");

} // namespace

// main: qx520l_units_listed_bench.cpp.
