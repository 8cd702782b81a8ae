#include "record_rows.h"

#include <panekit/config/configuration.h>

#include <foundation/io/text/output_stream.h>

namespace qx520l_ui::devices {

namespace {

using slot_field = ui::config::field<enumeration<qx::dni_time_slot_traits>, std::uint8_t,
                                     ui::config::null_validator<enumeration<qx::dni_time_slot_traits>>,
                                     ui::config::no_status<enumeration<qx::dni_time_slot_traits>>>;

constexpr const WCHAR* slot_labels[time_slot_parameter::slots] = {
    u"0",  u"1",  u"2",  u"3",  u"4",  u"5",  u"6",  u"7",  u"8",  u"9",  u"10", u"11",
    u"12", u"13", u"14", u"15", u"16", u"17", u"18", u"19", u"20", u"21", u"22", u"23",
};

} // namespace

HRESULT time_slot_parameter::GetName(WCHAR* buffer, UINT length) {
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_FAIL;
    ui::config::detail::copy_text(m_name, buffer, length);
    return ui::config::detail::text_length(m_name) < length - 1 ? S_OK : S_FALSE;
}

HRESULT time_slot_parameter::SetDirty() {
    return each([](ui::config::IParameter* element) { return element->SetDirty(); });
}
HRESULT time_slot_parameter::Compare() {
    return each([](ui::config::IParameter* element) { return element->Compare(); });
}
HRESULT time_slot_parameter::Reload() {
    return each([](ui::config::IParameter* element) { return element->Reload(); });
}
HRESULT time_slot_parameter::Validate() {
    return each([](ui::config::IParameter* element) { return element->Validate(); });
}

// 0x1, and 0x2 when an element changed; never editable in place.
HRESULT time_slot_parameter::GetFlags(LONG* flags) {
    if (!flags)
        return E_POINTER;
    LONG word = 0x01;
    for (ui::config::IParameter* element : m_elements.items()) {
        LONG element_flags = 0;
        if (SUCCEEDED(element->GetFlags(&element_flags)) && (element_flags & 0x02))
            word |= 0x02;
    }
    *flags = word;
    return S_OK;
}

HRESULT time_slot_parameter::GetErrorText(WCHAR* buffer, int length) {
    if (!buffer)
        return E_POINTER;
    if (length <= 0)
        return E_INVALIDARG;
    buffer[0] = 0;
    return S_OK;
}

HRESULT time_slot_parameter::GetStatus(LONG* status) {
    if (!status)
        return E_POINTER;
    *status = 0;
    return S_FALSE;
}

HRESULT time_slot_parameter::Format(WCHAR* buffer, int length) {
    if (!buffer)
        return E_POINTER;
    if (length <= 0)
        return E_INVALIDARG;
    return com::guarded([&] {
        qx::time_slot_map map;
        std::memcpy(&map, m_edited, sizeof map);
        io::text::output_stream<WCHAR> out(static_cast<std::size_t>(length), buffer);
        out << map;
    });
}

HRESULT time_slot_parameter::EnumParameters(ui::config::IEnumParameter** parameters) {
    return ui::config::enumerate<ui::config::IParameter>(GetUnknown(), m_elements.items(), parameters);
}

void time_slot_parameter::bind(const WCHAR* name, const row_context& context, std::uint16_t offset,
                               bool editable) {
    static_assert(sizeof(qx::time_slot_map) == slots);
    if (offset + slots > context.record_size)
        throw generic_error(u"A parameter row does not fit its field.");
    m_name = name;
    m_edited = context.edited + offset;
    for (std::size_t i = 0; i < slots; ++i) {
        slot_field definition;
        definition.edited = context.edited + offset + i;
        definition.current = context.current + offset + i;
        auto* made = ui::config::add_option_row(m_elements, slot_labels[i], definition, editable);
        context.fields->push_back(
            {static_cast<ui::config::IParameter*>(made), static_cast<std::uint16_t>(offset + i), 1});
    }
}

void time_slot_field(ui::config::parameter_list& group, const row_context& context, const record_row& row) {
    if (row.width != time_slot_parameter::slots)
        throw generic_error(u"A parameter row does not fit its field.");
    CComObject<time_slot_parameter>* made = nullptr;
    if (FAILED(CComObject<time_slot_parameter>::CreateInstance(&made)) || !made)
        throw std::bad_alloc();
    krx::com::com_ptr<ui::config::IParameter> held(static_cast<ui::config::IParameter*>(made));
    made->bind(row.label, context, row.offset, row.editable);
    group.add(held.get());
}

} // namespace qx520l_ui::devices
