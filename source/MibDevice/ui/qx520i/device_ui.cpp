// The QX520I's modulator ("Power Level" from -20dBm to 0dBm) and demodulator ("Rx BER"): the QX520L's rows
// and columns over the QX520I's interfaces and records.
#include "qx520i/qx520i_ui.h"
#include "qx520l/device_uis.h"
#include "qx520l/qx520_devices.h"

namespace qx520l_ui::qx520i {

namespace {

constexpr auto qx520i_demodulator_table = qx520::demodulator_rows(u"Rx BER");
constexpr auto qx520i_modulator_table = qx520::modulator_rows<200>();

// Parked outside the QX520I's band, by the driver's rule.
constexpr bool qx520i_parked(std::int32_t frequency) noexcept {
    return mibdevice::qx520_parked(frequency, mibdevice::qx520i_band);
}

struct qx520i_demodulator_model {
    using model = IQx520IDemodulator;
    using info = QX520I_demodulator_info;
    using record = QX520I_demodulator_variables;
    using props = QX520I_demodulator_props;
    static constexpr bool mask_unlock = true;
    static constexpr UINT icon = qx520l::demodulator_icon, page = qx520l::demodulator_page;
    static constexpr auto& columns = qx520::demodulator_columns;
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        qx520::demodulator_column<info, qx520i_parked>(i, column, out);
    }
    static std::span<const devices::record_row> rows() noexcept { return qx520i_demodulator_table; }
    static void free_info(info& record) noexcept { qx520::free_device_info(record); }
};

struct qx520i_modulator_model {
    using model = IQx520IModulator;
    using info = QX520I_modulator_info;
    using record = QX520I_modulator_variables;
    using props = QX520I_modulator_props;
    static constexpr bool mask_unlock = false;
    static constexpr UINT icon = qx520l::modulator_icon, page = qx520l::modulator_page;
    static constexpr auto& columns = qx520::modulator_columns;
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        qx520::modulator_column(i, column, out);
    }
    static std::span<const devices::record_row> rows() noexcept { return qx520i_modulator_table; }
    static void free_info(info& record) noexcept { qx520::free_device_info(record); }
};

} // namespace

std::span<const devices::record_row> demodulator_parameter_rows() noexcept {
    return qx520i_demodulator_table;
}
std::span<const devices::record_row> modulator_parameter_rows() noexcept {
    return qx520i_modulator_table;
}

bool demodulator_parked(std::int32_t frequency) noexcept {
    return qx520i_parked(frequency);
}

HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<qx520i_demodulator_model>::create(object, outer, inner);
}
HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<qx520i_modulator_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::qx520i
