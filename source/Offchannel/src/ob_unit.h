// The out-of-band units of the equipment server and the modem driver as the remote switches call them, in
// the server's process: slots 6 and 7 of IKwsObUnit (after IKwsUnit's three) and 3 to 5 of
// IKwsSerialInterface, whose interface files describe no methods yet. Declared with external linkage, so
// that the compiler never takes them for classes without implementations.
#pragma once

#include <Bandwidth/bandwidth_shared.h>

namespace offchannel {

struct ob_unit_calls : IUnknown {
    virtual HRESULT GetKwsModule(IKwsModule** module) = 0;
    virtual HRESULT EnumModulators(IEnumUnknown** items) = 0;
    virtual HRESULT EnumDemodulators(IEnumUnknown** items) = 0;
    virtual HRESULT GetSerialInterface(LONG index, IUnknown** item) = 0;
    virtual HRESULT EnumSerialInterfaces(IEnumUnknown** items) = 0;

protected:
    ~ob_unit_calls() = default;
};

struct serial_interface_calls : IUnknown {
    virtual HRESULT GetKwsObUnit(IUnknown** unit) = 0;
    virtual HRESULT GetModulator(IKwsModulator** modulator) = 0;
    virtual HRESULT GetDemodulator(IKwsDemodulator** demodulator) = 0;

protected:
    ~serial_interface_calls() = default;
};

} // namespace offchannel
