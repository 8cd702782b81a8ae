/*
 * Places a buffer in front of an IStream, so that runs of small writes or reads reach the target
 * as fewer, larger calls. The writing side gathers bytes in a window and hands them over when the
 * window fills, when a seek leaves it, or before another operation that needs the target up to
 * date. The reading side fetches a block ahead, so the target stands beyond the reader by the
 * bytes still held. Both sides track the caller's position apart from the target's, and bring the
 * target back to it before calls that depend on it.
 */
#include <ryn/buffered_stream.h>

#include <krx/platform/copy_bytes.h>
#include <win/guid.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ryn {

namespace {

LARGE_INTEGER offset_of(LONGLONG value) {
    LARGE_INTEGER offset{};
    offset.QuadPart = value;
    return offset;
}

} // namespace

// --- stream_base -----------------------------------------------------------------------------------------

HRESULT stream_base::QueryInterface(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
        IsEqualIID(riid, IID_IStream)) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG stream_base::AddRef() {
    return m_references.fetch_add(1) + 1;
}

ULONG stream_base::Release() {
    // The count is kept in a local because the object, m_references included, is gone once delete
    // has run.
    ULONG left = m_references.fetch_sub(1) - 1;
    if (left == 0)
        delete this;
    return left;
}

HRESULT stream_base::Revert() {
    return m_target->Revert();
}

HRESULT stream_base::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) {
    return m_target->LockRegion(offset, size, type);
}

HRESULT stream_base::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) {
    return m_target->UnlockRegion(offset, size, type);
}

// --- write_buffer ----------------------------------------------------------------------------------------

krx::com::com_ptr<write_buffer> write_buffer::over(IStream* target, std::vector<BYTE>* room) {
    // The lent vector must outlive the stream: its storage is swapped into the window here, its
    // old content dropped, and the destructor swaps the storage back.
    write_buffer* made = new write_buffer(target);
    if (room) {
        made->m_room = room;
        made->m_window.swap(*room);
        made->m_window.clear();
    }
    return krx::com::com_ptr<write_buffer>::attach(made);
}

// Writes nothing out: bytes still in the window are discarded, so a user must call flush or Commit
// before the last Release and check the result.
write_buffer::~write_buffer() {
    if (!m_room)
        return;
    m_window.clear();
    m_room->swap(m_window);
}

HRESULT write_buffer::write_out() {
    // A failure is permanent. Part of the window may already be in the target, so another attempt
    // from the window's start would write those bytes twice.
    if (FAILED(m_failure))
        return m_failure;
    std::size_t done = 0;
    // The target may take less than it was offered, so the rest is offered again from where it
    // stopped.
    while (done < m_window.size()) {
        ULONG written = 0;
        HRESULT hr =
            m_target->Write(m_window.data() + done, static_cast<ULONG>(m_window.size() - done), &written);
        // Success with zero bytes taken would repeat this loop forever, so it counts as a full
        // medium.
        if (SUCCEEDED(hr) && written == 0)
            hr = STG_E_MEDIUMFULL;
        if (FAILED(hr)) {
            m_failure = hr;
            return hr;
        }
        done += written;
    }
    // A writer that went back stays there: the target follows it.
    if (m_cursor < m_window.size()) {
        // After the loop the target stands at the window's end. With 100 bytes held and the cursor
        // at 40 it must go back 60: to m_base + 40 if the base is known, otherwise by -60 from
        // where it is.
        HRESULT hr = m_base_known
                         ? m_target->Seek(offset_of(static_cast<LONGLONG>(m_base + m_cursor)),
                                          STREAM_SEEK_SET, nullptr)
                         : m_target->Seek(offset_of(-static_cast<LONGLONG>(m_window.size() - m_cursor)),
                                          STREAM_SEEK_CUR, nullptr);
        if (FAILED(hr)) {
            m_failure = hr;
            return hr;
        }
    }
    // The emptied window starts at the caller's position. While the base is unknown this sum has
    // no meaning, and Seek replaces it before using it.
    m_base += m_cursor;
    m_window.clear();
    m_cursor = 0;
    return S_OK;
}

