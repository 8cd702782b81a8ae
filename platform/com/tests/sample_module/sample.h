// What the sample in-process server offers, shared by the module and the tests that load it.
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>
#include <win/unknwn.h>

inline constexpr IID IID_ISample = krx::guid("C9D7CFB2-0416-4EE8-A4C3-0A0E64B56659");

// An aggregatable class with a plain class factory: ProgIDs "Krx.Sample.1" and "Krx.Sample" (CurVer).
inline constexpr CLSID CLSID_KrxSample = krx::guid("D773449A-D340-4FFB-A32B-2F4B2D6FF53D");
// A class with one object (a singleton class factory): ProgID "Krx.SampleShared.1".
inline constexpr CLSID CLSID_KrxSampleShared = krx::guid("47B9634B-4370-4234-A489-8F1250EFC2F7");
// The category both classes implement.
inline constexpr GUID CATID_KrxSample = krx::guid("F39187F2-FF50-4D4D-A5B0-B1090D98F0AF");

struct ISample : IUnknown {
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    // The objects of this object's class alive now: constructed and not yet destroyed.
    virtual HRESULT LiveObjects(LONG* count) = 0;

protected:
    ~ISample() = default;
};

KRX_UUID(ISample, IID_ISample)
