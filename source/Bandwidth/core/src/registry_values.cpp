#include <bandwidth/registry_values.h>

#include <bandwidth/value_texts.h>

namespace bandwidth {

namespace {

std::u16string plain(const WCHAR* text) {
    return text ? std::u16string(text) : std::u16string();
}

std::u16string range_list(const RANGEARRAY& list) {
    std::vector<allocation::frequency_range> ranges;
    ranges.reserve(list.Count);
    for (UINT i = 0; i < list.Count && list.Items; ++i)
        ranges.push_back({list.Items[i].Base, list.Items[i].Top});
    return text::range_list_text(ranges);
}

std::u16string ordinal_name(std::size_t n) {
    std::u16string digits;
    for (; n; n /= 10)
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
    return digits;
}

template <typename Data>
std::vector<registry_value> converter_values(const Data& data) {
    return {
        {u"Name", plain(data.Name)},
        {u"Inversion", inversion_text(data.Inversion)},
        {u"IfReference", text::frequency_text(data.IfReference)},
        {u"RfReference", text::frequency_text(data.RfReference)},
        {u"Bandwidth", text::frequency_text(data.Bandwidth)},
    };
}

} // namespace

std::u16string inversion_text(std::int32_t inversion) {
    return std::u16string(text::inversion_text(static_cast<std::uint32_t>(inversion)));
}

std::vector<registry_value> antenna_values(const ANTENNADATA& data) {
    return {
        {u"Name", plain(data.Name)},
        {u"Operator", plain(data.Operator)},
        {u"Contact", plain(data.Contact)},
        {u"RxGain", text::gain_text(data.RxGain)},
        {u"Visibility", range_list(data.Visibility)},
        {u"BwRestriction", range_list(data.BwRestriction)},
    };
}

std::vector<registry_value> up_converter_values(const UPCONVERTERDATA& data) {
    std::vector<registry_value> values = converter_values(data);
    values.push_back({u"PowerLimit", text::power_text(data.PowerLimit)});
    return values;
}

std::vector<registry_value> down_converter_values(const DOWNCONVERTERDATA& data) {
    return converter_values(data);
}

std::vector<registry_value> site_list_values(std::span<const std::u16string> link_texts) {
    std::vector<registry_value> values;
    values.reserve(link_texts.size());
    for (std::size_t i = 0; i < link_texts.size(); ++i)
        values.push_back({ordinal_name(i + 1), link_texts[i]});
    return values;
}

} // namespace bandwidth
