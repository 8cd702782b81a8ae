// A test stream over another that counts the calls made on it.
#pragma once

#include <krx/com/ptr.h>
#include <win/objidl.h>
#include <krx/testing/standard_notimpl.h>

#include <atomic>
#include <utility>

namespace ryn::testing {

// A stream that passes every call to a memory stream and counts the calls, as a remote stream costs a round
// trip each; a write or seek can be made to fail.
class counting_stream final : public krx::testing::notimpl<IStream> {
public:
    explicit counting_stream(krx::com::com_ptr<IStream> target) : m_target(std::move(target)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
            IsEqualIID(riid, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override { return --m_references; } // lives on the test's stack
    HRESULT Read(void* data, ULONG size, ULONG* read) override {
        ++reads;
        return m_target->Read(data, size, read);
    }
    HRESULT Write(const void* data, ULONG size, ULONG* written) override {
        ++writes;
        if (fail_writes)
            return STG_E_WRITEFAULT;
        return m_target->Write(data, size, written);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        ++seeks;
        if (fail_seeks)
            return STG_E_INVALIDFUNCTION;
        return m_target->Seek(move, origin, position);
    }
    HRESULT SetSize(ULARGE_INTEGER size) override { return m_target->SetSize(size); }
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override {
        return m_target->CopyTo(to, size, read, written);
    }
    HRESULT Commit(DWORD flags) override { return m_target->Commit(flags); }
    HRESULT Revert() override { return m_target->Revert(); }
    HRESULT Stat(STATSTG* stat, DWORD flags) override {
        ++stats;
        return m_target->Stat(stat, flags);
    }

    IStream* target() const { return m_target.get(); }

    int reads = 0;
    int writes = 0;
    int seeks = 0;
    int stats = 0;
    bool fail_writes = false;
    bool fail_seeks = false; // as a stream that can only be read on

private:
    krx::com::com_ptr<IStream> m_target;
    std::atomic<ULONG> m_references{1};
};

} // namespace ryn::testing
