// A parameter row as the view reads and writes it: its text, flags, a parse of a typed text, its options.
#pragma once

#include <krx-ctrls/configuration.h>
#include <krx/com/ptr.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx520l_ui_testing {

inline std::u16string text_of(ui::config::IParameter* p) {
    krx::com::com_ptr<ui::config::IStringFormat> format;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
    WCHAR text[260] = {};
    EXPECT_EQ(format->Format(text, 260), S_OK);
    return text;
}
inline LONG flags_of(ui::config::IParameter* p) {
    LONG flags = 0;
    EXPECT_EQ(p->GetFlags(&flags), S_OK);
    return flags;
}
inline HRESULT parse(ui::config::IParameter* p, const char16_t* text) {
    krx::com::com_ptr<ui::config::IStringFormat> format;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IStringFormat, format.put_void()), S_OK);
    const WCHAR* position = text;
    return format->Parse(&position);
}
inline krx::com::com_ptr<ui::config::IOptionFormat> options_of(ui::config::IParameter* p) {
    krx::com::com_ptr<ui::config::IOptionFormat> options;
    EXPECT_EQ(p->QueryInterface(ui::config::IID_IOptionFormat, options.put_void()), S_OK);
    return options;
}
inline LONG selection_of(ui::config::IParameter* p) {
    LONG index = -2;
    EXPECT_EQ(options_of(p)->GetSelection(&index), S_OK);
    return index;
}

// A row of a configuration as the view lists it: its group's title, its label and its parameter.
struct shown_row {
    std::u16string group, label;
    krx::com::com_ptr<ui::config::IParameter> parameter;
};

// Every row of config, group by group.
inline std::vector<shown_row> rows_of(ui::config::IConfiguration* config) {
    std::vector<shown_row> rows;
    krx::com::com_ptr<ui::config::IEnumGroup> groups;
    EXPECT_EQ(config->EnumGroups(groups.put()), S_OK);
    for (;;) {
        krx::com::com_ptr<ui::config::IGroup> group;
        if (groups->Next(1, group.put(), nullptr) != S_OK)
            break;
        WCHAR title[128] = {};
        group->GetName(title, 128);
        krx::com::com_ptr<ui::config::IEnumParameter> items;
        EXPECT_EQ(group->EnumParameters(items.put()), S_OK);
        for (;;) {
            krx::com::com_ptr<ui::config::IParameter> p;
            if (items->Next(1, p.put(), nullptr) != S_OK)
                break;
            WCHAR label[128] = {};
            EXPECT_EQ(p->GetName(label, 128), S_OK);
            rows.push_back({title, label, p});
        }
    }
    return rows;
}

// The field of type T at offset in a record.
template <class T>
T& at(void* record, std::size_t offset) {
    return *reinterpret_cast<T*>(static_cast<std::uint8_t*>(record) + offset);
}

} // namespace qx520l_ui_testing
