// The rows of a configuration: one parameter object per field of a parameter block, bound to the field in
// the edited copy and in the current copy. A row shows and changes the edited field only; the current field
// is read to tell whether the row changed (every byte of the field's storage compared).
//
// A row is made from a field definition (field<V, Storage, Validator, Status>) by its creator, which appends
// it to a group:
//
//     add_text_row(group, u"Tx Frequency", field<number<abs_frequency_traits>, std::uint64_t>{edited,
//     current},
//                  true);
//
// V gives the field its text form (value_form<V, Storage> below), Validator checks the edited value
// (check(value) throws an error with the refusal's text), Status decides the status bits of the flags.
#pragma once

#include <panekit/config/numbers.h>
#include <panekit/config/text_values.h>

#include <krx-ctrls/configuration.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/labels/enumeration.h>

#include <krx/com/ptr.h>
#include <win/atlcom.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace ui::config {

// Accepts every value.
template <class V>
struct null_validator {
    template <class Storage>
    void check(const Storage&) const {}
};

template <class V>
struct no_status {
    static constexpr bool has_status = false;
    template <class Storage>
    static bool is_raised(const Storage&) noexcept {
        return false;
    }
};

// An alarm: raised while the field is not 0.
template <class V>
struct simple_status {
    static constexpr bool has_status = true;
    template <class Storage>
    static bool is_raised(const Storage& value) noexcept {
        return value != Storage{};
    }
};

// How a value type reads its text into a field of type Storage and writes the field as text. A read
// stores nothing when it fails.
template <class V, class Storage>
struct value_form;

template <class Traits, class Storage>
struct value_form<number<Traits>, Storage> {
    static void read(io::text::input& in, Storage& field) { field = read_number<Traits, Storage>(in); }
    static void write(io::text::output_stream<WCHAR>& out, const Storage& field) {
        out << number<Traits>{static_cast<typename Traits::value_type>(field)};
    }
};

// The tag changes nothing in the text; errors name the default_tag integer of the same type.
template <class T, class Tag, class Storage>
struct value_form<integer<T, 10, 0, Tag>, Storage> {
    static void read(io::text::input& in, Storage& field) {
        field = static_cast<Storage>(io::text::read<integer<T, 10, 0, default_tag>>(in).value);
    }
    static void write(io::text::output_stream<WCHAR>& out, const Storage& field) {
        out << integer<T, 10, 0, default_tag>{static_cast<typename integer<T>::value_type>(field)};
    }
};

template <std::size_t N>
struct value_form<fixed_len_string<N>, char[N]> {
    static void read(io::text::input& in, char (&field)[N]) {
        const auto text = io::text::read<fixed_len_string<N>>(in);
        std::memcpy(field, text.bytes, N);
    }
    static void write(io::text::output_stream<WCHAR>& out, const char (&field)[N]) {
        write_fixed_text(out, field, N);
    }
};

// Types with a single value member whose reader and writer the io::text layer has (ip_address,
// mac_address, the receive quality readings).
template <class V, class Storage>
requires requires(V v) {
    v.value;
}
struct value_form<V, Storage> {
    static void read(io::text::input& in, Storage& field) {
        field = static_cast<Storage>(io::text::read<V>(in).value);
    }
    static void write(io::text::output_stream<WCHAR>& out, const Storage& field) {
        out << V{static_cast<decltype(V{}.value)>(field)};
    }
};

inline constexpr std::size_t error_text_length = 260;

// The definition of one row: where its field lies in the two copies (the bytes of a Storage, not aligned:
// every access copies them), the validator, the status policy, and the row's state.
template <class V, class Storage, class Validator = null_validator<V>, class Status = no_status<V>>
struct field {
    using value_type = V;
    using storage_type = Storage;
    using validator_type = Validator;
    using status_type = Status;

    std::uint8_t* edited = nullptr;
    std::uint8_t* current = nullptr;
    // The presence bits of the field's section in the edited copy, when it lies in a block: a value stored
    // makes the field present there.
    std::uint8_t* presence = nullptr;
    std::uint8_t presence_bit = 0;
    Validator validator = {};
    bool changed = false;
    bool error = false;
    WCHAR error_text[error_text_length] = {};

    bool differs() const noexcept { return std::memcmp(edited, current, sizeof(Storage)) != 0; }
};

template <class E>
struct enumeration_traits;
template <class Traits>
struct enumeration_traits<enumeration<Traits>> {
    using type = Traits;
};

namespace detail {

// Copies at most length - 1 characters of text, zero-fills the rest of the buffer.
void copy_text(const WCHAR* text, WCHAR* buffer, std::size_t length) noexcept;
std::size_t text_length(const WCHAR* text) noexcept;
// The error's message into the row's error text.
void describe(const ::error& e, WCHAR (&text)[error_text_length]) noexcept;

} // namespace detail