HRESULT write_buffer::flush() {
    return write_out();
}

HRESULT write_buffer::Write(const void* data, ULONG size, ULONG* written) {
    if (written)
        *written = 0;
    if (FAILED(m_failure))
        return m_failure;
    if (size == 0)
        return S_OK;
    if (!data)
        return STG_E_INVALIDPOINTER;
    // With a lent vector, even a write of direct_bytes or more is copied, provided bytes are
    // already held and the block still has space for it.
    const bool taken_in_room = m_room && !m_window.empty() && m_window.size() + size <= block_bytes;
    // Only a cursor at the window's end leads to a write-out here. After a step back the new bytes
    // must first go over the held ones, so the window may then grow past block_bytes.
    if (m_cursor == m_window.size() && !taken_in_room &&
        (size >= direct_bytes || m_window.size() + size > block_bytes)) {
        if (HRESULT hr = write_out(); FAILED(hr))
            return hr;
        // The window is now empty and the target stands at the caller's position, so a large write
        // can skip the copy. A short count from the target is passed on as it is, not retried.
        if (size >= direct_bytes) {
            ULONG taken = 0;
            HRESULT hr = m_target->Write(data, size, &taken);
            if (FAILED(hr)) {
                m_failure = hr;
                return hr;
            }
            m_base += taken;
            if (written)
                *written = taken;
            return hr;
        }
    }
    // Over what the window holds, then appended (no zero fill of the new bytes).
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // With 100 bytes held, the cursor at 90 and 30 to write, 10 bytes replace old ones and 20 are
    // appended, which leaves both size and cursor at 120.
    const std::size_t over = std::min<std::size_t>(size, m_window.size() - m_cursor);
    try {
        // A lent vector is grown to a full block at once, and that capacity returns to the lender.
        // A window of its own starts at initial_bytes.
        if (m_room && m_window.capacity() < block_bytes)
            m_window.reserve(block_bytes);
        else if (m_window.capacity() == 0)
            m_window.reserve(initial_bytes);
        // Appending comes before overwriting because it may have to allocate: when that fails, the
        // held bytes and the cursor are as they were.
        krx::platform::append_bytes(m_window, bytes + over, size - over);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    krx::platform::copy_bytes(m_window.data() + m_cursor, bytes, over);
    m_cursor += size;
    if (written)
        *written = size;
    return S_OK;
}

HRESULT write_buffer::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    if (FAILED(m_failure))
        return m_failure;
    if (origin == STREAM_SEEK_SET || origin == STREAM_SEEK_CUR) {
        if (!m_base_known) {
            // The target has taken nothing of the window yet: its position is the window's start.
            ULARGE_INTEGER here{};
            if (SUCCEEDED(m_target->Seek(offset_of(0), STREAM_SEEK_CUR, &here))) {
                m_base = here.QuadPart;
                m_base_known = true;
            }
        }
        if (m_base_known) {
            const LONGLONG from = origin == STREAM_SEEK_SET ? 0 : static_cast<LONGLONG>(m_base + m_cursor);
            const LONGLONG to = from + move.QuadPart;
            // Both ends count as inside: the window's end is the ordinary append position. With
            // the base at 1000 and 100 bytes held, 1000 to 1100 only move the cursor.
            if (to >= static_cast<LONGLONG>(m_base) &&
                to <= static_cast<LONGLONG>(m_base + m_window.size())) {
                m_cursor = static_cast<std::size_t>(to - static_cast<LONGLONG>(m_base));
                if (position)
                    position->QuadPart = static_cast<ULONGLONG>(to);
                return S_OK;
            }
        }
    }
    // Outside the window: the target, now at the write position, takes the seek as it was asked.
    if (HRESULT hr = write_out(); FAILED(hr))
        return hr;
    ULARGE_INTEGER reached{};
    HRESULT hr = m_target->Seek(move, origin, &reached);
    if (FAILED(hr))
        return hr;
    m_base = reached.QuadPart;
    m_base_known = true;
    if (position)
        *position = reached;
    return hr;
}

