// Automation types and error information: BSTR, a minimal VARIANT, VarUI4FromStr, and the per-thread
// error object that a method leaves for its caller (CreateErrorInfo, SetErrorInfo, GetErrorInfo).
#pragma once

#include <krx/com/uuid.h>
#include <win/error.h>

// BSTR: UTF-16 text with its length in bytes stored as 32 bits just before the first character and a
// terminator after the last. The text may hold zero characters; a null BSTR is an empty text.
using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

// A new BSTR with the text up to its terminator; null for a null text or when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of length characters copied from text (zero characters when text is null). Null when memory
// runs out or the length does not fit the 32-bit byte count.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// A new BSTR of length bytes copied from data (zero bytes when data is null), for texts of odd size.
BSTR SysAllocStringByteLen(LPCSTR data, UINT length);
// The length in characters (bytes / 2) and in bytes; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// Frees a BSTR; null is allowed.
void SysFreeString(BSTR text);

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The value types a VARIANT of this layer holds.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        ULONGLONG ullVal;
        LONG lVal;
        ULONG ulVal;
        SHORT iVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
    };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// Makes the variant VT_EMPTY without looking at what it held.
void VariantInit(VARIANTARG* v);
// Frees what the variant owns (its BSTR, its interface reference) and makes it VT_EMPTY.
// DISP_E_BADVARTYPE, the variant untouched, for a type this layer does not know.
HRESULT VariantClear(VARIANTARG* v);
// Clears dest, then copies src into it: a new BSTR, another reference on an interface.
// DISP_E_BADVARTYPE for an unknown type of either; E_OUTOFMEMORY leaves dest VT_EMPTY.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);

// Reads an unsigned 32-bit number from decimal text, whatever the locale (lcid and flags are not used):
// white space around it, an optional sign, the digits. DISP_E_TYPEMISMATCH when the text is not a number,
// DISP_E_OVERFLOW when it is below 0 or beyond 4294967295, E_INVALIDARG for a null text or out; *out is
// written only on success.
HRESULT VarUI4FromStr(LPCOLESTR text, LCID lcid, ULONG flags, ULONG* out);

// Error information: the failure that a method returned, told in words. The object is plain data, so it can
// travel to another process as its five fields.
struct IErrorInfo : IUnknown {
    // The interface that defined the error.
    STDMETHOD(GetGUID)(GUID* guid) = 0;
    // The BSTR texts below are the caller's to free; a field never set gives null.
    STDMETHOD(GetSource)(BSTR* source) = 0;
    STDMETHOD(GetDescription)(BSTR* description) = 0;
    STDMETHOD(GetHelpFile)(BSTR* helpFile) = 0;
    STDMETHOD(GetHelpContext)(DWORD* helpContext) = 0;
};

// Fills the object that CreateErrorInfo makes; a null text clears that field.
struct ICreateErrorInfo : IUnknown {
    STDMETHOD(SetGUID)(REFGUID guid) = 0;
    STDMETHOD(SetSource)(LPCOLESTR source) = 0;
    STDMETHOD(SetDescription)(LPCOLESTR description) = 0;
    STDMETHOD(SetHelpFile)(LPCOLESTR helpFile) = 0;
    STDMETHOD(SetHelpContext)(DWORD helpContext) = 0;
};

// Answered by objects that leave error information: S_OK when failures of the interface iid come with it,
// S_FALSE otherwise.
struct ISupportErrorInfo : IUnknown {
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID iid) = 0;
};

inline constexpr IID IID_IErrorInfo = krx::guid("1CF2B120-547D-101B-8E65-08002B2BD119");
inline constexpr IID IID_ICreateErrorInfo = krx::guid("22F03340-547D-101B-8E65-08002B2BD119");
inline constexpr IID IID_ISupportErrorInfo = krx::guid("DF0B3D60-548F-101B-8E65-08002B2BD119");

KRX_UUID(IErrorInfo, IID_IErrorInfo)
KRX_UUID(ICreateErrorInfo, IID_ICreateErrorInfo)
KRX_UUID(ISupportErrorInfo, IID_ISupportErrorInfo)

// No type information layer exists: ITypeInfo is named only.
struct ITypeInfo;
// The class information of an object: the type information of its class.
struct IProvideClassInfo : IUnknown {
    STDMETHOD(GetClassInfo)(ITypeInfo** ppTI) = 0;
};

inline constexpr IID IID_IProvideClassInfo = krx::guid("B196B283-BAB4-101A-B69C-00AA00341D07");

KRX_UUID(IProvideClassInfo, IID_IProvideClassInfo)

// A new, empty error object; it also answers IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the calling thread's error information (null clears it); the thread keeps a reference until it is
// replaced, taken by GetErrorInfo, or the thread ends. E_INVALIDARG when reserved is not 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the calling thread's error information to the caller and clears it: S_OK, or S_FALSE and null when
// there is none. E_INVALIDARG when reserved is not 0, E_POINTER for a null info.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);
