// The class ids of the SNMP modem driver's device objects, as IPersist::GetClassID reports them: the driver
// makes its objects under them and the console's plug-in finds each object's UI by them. The manager's and
// the status event filter's come from their class entries in the interface files (CLSID_MibDeviceManager,
// CLSID_StatusEventFilter). Nothing stores these ids: the registry keeps a unit's model label.
#pragma once

#include <win/guid.h>

namespace mibdevice {

// QX520L: unit, modulator, demodulator, up and down converters.
inline constexpr CLSID CLSID_Qx520LUnit = krx::guid("AB947FA3-0343-44BF-B1BA-1CC8FCF0A508");
inline constexpr CLSID CLSID_Qx520LModulator = krx::guid("F7C16EF7-7AAF-48EA-80BA-0B586ADE1DC4");
inline constexpr CLSID CLSID_Qx520LDemodulator = krx::guid("3BC3A2E3-0C9B-4FBC-80F9-5581DF4A4E72");
inline constexpr CLSID CLSID_Qx520LUpConverter = krx::guid("56EB8022-1D3F-482A-94DB-FE0C46E273C5");
inline constexpr CLSID CLSID_Qx520LDownConverter = krx::guid("4BED714A-0952-48D3-B4D0-E9C274242333");

// QX520I.
inline constexpr CLSID CLSID_Qx520IUnit = krx::guid("2C1390E1-EFEE-4142-AD79-26E1CC88FC25");
inline constexpr CLSID CLSID_Qx520IModulator = krx::guid("AFA25E96-B8D3-4CCD-BC35-1E18CD899622");
inline constexpr CLSID CLSID_Qx520IDemodulator = krx::guid("40FBD9C2-1A4C-42CA-90F7-FD9D0071070C");

// RT3180 and RT3180A.
inline constexpr CLSID CLSID_Rt3180Unit = krx::guid("A3471F39-CA24-4BEB-B5C6-F4EB0D55CB61");
inline constexpr CLSID CLSID_Rt3180Modulator = krx::guid("801AFEEB-FD15-40D0-86D7-6CB015DDAA38");
inline constexpr CLSID CLSID_Rt3180Demodulator = krx::guid("43190EC4-BA54-41C2-B8AA-ACF4C3CC61F2");
inline constexpr CLSID CLSID_Rt3180AUnit = krx::guid("A90780BC-18BE-4B99-835D-63BD873BB3A8");
inline constexpr CLSID CLSID_Rt3180AModulator = krx::guid("E6ED3367-BFBE-4D79-8425-EC1EC24174B0");
inline constexpr CLSID CLSID_Rt3180ADemodulator = krx::guid("6339BCD7-4E74-47EE-9CA9-70A697D1137D");

// QX530, QX410L and QX410I.
inline constexpr CLSID CLSID_Qx530Unit = krx::guid("CF20C68A-598A-4E53-95F2-284058AC918A");
inline constexpr CLSID CLSID_Qx530Modulator = krx::guid("C7ECBAC3-F4A9-412A-996C-968E445E6889");
inline constexpr CLSID CLSID_Qx530Demodulator = krx::guid("2A520087-F1B6-45A2-BA6F-59FE9298EB6A");
inline constexpr CLSID CLSID_Qx410LUnit = krx::guid("976802D7-546B-45C4-98AD-E679A7FF47BF");
inline constexpr CLSID CLSID_Qx410LModulator = krx::guid("3DFB87B3-DAE9-475B-9D33-23FD5C94AEA1");
inline constexpr CLSID CLSID_Qx410LDemodulator = krx::guid("FD46AB58-1CF7-454E-8396-2B10952A363F");
inline constexpr CLSID CLSID_Qx410IUnit = krx::guid("E629FD3E-550F-469C-ABEA-01B0459AFFF6");
inline constexpr CLSID CLSID_Qx410IModulator = krx::guid("A494869C-2EAB-4B1D-8410-CEA0DAE5772C");
inline constexpr CLSID CLSID_Qx410IDemodulator = krx::guid("507FEF47-94A5-4878-9425-4FF3C9674EFB");

} // namespace mibdevice
