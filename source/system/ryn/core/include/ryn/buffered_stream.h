// Streams that stand between the modules' backup and restore code and a caller's stream, which may be a
// remote one where every call is a round trip.
//
// write_buffer gathers what is written and hands it to the target in blocks; a seek within what it holds
// moves within its memory, so a writer that goes back to fill in a length prefix costs nothing more. What
// the target receives is byte for byte what the same calls on the target itself would have left there.
// Nothing reaches the target before flush(), a read, a seek outside the held bytes or a block full; a
// target's failure answers every later call and flush().
//
// read_ahead reads the target in blocks and answers reads and seeks within the block from memory; a seek
// from the end, a Stat and everything else go to the target. A step back from where its reader stands over
// at most kept_bytes read (a module that looks for a marked section after its record and finds none), also
// over the start of a new block, asks nothing of the target when the position is not wanted, so that a
// target that cannot seek serves it too. give_back() moves the target to the position its reader reached,
// for a target someone reads on after the restore.
//
// Threading: one user at a time (a backup or restore flow).
#pragma once

#include <win/objidl.h>

#include <krx/com/ptr.h>

#include <atomic>
#include <cstddef>
#include <vector>

namespace ryn {

class stream_base : public IStream {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

protected:
    explicit stream_base(IStream* target) : m_target(target) {}
    virtual ~stream_base() = default;

    krx::com::com_ptr<IStream> m_target;

private:
    std::atomic<ULONG> m_references{1};
};

class write_buffer final : public stream_base {
public:
    // Bytes held before they go to the target.
    static constexpr std::size_t block_bytes = 1u << 20;
    // A single write at least this large at the end of what is held goes to the target directly, after
    // what is held: large pieces are not copied.
    static constexpr std::size_t direct_bytes = 64u << 10;
    // Room taken at the first write.
    static constexpr std::size_t initial_bytes = 64u << 10;

    // With room, the window works in room's storage and hands it back, emptied, when the buffer goes: the
    // next buffer over the same room finds its pages there. The window then also takes a large write that
    // follows held bytes, up to a block, so that both reach the target in one call.
    static krx::com::com_ptr<write_buffer> over(IStream* target, std::vector<BYTE>* room = nullptr);

    // Hands what is held to the target; the target's failure, or S_OK.
    HRESULT flush();

    HRESULT Read(void* data, ULONG size, ULONG* read) override;
    HRESULT Write(const void* data, ULONG size, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

private:
    using stream_base::stream_base;
    ~write_buffer() override;
    // Writes the held bytes and leaves the target at the write position; the window starts there empty.
    HRESULT write_out();

    std::vector<BYTE>* m_room = nullptr;

    std::vector<BYTE> m_window; // the bytes from the target position m_base on
    std::size_t m_cursor = 0;   // the write position within the window
    ULONGLONG m_base = 0;
    bool m_base_known = false;
    HRESULT m_failure = S_OK;
};

class read_ahead final : public stream_base {
public:
    static constexpr std::size_t block_bytes = 256u << 10;
    // The bytes handed out last that a new block keeps in front of it.
    static constexpr std::size_t kept_bytes = 64;

    static krx::com::com_ptr<read_ahead> over(IStream* target);

    // Moves the target back over the bytes read ahead and not yet taken; the target's answer.
    HRESULT give_back();

    HRESULT Read(void* data, ULONG size, ULONG* read) override;
    HRESULT Write(const void* data, ULONG size, ULONG* written) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

private:
    using stream_base::stream_base;
    std::size_t held() const { return m_end - m_begin; }
    // The position of the next byte to read, asked of the target the first time.
    HRESULT learn_position();

    std::vector<BYTE> m_block;
    std::size_t m_begin = 0;  // the next byte to hand out
    std::size_t m_end = 0;    // past the last byte read from the target
    ULONGLONG m_position = 0; // of the next byte to hand out, when m_known
    bool m_known = false;
};

} // namespace ryn
