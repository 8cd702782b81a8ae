/*
 * Converts a down-converter's settings between the COM record and an owned copy, and gives the
 * converter template its "RF -> IF" error text and its way out of an antenna.
 */
#include "down_converter.h"

#include "antenna.h"
#include "value_text.h"

namespace bandwidth {

down_converter_data down_converter_data::from(const DOWNCONVERTERDATA& data) {
    return down_converter_data{data.Name ? std::u16string(data.Name) : std::u16string(), data.Inversion,
                               data.IfReference, data.RfReference, data.Bandwidth};
}

DOWNCONVERTERDATA down_converter_data::view() const {
    return DOWNCONVERTERDATA{const_cast<LPWSTR>(name.c_str()), inversion, if_reference, rf_reference,
                             bandwidth};
}

void down_converter_data::copy_to(DOWNCONVERTERDATA& data) const {
    DOWNCONVERTERDATA copy = view();
    // Replaces the pointer borrowed from view() before data is assigned, so a failed allocation
    // leaves the caller's record untouched.
    copy.Name = task_text(name);
    data = copy;
}

std::u16string down_converter_model::invalid_text(const down_converter_data& data) {
    return text::frequency_text(data.rf_reference) + u" -> " + text::frequency_text(data.if_reference);
}

void down_converter_model::remove_from(CAntenna& antenna, CDownConverter* converter) {
    antenna.remove_down_converter(converter);
}

} // namespace bandwidth
