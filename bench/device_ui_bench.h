// What the device-UI benchmarks of the QX410 and QX530 families share (parts of device_ui_bench): stand-in
// driver objects that answer their records, and the two figures over a family's create_configuration.
#pragma once

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_qx.h>
#include <krx-ctrls/configuration.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <benchmark/benchmark.h>

#include <cstddef>

// The objects as far as a configuration reads them: their records.
#define KRX_BENCH_DEVICE(name, Model, Unit, Record, Info, Props)                                             \
    class name : public CComObjectRootEx<CComSingleThreadModel>, public Model {                              \
    public:                                                                                                  \
        BEGIN_COM_MAP(name)                                                                                  \
        COM_INTERFACE_ENTRY(Model)                                                                           \
        END_COM_MAP()                                                                                        \
        HRESULT Refresh() override { return S_OK; }                                                          \
        HRESULT GetUnit(Unit**) override { return E_NOTIMPL; }                                               \
        HRESULT ReadProps(Props*) override { return E_NOTIMPL; }                                             \
        HRESULT WriteProps(Props*) override { return E_NOTIMPL; }                                            \
        HRESULT ReadInfo(Info*) override { return E_NOTIMPL; }                                               \
        HRESULT ReadVariables(Record* record) override {                                                     \
            *record = variables;                                                                             \
            return S_OK;                                                                                     \
        }                                                                                                    \
        HRESULT WriteVariables(Record*) override { return S_OK; }                                            \
        Record variables{};                                                                                  \
    };

// The same for a unit.
#define KRX_BENCH_UNIT(name, Model, Record)                                                                  \
    class name : public CComObjectRootEx<CComSingleThreadModel>, public Model {                              \
    public:                                                                                                  \
        BEGIN_COM_MAP(name)                                                                                  \
        COM_INTERFACE_ENTRY(Model)                                                                           \
        END_COM_MAP()                                                                                        \
        HRESULT Refresh() override { return S_OK; }                                                          \
        HRESULT Destroy() override { return E_NOTIMPL; }                                                     \
        HRESULT EnablePolling(LONG) override { return E_NOTIMPL; }                                           \
        HRESULT ReadProps(QX_unit_props*) override { return E_NOTIMPL; }                                     \
        HRESULT WriteProps(QX_unit_props*) override { return E_NOTIMPL; }                                    \
        HRESULT ReadInfo(QX_unit_info*) override { return E_NOTIMPL; }                                       \
        HRESULT ReadVariables(Record* record) override {                                                     \
            *record = variables;                                                                             \
            return S_OK;                                                                                     \
        }                                                                                                    \
        HRESULT WriteVariables(Record*) override { return S_OK; }                                            \
        HRESULT Reboot() override { return S_OK; }                                                           \
        Record variables{};                                                                                  \
    };

namespace device_ui_bench_kit {

// T has to be named by the caller, as in make<T>(), since no argument could supply it. It must be
// a class that CComObject can derive from, which the classes of the two macros above are: they
// leave the IUnknown methods to CComObject.
template <class T>
krx::com::com_ptr<T> make() {
    CComObject<T>* made = nullptr;
    // ATL's CreateInstance hands the object over with a reference count of zero, so nothing is
    // owned until a smart pointer or an AddRef takes it. The raw pointer is therefore not released
    // here.
    CComObject<T>::CreateInstance(&made);
    return krx::com::com_ptr<T>(made);
}

// The configuration built over a T; create is the family's create_configuration(object, result).
template <class T, class Create>
void configuration_built(benchmark::State& state, Create create) {
    // Made before the loop, so its cost stays out of the timing, and one object serves every
    // iteration. A class from the macros above answers ReadVariables with a zeroed record here, as
    // nothing in this function fills its variables.
    auto object = make<T>();
    for (auto _ : state) {
        // Declared inside the loop so that each pass starts with an empty pointer for put() and
        // lets go of its configuration at the closing brace. The measured time thus covers the
        // release as well as the building.
        krx::com::com_ptr<ui::config::IConfiguration> config;
        create(object.get(), config.put());
        // Makes the pointer count as used, so the compiler cannot drop the work as having no
        // effect.
        benchmark::DoNotOptimize(config.get());
    }
    // One item is one configuration built and released.
    state.SetItemsProcessed(state.iterations());
}

// Every row of a built configuration formatted, as the view reads them.
template <class T, class Create>
void rows_formatted(benchmark::State& state, Create create) {
    auto object = make<T>();
    krx::com::com_ptr<ui::config::IConfiguration> config;
    // Built once, outside the timed loop: the figure covers walking and formatting, not create.
    create(object.get(), config.put());
    WCHAR text[260];
    // Runs on over all iterations and is not reset between them; the division at the end relies on
    // that.
    std::size_t rows = 0;
    for (auto _ : state) {
        // An enumerator is used up by its walk, so each iteration asks for new ones; a kept one
        // would already stand at its end on the second pass.
        krx::com::com_ptr<ui::config::IEnumGroup> groups;
        config->EnumGroups(groups.put());
        ui::config::IGroup* g = nullptr;
        // COM enumerators return S_OK only when they deliver the full number asked for, so the
        // walk ends at the first other result. The count pointer may be null because one element
        // is requested.
        while (groups->Next(1, &g, nullptr) == S_OK) {
            krx::com::com_ptr<ui::config::IEnumParameter> items;
            g->EnumParameters(items.put());
            ui::config::IParameter* p = nullptr;
            while (items->Next(1, &p, nullptr) == S_OK) {
                krx::com::com_ptr<ui::config::IStringFormat> format;
                // The text comes through a separate interface of the parameter. The query takes a
                // reference of its own, which format gives back at the end of each row.
                p->QueryInterface(ui::config::IID_IStringFormat, format.put_void());
                // The size is passed in characters, not bytes, and must match the length of the
                // array.
                format->Format(text, 260);
                benchmark::DoNotOptimize(text);
                // Next passes a reference to the caller with each element, and p is a raw pointer,
                // so it is released by hand before the next call overwrites it.
                p->Release();
                ++rows;
            }
            // The same holds for the group, released once its parameters have been walked.
            g->Release();
        }
    }
    // An item here is a pass over the whole configuration, not a single row.
    state.SetItemsProcessed(state.iterations());
    // Rows per pass: 40 rows walked in 1,000 iterations leave rows at 40,000, and the counter
    // shows 40. It tells how many texts lie behind one iteration's time.
    state.counters["texts"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}

} // namespace device_ui_bench_kit