// The IParameter operations every row shares. Row is the final class (its COM map answers the
// interfaces); Field the definition.
template <class Field, class... Formats>
class parameter_row : public CComObjectRootEx<CComSingleThreadModel>, public IParameter, public Formats... {
public:
    using storage_type = typename Field::storage_type;

    HRESULT GetName(WCHAR* buffer, UINT length) override {
        if (!buffer)
            return E_POINTER;
        if (length == 0)
            return E_FAIL;
        detail::copy_text(m_name.c_str(), buffer, length);
        return m_name.size() < length - 1 ? S_OK : S_FALSE;
    }
    HRESULT SetDirty() override {
        if (!m_field.changed)
            for (std::size_t i = 0; i < sizeof(storage_type); ++i)
                m_field.current[i] = static_cast<std::uint8_t>(~m_field.current[i]);
        m_field.changed = true;
        return S_OK;
    }
    HRESULT Compare() override {
        m_field.changed = m_field.differs();
        return S_OK;
    }
    HRESULT Reload() override {
        if (!m_field.changed)
            std::memcpy(m_field.edited, m_field.current, sizeof(storage_type));
        m_field.changed = m_field.differs();
        return S_OK;
    }
    // Never fails: a refusal sets the invalid flag and its text.
    HRESULT Validate() override {
        m_field.error = false;
        try {
            storage_type value;
            load(value);
            m_field.validator.check(value);
        } catch (const ::error& e) {
            m_field.error = true;
            detail::describe(e, m_field.error_text);
        } catch (const std::bad_alloc&) {
            m_field.error = true;
            detail::copy_text(u"Out of memory", m_field.error_text, error_text_length);
        }
        return S_OK;
    }
    HRESULT GetFlags(LONG* flags) override {
        if (!flags)
            return E_POINTER;
        using status = typename Field::status_type;
        LONG word = 0x01;
        if (m_field.changed)
            word |= 0x02;
        if (m_writable)
            word |= 0x04;
        if (m_field.error)
            word |= 0x10;
        if constexpr (status::has_status) {
            word |= 0x20;
            storage_type value;
            load(value);
            if (status::is_raised(value))
                word |= 0x40;
        }
        *flags = word;
        return S_OK;
    }
    HRESULT GetErrorText(WCHAR* buffer, int length) override {
        if (!buffer)
            return E_POINTER;
        if (length <= 0)
            return E_INVALIDARG;
        detail::copy_text(m_field.error ? m_field.error_text : u"", buffer, static_cast<std::size_t>(length));
        return S_OK;
    }
    HRESULT GetStatus(LONG* status) override {
        if (!status)
            return E_POINTER;
        *status = 0;
        return S_FALSE;
    }

    // The creator's steps: the name, the definition, the row flag.
    void bind(const WCHAR* name, const Field& definition, bool writable) {
        m_name = name;
        m_field = definition;
        m_writable = writable;
    }
    const Field& definition() const noexcept { return m_field; }

protected:
    void load(storage_type& value) const noexcept {
        std::memcpy(&value, m_field.edited, sizeof(storage_type));
    }
    // Stores a value into the edited field, marks it present and recomputes changed.
    void store(const storage_type& value) {
        std::memcpy(m_field.edited, &value, sizeof(storage_type));
        if (m_field.presence)
            m_field.presence[m_field.presence_bit / 8] |=
                static_cast<std::uint8_t>(1u << (m_field.presence_bit % 8));
        m_field.changed = m_field.differs();
    }

    std::u16string m_name;
    Field m_field;
    bool m_writable = false;
};

// A row typed as text.
template <class Field>
class text_parameter : public parameter_row<Field, IStringFormat> {
public:
    using storage_type = typename Field::storage_type;
    using form = value_form<typename Field::value_type, storage_type>;

    BEGIN_COM_MAP(text_parameter)
    COM_INTERFACE_ENTRY(IStringFormat)
    COM_INTERFACE_ENTRY(IParameter)
    END_COM_MAP()

    // Reads one value from the start of *text; on success stores it and moves *text past it. A refused
    // text answers DISP_E_EXCEPTION with the reader's message as error information and changes nothing.
    HRESULT Parse(const WCHAR** text) override {
        if (!text || !*text)
            return E_POINTER;
        return com::guarded([&] {
            io::text::input in(*text);
            storage_type value;
            this->load(value);
            form::read(in, value);
            this->store(value);
            *text = in.position();
        });
    }
    HRESULT Format(WCHAR* buffer, int length) override {
        if (!buffer)
            return E_POINTER;
        if (length <= 0)
            return E_INVALIDARG;
        return com::guarded([&] {
            io::text::output_stream<WCHAR> out(static_cast<std::size_t>(length), buffer);
            storage_type value;
            this->load(value);
            form::write(out, value);
        });
    }
};

