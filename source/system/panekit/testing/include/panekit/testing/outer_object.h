// The host's cached UI object for plug-in tests: the controlling unknown a part is made under. It
// answers IUnknown itself and hands every other interface to the part (inner), counts its references and
// never goes away during a test.
#pragma once

#include <win/objbase.h>

#include <atomic>

namespace panekit::testing {

class outer_object final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }

    std::atomic<ULONG> refs{1};
    IUnknown* inner = nullptr;
};

} // namespace panekit::testing
