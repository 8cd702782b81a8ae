// Speed of the SNMP modem plug-in's device UIs: a QX520L unit's parameter-view configuration built over
// its record (23 rows, the two 24-slot maps), and every row's text formatted through the view's
// interfaces, beside the same values written by the value types alone. Figures are per configuration.
#include "composite_types.h"
#include "enumerations.h"
#include "number_types.h"
#include "qx520l/unit_ui.h"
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
#include <vector>

namespace {

using namespace qx520l_ui;
using krx::com::com_ptr;
using R = QX520L_unit_variables;

R sample() {
    R r{};
    std::memcpy(r.equipmentID, "QX520L", 6);
    std::memcpy(r.circuitID, "LINK-1", 6);
    r.deviceTemperature = 41;
    r.modemReferenceClock = 1;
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
    BEGIN_COM_MAP(bench_unit)
    COM_INTERFACE_ENTRY(IQx520LUnit)
    END_COM_MAP()
    HRESULT Refresh() override { return S_OK; }
    HRESULT Destroy() override { return E_NOTIMPL; }
    HRESULT EnablePolling(LONG) override { return E_NOTIMPL; }
    HRESULT ReadProps(QX520L_unit_props*) override { return E_NOTIMPL; }
    HRESULT WriteProps(QX520L_unit_props*) override { return E_NOTIMPL; }
    HRESULT ReadInfo(QX520L_unit_info*) override { return E_NOTIMPL; }
    HRESULT ReadVariables(R* record) override {
        *record = record_;
        return S_OK;
    }
    HRESULT WriteVariables(R*) override { return S_OK; }
    R record_ = sample();
};

com_ptr<bench_unit> make_unit() {
    CComObject<bench_unit>* made = nullptr;
    CComObject<bench_unit>::CreateInstance(&made);
    return com_ptr<bench_unit>(made);
}

void format_all(ui::config::IParameterGroup* group, WCHAR* text, std::size_t& rows) {
    com_ptr<ui::config::IEnumParameter> items;
    group->EnumParameters(items.put());
    ui::config::IParameter* p = nullptr;
    while (items->Next(1, &p, nullptr) == S_OK) {
        com_ptr<ui::config::IParameter> held(p);
        p->Release();
        com_ptr<ui::config::IStringFormat> format;
        held->QueryInterface(ui::config::IID_IStringFormat, format.put_void());
        format->Format(text, 260);
        benchmark::DoNotOptimize(text);
        ++rows;
        com_ptr<ui::config::IParameterGroup> elements;
        if (SUCCEEDED(held->QueryInterface(ui::config::IID_IParameterGroup, elements.put_void())))
            format_all(elements.get(), text, rows);
    }
}

void unit_configuration_built(benchmark::State& state) {
    auto unit = make_unit();
    for (auto _ : state) {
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
    qx520l::create_unit_configuration(unit.get(), config.put());
    WCHAR text[260];
    std::size_t rows = 0;
    for (auto _ : state) {
        com_ptr<ui::config::IEnumGroup> groups;
        config->EnumGroups(groups.put());
        ui::config::IGroup* g = nullptr;
        while (groups->Next(1, &g, nullptr) == S_OK) {
            format_all(g, text, rows);
            g->Release();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["texts"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(unit_rows_formatted);

// The anchor: the same 71 values written by the value types alone, straight from the record.
void unit_values_written_anchor(benchmark::State& state) {
    const R r = sample();
    WCHAR text[260];
    const auto fixed = [&](const char* bytes, std::size_t size) {
        io::text::output_stream<WCHAR> out(text);
        values_detail::write_fixed(out, bytes, size);
        benchmark::DoNotOptimize(text);
    };
    for (auto _ : state) {
        {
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
        std::memcpy(&dni, r.dropAndInsert, sizeof dni);
        for (const qx::time_slot_map* map : {&dni.DropInfo, &dni.InsertInfo}) {
            io::text::output_stream<WCHAR> out(text);
            out << *map;
            for (const auto& slot : map->slots) {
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

} // namespace

BENCHMARK_MAIN();
