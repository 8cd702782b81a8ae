/*
 * Checks both directions between a model's label and its code: reading takes the longest beginning
 * of the text that matches a label and reports its length, and writing gives a label for every
 * code. The last loop joins the two by reading back what was written.
 */
#include <foundation/io/errors.h>
#include <unit_type.h>

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace mibdevice;

struct label_case {
    std::u16string_view text;
    UNIT_TYPE type;
    // How many characters the label took; the text after them is left to the caller.
    std::size_t consumed;
};

TEST(UnitTypeLabel, ReadsTheLongestMatchWithoutCaseAndTheEarlierRowOnTies) {
    // "QX52" fits QX520 and QX520L equally for 4 characters, so the earlier row, QX520I, wins;
    // "QX520LX" stops after 6.
    const label_case cases[] = {
        {u"QX520L", unit_qx520l, 6},   {u"QX520", unit_qx520i, 5},  {u"qx410i", unit_qx410i, 6},
        {u"RT3180A", unit_rt3180a, 7}, {u"RT3180", unit_rt3180, 6}, {u"QX52", unit_qx520i, 4},
        {u"QX520LX", unit_qx520l, 6},  {u"Qx530", unit_qx530, 5},   {u"QX410L", unit_qx410l, 6},
        {u"R", unit_rt3180, 1},        {u"QX5", unit_qx520i, 3},
    };
    for (const label_case& c : cases) {
        std::size_t consumed = 0;
        EXPECT_EQ(read_unit_label(c.text, consumed), c.type) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(consumed, c.consumed) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(UnitTypeLabel, RefusesTextThatBeginsWithNoLabel) {
    for (std::u16string_view text : {u"", u"2", u" QX520L", u"(invalid)", u"\u0161X520"}) {
        std::size_t consumed = 0;
        EXPECT_THROW(read_unit_label(text, consumed), io::expected_type<UNIT_TYPE>);
    }
}

TEST(UnitTypeLabel, WritesEachModelsLabelAndInvalidForOthers) {
    // Indexed by the model code, so 0, 8 and 9 stand for codes outside the models.
    const std::u16string_view written[] = {u"(invalid)", u"QX520",  u"QX520L", u"RT3180",    u"QX530",
                                           u"RT3180A",   u"QX410L", u"QX410I", u"(invalid)", u"(invalid)"};
    for (int type = 0; type < 10; ++type)
        EXPECT_EQ(std::u16string_view(unit_label(type)), written[type]) << type;
    // What is written reads back as the same model.
    for (int type = first_unit_type; type <= last_unit_type; ++type) {
        std::size_t consumed = 0;
        EXPECT_EQ(read_unit_label(unit_label(type), consumed), type);
    }
}

} // namespace
