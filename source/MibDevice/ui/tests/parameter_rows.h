// A parameter row as the view reads and writes it: its text, flags, a parse of a typed text, its options.
#pragma once

#include <krx-ctrls/configuration.h>
#include <krx/com/ptr.h>

#include <gtest/gtest.h>

#include <string>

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

} // namespace qx520l_ui_testing
