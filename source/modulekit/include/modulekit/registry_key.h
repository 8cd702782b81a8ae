// krx::registry::_key: the holder of one open registry key. Every registry call that fails becomes a
// krx::registry::_key::_error that names what was attempted and on which key or value, so a module's
// settings code reads as a straight line of calls.
//
//     krx::registry::_key key;
//     key.open(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", GENERIC_READ);
//     WCHAR path[MAX_PATH];
//     key.query_string(u"path", path, MAX_PATH);
#pragma once

#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>
#include <win/registry.h>
#include <win/types.h>

#include <cstddef>
#include <string>
#include <utility>

namespace krx::registry {

class _key {
public:
    // A failed registry call: what was attempted, the key or value name given to it, and its Win32 result.
    struct _error : error_impl<_error> {
        // What failed.
        enum : int {
            duplicate_key = 0,
            open_key = 1,
            create_key = 2,
            set_value = 3,
            query_value = 4,
            delete_value = 5,
            delete_key = 6,
            bad_value_type = 7, // code is 0
        };

        // A null name is kept as the empty one.
        _error(int operation, const WCHAR* name, int code);

        // Prefix by operation, the name, then "'." or, for code 2 (not found), "', because it was not
        // found."; a value of the wrong type reads "The value '" + name + "' had a bad value type.".
        void write_message(io::text::write_range& out) const noexcept;

        int operation;
        std::u16string name;
        int code;
    };

    _key() noexcept = default;
    _key(const _key&) = delete;
    _key& operator=(const _key&) = delete;
    _key(_key&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}
    _key& operator=(_key&& other) noexcept;
    ~_key() { close(); }

    // The held key, null while none is open. The holder keeps it; callers may pass it as a parent.
    HKEY get() const noexcept { return m_key; }
    operator HKEY() const noexcept { return m_key; }

    // Opens or creates parent\sub_key and holds it, closing the key held before. The parent may be the
    // held key itself. On failure the held key stays as it was.
    void open(HKEY parent, const WCHAR* sub_key, REGSAM access); // open_key
    void create(HKEY parent, const WCHAR* sub_key, DWORD options = REG_OPTION_NON_VOLATILE,
                REGSAM access = KEY_ALL_ACCESS); // create_key
    // Closes the held key, if any.
    void close() noexcept;

    // A REG_SZ value into a buffer of size characters, always terminated after the characters that came
    // back (cut to size - 1). A value larger than the buffer fails as query_value (ERROR_MORE_DATA); another
    // type is bad_value_type. The buffer holds an empty text after a failure.
    void query_string(const WCHAR* name, WCHAR* buffer, std::size_t size) const;
    // A REG_SZ value of any length, without its terminator; an empty value gives the empty string.
    void query_value(const WCHAR* name, std::u16string& value) const;
    // A REG_DWORD value; one that is not 4 bytes long fails as query_value with ERROR_INVALID_DATA.
    void query_value(const WCHAR* name, DWORD& value) const;

    // Stores the value's text (as written by io::text::output_stream) as REG_SZ with its terminator.
    // io::overflow when the text passes 259 characters; nothing is stored then.
    template <class T>
    void set_value(const WCHAR* name, const T& value) {
        WCHAR text[MAX_PATH];
        io::text::output_stream<WCHAR> out(text);
        out << value;
        set_text(name, text, static_cast<std::size_t>(out.cursor() - out.begin()));
    }
    // Stores a REG_DWORD.
    void set_value(const WCHAR* name, DWORD value);
    // Stores text of any length as REG_SZ with its terminator.
    void set_string(const WCHAR* name, const std::u16string& text) {
        set_text(name, text.c_str(), text.size());
    }

    // Deletes every sub-key of the held key, depth first: each sub-key is opened with GENERIC_READ | DELETE,
    // emptied the same way, closed and deleted. Open failures are open_key, delete and listing failures
    // delete_key.
    void delete_subkeys();
    // Deletes sub_key of the held key with all its sub-keys. A missing key (code 2) is an error only when
    // must_exist is set; every other failure is delete_key.
    void delete_key(const WCHAR* sub_key, bool must_exist);
    // Deletes one value of the held key. A missing value (code 2) is an error only when must_exist is set;
    // every other failure is delete_value.
    void delete_value(const WCHAR* name, bool must_exist);
    // Deletes the value at index 0 until there is none; a failure is delete_value and keeps what was
    // deleted before it.
    void delete_all_values();
    // The name of the value at index into a buffer of size characters (terminated); false when there is
    // no value there or the name does not fit.
    bool enum_value_name(DWORD index, WCHAR* buffer, std::size_t size) const noexcept;

private:
    void set_text(const WCHAR* name, const WCHAR* text, std::size_t length);

    HKEY m_key = nullptr;
};

} // namespace krx::registry
