// What the client programs of the server tests share (and tests that check streams): a failed step reported
// with its error info, bytes as hex text and back, streams of bytes, and an object bound by its display
// name. The library krx_testing_client.
#pragma once

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/servprov.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krx::testing {

// The description of the calling thread's error info, which the read clears; empty without one.
std::string error_description();

// Reports a failed step on standard error as "failed STEP 0xHRESULT DESCRIPTION" (the error info's
// description) and returns 1, the client's exit status for it.
int fail(const std::string& step, HRESULT hr);

// A failed step as an exception, for clients written as one straight line of calls: check throws it and
// run_steps reports it as fail does.
struct step_failure {
    std::string step;
    HRESULT hr;
};
// Throws step_failure{step, hr} when hr is a failure.
void check(const std::string& step, HRESULT hr);
// Runs steps: 0, or the status of fail() for the step that failed.
int run_steps(const std::function<void()>& steps);

// Two lower-case hex digits a byte.
std::string to_hex(const unsigned char* data, std::size_t size);
std::string to_hex(const std::vector<unsigned char>& bytes);
// The bytes of a hex text, two digits a byte; nothing for a text of odd length or with other characters.
std::optional<std::vector<unsigned char>> from_hex(std::string_view text);

// The bytes a stream on memory (CreateStreamOnHGlobal) holds up to its current position: what a backup
// wrote into it.
HRESULT bytes_written(IStream* stream, std::vector<unsigned char>& bytes);
// All the bytes of a stream, read from its start; the stream is left at its start. Empty when it cannot be
// read.
std::vector<unsigned char> stream_bytes(IStream* stream);
// Prints those written (bytes_written) as one line of hex on standard output; 0, or the status of fail() for
// the step that failed.
int print_stream(IStream* stream);
// A new stream on memory that holds the bytes, positioned at their start.
HRESULT stream_of_bytes(const std::vector<unsigned char>& bytes, krx::com::com_ptr<IStream>& stream);
// The same for the bytes of a hex text; false when the text is not hex or the stream cannot be made.
bool stream_of_hex(std::string_view text, krx::com::com_ptr<IStream>& stream);

// Binds the object that a display name names (the server's object service "RYN!...", one of its objects)
// through a new bind context: CreateBindCtx, MkParseDisplayName, BindToObject. On a failure, step (when
// given) is the name of the call that failed.
HRESULT bind_name(const std::u16string& name, REFIID iid, void** object, std::string* step = nullptr);
template <class T>
HRESULT bind_name(const std::u16string& name, krx::com::com_ptr<T>& object, std::string* step = nullptr) {
    return bind_name(name, krx::com::uuid_of<T>(), object.put_void(), step);
}

// The display name of a moniker in UTF-8, through a new bind context; empty on a failure.
HRESULT display_name(IMoniker* moniker, std::string& name);

// The services of the server whose object service the display name names ("ryn:\\\\host"): the object
// service bound, then its IServiceProvider; a failed step throws step_failure.
krx::com::com_ptr<IServiceProvider> services_of(const std::u16string& name);

// An IPv4 address, host order, in dotted form and back; nothing for a text that is not four numbers of 0 to
// 255.
std::string dotted(std::uint32_t address);
std::optional<std::uint32_t> address_of(std::string_view text);

} // namespace krx::testing
