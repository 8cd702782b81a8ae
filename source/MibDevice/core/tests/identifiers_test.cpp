/*
 * Checks how identifiers turns record fields into SNMP object names, with expected arcs, counts
 * and orders written out by hand. Most tests build an identifiers object under a made-up
 * enterprise number, fetch names with of() or status_poll(), and pass them through relative() so
 * that expectations hold just the arcs below that number. record_fields() is read beside of()
 * under the same index, which ties each name to its written flag. The last test goes through the
 * registry and the process-wide loaded_identifiers(), so it depends on what ran before it, unlike
 * the others.
 */
#include <mibdevice/identifiers.h>

#include <gtest/gtest.h>
#include <win/error.h>
#include <win/registry.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace mibdevice {
namespace {

// Differs from the registry fallback and from the numbers the last test stores, so a name built
// under the wrong number shows up as "foreign".
constexpr std::uint32_t test_enterprise = 4242;

// An identifier as the text after 1.3.6.1.4.1.<enterprise>, or "foreign" when it lies elsewhere.
std::string relative(const krx::snmp::oid& name) {
    const krx::snmp::oid prefix{1, 3, 6, 1, 4, 1, test_enterprise};
    // The size test has to come first: std::equal walks all seven prefix arcs and would read past
    // the end of a shorter name. A name that is exactly the prefix counts as foreign too, as
    // nothing is left to print.
    if (name.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), name.begin()))
        return "foreign";
    // With enterprise 4242, 1.3.6.1.4.1.4242.21.1.3.1.0 becomes "21.1.3.1.0".
    return krx::snmp::to_string(krx::snmp::oid(name.begin() + prefix.size(), name.end()));
}

// Keeps order and duplicates, so text n still belongs to field n of the record.
std::vector<std::string> relative(const std::vector<krx::snmp::oid>& names) {
    std::vector<std::string> texts;
    for (const auto& name : names)
        texts.push_back(relative(name));
    return texts;
}

struct model_case {
    const char* model;
    std::vector<record> records;
    // Runs parallel to records: sizes[i] is the expected field count of records[i], so both lists
    // need the same length.
    std::vector<std::size_t> sizes;
    // Identifiers left once repeats across the model's records are merged. For the QX410L the
    // sizes add up to 29 + 18 + 17 = 64 but 61 are distinct, so three repeats are expected; for
    // the QX520L sum and distinct count are both 84.
    std::size_t distinct;
    const char* subtree;
};

TEST(Identifiers, each_model_has_its_records_sizes_and_subtree) {
    const identifiers ids(test_enterprise);
    const std::vector<model_case> cases{
        {"QX520L",
         {record::qx520l_unit, record::qx520l_modulator, record::qx520l_demodulator,
          record::qx520l_up_converter, record::qx520l_down_converter},
         {21, 18, 22, 18, 5},
         84,
         "21.1."},
        {"QX520I",
         {record::qx520i_unit, record::qx520i_modulator, record::qx520i_demodulator},
         {22, 18, 22},
         62,
         "18.1."},
        {"QX410L",
         {record::qx410l_unit, record::qx410l_modulator, record::qx410l_demodulator},
         {29, 18, 17},
         61,
         "24.1."},
        {"QX410I",
         {record::qx410i_unit, record::qx410i_modulator, record::qx410i_demodulator},
         {29, 18, 17},
         61,
         "24.1."},
        {"RT3180",
         {record::rt3180_unit, record::rt3180_modulator, record::rt3180_demodulator},
         {77, 28, 40},
         145,
         "28.1."},
        {"RT3180A",
         {record::rt3180a_unit, record::rt3180a_modulator, record::rt3180a_demodulator},
         {82, 28, 42},
         152,
         "47.1."},
        {"QX530",
         {record::qx530_unit, record::qx530_modulator, record::qx530_demodulator},
         {37, 16, 19},
         72,
         "32.1."},
    };
    std::size_t objects = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::set<std::string> distinct;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const auto& names = ids.of(c.records[i]);
            EXPECT_EQ(names.size(), c.sizes[i]);
            // The field table and the built names must be equally long, since other code indexes
            // both with one field number.
            EXPECT_EQ(record_fields(c.records[i]).size(), c.sizes[i]);
            for (const auto& text : relative(names)) {
                EXPECT_EQ(text.rfind(c.subtree, 0), 0u) << text;
                distinct.insert(text);
            }
            // Counts repeats as well, unlike the set, so it totals fields and not distinct
            // objects.
            objects += names.size();
        }
        EXPECT_EQ(distinct.size(), c.distinct);
    }
    // One object per record field; the QX410L and QX410I each have their own.
    EXPECT_EQ(objects, 84u + 62u + 128u + 145u + 152u + 72u);
}

