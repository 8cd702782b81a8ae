// A modem's record freshly read from its unit, applied to the device: its values through the setters (which
// announce the changes), then the record merged into the stored one. The values are taken whatever their
// presence bits. _error::bad_device_type when the record is not of the device's code or its unit's type
// (nothing is merged then); not_expected when the device holds no record.
#pragma once

#include <xolm/core/device.h>
#include <xolm/core/device_records.h>

namespace tarnwick::device::modem {

void apply_read(const parameters::QX410L::modulator& record, modulator::object& device);
void apply_read(const parameters::QX410I::modulator& record, modulator::object& device);
void apply_read(const parameters::QX410L::demodulator& record, demodulator::object& device);
void apply_read(const parameters::QX410I::demodulator& record, demodulator::object& device);
void apply_read(const parameters::QX404L::demodulator& record, demodulator::object& device);
void apply_read(const parameters::QX404I::demodulator& record, demodulator::object& device);

// A polled status record: applied as a status change (its change record to the modem's sinks), then the
// values of the merged record through the setters, so that each value that moved announces itself too.
// Errors of apply_status; the stored record is unchanged when it fails.
void apply_polled(object& device, const void* received, std::size_t size);

} // namespace tarnwick::device::modem
