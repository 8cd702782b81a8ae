// The file transfer library of the units that are not platform-2 units: one file put to or got from a unit,
// its source, sink and observer classes, and the error it throws. It speaks the same protocol as flowcast2
// (control on the unit's port 49155, paced blocks on a data port of the transfer): a put with
// put_write_both goes to the unit's file "config-both", every other put and every get use "config-active".
// The flags put_standard and put_option2 are accepted and change nothing on the wire.
//
//     flowcast1::put(&source, {address, rate_kbits, 0, flowcast1::put_standard}, {&observer, cancel_event});
#pragma once

#include <cstdint>
#include <string>

namespace flowcast1 {

// The common base; objects handed to the library stay the caller's, the library never releases them.
class io {
public:
    virtual void release() = 0;

protected:
    io() = default;
    io(const io&) = default;
    io& operator=(const io&) = default;
    ~io() = default;
};

// The source of a put: its length in bytes and its bytes from an offset.
class input : public io {
public:
    virtual std::uint32_t size() const = 0;
    // Fills length bytes of buffer from offset, or throws.
    virtual void read(std::uint32_t offset, void* buffer, std::uint32_t length) const = 0;
};

// The sink of a get: resize once with the file's length before any data, then the blocks as they come.
class output : public io {
public:
    virtual void resize(std::uint32_t size) = 0;
    virtual void write(std::uint32_t offset, const void* data, std::uint32_t length) = 0;
};

// The observer of a transfer; a caller overrides what it needs.
class progress {
public:
    virtual void on_start(std::uint32_t size, std::uint32_t block_count);
    virtual void on_progress(std::uint32_t count);
    virtual void on_finish(bool succeeded);

protected:
    progress() = default;
    progress(const progress&) = default;
    progress& operator=(const progress&) = default;
    ~progress() = default;
};

// What a transfer throws: a code of the table below and an optional text (the unit's, or the file's).
class error {
public:
    enum code : std::uint32_t {
        none = 0,
        unspecified = 1,
        system = 2,
        out_of_memory = 3,
        storage = 4,
        timeout = 5,
        protocol = 6,
        server = 7,
    };

    // text may be null: the error then has none.
    error(code value, const char* text);

    code value() const noexcept { return m_code; }
    // Null when the error has no text.
    const char* text() const noexcept { return m_has_text ? m_text.c_str() : nullptr; }

private:
    code m_code;
    bool m_has_text;
    std::string m_text;
};

// The name of a code, as the equipment server prints it ("none" ... "server"; "unknown" for others).
const char* code_name(std::uint32_t code) noexcept;

// Flags of a put.
inline constexpr std::uint32_t put_write_both = 0x1;
inline constexpr std::uint32_t put_standard = 0x100;
inline constexpr std::uint32_t put_option2 = 0x800;

// The unit and the transfer: the unit's IPv4 address in host order, the data rate in kbit/s, a word that is
// always 0 and the flags (none for a get).
struct attributes {
    std::uint32_t unit_address;
    std::uint32_t rate;
    std::uint32_t reserved;
    std::uint32_t flags;
};
static_assert(sizeof(attributes) == 16);

// The caller's side: the observer (may be null) and an event handle that aborts the transfer at its next
// wait when signalled (null: none).
struct environment {
    progress* observer;
    void* cancel_event;
};

// Sends source to the unit. Throws error; what source or the observer throw leaves unchanged.
void put(const input* source, attributes what, environment with);
// Fetches the unit's file into sink. Throws error; what sink or the observer throw leaves unchanged.
void get(output* sink, attributes what, environment with);

} // namespace flowcast1
