#include <xolm/core/error.h>

#include <iterator>

namespace tarnwick {

namespace {

// Indexed by code; a null entry has no text of its own. The wording is the operators' own, misspellings
// included.
constexpr const char* code_texts[] = {
    "Failed to initilize the IP module.",
    "Failed to read configuration settings.",
    "Failed to write configuration settings.",
    "Internet Protocol not enabled.",
    "Feature Not Implemented",
    nullptr,
    "Bad NK type.",
    "Bad device type.",
    "Both devices are on the same subnet.",
    "Unable to find a path betweend the two devices.",
    "The two devices are alread a single hop away.",
    "There is no modulator in the specified carrier.",
    "There is no demodulator in the specified carrier.",
    "There is more than one modulator in the specified carrier.",
    "There is more than one demodulator in the specified carrier.",
    "The specified xolm does not exist in the database.",
    "The specified device does not exist in the database.",
    "The specified subnet does not exist in the database.",
    "The specified carrier does not exist in the database.",
    "The specified network does not exist in the database.",
    "An invalid subnet-mask was specified for the subnet.",
    "An invalid frequency was specified for the carrier.",
    "The specified device is not a modem.",
    "The specified device is not a modulator.",
    "The specified device is not a demodulator.",
    "Monitor item not found.",
    "There are no free demodulators.",
    "The specified demodulator has not been commited.",
    "The specified demodulator has already been commited.",
    "The specified demodulator has not been reserved.",
    "The specified demodulator has already been reserved.",
    "The subnet is not known for the specified node.",
    "The transponder is not known for the specified node.",
    "Insufficient information to complete the request.",
    "Insufficient buffer space.",
    "Unexpected FEC Type",
    "Unexpected Code Rate",
    "Unexpected Modulation",
    "BadNodeBindingString",
    "BadDeviceBindingString",
    "BadSubnetBindingString",
    "BadCarrierBindingString",
    "BadTransponderBindingString",
};

constexpr const char unknown_code_text[] = "unknown tarnwick::error::code";

} // namespace

const char* _error::text_of(std::int32_t code) noexcept {
    if (code < 0 || code >= static_cast<std::int32_t>(std::size(code_texts)) || !code_texts[code])
        return unknown_code_text;
    return code_texts[code];
}

} // namespace tarnwick