// A row chosen from the options of an enumeration's label table; option i is row i of the table.
template <class Field>
class enum_parameter : public parameter_row<Field, IStringFormat, IOptionFormat> {
public:
    using storage_type = typename Field::storage_type;
    using traits = typename enumeration_traits<typename Field::value_type>::type;

    BEGIN_COM_MAP(enum_parameter)
    COM_INTERFACE_ENTRY(IOptionFormat)
    COM_INTERFACE_ENTRY(IStringFormat)
    COM_INTERFACE_ENTRY(IParameter)
    END_COM_MAP()

    HRESULT Parse(const WCHAR**) override { return E_NOTIMPL; }
    HRESULT Format(WCHAR* buffer, int length) override {
        if (!buffer)
            return E_POINTER;
        if (length <= 0)
            return E_INVALIDARG;
        const int index = selection();
        return write_label(index < 0 ? nullptr : options()[static_cast<std::size_t>(index)].wide_label,
                           buffer, length);
    }
    HRESULT GetOptionCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = static_cast<LONG>(options().size());
        return S_OK;
    }
    HRESULT GetOptionText(LONG index, WCHAR* buffer, int length) override {
        if (!buffer)
            return E_POINTER;
        if (index < 0 || static_cast<std::size_t>(index) >= options().size() || length <= 0)
            return E_INVALIDARG;
        return write_label(options()[static_cast<std::size_t>(index)].wide_label, buffer, length);
    }
    HRESULT GetSelection(LONG* index) override {
        if (!index)
            return E_POINTER;
        *index = selection();
        return S_OK;
    }
    // Stores the code of row index; a slot without label cannot be chosen.
    HRESULT SetSelection(LONG index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= options().size() ||
            !options()[static_cast<std::size_t>(index)].defined())
            return E_INVALIDARG;
        // The code's byte, widened with zero high bits in a wider field.
        this->store(static_cast<storage_type>(
            static_cast<std::uint8_t>(options()[static_cast<std::size_t>(index)].value)));
        return S_OK;
    }

    static labels::table options() noexcept { return traits::options; }

private:
    // The first labelled row whose code's low byte is the field's low byte, or -1; a wider field's high bits
    // are not read (they still count for the changed flag).
    int selection() const noexcept {
        storage_type value;
        this->load(value);
        const auto code = static_cast<std::uint8_t>(value);
        const labels::table rows = options();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].defined() && static_cast<std::uint8_t>(rows[i].value) == code)
                return static_cast<int>(i);
        return -1;
    }
    static HRESULT write_label(const WCHAR* label, WCHAR* buffer, int length) {
        return com::guarded([&] {
            io::text::output_stream<WCHAR> out(static_cast<std::size_t>(length), buffer);
            if (label)
                out.write(label, detail::text_length(label));
        });
    }
};

// A group's rows, in the order they were added, one reference held on each.
class parameter_list {
public:
    parameter_list() = default;
    parameter_list(const parameter_list&) = delete;
    parameter_list& operator=(const parameter_list&) = delete;
    ~parameter_list();

    // Takes one reference on parameter.
    void add(IParameter* parameter);
    const std::vector<IParameter*>& items() const noexcept { return m_items; }

private:
    std::vector<IParameter*> m_items;
};

// Creates the row object of definition on group's list. The object is made whole before it is handed to the
// list; a failure (no memory) throws and leaves the list as it was.
template <class Row, class Field>
Row* create_parameter(const WCHAR* name, parameter_list& group, const Field& definition, bool writable) {
    CComObject<Row>* made = nullptr;
    if (FAILED(CComObject<Row>::CreateInstance(&made)) || !made)
        throw std::bad_alloc();
    krx::com::com_ptr<IParameter> held(static_cast<IParameter*>(made));
    made->bind(name, definition, writable);
    group.add(held.get());
    return made;
}

template <class Field>
text_parameter<Field>* add_text_row(parameter_list& group, const WCHAR* name, const Field& definition,
                                    bool writable) {
    return create_parameter<text_parameter<Field>>(name, group, definition, writable);
}

template <class Field>
enum_parameter<Field>* add_option_row(parameter_list& group, const WCHAR* name, const Field& definition,
                                      bool writable) {
    return create_parameter<enum_parameter<Field>>(name, group, definition, writable);
}

} // namespace ui::config
