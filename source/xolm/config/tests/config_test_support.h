// What the configuration tests share: a unit of their own behind CUnitConfig::unit_interface, hex bytes,
// and the text of the error a failed call left.
#pragma once

#include <xolm/config/unit_config.h>

#include <win/oleauto.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace config_test {

class test_unit final : public CUnitConfig::unit_interface {
public:
    test_unit(std::uint8_t type, std::uint32_t address) : m_type(type), m_address(address) {}
    std::u16string display_name() const override { return u"test unit"; }
    krx::com::com_ptr<IMoniker> moniker() const override { return nullptr; }
    data::node_identity identity() const override { return {{m_type}, {m_address}}; }

private:
    std::uint8_t m_type;
    std::uint32_t m_address;
};

inline std::shared_ptr<const CUnitConfig::unit_interface> make_unit(std::uint8_t type = '4',
                                                                    std::uint32_t address = 0x0A010203) {
    return std::make_shared<test_unit>(type, address);
}

// Bytes from lines of hex digits.
inline std::vector<std::uint8_t> hex(std::initializer_list<std::string_view> lines) {
    std::vector<std::uint8_t> bytes;
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (std::string_view line : lines) {
        for (std::size_t i = 0; i + 1 < line.size(); i += 2)
            bytes.push_back(static_cast<std::uint8_t>(digit(line[i]) << 4 | digit(line[i + 1])));
    }
    return bytes;
}

// The description of the error information the last failed call left on this thread ("" when none).
inline std::u16string last_error_text() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string result = text ? std::u16string(text) : std::u16string();
    SysFreeString(text);
    info->Release();
    return result;
}

} // namespace config_test
