// What the sample in-process server offers, shared by the module and the tests that load it.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>
#include <win/unknwn.h>

inline constexpr IID IID_ISample = {0xC9D7CFB2, 0x0416, 0x4EE8, {0xA4, 0xC3, 0x0A, 0x0E, 0x64, 0xB5, 0x66, 0x59}};

// An aggregatable class with a plain class factory: ProgIDs "Krx.Sample.1" and "Krx.Sample" (CurVer).
inline constexpr CLSID CLSID_KrxSample = {0xD773449A, 0xD340, 0x4FFB, {0xA3, 0x2B, 0x2F, 0x4B, 0x2D, 0x6F, 0xF5, 0x3D}};
// A class with one object (a singleton class factory): ProgID "Krx.SampleShared.1".
inline constexpr CLSID CLSID_KrxSampleShared = {0x47B9634B, 0x4370, 0x4234, {0xA4, 0x89, 0x8F, 0x12, 0x50, 0xEF, 0xC2, 0xF7}};
// The category both classes implement.
inline constexpr GUID CATID_KrxSample = {0xF39187F2, 0xFF50, 0x4D4D, {0xA5, 0xB0, 0xB1, 0x09, 0x0D, 0x98, 0xF0, 0xAF}};

struct ISample : IUnknown {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    // The objects of this object's class alive now: constructed and not yet destroyed.
    virtual HRESULT LiveObjects(LONG* count) = 0;

protected:
    ~ISample() = default;
};

KRX_UUID(ISample, IID_ISample)
