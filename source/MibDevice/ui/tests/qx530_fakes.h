// The driver's QX530 objects in process, for the device-UI tests: the unit, modulator and demodulator over
// the QX410 fakes' bodies (records, BSTR information, the calls received, refusals, event points).
#pragma once

#include "qx410_fakes.h"

namespace qx520l_ui_testing {

using fake_qx530_unit = fake_qx410_unit<IQx530Unit, QX530_unit_variables>;

class fake_qx530_modulator : public fake_qx410_device<IQx530Modulator, QX530_modulator_variables,
                                                      QX530_modulator_info, QX_modulator_props> {
public:
    HRESULT GetUnit(IQx530Unit** unit) override { return this->get_unit(unit); }
};

class fake_qx530_demodulator : public fake_qx410_device<IQx530Demodulator, QX530_demodulator_variables,
                                                        QX_demodulator_info, QX_demodulator_props> {
public:
    HRESULT GetUnit(IQx530Unit** unit) override { return this->get_unit(unit); }
};

} // namespace qx520l_ui_testing
