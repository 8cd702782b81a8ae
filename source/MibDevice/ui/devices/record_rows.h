// The rows of a device's parameter view over one variables record of the SNMP driver: a table of rows
// (group, label, the field's offset and width in the record, editable, creator) turned into panekit's
// parameter objects over the record's edited and current copies. Every row covers the bytes of its value
// type's storage from the field's start (a one-byte value in a 32-bit field touches only the first byte),
// and is noted with those bytes, so that Apply can send exactly the fields the operator changed.
//
//     constexpr record_row rows[] = {
//         {u"System Information", u"Status", offsetof(R, unitStatus), 4, false,
//          option_field<enumeration<qx::unit_status_traits>, ui::config::simple_status>},
//         {nullptr, u"Equipment ID", offsetof(R, equipmentID), 10, false, device_text_field<10>},
//     };
#pragma once

#include "composite_types.h"
#include "enumerations.h"
#include "number_types.h"

#include <panekit/config/parameters.h>
#include <panekit/config/validators.h>

#include <foundation/boolean.h>
#include <foundation/error.h>
#include <foundation/labels/enumeration.h>

#include <win/atlcom.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace qx520l_ui::devices {

// A row's bytes in the record, as Apply copies them from the edited copy.
struct noted_field {
    ui::config::IParameter* row; // held by its group or composite
    std::uint16_t offset;
    std::uint16_t size;
};

// What a creator builds over: the two copies and the list of noted fields.
struct row_context {
    std::uint8_t* edited;
    std::uint8_t* current;
    std::size_t record_size;
    std::vector<noted_field>* fields;
};

struct record_row;
using row_creator = void (*)(ui::config::parameter_list& group, const row_context& context,
                             const record_row& row);

struct record_row {
    const WCHAR* group; // the title of a group that starts at this row; null in the group's other rows
    const WCHAR* label;
    std::uint16_t offset;
    std::uint16_t width; // the field's width in the record
    bool editable;
    row_creator create;
};

namespace rows_detail {

// The field's address in both copies; generic_error when the value's storage does not fit the field.
template <class Field>
Field bind(const row_context& context, const record_row& row) {
    using storage = typename Field::storage_type;
    if (sizeof(storage) > row.width || row.offset + std::size_t{row.width} > context.record_size)
        throw generic_error(u"A parameter row does not fit its field.");
    Field definition;
    definition.edited = context.edited + row.offset;
    definition.current = context.current + row.offset;
    return definition;
}

template <class Row>
void note(const row_context& context, Row* made, const record_row& row) {
    context.fields->push_back({static_cast<ui::config::IParameter*>(made), row.offset,
                               static_cast<std::uint16_t>(sizeof(typename Row::storage_type))});
}

} // namespace rows_detail

// --- fixed-length device texts ----------------------------------------------------------------------------

// N bytes of the ANSI code page without terminator, shown up to the first zero byte. A typed text that
// shows as the field already does leaves the field as it is (the driver's zero fill is kept).
template <std::size_t N>
struct device_text {
    char bytes[N];
};

} // namespace qx520l_ui::devices

namespace ui::config {

template <std::size_t N>
struct value_form<qx520l_ui::devices::device_text<N>, char[N]> {
    static void read(io::text::input& in, char (&field)[N]) {
        const bool empty = *in.position() == 0;
        char typed[N];
        read_fixed_text(in, typed, N);
        if (empty ? field[0] != 0 : std::strncmp(typed, field, N) != 0)
            std::memcpy(field, typed, N);
    }
    static void write(io::text::output_stream<WCHAR>& out, const char (&field)[N]) {
        write_fixed_text(out, field, N);
    }
};

} // namespace ui::config