HRESULT write_buffer::Read(void* data, ULONG size, ULONG* read) {
    if (HRESULT hr = write_out(); FAILED(hr))
        return hr;
    // The read moves the target by an amount not tracked here, so the next Seek has to ask for the
    // position again.
    m_base_known = false;
    return m_target->Read(data, size, read);
}

HRESULT write_buffer::SetSize(ULARGE_INTEGER size) {
    if (HRESULT hr = write_out(); FAILED(hr))
        return hr;
    return m_target->SetSize(size);
}

HRESULT write_buffer::CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                             ULARGE_INTEGER* written) {
    if (HRESULT hr = write_out(); FAILED(hr))
        return hr;
    m_base_known = false;
    return m_target->CopyTo(to, size, read, written);
}

HRESULT write_buffer::Commit(DWORD flags) {
    if (HRESULT hr = write_out(); FAILED(hr))
        return hr;
    return m_target->Commit(flags);
}

HRESULT write_buffer::Stat(STATSTG* stat, DWORD flags) {
    // Held bytes go out first so that the size reported includes them.
    if (HRESULT hr = write_out(); FAILED(hr))
        return hr;
    return m_target->Stat(stat, flags);
}

// --- read_ahead ------------------------------------------------------------------------------------------

krx::com::com_ptr<read_ahead> read_ahead::over(IStream* target) {
    read_ahead* made = new read_ahead(target);
    return krx::com::com_ptr<read_ahead>::attach(made);
}

HRESULT read_ahead::learn_position() {
    if (m_known)
        return S_OK;
    ULARGE_INTEGER here{};
    HRESULT hr = m_target->Seek(offset_of(0), STREAM_SEEK_CUR, &here);
    if (FAILED(hr))
        return hr;
    // The target is ahead of the reader by what is held: at 4096 with 96 bytes unread, the reader
    // is at 4000.
    m_position = here.QuadPart - held();
    m_known = true;
    return S_OK;
}

HRESULT read_ahead::give_back() {
    if (held() == 0)
        return S_OK;
    // Moves the target back over the unread bytes, so that the operation that follows starts where
    // the reader is.
    HRESULT hr = m_target->Seek(offset_of(-static_cast<LONGLONG>(held())), STREAM_SEEK_CUR, nullptr);
    if (SUCCEEDED(hr))
        m_begin = m_end = 0;
    return hr;
}

HRESULT read_ahead::Read(void* data, ULONG size, ULONG* read) {
    if (read)
        *read = 0;
    if (size == 0)
        return S_OK;
    if (!data)
        return STG_E_INVALIDPOINTER;
    BYTE* out = static_cast<BYTE*>(data);
    std::size_t copied = 0;
    HRESULT result = S_OK;
    while (copied < size) {
        if (held() > 0) {
            std::size_t n = std::min<std::size_t>(held(), size - copied);
            std::memcpy(out + copied, m_block.data() + m_begin, n);
            m_begin += n;
            // Kept up even while m_known is false; learn_position then overwrites the value.
            m_position += n;
            copied += n;
            continue;
        }
        const std::size_t rest = size - copied;
        ULONG got = 0;
        HRESULT hr;
        // A request for at least a block goes straight into the caller's memory, which saves a
        // copy.
        if (rest >= block_bytes) {
            hr = m_target->Read(out + copied, static_cast<ULONG>(rest), &got);
            if (SUCCEEDED(hr)) {
                m_position += got;
                copied += got;
            }
            // The block holds bytes from before what this read brought.
            m_begin = m_end = 0;
        } else {
            try {
                m_block.resize(kept_bytes + block_bytes);
            } catch (const std::bad_alloc&) {
                result = E_OUTOFMEMORY;
                break;
            }
            // The last bytes handed out stay in front of the new ones, for a reader that steps back over
            // what it looked at.
            const std::size_t kept = std::min(m_end, kept_bytes);
            std::memmove(m_block.data(), m_block.data() + m_end - kept, kept);
            hr = m_target->Read(m_block.data() + kept, static_cast<ULONG>(block_bytes), &got);
            m_begin = kept;
            // A failed read leaves m_end equal to m_begin, so nothing counts as held. The minimum
            // keeps m_end inside the block whatever count the target reports.
            m_end = kept + (SUCCEEDED(hr) ? std::min<std::size_t>(got, block_bytes) : 0);
        }
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        // A short read alone does not end the loop; only zero bytes do. The caller then gets S_OK
        // with a smaller count.
        if (got == 0)
            break; // the end of the target
    }
    // The count is set after a failure too, since bytes copied before it have already been
    // consumed.
    if (read)
        *read = static_cast<ULONG>(copied);
    return result;
}

