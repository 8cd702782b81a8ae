// The stream of CreateStreamOnHGlobal: a position over a global memory block that the stream and its
// clones share.
#include "global_block.h"

#include <win/atlcom.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

namespace krx::com {

namespace {

// The block as the streams of one family share it; their positions and sizes change under its lock.
struct shared_block {
    std::mutex lock;
    HGLOBAL handle = nullptr;
    global_block* block = nullptr;
    bool delete_on_release = false;

    ~shared_block() {
        if (delete_on_release)
            GlobalFree(handle);
    }
};

constexpr ULONGLONG max_stream_size = std::numeric_limits<std::size_t>::max() / 2;

class memory_stream : public CComObjectRootEx<CComMultiThreadModel>, public IStream {
public:
    BEGIN_COM_MAP(memory_stream)
    COM_INTERFACE_ENTRY(IStream)
    COM_INTERFACE_ENTRY2(ISequentialStream, IStream)
    END_COM_MAP()

    static HRESULT create(std::shared_ptr<shared_block> shared, ULONGLONG position, IStream** result) {
        CComObject<memory_stream>* object = nullptr;
        HRESULT hr = CComObject<memory_stream>::CreateInstance(&object);
        if (FAILED(hr))
            return hr;
        object->m_shared = std::move(shared);
        object->m_position = position;
        object->AddRef();
        *result = object;
        return S_OK;
    }

