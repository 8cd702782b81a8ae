// The class ids of the equipment server's objects that its interface files do not give a class entry: the
// MOKA and RT3180 units, the RT3180 modulator and demodulator, and the legacy device objects. The server
// registers its objects under them and the console's plug-in knows the objects by them.
#pragma once

#include <win/guid.h>

namespace xolm {

// {72C277C0-1EEF-4AC8-93F7-C5B1CEE668CE}
inline constexpr CLSID CLSID_Moka = {
    0x72C277C0, 0x1EEF, 0x4AC8, {0x93, 0xF7, 0xC5, 0xB1, 0xCE, 0xE6, 0x68, 0xCE}};
// {4AA073C3-A4B1-4978-80FA-445FA3989D79}
inline constexpr CLSID CLSID_RT3180 = {
    0x4AA073C3, 0xA4B1, 0x4978, {0x80, 0xFA, 0x44, 0x5F, 0xA3, 0x98, 0x9D, 0x79}};
// {6CF4569B-1169-4146-8F3F-BDFCF4D66384}
inline constexpr CLSID CLSID_RT3180_Mod = {
    0x6CF4569B, 0x1169, 0x4146, {0x8F, 0x3F, 0xBD, 0xFC, 0xF4, 0xD6, 0x63, 0x84}};
// {471A0B61-A0B4-4C65-A232-BCBB0FA06B0E}
inline constexpr CLSID CLSID_RT3180_Demod = {
    0x471A0B61, 0xA0B4, 0x4C65, {0xA2, 0x32, 0xBC, 0xBB, 0x0F, 0xA0, 0x6B, 0x0E}};
// {06B6C5A3-7950-11D2-BE43-00105A202838}
inline constexpr CLSID CLSID_Device = {
    0x06B6C5A3, 0x7950, 0x11D2, {0xBE, 0x43, 0x00, 0x10, 0x5A, 0x20, 0x28, 0x38}};
// {8EF75881-2206-4C78-A2DE-C24781E0DB62}
inline constexpr CLSID CLSID_Modulator = {
    0x8EF75881, 0x2206, 0x4C78, {0xA2, 0xDE, 0xC2, 0x47, 0x81, 0xE0, 0xDB, 0x62}};
// {25CA9746-9437-4BAC-9828-2933A3C24459}
inline constexpr CLSID CLSID_Demodulator = {
    0x25CA9746, 0x9437, 0x4BAC, {0x98, 0x28, 0x29, 0x33, 0xA3, 0xC2, 0x44, 0x59}};

} // namespace xolm
