// Rows typed into a configuration and applied as the parameter view applies them, for the test clients that
// change a unit's parameters the way the console does: a value the row's check refuses is printed as
// "invalid TEXT" and nothing is applied; else "applied HR", and "error TEXT" when Apply failed.
#pragma once

#include <krx-ctrls/configuration.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/oleauto.h>
#include <win/text.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pelc_test {

using krx::com::com_ptr;
using krx::testing::check;

// (row, text) pairs in the order typed.
using typed_rows = std::vector<std::pair<std::u16string, std::u16string>>;

// The pairs of words ROW TEXT from argv[first] on.
inline typed_rows typed_from(int argc, char** argv, int first) {
    typed_rows typed;
    for (int i = first; i + 1 < argc; i += 2)
        typed.emplace_back(krx::platform::to_utf16(argv[i]), krx::platform::to_utf16(argv[i + 1]));
    return typed;
}

inline std::string error_text() {
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::string out = krx::platform::to_utf8(text ? text : u"");
    SysFreeString(text);
    return out;
}

// The configuration's row named row.
inline com_ptr<ui::config::IParameter> row_of(ui::config::IConfiguration* configuration,
                                              const std::u16string& row) {
    com_ptr<ui::config::IEnumGroup> groups;
    check("EnumGroups", configuration->EnumGroups(groups.put()));
    for (com_ptr<ui::config::IGroup> group;;) {
        ULONG fetched = 0;
        if (groups->Next(1, group.put(), &fetched) != S_OK || fetched != 1)
            break;
        com_ptr<ui::config::IEnumParameter> rows;
        check("EnumParameters", group->EnumParameters(rows.put()));
        for (com_ptr<ui::config::IParameter> parameter;;) {
            if (rows->Next(1, parameter.put(), &fetched) != S_OK || fetched != 1)
                break;
            WCHAR name[128] = {};
            check("GetName", parameter->GetName(name, 128));
            if (row == name)
                return parameter;
        }
    }
    throw krx::testing::step_failure{"no row " + krx::platform::to_utf8(row), E_INVALIDARG};
}

// The row's option of the text chosen, as the view's option list chooses it.
inline void choose(ui::config::IParameter* row, const std::u16string& option) {
    com_ptr<ui::config::IOptionFormat> options;
    check("QueryInterface IOptionFormat",
          row->QueryInterface(ui::config::IID_IOptionFormat, options.put_void()));
    LONG count = 0;
    check("GetOptionCount", options->GetOptionCount(&count));
    for (LONG i = 0; i < count; ++i) {
        WCHAR text[128] = {};
        check("GetOptionText", options->GetOptionText(i, text, 128));
        if (option == text) {
            check("SetSelection", options->SetSelection(i));
            return;
        }
    }
    throw krx::testing::step_failure{"no option " + krx::platform::to_utf8(option), E_INVALIDARG};
}

// Each (row, text) typed into the configuration (a text "@OPTION" chooses the option), then applied once.
inline void set_rows(ui::config::IConfiguration* configuration, const typed_rows& typed) {
    for (const auto& [row, value] : typed) {
        const com_ptr<ui::config::IParameter> found = row_of(configuration, row);
        if (!value.empty() && value[0] == u'@')
            choose(found.get(), value.substr(1));
        else {
            com_ptr<ui::config::IStringFormat> format;
            check("QueryInterface IStringFormat",
                  found->QueryInterface(ui::config::IID_IStringFormat, format.put_void()));
            const WCHAR* text = value.c_str();
            check("Parse", format->Parse(&text));
        }
        // As the view: a row the check marks invalid is listed and nothing is applied.
        check("Validate", found->Validate());
        LONG flags = 0;
        check("GetFlags", found->GetFlags(&flags));
        if (flags & 0x10) {
            WCHAR reason[256] = {};
            found->GetErrorText(reason, 256);
            std::printf("invalid %s\n", krx::platform::to_utf8(reason).c_str());
            return;
        }
    }
    const HRESULT applied = configuration->Apply();
    std::printf("applied %08X\n", static_cast<unsigned>(applied));
    if (FAILED(applied))
        std::printf("error %s\n", error_text().c_str());
}

} // namespace pelc_test