HRESULT read_ahead::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    // A step within the bytes held asks nothing of the target, unless the position is wanted.
    if (origin == STREAM_SEEK_CUR && move.QuadPart >= -static_cast<LONGLONG>(m_begin) &&
        move.QuadPart <= static_cast<LONGLONG>(held())) {
        m_begin = static_cast<std::size_t>(static_cast<LONGLONG>(m_begin) + move.QuadPart);
        m_position = static_cast<ULONGLONG>(static_cast<LONGLONG>(m_position) + move.QuadPart);
        if (!position)
            return S_OK;
        if (HRESULT hr = learn_position(); FAILED(hr))
            return hr;
        position->QuadPart = m_position;
        return S_OK;
    }
    if (origin == STREAM_SEEK_SET || origin == STREAM_SEEK_CUR) {
        if (HRESULT hr = learn_position(); FAILED(hr))
            return hr;
        const LONGLONG from = origin == STREAM_SEEK_SET ? 0 : static_cast<LONGLONG>(m_position);
        const LONGLONG to = from + move.QuadPart;
        if (to < 0)
            return STG_E_INVALIDFUNCTION;
        // With the position at 1000, m_begin 200 and m_end 500, the block covers 800 to 1300. A
        // seek to 1250 sets m_begin to 450 and leaves 50 bytes unread.
        const LONGLONG block_start = static_cast<LONGLONG>(m_position - m_begin);
        if (to >= block_start && to <= block_start + static_cast<LONGLONG>(m_end)) {
            m_begin = static_cast<std::size_t>(to - block_start);
            m_position = static_cast<ULONGLONG>(to);
            if (position)
                position->QuadPart = m_position;
            return S_OK;
        }
        ULARGE_INTEGER reached{};
        // The move is sent as an absolute position, because a relative one would count from the
        // target's place, beyond the reader's.
        HRESULT hr = m_target->Seek(offset_of(to), STREAM_SEEK_SET, &reached);
        if (FAILED(hr))
            return hr;
        m_begin = m_end = 0;
        m_position = reached.QuadPart;
        if (position)
            *position = reached;
        return hr;
    }
    ULARGE_INTEGER reached{};
    // A seek from the end does not depend on how far the target has read ahead, so it is passed on
    // unchanged, and its answer makes the position known.
    HRESULT hr = m_target->Seek(move, origin, &reached);
    if (FAILED(hr))
        return hr;
    m_begin = m_end = 0;
    m_position = reached.QuadPart;
    m_known = true;
    if (position)
        *position = reached;
    return hr;
}

HRESULT read_ahead::Write(const void* data, ULONG size, ULONG* written) {
    if (HRESULT hr = give_back(); FAILED(hr))
        return hr;
    HRESULT hr = m_target->Write(data, size, written);
    // m_position is not advanced by the write; clearing m_known makes the next seek that needs a
    // position ask the target.
    m_known = false;
    return hr;
}

HRESULT read_ahead::SetSize(ULARGE_INTEGER size) {
    if (HRESULT hr = give_back(); FAILED(hr))
        return hr;
    return m_target->SetSize(size);
}

HRESULT read_ahead::CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
    if (HRESULT hr = give_back(); FAILED(hr))
        return hr;
    m_known = false;
    return m_target->CopyTo(to, size, read, written);
}

HRESULT read_ahead::Commit(DWORD flags) {
    return m_target->Commit(flags);
}

HRESULT read_ahead::Stat(STATSTG* stat, DWORD flags) {
    return m_target->Stat(stat, flags);
}

} // namespace ryn
