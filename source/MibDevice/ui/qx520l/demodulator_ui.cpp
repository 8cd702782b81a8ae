// The QX520L demodulator: its rows over QX520L_demodulator_variables and its instance UI.
#include "qx520l/device_uis.h"
#include "qx520l/qx520_devices.h"

namespace qx520l_ui::qx520l {

namespace {

// Binds the QX520 family's demodulator rows and columns to the QX520L's interface, records and
// frequency band. The table is built at compile time, with "BER" as the label of its ninth row,
// and is shared by the instance UI and the parameter view.
constexpr auto demodulator_table = qx520::demodulator_rows(u"BER");

// Parked outside the QX520L's band, by the driver's rule.
constexpr bool qx520l_parked(std::int32_t frequency) noexcept {
    // Fixing the band here leaves a function of frequency alone, the signature that
    // demodulator_column takes as its template argument.
    return mibdevice::qx520_parked(frequency, mibdevice::qx520l_band);
}

struct demodulator_model {
    using model = IQx520LDemodulator;
    using info = QX520L_demodulator_info;
    using record = QX520L_demodulator_variables;
    using props = QX520L_demodulator_props;
    static constexpr bool mask_unlock = true;
    static constexpr UINT icon = demodulator_icon, page = demodulator_page;
    // A reference keeps the array type and with it the column count; a plain auto would decay to a
    // pointer.
    static constexpr auto& columns = qx520::demodulator_columns;
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        qx520::demodulator_column<info, qx520l_parked>(i, column, out);
    }
    static std::span<const devices::record_row> rows() noexcept { return demodulator_table; }
    static void free_info(info& record) noexcept { qx520::free_device_info(record); }
};

// The shared page code uses its own ids, so a renumbered control stops the build here.
static_assert(device_name_edit == devices::device_page_ids::name &&
              mask_unlock_check == devices::device_page_ids::mask_unlock &&
              demodulator_page == devices::device_page_ids::demodulator_page &&
              modulator_page == devices::device_page_ids::modulator_page);

} // namespace

std::span<const devices::record_row> demodulator_parameter_rows() noexcept {
    return demodulator_table;
}

bool demodulator_parked(std::int32_t frequency) noexcept {
    return qx520l_parked(frequency);
}

HRESULT create_demodulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<demodulator_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::qx520l