    HGLOBAL handle() const { return m_shared->handle; }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead)
            *pcbRead = 0;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard guard(m_shared->lock);
        ULONG n = take(static_cast<BYTE*>(pv), cb);
        if (pcbRead)
            *pcbRead = n;
        return S_OK;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten)
            *pcbWritten = 0;
        // Nothing to write: whatever the pointer, as a remote caller's empty buffer may come as null.
        if (cb == 0)
            return S_OK;
        if (!pv)
            return STG_E_INVALIDPOINTER;
        std::lock_guard guard(m_shared->lock);
        std::vector<BYTE>& bytes = m_shared->block->bytes;
        if (m_position > max_stream_size - cb)
            return STG_E_MEDIUMFULL;
        auto end = static_cast<std::size_t>(m_position + cb);
        if (m_position == bytes.size()) {
            // At the end the bytes are appended, with no zeroing of the room first.
            if (!append_to_global_block(*m_shared->block, pv, cb))
                return STG_E_MEDIUMFULL;
        } else {
            if (end > bytes.size() && !resize_global_block(*m_shared->block, end))
                return STG_E_MEDIUMFULL;
            std::memcpy(bytes.data() + m_position, pv, cb);
        }
        m_position = end;
        if (pcbWritten)
            *pcbWritten = cb;
        return S_OK;
    }

    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard guard(m_shared->lock);
        ULONGLONG base;
        switch (dwOrigin) {
        case STREAM_SEEK_SET:
            base = 0;
            break;
        case STREAM_SEEK_CUR:
            base = m_position;
            break;
        case STREAM_SEEK_END:
            base = m_shared->block->bytes.size();
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        LONGLONG move = dlibMove.QuadPart;
        ULONGLONG position;
        if (move < 0) {
            ULONGLONG back = 0 - static_cast<ULONGLONG>(move);
            if (back > base)
                return STG_E_INVALIDFUNCTION;
            position = base - back;
        } else {
            if (static_cast<ULONGLONG>(move) > max_stream_size - std::min(base, max_stream_size))
                return STG_E_INVALIDFUNCTION;
            position = base + static_cast<ULONGLONG>(move);
        }
        m_position = position;
        if (plibNewPosition)
            plibNewPosition->QuadPart = position;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER libNewSize) override {
        if (libNewSize.QuadPart > max_stream_size)
            return STG_E_MEDIUMFULL;
        std::lock_guard guard(m_shared->lock);
        if (!resize_global_block(*m_shared->block, static_cast<std::size_t>(libNewSize.QuadPart)))
            return STG_E_MEDIUMFULL;
        return S_OK;
    }

    // Copies in pieces without holding the lock across the target's Write, which may be a clone of this.
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) override {
        if (pcbRead)
            pcbRead->QuadPart = 0;
        if (pcbWritten)
            pcbWritten->QuadPart = 0;
        if (!pstm)
            return STG_E_INVALIDPOINTER;
        BYTE buffer[16384];
        ULONGLONG left = cb.QuadPart;
        ULONGLONG total_read = 0;
        ULONGLONG total_written = 0;
        HRESULT hr = S_OK;
        while (left > 0) {
            ULONG got;
            {
                std::lock_guard guard(m_shared->lock);
                got = take(buffer, static_cast<ULONG>(std::min<ULONGLONG>(left, sizeof buffer)));
            }
            if (got == 0)
                break;
            total_read += got;
            left -= got;
            ULONG written = 0;
            hr = pstm->Write(buffer, got, &written);
            total_written += written;
            if (FAILED(hr) || written < got)
                break;
        }
        if (pcbRead)
            pcbRead->QuadPart = total_read;
        if (pcbWritten)
            pcbWritten->QuadPart = total_written;
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    // A memory stream has no name, so pwcsName is null whatever the flag.
    HRESULT Stat(STATSTG* pstatstg, DWORD) override {
        if (!pstatstg)
            return STG_E_INVALIDPOINTER;
        std::memset(pstatstg, 0, sizeof *pstatstg);
        pstatstg->type = STGTY_STREAM;
        pstatstg->grfMode = STGM_READWRITE;
        std::lock_guard guard(m_shared->lock);
        pstatstg->cbSize.QuadPart = m_shared->block->bytes.size();
        return S_OK;
    }

    HRESULT Clone(IStream** ppstm) override {
        if (!ppstm)
            return STG_E_INVALIDPOINTER;
        *ppstm = nullptr;
        ULONGLONG position;
        {
            std::lock_guard guard(m_shared->lock);
            position = m_position;
        }
        return create(m_shared, position, ppstm);
    }

private:
    // Copies up to cb bytes from the position and moves past them; the caller holds the lock.
    ULONG take(BYTE* to, ULONG cb) {
        const std::vector<BYTE>& bytes = m_shared->block->bytes;
        if (m_position >= bytes.size())
            return 0;
        auto n = static_cast<ULONG>(std::min<ULONGLONG>(cb, bytes.size() - m_position));
        std::memcpy(to, bytes.data() + m_position, n);
        m_position += n;
        return n;
    }

    std::shared_ptr<shared_block> m_shared;
    ULONGLONG m_position = 0;
};

} // namespace

} // namespace krx::com

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm)
        return E_INVALIDARG;
    *ppstm = nullptr;
    bool created = false;
    if (!hGlobal) {
        hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!hGlobal)
            return E_OUTOFMEMORY;
        created = true;
    }
    krx::com::global_block* block = krx::com::find_global_block(hGlobal);
    if (!block)
        return E_INVALIDARG;
    std::shared_ptr<krx::com::shared_block> shared;
    HRESULT hr = E_OUTOFMEMORY;
    try {
        shared = std::make_shared<krx::com::shared_block>();
        hr = krx::com::memory_stream::create(shared, 0, ppstm);
    } catch (const std::bad_alloc&) {
    }
    if (FAILED(hr)) {
        if (created)
            GlobalFree(hGlobal);
        return hr;
    }
    shared->handle = hGlobal;
    shared->block = block;
    shared->delete_on_release = fDeleteOnRelease != FALSE;
    return S_OK;
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!pstm || !phglobal)
        return E_INVALIDARG;
    auto* stream = dynamic_cast<krx::com::memory_stream*>(pstm);
    if (!stream)
        return E_INVALIDARG;
    *phglobal = stream->handle();
    return S_OK;
}
