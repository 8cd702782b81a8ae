// The registry values of antennas, converters and site lists: names, order and text forms.
#include <bandwidth/registry_values.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bandwidth::registry_value;
using values = std::vector<registry_value>;

TEST(RegistryValues, ConvertersWriteTheirInitialValuesInOrder) {
    // Fields that are not set stay zero from the empty braces, which is where "Normal" and "0dBm"
    // in the expected list come from.
    UPCONVERTERDATA up{};
    // The cast is needed because Name points to mutable characters. The literal itself must not be
    // written to.
    up.Name = const_cast<LPWSTR>(u"Upconverter 14.25GHz<-1.2GHz");
    up.IfReference = 1200000000;
    up.RfReference = 14250000000;
    up.Bandwidth = 500000000;
    EXPECT_EQ(bandwidth::up_converter_values(up), (values{{u"Name", u"Upconverter 14.25GHz<-1.2GHz"},
                                                          {u"Inversion", u"Normal"},
                                                          {u"IfReference", u"1.2GHz"},
                                                          {u"RfReference", u"14.25GHz"},
                                                          {u"Bandwidth", u"500MHz"},
                                                          {u"PowerLimit", u"0dBm"}}));

    DOWNCONVERTERDATA down{};
    down.Name = const_cast<LPWSTR>(u"Downconverter 1.2GHz<-12.275GHz");
    down.Inversion = 1;
    down.IfReference = 1200000000;
    down.RfReference = 12275000000;
    down.Bandwidth = 500000000;
    // A down-converter has five values, without the PowerLimit that closes the up-converter's
    // list. The comparison is of whole vectors, so order and count matter as well as the texts.
    EXPECT_EQ(bandwidth::down_converter_values(down), (values{{u"Name", u"Downconverter 1.2GHz<-12.275GHz"},
                                                              {u"Inversion", u"Inverted"},
                                                              {u"IfReference", u"1.2GHz"},
                                                              {u"RfReference", u"12.275GHz"},
                                                              {u"Bandwidth", u"500MHz"}}));
}

TEST(RegistryValues, InversionLabels) {
    EXPECT_EQ(bandwidth::inversion_text(0), u"Normal");
    EXPECT_EQ(bandwidth::inversion_text(1), u"Inverted");
    EXPECT_EQ(bandwidth::inversion_text(2), u"(invalid)");
    // The parameter is unsigned, so -1 arrives as 4294967295 and falls to the default case like
    // any other unknown value.
    EXPECT_EQ(bandwidth::inversion_text(-1), u"(invalid)");
}

TEST(RegistryValues, AntennaWritesItsRangeListsWhole) {
    // A null Name, Operator or Contact gives an empty text, and so does an empty range list. All
    // six values are still written, and a gain of zero keeps its unit.
    ANTENNADATA empty{};
    EXPECT_EQ(bandwidth::antenna_values(empty), (values{{u"Name", u""},
                                                        {u"Operator", u""},
                                                        {u"Contact", u""},
                                                        {u"RxGain", u"0dB"},
                                                        {u"Visibility", u""},
                                                        {u"BwRestriction", u""}}));

    // Many ranges: the text is longer than any fixed buffer and is written whole.
    std::vector<RANGE> visibility;
    // Forty ranges of 500 kHz, one starting at each megahertz from 14 GHz up, so the second begins
    // at 14.001GHz.
    for (int i = 0; i < 40; ++i)
        visibility.push_back({14000000000LL + i * 1000000LL, 14000500000LL + i * 1000000LL});
    RANGE restriction{14000100000, 14000200000};
    ANTENNADATA antenna{};
    antenna.Name = const_cast<LPWSTR>(u"Dish 1");
    antenna.RxGain = 4250;
    // The antenna points into the vector's storage, so the vector must not grow after this line.
    antenna.Visibility = {static_cast<UINT>(visibility.size()), visibility.data()};
    antenna.BwRestriction = {1, &restriction};
    const values written = bandwidth::antenna_values(antenna);
    // Ends the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(written.size(), 6u);
    EXPECT_EQ(written[0], (registry_value{u"Name", u"Dish 1"}));
    EXPECT_EQ(written[3], (registry_value{u"RxGain", u"42.5dB"}));
    EXPECT_EQ(written[4].name, u"Visibility");
    // A range with its separator takes about 22 code units, so forty of them come to more than
    // 800.
    EXPECT_GT(written[4].text.size(), 520u);
    // The first range takes 16 code units and the separator 2, which leaves 11 for the start of
    // the second, "14.001GHz-1".
    EXPECT_EQ(written[4].text.substr(0, 29), u"14GHz-14.0005GHz, 14.001GHz-1");
    EXPECT_EQ(written[5], (registry_value{u"BwRestriction", u"14.0001GHz-14.0002GHz"}));
}

TEST(RegistryValues, SiteListNamesCountFromOne) {
    const std::vector<std::u16string> links = {u"bwtest:modulator,1", u"(none)", u"bwtest:modulator,3"};
    values expected;
    // Twelve entries carry the names past one digit. Index 8 gives "9", index 9 gives "1" followed
    // by "0", and index 11 gives "12". The three texts repeat in turn, so equal entries must each
    // keep a value of their own.
    for (int i = 0; i < 12; ++i)
        expected.push_back({i < 9 ? std::u16string(1, static_cast<char16_t>(u'1' + i))
                                  : u"1" + std::u16string(1, static_cast<char16_t>(u'0' + i - 9)),
                            links[static_cast<std::size_t>(i) % links.size()]});
    std::vector<std::u16string> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(links[static_cast<std::size_t>(i) % links.size()]);
    EXPECT_EQ(bandwidth::site_list_values(twelve), expected);
    // An empty list writes no values at all, not one value with an empty text.
    EXPECT_TRUE(bandwidth::site_list_values({}).empty());
}

} // namespace
