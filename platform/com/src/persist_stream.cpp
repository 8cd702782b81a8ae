// Class identifiers on streams, and objects saved with their class.
#include <krx/com/ptr.h>
#include <win/objbase.h>
#include <win/objidl.h>

namespace {

constexpr ULONG clsid_bytes = 16;

// Little-endian fields, as the identifier lies in memory on the machines that write it.
void encode(REFCLSID clsid, BYTE (&out)[clsid_bytes]) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<BYTE>(clsid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        out[4 + i] = static_cast<BYTE>(clsid.Data2 >> (8 * i));
        out[6 + i] = static_cast<BYTE>(clsid.Data3 >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        out[8 + i] = clsid.Data4[i];
}

CLSID decode(const BYTE (&in)[clsid_bytes]) {
    CLSID clsid{};
    for (int i = 0; i < 4; ++i)
        clsid.Data1 |= static_cast<DWORD>(in[i]) << (8 * i);
    clsid.Data2 = static_cast<WORD>(in[4] | (in[5] << 8));
    clsid.Data3 = static_cast<WORD>(in[6] | (in[7] << 8));
    for (int i = 0; i < 8; ++i)
        clsid.Data4[i] = in[8 + i];
    return clsid;
}

} // namespace

HRESULT WriteClassStm(IStream* pStm, REFCLSID rclsid) {
    if (!pStm)
        return E_INVALIDARG;
    BYTE bytes[clsid_bytes];
    encode(rclsid, bytes);
    ULONG written = 0;
    HRESULT hr = pStm->Write(bytes, clsid_bytes, &written);
    if (FAILED(hr))
        return hr;
    return written == clsid_bytes ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(IStream* pStm, CLSID* pclsid) {
    if (!pStm || !pclsid)
        return E_INVALIDARG;
    BYTE bytes[clsid_bytes];
    ULONG read = 0;
    HRESULT hr = pStm->Read(bytes, clsid_bytes, &read);
    if (FAILED(hr))
        return hr;
    if (read != clsid_bytes)
        return STG_E_READFAULT;
    *pclsid = decode(bytes);
    return S_OK;
}

HRESULT OleSaveToStream(IPersistStream* pPStm, IStream* pStm) {
    if (!pPStm || !pStm)
        return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = pPStm->GetClassID(&clsid);
    if (FAILED(hr))
        return hr;
    hr = WriteClassStm(pStm, clsid);
    if (FAILED(hr))
        return hr;
    return pPStm->Save(pStm, TRUE);
}

HRESULT OleLoadFromStream(IStream* pStm, REFIID iidInterface, void** ppvObj) {
    if (!ppvObj)
        return E_POINTER;
    *ppvObj = nullptr;
    if (!pStm)
        return E_INVALIDARG;
    CLSID clsid;
    HRESULT hr = ReadClassStm(pStm, &clsid);
    if (FAILED(hr))
        return hr;
    krx::com::com_ptr<IUnknown> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown, object.put_void());
    if (FAILED(hr))
        return hr;
    krx::com::com_ptr<IPersistStream> persist;
    hr = object->QueryInterface(IID_IPersistStream, persist.put_void());
    if (FAILED(hr))
        return hr;
    hr = persist->Load(pStm);
    if (FAILED(hr))
        return hr;
    return object->QueryInterface(iidInterface, ppvObj);
}
