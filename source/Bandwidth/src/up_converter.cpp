#include "up_converter.h"

#include "antenna.h"
#include "value_text.h"

namespace bandwidth {

up_converter_data up_converter_data::from(const UPCONVERTERDATA& data) {
    return up_converter_data{data.Name ? std::u16string(data.Name) : std::u16string(),
                             data.Inversion,
                             data.IfReference,
                             data.RfReference,
                             data.Bandwidth,
                             data.PowerLimit};
}

UPCONVERTERDATA up_converter_data::view() const {
    return UPCONVERTERDATA{
        const_cast<LPWSTR>(name.c_str()), inversion, if_reference, rf_reference, bandwidth, power_limit};
}

void up_converter_data::copy_to(UPCONVERTERDATA& data) const {
    UPCONVERTERDATA copy = view();
    copy.Name = task_text(name);
    data = copy;
}

std::u16string up_converter_model::invalid_text(const up_converter_data& data) {
    return text::frequency_text(data.if_reference) + u" -> " + text::frequency_text(data.rf_reference);
}

void up_converter_model::remove_from(CAntenna& antenna, CUpConverter* converter) {
    antenna.remove_up_converter(converter);
}

} // namespace bandwidth
