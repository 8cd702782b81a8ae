// The file transfer library: moves one file between this host and a unit over UDP. A put sends the
// caller's source to the unit, a get stores the unit's file into the caller's sink.
//
// Every call runs on the calling thread and blocks it until the transfer ends; calls on several threads
// run at once, each with its own socket. A failure leaves as flowcast2::error; an exception thrown by the
// caller's own source, sink or observer leaves unchanged. Signalling the cancel event (a handle of the
// platform's events) ends the transfer at its next wait with error::unspecified.
//
//   flowcast2::input* source = flowcast2::create_file_input("/tmp/config.bin");
//   try {
//       flowcast2::put(unit_address, 512, "config-active", *source, observer, cancel_event);
//   } catch (const flowcast2::error& e) { ... e.code, e.text ... }
//   source->release();
#pragma once

#include <cstdint>

// What the library exports; everything else in it is hidden.
#define KRX_FLOWCAST2_EXPORT __attribute__((visibility("default")))

namespace flowcast2 {

// The common base: an object the library hands out is disposed of through release, never delete.
class KRX_FLOWCAST2_EXPORT io {
public:
    io();
    io(const io&);
    io& operator=(const io&);

    // Destroys the object.
    virtual void release() = 0;

protected:
    ~io() = default;
};

// The source of a put.
class KRX_FLOWCAST2_EXPORT input : public io {
public:
    input();
    input(const input&);
    input& operator=(const input&);

    // The file's length in bytes.
    virtual unsigned size() = 0;
    // Fills the buffer with length bytes from offset, or throws.
    virtual void read(unsigned offset, void* buffer, unsigned length) = 0;

protected:
    ~input() = default;
};

// The sink of a get.
class KRX_FLOWCAST2_EXPORT output : public io {
public:
    output();
    output(const output&);
    output& operator=(const output&);

    // Called once with the file's length before any data.
    virtual void resize(unsigned size) = 0;
    // Stores length bytes at offset, or throws.
    virtual void write(unsigned offset, const void* data, unsigned length) = 0;

protected:
    ~output() = default;
};

// The optional observer of a transfer. On success: on_start, on_progress after every step, on_finish(true).
// A failure inside the protocol calls on_finish(false), possibly without on_start; a refusal by the unit or
// an exception of the caller's own objects calls no on_finish.
class KRX_FLOWCAST2_EXPORT progress {
public:
    progress();
    progress(const progress&);
    progress& operator=(const progress&);

    virtual void on_start(unsigned size, unsigned block_count);
    virtual void on_progress(unsigned count);
    virtual void on_finish(bool succeeded);

protected:
    ~progress() = default;
};

// A failed transfer: the class of the failure and, for storage and server failures, a text (the file
// adapter's, or the unit's own). Owns a copy of its text.
class KRX_FLOWCAST2_EXPORT error {
public:
    enum code : std::uint32_t {
        none = 0,
        unspecified = 1,   // internal failures: sockets, events, cancellation, a wrong transfer id
        out_of_memory = 2, // the block table cannot be allocated
        storage = 3,       // the file source or sink failed
        timeout = 4,       // the unit did not answer after all tries
        protocol = 5,      // a malformed reply, or a file size that does not fit its blocks
        server = 6,        // the unit refused the transfer; text is the unit's
    };

    error(enum code code, const char* text);
    error(const error& other);
    error& operator=(const error& other);
    ~error();

    enum code code;
    char* text; // null or a NUL-terminated copy
};

// The name under which a code is printed ("none", "unspecified", "out-of-memory", "storage", "timeout",
// "protocol", "server"); "unknown" for any other value.
KRX_FLOWCAST2_EXPORT const char* code_name(enum error::code code);

// unit_address: the unit's IPv4 address in host byte order. rate: kbit/s, not 0. remote_name: the file's
// name on the unit (at most 1454 bytes go out). cancel_event: an event handle or null.
KRX_FLOWCAST2_EXPORT void put(unsigned unit_address, unsigned rate, const char* remote_name, input& source);
KRX_FLOWCAST2_EXPORT void put(unsigned unit_address, unsigned rate, const char* remote_name, input& source,
                              progress& observer);
KRX_FLOWCAST2_EXPORT void put(unsigned unit_address, unsigned rate, const char* remote_name, input& source,
                              progress& observer, void* cancel_event);

KRX_FLOWCAST2_EXPORT void get(unsigned unit_address, unsigned rate, const char* remote_name, output& sink);
KRX_FLOWCAST2_EXPORT void get(unsigned unit_address, unsigned rate, const char* remote_name, output& sink,
                              progress& observer);
KRX_FLOWCAST2_EXPORT void get(unsigned unit_address, unsigned rate, const char* remote_name, output& sink,
                              progress& observer, void* cancel_event);

// A source over an existing file, opened for reading and shared for reading. Null when memory runs out;
// throws error(storage, "Cannot open file for input") when the file cannot be opened.
KRX_FLOWCAST2_EXPORT input* create_file_input(const char* path);
// A sink over a file created anew (an existing one is truncated), not shared. Null when memory runs out;
// throws error(storage, "Cannot open file for output") when the file cannot be created.
KRX_FLOWCAST2_EXPORT output* create_file_output(const char* path);

} // namespace flowcast2
