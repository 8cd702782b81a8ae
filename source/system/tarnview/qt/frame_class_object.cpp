/*
 * Lets COM clients create frames: make_frame_class_object hands out a factory whose CreateInstance
 * makes a parentless frame on the UI thread, and whose LockServer uses the same module count that
 * live frames hold.
 */
#include "frame_parts.h"

namespace tarnview {

// ---- The class object ----

namespace {

class frame_factory : public CComObjectRootEx<CComMultiThreadModel>, public IClassFactory {
public:
    BEGIN_COM_MAP(frame_factory)
    COM_INTERFACE_ENTRY(IClassFactory)
    END_COM_MAP()

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Frames are windows of the UI thread, which serves the class's requests.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return RPC_E_WRONG_THREAD;
        CFrame* frame = nullptr;
        if (HRESULT hr = CFrame::make(nullptr, &frame); FAILED(hr))
            return hr;
        // The query adds the caller's reference and the Release drops the one from make. If riid
        // is not supported, that Release is the last and takes the new frame down.
        HRESULT hr = frame->GetUnknown()->QueryInterface(riid, object);
        frame->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            the_module().lock();
        else
            the_module().unlock();
        return S_OK;
    }
};

} // namespace

HRESULT make_frame_class_object(IUnknown** object) {
    CComObject<frame_factory>* factory = nullptr;
    if (HRESULT hr = CComObject<frame_factory>::CreateInstance(&factory); FAILED(hr))
        return hr;
    // The new factory starts at a count of zero; this reference becomes the caller's.
    factory->AddRef();
    *object = factory->GetUnknown();
    return S_OK;
}

} // namespace tarnview