namespace qx520l_ui::devices {

// --- booleans ---------------------------------------------------------------------------------------------

template <class E>
struct boolean_traits;
template <class Traits>
struct boolean_traits<_boolean<Traits>> {
    using type = Traits;
};

// A two-valued row: option 0 the false label, option 1 the true label; any byte but 0 is true. It covers
// the field's first byte.
template <class Field>
class boolean_parameter
    : public ui::config::parameter_row<Field, ui::config::IStringFormat, ui::config::IOptionFormat> {
public:
    using storage_type = typename Field::storage_type;
    using traits = typename boolean_traits<typename Field::value_type>::type;
    static_assert(sizeof(storage_type) == 1);

    BEGIN_COM_MAP(boolean_parameter)
    COM_INTERFACE_ENTRY(ui::config::IOptionFormat)
    COM_INTERFACE_ENTRY(ui::config::IStringFormat)
    COM_INTERFACE_ENTRY(ui::config::IParameter)
    END_COM_MAP()

    HRESULT Parse(const WCHAR**) override { return E_NOTIMPL; }
    HRESULT Format(WCHAR* buffer, int length) override { return write(label(selection()), buffer, length); }
    HRESULT GetOptionCount(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 2;
        return S_OK;
    }
    HRESULT GetOptionText(LONG index, WCHAR* buffer, int length) override {
        if (!buffer)
            return E_POINTER;
        if (index < 0 || index > 1)
            return E_INVALIDARG;
        return write(label(static_cast<int>(index)), buffer, length);
    }
    HRESULT GetSelection(LONG* index) override {
        if (!index)
            return E_POINTER;
        *index = selection();
        return S_OK;
    }
    HRESULT SetSelection(LONG index) override {
        if (index < 0 || index > 1)
            return E_INVALIDARG;
        storage_type value;
        this->load(value);
        // Choosing what is shown keeps the stored byte (any non-zero byte is true).
        if ((value != 0) != (index == 1))
            this->store(static_cast<storage_type>(index));
        return S_OK;
    }

private:
    int selection() const noexcept {
        storage_type value;
        this->load(value);
        return value != 0 ? 1 : 0;
    }
    static const WCHAR* label(int index) noexcept { return traits::labels[index]; }
    static HRESULT write(const WCHAR* text, WCHAR* buffer, int length) {
        if (!buffer)
            return E_POINTER;
        if (length <= 0)
            return E_INVALIDARG;
        return com::guarded([&] {
            io::text::output_stream<WCHAR> out(static_cast<std::size_t>(length), buffer);
            out.write(text, ui::config::detail::text_length(text));
        });
    }
};

// --- the 24 time slots of a drop-and-insert map -----------------------------------------------------------

// A composite row over 24 slot bytes: read-only itself, its text "N used timeslots", changed when any of
// its elements is; its elements ("0" to "23") are option rows over one byte each.
class time_slot_parameter : public CComObjectRootEx<CComSingleThreadModel>,
                            public ui::config::IParameter,
                            public ui::config::IStringFormat,
                            public ui::config::IParameterGroup {
public:
    BEGIN_COM_MAP(time_slot_parameter)
    COM_INTERFACE_ENTRY(ui::config::IParameter)
    COM_INTERFACE_ENTRY(ui::config::IStringFormat)
    COM_INTERFACE_ENTRY(ui::config::IParameterGroup)
    END_COM_MAP()

    static constexpr std::size_t slots = 24;

    HRESULT GetName(WCHAR* buffer, UINT length) override;
    HRESULT SetDirty() override;
    HRESULT Compare() override;
    HRESULT Reload() override;
    HRESULT Validate() override;
    HRESULT GetFlags(LONG* flags) override;
    HRESULT GetErrorText(WCHAR* buffer, int length) override;
    HRESULT GetStatus(LONG* status) override;
    HRESULT Parse(const WCHAR**) override { return E_NOTIMPL; }
    HRESULT Format(WCHAR* buffer, int length) override;
    HRESULT EnumParameters(ui::config::IEnumParameter** parameters) override;

    // Builds the 24 elements over edited[0..23] and current[0..23]; each noted in fields at offset + i.
    void bind(const WCHAR* name, const row_context& context, std::uint16_t offset, bool editable);

private:
    template <class Call>
    HRESULT each(Call&& call) {
        for (ui::config::IParameter* element : m_elements.items())
            if (HRESULT hr = call(element); FAILED(hr))
                return hr;
        return S_OK;
    }

    const WCHAR* m_name = u"";
    std::uint8_t* m_edited = nullptr;
    ui::config::parameter_list m_elements;
};

// --- creators ---------------------------------------------------------------------------------------------

template <class V, template <class> class Status = ui::config::no_status,
          class Validator = ui::config::null_validator<V>>
void option_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    using traits = typename ui::config::enumeration_traits<V>::type;
    using field = ui::config::field<V, typename traits::storage_type, Validator, Status<V>>;
    auto* made =
        ui::config::add_option_row(group, row.label, rows_detail::bind<field>(context, row), row.editable);
    rows_detail::note(context, made, row);
}

template <class V, template <class> class Status = ui::config::no_status>
void boolean_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    using field = ui::config::field<V, std::uint8_t, ui::config::null_validator<V>, Status<V>>;
    auto* made = ui::config::create_parameter<boolean_parameter<field>>(
        row.label, group, rows_detail::bind<field>(context, row), row.editable);
    rows_detail::note(context, made, row);
}

// Numbers, integers and the texts of the panekit forms, over Storage (the field's 32 bits by default).
template <class V, class Storage = std::int32_t, class Validator = ui::config::null_validator<V>,
          template <class> class Status = ui::config::no_status>
void text_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    using field = ui::config::field<V, Storage, Validator, Status<V>>;
    auto* made =
        ui::config::add_text_row(group, row.label, rows_detail::bind<field>(context, row), row.editable);
    rows_detail::note(context, made, row);
}

// The limits of a number row in display order as the model gives them (raw values: a negative scale
// gives a first limit of larger raw value), both inclusive; the refusal is check_range's.
template <class Traits, std::int32_t First, std::int32_t Second>
struct model_limits {
    template <class Storage>
    void check(const Storage& value) const {
        check_range(number<Traits>{static_cast<std::int32_t>(value)}, number<Traits>{First},
                    number<Traits>{Second});
    }
};

template <class Traits, std::int32_t First, std::int32_t Second>
void range_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    text_field<number<Traits>, std::int32_t, model_limits<Traits, First, Second>>(group, context, row);
}

template <std::size_t N>
void device_text_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    text_field<device_text<N>, char[N]>(group, context, row);
}

// The composite of 24 slot rows; the composite itself is never editable in place, its elements are when
// the row is.
void time_slot_field(ui::config::parameter_list& group, const row_context& context, const record_row& row);

} // namespace qx520l_ui::devices
