// The class object of a moniker class T: IParseDisplayName and IClassFactory here; the class's nested
// CFactory derives from CMonikerFactory<T>, adds its creation interface and lists the three in its map:
//
//     class CFactory : public naming::CMonikerFactory<CSample>, public ICreateSample {
//     public:
//         BEGIN_COM_MAP(CFactory)
//         COM_INTERFACE_ENTRY(IParseDisplayName)
//         COM_INTERFACE_ENTRY(IClassFactory)
//         COM_INTERFACE_ENTRY(ICreateSample)
//         END_COM_MAP()
//     };
//     DECLARE_CLASSFACTORY_EX(CFactory)   (in CSample, so the library's class table makes it)
//
// The library keeps it as a cached object: client references lock the library, the library's own does not.
#pragma once

#include <naming/moniker_support.h>

#include <foundation/io/text/stream.h>
#include <win/atlcom.h>
#include <win/atlfactory.h>
#include <win/moniker.h>

namespace naming {

template <class T>
class CMonikerFactory : public CComObjectRootEx<CComMultiThreadModel>,
                        public IParseDisplayName,
                        public IClassFactory {
public:
    // The library's class table hands over a creator; monikers are made here.
    void SetVoid(void*) {}

    // A new empty moniker parses the whole text from its prefix on; the count of characters it used is
    // eaten, the rest is the caller's. On failure nothing is written and the moniker is gone.
    HRESULT ParseDisplayName(IBindCtx*, LPCOLESTR text, ULONG* eaten, IMoniker** result) override {
        if (!text || !eaten || !result)
            return E_POINTER;
        CComObject<T>* moniker = nullptr;
        HRESULT hr = new_moniker(&moniker);
        if (FAILED(hr))
            return hr;
        ULONG count = 0;
        hr = guarded([&] {
            io::text::input in(text);
            moniker->parse(in);
            count = static_cast<ULONG>(in.position() - in.begin());
            return S_OK;
        });
        if (FAILED(hr)) {
            moniker->Release();
            return hr;
        }
        *eaten = count;
        *result = static_cast<IMoniker*>(moniker);
        return S_OK;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
        if (outer) {
            if (result)
                *result = nullptr;
            return CLASS_E_NOAGGREGATION;
        }
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<T>* moniker = nullptr;
        HRESULT hr = new_moniker(&moniker);
        if (FAILED(hr))
            return hr;
        hr = moniker->QueryInterface(iid, result);
        moniker->Release();
        return hr;
    }

    HRESULT LockServer(BOOL lock) override {
        if (lock)
            ::krx::com::module_lock();
        else
            ::krx::com::module_unlock();
        return S_OK;
    }

protected:
    // The creation interface's methods: a new moniker given its binding data by init(T&), handed out as
    // IMoniker with one reference.
    template <class Init>
    HRESULT make_moniker(IMoniker** result, Init&& init) {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        CComObject<T>* moniker = nullptr;
        HRESULT hr = new_moniker(&moniker);
        if (FAILED(hr))
            return hr;
        init(static_cast<T&>(*moniker));
        *result = static_cast<IMoniker*>(moniker);
        return S_OK;
    }

    // An empty moniker with one reference.
    static HRESULT new_moniker(CComObject<T>** moniker) {
        HRESULT hr = CComObject<T>::CreateInstance(moniker);
        if (FAILED(hr))
            return hr;
        (*moniker)->AddRef();
        return S_OK;
    }
};

} // namespace naming
