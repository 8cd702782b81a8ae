/*
 * Tests copying and clearing VARIANT values and turning text into an unsigned 32-bit number. Plain
 * values must arrive unchanged, strings must be duplicated and interface pointers must be counted,
 * which the class counted makes visible. Refused types must leave both sides as they were. The
 * conversion tests run from a table that pairs each text with its result, and check that a failure
 * does not touch the output.
 */
#include <krx/com/bstr.h>
#include <krx/com/ptr.h>
#include <win/oleauto.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A plain reference-counted object that reports its count.
class counted : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!IsEqualIID(iid, IID_IUnknown)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_count); }
    // Never deletes the object, so a test can keep it on the stack and read m_count after the last
    // release.
    ULONG Release() override { return static_cast<ULONG>(--m_count); }
    // The first reference stands for the test itself, so a balanced test ends at 1.
    LONG m_count = 1;
};

TEST(variant, copies_values) {
    // Zeroed, so element 0, which is never set below, serves as the VT_EMPTY case.
    VARIANT values[12] = {};
    auto set = [&](int i, VARTYPE vt) -> VARIANT& {
        values[i].vt = vt;
        return values[i];
    };
    set(1, VT_NULL);
    set(2, VT_I2).iVal = -2;
    set(3, VT_I4).lVal = -40000;
    set(4, VT_UI4).ulVal = 0xFFFFFFFFu;
    set(5, VT_I8).llVal = -(1ll << 40);
    set(6, VT_UI8).ullVal = ~0ull;
    set(7, VT_R8).dblVal = 2.5;
    set(8, VT_BOOL).boolVal = VARIANT_TRUE;
    set(9, VT_ERROR).scode = DISP_E_OVERFLOW;
    set(10, VT_BSTR).bstrVal = SysAllocStringByteLen("abc", 3);
    set(11, VT_BSTR).bstrVal = nullptr;
    for (const VARIANT& src : values) {
        SCOPED_TRACE(src.vt);
        VARIANT dest;
        VariantInit(&dest);
        ASSERT_EQ(VariantCopy(&dest, &src), S_OK);
        EXPECT_EQ(dest.vt, src.vt);
        // A string must be a copy of its own, with another pointer and the same bytes. Lengths are
        // compared in bytes because "abc" was allocated as 3 bytes, which is no whole number of
        // 16-bit characters. A null BSTR takes the other branch and must stay null.
        if (src.vt == VT_BSTR && src.bstrVal) {
            EXPECT_NE(dest.bstrVal, src.bstrVal);
            ASSERT_EQ(SysStringByteLen(dest.bstrVal), SysStringByteLen(src.bstrVal));
            EXPECT_EQ(std::memcmp(dest.bstrVal, src.bstrVal, SysStringByteLen(src.bstrVal)), 0);
        } else {
            // Compares all 8 bytes of the union, whichever member the type uses.
            EXPECT_EQ(dest.ullVal, src.ullVal);
        }
        EXPECT_EQ(VariantClear(&dest), S_OK);
        EXPECT_EQ(dest.vt, VT_EMPTY);
    }
    for (auto& v : values)
        EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(variant, references_and_replacement) {
    counted object;
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_UNKNOWN;
    a.punkVal = &object;
    object.AddRef();

    // Copying over a variant that holds a BSTR frees the BSTR (the sanitizer build sees a leak otherwise).
    VARIANT b;
    VariantInit(&b);
    b.vt = VT_BSTR;
    b.bstrVal = SysAllocString(u"old");
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(b.punkVal, &object);
    // One reference is the test's, one belongs to a and one to the copy in b.
    EXPECT_EQ(object.m_count, 3);

    // Copying a variant onto itself must not release the object it is about to copy, nor add a
    // reference.
    EXPECT_EQ(VariantCopy(&b, &b), S_OK);
    EXPECT_EQ(object.m_count, 3);

    EXPECT_EQ(VariantClear(&b), S_OK);
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(object.m_count, 1);

    VARIANT none;
    VariantInit(&none);
    none.vt = VT_UNKNOWN;
    // A null interface pointer is a valid value; copying and clearing it must not call through it.
    none.punkVal = nullptr;
    EXPECT_EQ(VariantCopy(&a, &none), S_OK);
    EXPECT_EQ(VariantClear(&a), S_OK);
}

TEST(variant, unknown_types_are_refused) {
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x4000 | VT_I4; // by reference: not held by this layer
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(bad.vt, 0x4000 | VT_I4);

    krx::com::bstr kept(u"kept");
    VARIANT dest;
    VariantInit(&dest);
    dest.vt = VT_BSTR;
    dest.bstrVal = kept.get();
    // The source type must be checked before the destination is cleared. The string belongs to
    // kept and dest only borrows it, so freeing it here would make kept free it a second time.
    EXPECT_EQ(VariantCopy(&dest, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest.vt, VT_BSTR);
    EXPECT_EQ(dest.bstrVal, kept.get());
    EXPECT_EQ(VariantCopy(&bad, &dest), DISP_E_BADVARTYPE);
}

// The largest value accepted is 4294967295, or 2^32 - 1, and one more overflows. A well-formed
// negative number is an overflow and not a type mismatch, though "-0" is accepted as 0.
TEST(var_ui4_from_str, table) {
    struct row {
        const char16_t* text;
        HRESULT hr;
        ULONG value;
    } rows[] = {
        {u"0", S_OK, 0},
        {u"123", S_OK, 123},
        {u"007", S_OK, 7},
        {u"4294967295", S_OK, 4294967295u},
        {u"  42  ", S_OK, 42},
        {u"\t9\r\n", S_OK, 9},
        {u"+5", S_OK, 5},
        {u"-0", S_OK, 0},
        {u"4294967296", DISP_E_OVERFLOW, 0},
        {u"99999999999999999999999", DISP_E_OVERFLOW, 0},
        {u"-1", DISP_E_OVERFLOW, 0},
        {u"", DISP_E_TYPEMISMATCH, 0},
        {u"   ", DISP_E_TYPEMISMATCH, 0},
        {u"+", DISP_E_TYPEMISMATCH, 0},
        {u"abc", DISP_E_TYPEMISMATCH, 0},
        {u"12a", DISP_E_TYPEMISMATCH, 0},
        {u"1 2", DISP_E_TYPEMISMATCH, 0},
        {u"0x10", DISP_E_TYPEMISMATCH, 0},
        {u"--1", DISP_E_TYPEMISMATCH, 0},
        {u"\x0661", DISP_E_TYPEMISMATCH, 0}, // a digit of another script
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(r.text)));
        // A marker value that must survive each failing row, since the output is written only on
        // success.
        ULONG out = 0xDEADBEEF;
        EXPECT_EQ(VarUI4FromStr(r.text, 0, 0, &out), r.hr);
        EXPECT_EQ(out, SUCCEEDED(r.hr) ? r.value : 0xDEADBEEF);
    }
    ULONG out = 0;
    EXPECT_EQ(VarUI4FromStr(nullptr, 0, 0, &out), E_INVALIDARG);
    EXPECT_EQ(VarUI4FromStr(u"1", 0, 0, nullptr), E_INVALIDARG);
}

} // namespace
