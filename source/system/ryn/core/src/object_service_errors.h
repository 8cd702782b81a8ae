// The errors of the object service that carry texts of their own.
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/write_range.h>
#include <win/guid.h>

namespace ryn {

// A call that needs the redundancy state before the start-up sequence has read it.
struct state_not_read : static_error_impl<state_not_read> {
    static constexpr const WCHAR* text = u"The server has not read its state yet.";
};

// A backup stream names a module that the server has not loaded.
struct service_not_available : error_impl<service_not_available> {
    explicit service_not_available(const CLSID& service) : clsid(service) {}
    void write_message(io::text::write_range& out) const noexcept;
    CLSID clsid;
};

// A backup stream names a module that keeps no data.
struct database_missing : error_impl<database_missing> {
    explicit database_missing(const CLSID& service) : clsid(service) {}
    void write_message(io::text::write_range& out) const noexcept;
    CLSID clsid;
};

// A single-module stream of another module.
struct foreign_stream : static_error_impl<foreign_stream> {
    static constexpr const WCHAR* text = u"This backup stream was not created by this component.";
};

// A stream of all modules that is not one the server wrote (unknown kind byte, a module named twice).
struct damaged_stream : static_error_impl<damaged_stream> {
    static constexpr const WCHAR* text = u"This backup stream is damaged.";
};

} // namespace ryn
