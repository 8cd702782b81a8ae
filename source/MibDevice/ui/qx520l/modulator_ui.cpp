// The QX520L modulator: its rows over QX520L_modulator_variables ("Power Level" from -40dBm to 0dBm) and
// its instance UI.
#include "qx520l/device_uis.h"
#include "qx520l/qx520_devices.h"

namespace qx520l_ui::qx520l {

namespace {

// Binds the QX520 family's modulator rows and columns to the QX520L's interface and records. The
// argument 400 is in tenths below 0 dBm, so 400 / 10 gives the -40 dBm lower limit of "Power
// Level". One static table serves both the instance UI and the parameter view.
constexpr auto modulator_table = qx520::modulator_rows<400>();

struct modulator_model {
    using model = IQx520LModulator;
    using info = QX520L_modulator_info;
    using record = QX520L_modulator_variables;
    using props = QX520L_modulator_props;
    // The demodulator's model sets this to true; both go through the same device_instance_ui
    // template.
    static constexpr bool mask_unlock = false;
    static constexpr UINT icon = modulator_icon, page = modulator_page;
    static constexpr auto& columns = qx520::modulator_columns;
    static void column_text(const info& i, ULONG column, io::text::output_stream<WCHAR>& out) {
        qx520::modulator_column(i, column, out);
    }
    static std::span<const devices::record_row> rows() noexcept { return modulator_table; }
    // The strings are task memory, unlike the BSTRs of the QX530's info records.
    static void free_info(info& record) noexcept { qx520::free_device_info(record); }
};

} // namespace

std::span<const devices::record_row> modulator_parameter_rows() noexcept {
    return modulator_table;
}

HRESULT create_modulator_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return devices::device_instance_ui<modulator_model>::create(object, outer, inner);
}

} // namespace qx520l_ui::qx520l
