// The class ids of the bandwidth module's server classes, as their objects answer them to IPersist and
// as the console's plug-in lists them. The module's objects take theirs from here; the manager's is its
// class entry's (idl/bandwidth_naming.idl).
#pragma once

#include <Bandwidth/bandwidth_naming.h>
#include <win/guid.h>

namespace bandwidth::class_ids {

inline constexpr const CLSID& manager = CLSID_bandwidthManager;
inline constexpr CLSID antenna = CLSID_BandwidthAntenna;
inline constexpr CLSID satellite = CLSID_BandwidthSatellite;
inline constexpr CLSID transponder = krx::guid("90D0438E-4C99-4BA3-9E0D-E100487DA991");
inline constexpr CLSID up_converter = krx::guid("78AA46F0-D133-4216-983B-D46ECC797B5F");
inline constexpr CLSID down_converter = krx::guid("F3E216BD-9499-40A3-9294-79ADC8F7A923");
inline constexpr CLSID antenna_link = krx::guid("A9D61E35-5FC4-419B-B60D-7898D415ED24");
inline constexpr CLSID modem_link = krx::guid("4B952FC9-0F04-48A3-9894-0C339CDA58B9");
inline constexpr CLSID carrier = krx::guid("983CEB3A-9078-431F-8988-93DDFCD83035");
inline constexpr CLSID pool = CLSID_BandwidthPool;
inline constexpr CLSID slot = krx::guid("3348C0BE-17CA-499E-97A2-675BE6CD32B0");

} // namespace bandwidth::class_ids