TEST(Identifiers, are_built_under_the_enterprise_number_given) {
    // A number other than test_enterprise shows that the arc is taken from the constructor
    // argument.
    const identifiers ids(7);
    EXPECT_EQ(ids.of(record::qx520l_modulator, qx520l_modulator::txFrequency),
              (krx::snmp::oid{1, 3, 6, 1, 4, 1, 7, 21, 1, 3, 1, 0}));
    EXPECT_EQ(ids.qx520_trap_enterprise(), (krx::snmp::oid{1, 3, 6, 1, 4, 1, 7, 21}));
    // The trap's name is the trap enterprise followed by a zero arc and the trap number, here 2.
    EXPECT_EQ(ids.qx520_alarm_trap(), (krx::snmp::oid{1, 3, 6, 1, 4, 1, 7, 21, 0, 2}));
    // The reboot object sits in subtree 32.1, the one the QX530 records use.
    EXPECT_EQ(ids.reboot(), (krx::snmp::oid{1, 3, 6, 1, 4, 1, 7, 32, 1, 1, 7, 0}));
}

TEST(Identifiers, record_order_places_each_field_where_its_reply_binding_lands) {
    const identifiers ids(test_enterprise);
    struct placed {
        record which;
        std::size_t field;
        // A position of 0 means that only the arcs are checked for that row.
        std::size_t position; // from 1, as the reply's bindings are counted
        const char* arcs;
    };
    const std::vector<placed> cases{
        {record::qx520l_demodulator, qx520l_demodulator::rxEbno, 19, "21.1.8.1.0"},
        {record::qx520l_demodulator, qx520l_demodulator::idrRxESCType, 17, "21.1.5.13.0"},
        {record::qx520l_unit, qx520l_unit::externalClock, 9, "21.1.5.8.0"},
        {record::qx520l_unit, qx520l_unit::unitFaults, 21, "21.1.8.7.0"},
        {record::qx520l_modulator, qx520l_modulator::txPowerLevelIncrease, 18, "21.1.7.4.0"},
        {record::qx520l_up_converter, qx520l_up_converter::oduCommEnable, 1, "21.1.6.9.0"},
        {record::qx520l_up_converter, qx520l_up_converter::oduTargetPower, 18, "21.1.8.15.0"},
        {record::qx520l_down_converter, qx520l_down_converter::count - 1, 5, "21.1.6.14.0"},
        {record::qx520i_unit, qx520i_unit::ifImpedance, 9, "18.1.4.1.0"},
        {record::qx530_unit, qx530_unit::config1_Name, 17, "32.1.1.10.3.1.2.1"},
        {record::qx530_unit, qx530_unit::config10_Name, 26, "32.1.1.10.3.1.2.10"},
        {record::qx530_unit, qx530_unit::gigEIpSubnet, 37, "32.1.4.5.1.1.3.1"},
        {record::qx530_modulator, qx530_modulator::gigETxDataRate, 15, "32.1.4.5.1.1.5.1"},
        {record::rt3180a_unit, rt3180a_unit::aupcAsyncRxBaudRate, 0, "47.1.2.7.15.0"},
        {record::rt3180a_unit, rt3180a_unit::aupcAsyncRxFormat, 0, "47.1.2.7.16.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arcs);
        EXPECT_EQ(relative(ids.of(c.which, c.field)), c.arcs);
        if (c.position != 0) {
            // Field enumerators count from 0 and bindings from 1: rxEbno must be enumerator 18 to
            // land on binding 19. Inserting or reordering a field shifts every later one and fails
            // here.
            EXPECT_EQ(c.field + 1, c.position);
        }
    }
}

TEST(Identifiers, qx520i_group_four_is_the_qx520l_group_five_one_arc_on) {
    // Every interface setting has an object of its own: the transmit and receive clock sources and ESC
    // types no longer share one, so a write of one never changes the other.
    const identifiers ids(test_enterprise);
    // Modulator is compared with modulator and demodulator with demodulator, field by field, so
    // the two models must list corresponding fields in the same order.
    for (auto [l, i] : {std::pair{record::qx520l_modulator, record::qx520i_modulator},
                        std::pair{record::qx520l_demodulator, record::qx520i_demodulator}}) {
        auto qx520l = relative(ids.of(l));
        auto qx520i = relative(ids.of(i));
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same n.
        ASSERT_EQ(qx520l.size(), qx520i.size());
        for (std::size_t n = 0; n < qx520l.size(); ++n) {
            if (qx520l[n].rfind("21.1.5.", 0) != 0)
                continue;
            // "21.1.5." is seven characters long and stoi stops at the next dot. From
            // "21.1.5.13.0" it gets "13.0" and so 13, and the QX520I name expected is
            // "18.1.4.14.0".
            int arc = std::stoi(qx520l[n].substr(7));
            EXPECT_EQ(qx520i[n], "18.1.4." + std::to_string(arc + 1) + ".0") << qx520l[n];
        }
    }
    auto modulator = relative(ids.of(record::qx520i_modulator));
    auto demodulator = relative(ids.of(record::qx520i_demodulator));
    // Looks for each modulator name among the demodulator's; a single hit would mean two settings
    // behind one object.
    for (const auto& text : modulator)
        EXPECT_EQ(std::count(demodulator.begin(), demodulator.end(), text), 0) << text;
    EXPECT_EQ(relative(ids.of(record::qx520i_demodulator, qx520i_demodulator::rxClockSource)), "18.1.4.7.0");
    EXPECT_EQ(relative(ids.of(record::qx520i_modulator, qx520i_modulator::idrTxESCType)), "18.1.4.13.0");
    EXPECT_EQ(relative(ids.of(record::qx520i_demodulator, qx520i_demodulator::idrRxESCType)), "18.1.4.14.0");
}

TEST(Identifiers, scalars_end_in_zero_and_only_the_qx530_cells_carry_a_row) {
    const identifiers ids(test_enterprise);
    std::vector<std::string> cells;
    // Casts each number below record::count to a record, so the enumerators must run from 0
    // without gaps.
    for (std::size_t r = 0; r < static_cast<std::size_t>(record::count); ++r)
        for (const auto& name : ids.of(static_cast<record>(r)))
            if (name.back() != 0)
                cells.push_back(relative(name));
    std::vector<std::string> expected;
    // Ten rows of a single column, one for each configuration name: config1_Name ends in 2.1 and
    // config10_Name in 2.10.
    for (int row = 1; row <= 10; ++row)
        expected.push_back("32.1.1.10.3.1.2." + std::to_string(row));
    // The other way round: six columns of a single row, for example gigEIpSubnet in column 3 and
    // gigETxDataRate in column 5.
    for (int column = 2; column <= 7; ++column)
        expected.push_back("32.1.4.5.1.1." + std::to_string(column) + ".1");
    // Sorting is by text, which puts "2.10" before "2.2"; that is harmless as both lists are
    // sorted alike. Comparing vectors and not sets means that a cell built twice would fail.
    std::sort(cells.begin(), cells.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cells, expected);
    // The status table column that no record holds is not built.
    for (const auto& text : relative(ids.of(record::qx530_unit)))
        EXPECT_EQ(text.rfind("32.1.1.2.", 0), std::string::npos) << text;
}

TEST(Identifiers, converters_are_never_written_and_read_only_fields_are_marked) {
    for (auto which : {record::qx520l_up_converter, record::qx520l_down_converter})
        for (const auto& field : record_fields(which))
            EXPECT_FALSE(field.written) << field.arcs;
    struct access {
        record which;
        std::size_t field;
        bool written;
    };
    const std::vector<access> cases{
        {record::qx520l_unit, qx520l_unit::equipmentID, false},
        {record::qx520l_unit, qx520l_unit::deviceTime, true},
        {record::qx520l_unit, qx520l_unit::remoteEbno, false},
        {record::qx520l_modulator, qx520l_modulator::txPowerLevelIncrease, false},
        {record::qx520l_demodulator, qx520l_demodulator::rxEbnoAlarmPoint, true},
        {record::qx520l_demodulator, qx520l_demodulator::rxBER, false},
        {record::qx520i_modulator, qx520i_modulator::idrTxESCType, true},
        {record::qx530_modulator, qx530_modulator::txModType, false},
        {record::qx530_modulator, qx530_modulator::txFrequency, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record_fields(c.which)[c.field].written, c.written) << record_fields(c.which)[c.field].arcs;
    auto count_written = [](record which) {
        // Held in one variable so that begin and end come from the same range.
        auto fields = record_fields(which);
        return std::count_if(fields.begin(), fields.end(), [](const field_arcs& f) { return f.written; });
    };
    EXPECT_EQ(count_written(record::qx520l_unit), 13);
    // 17 of the 18 modulator fields; the one left out is txPowerLevelIncrease, checked as not
    // written above.
    EXPECT_EQ(count_written(record::qx520l_modulator), 17);
    EXPECT_EQ(count_written(record::qx520l_demodulator), 18);
    EXPECT_EQ(count_written(record::rt3180a_unit), 43);
}

TEST(Identifiers, status_poll_asks_for_seventeen_identifiers_in_order) {
    const identifiers ids(test_enterprise);
    // The list is compared in order. It opens with the unit's fault object, 21.1.8.7.0, ahead of
    // the objects from groups 3, 4 and 8.
    EXPECT_EQ(relative(ids.status_poll(record::qx520l_unit)),
              (std::vector<std::string>{"21.1.8.7.0", "21.1.3.1.0", "21.1.3.2.0", "21.1.3.3.0", "21.1.3.4.0",
                                        "21.1.3.5.0", "21.1.3.9.0", "21.1.3.10.0", "21.1.4.1.0", "21.1.4.2.0",
                                        "21.1.4.3.0", "21.1.4.4.0", "21.1.4.5.0", "21.1.8.1.0", "21.1.8.2.0",
                                        "21.1.8.3.0", "21.1.8.5.0"}));
    // The same seventeen with each group number one lower: 8 becomes 7, 3 becomes 2 and 4 becomes
    // 3. The arcs inside the groups do not move, unlike those of the interface settings.
    EXPECT_EQ(relative(ids.status_poll(record::qx520i_unit)),
              (std::vector<std::string>{"18.1.7.7.0", "18.1.2.1.0", "18.1.2.2.0", "18.1.2.3.0", "18.1.2.4.0",
                                        "18.1.2.5.0", "18.1.2.9.0", "18.1.2.10.0", "18.1.3.1.0", "18.1.3.2.0",
                                        "18.1.3.3.0", "18.1.3.4.0", "18.1.3.5.0", "18.1.7.1.0", "18.1.7.2.0",
                                        "18.1.7.3.0", "18.1.7.5.0"}));
    // A record without a status poll gives an empty list, not an error.
    EXPECT_TRUE(ids.status_poll(record::rt3180_unit).empty());
}

void set_enterprise(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // The assertion leaves only this helper, which must return void for that; the calling test
    // carries on. An existing key is opened, so later calls replace the same value.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"EnterpriseNumber", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

TEST(Identifiers, enterprise_number_comes_from_the_product_key) {
    // Holds only while no value is stored, so this check must come before the first
    // set_enterprise.
    EXPECT_EQ(enterprise_number(), 32473u);
    const char16_t text[] = u"99";
    // sizeof counts bytes with the terminating null: three char16_t, 6 bytes.
    set_enterprise(REG_SZ, text, sizeof text);
    // A value of another type is passed over, not converted: the text "99" still gives the
    // fallback.
    EXPECT_EQ(enterprise_number(), 32473u);
    DWORD number = 12345;
    set_enterprise(REG_DWORD, &number, sizeof number);
    EXPECT_EQ(enterprise_number(), 12345u);
    // This must be the first call of loaded_identifiers() in the process, as that call fixes the
    // number for good.
    EXPECT_EQ(loaded_identifiers().enterprise(), 12345u);
    number = 555;
    set_enterprise(REG_DWORD, &number, sizeof number);
    // enterprise_number() follows each change in the registry, while the loaded object keeps 12345
    // after 555 has been stored.
    EXPECT_EQ(loaded_identifiers().enterprise(), 12345u) << "built once";
}

} // namespace
} // namespace mibdevice
