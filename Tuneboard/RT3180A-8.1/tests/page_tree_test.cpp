/*
 * Checks the page tree and the configuration check as plain objects, with no window. A test starts
 * from factory stores, changes a few parameters through set and builds page_tree over the config
 * store, then compares what the tree shows, written out as indented titles, or the text the check
 * gives for one field. The tree is told of working modes and allocation methods by direct calls.
 * validate gets the tree as well as the config because it puts its marks on the tree's pages, so
 * texts and marks are compared together.
 */
#include <tuneboard/rt3180a.h>
#include <tuneboard/rt3180a_editor/page_tree.h>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace rt = tuneboard::rt3180a;
using tuneboard::rt3180a_editor::configuration_check;
using tuneboard::rt3180a_editor::page;
using tuneboard::rt3180a_editor::page_tree;
using tuneboard::rt3180a_editor::title_of;

// Returned by value, so each case works on stores of its own and a value set for one row cannot
// reach the next.
rt::stores factory() {
    rt::stores s;
    rt::apply_factory_defaults(s);
    return s;
}

// The value is the parameter's text form: an enumeration is given by its label, as in "Dynamic
// Cycle", a number by its digits, as in "49". Index 0 is used for each key here.
void set(rt::stores& s, const char* key, const std::string& value) {
    rt::store_value(s, rt::key_from_name(key), 0, value);
}

// The tree as its titles, indented two blanks a level, one a line.
std::string outline(const page_tree& tree) {
    // Built from shown(), which yields pairs of depth and page in drawing order; depth 0 gets no
    // indent and depth 2 gets four blanks. One string comparison therefore covers which nodes are
    // present, their order and their nesting.
    std::string out;
    for (auto [depth, p] : tree.shown())
        out += std::string(2 * static_cast<std::size_t>(depth), ' ') + title_of(p) + "\n";
    return out;
}

// What follows the Tarnwick subtree when both the OSPF and the WAN nodes are shown. Cases that
// lose one of them spell out a tail of their own.
const std::string tail = "Static Routes\n"
                         "  Open Shortest Path First\n"
                         "Local Area Network\n"
                         "  Address Resolution Protocol\n"
                         "Wide Area Network\n"
                         "  Differentiated Services\n"
                         "Network Time Protocol\n"
                         "Event Log\n"
                         "Identification\n";

// No working mode is reported to this tree, so it shows the hub pages and the remote pages side by
// side. That is the state before a mode's table has been applied; of the three remote lists only
// TIDAL's is there.
TEST(TuneboardRt3180aTree, FactoryTreeAsOpened) {
    rt::stores s = factory();
    set(s, "PARAM_MODEL_NUM", "3180:1:1:RT3180A");
    page_tree tree(s.config);
    EXPECT_EQ(outline(tree), "Working Mode\n"
                             "Tarnwick\n"
                             "  TIDAL: Hub\n"
                             "    TIDAL Remote List\n"
                             "    TIDAL Automatic Remote Removal\n"
                             "  TIDAL: Remote\n"
                             "  Automatic Switching: Hub\n"
                             "  Automatic Switching: Remote\n"
                             "    Type of Service Switch Rules\n"
                             "  Dynamic Power Control\n"
                             "    Dynamic Power Control Calibration\n"
                             "  Dynamic Power Control: Expansion\n"
                             "  Home State\n"
                             "    Modulator Home State\n"
                             "    Demodulator Home State\n" +
                                 tail);
}

// In the model text the second field decides the modulator page and the third the demodulator
// page: "1:1:0:x" keeps only Modulator Home State under Home State, "1:0:1:x" only the
// demodulator's. In these rows Wide Area Network also appears exactly where the second field is 1.
struct tree_case {
    const char* mode;   // SYS_WORKING_MODE label
    const char* method; // TIDAL_TYPE label
    const char* model;  // PARAM_MODEL_NUM
    std::string tree;   // what the tree shows once the working mode page reported the mode
};

TEST(TuneboardRt3180aTree, NodesByModeMethodAndModel) {
    // Without the WAN node its child, Differentiated Services, goes too, while OSPF stays under
    // Static Routes.
    const std::string no_wan_tail = "Static Routes\n  Open Shortest Path First\nLocal Area Network\n"
                                    "  Address Resolution Protocol\nNetwork Time Protocol\nEvent Log\n"
                                    "Identification\n";
    // The opposite loss: WAN stays and OSPF goes, as in the hub expansion and bridge modes. The
    // remote expansion row loses both, so its tail is written out in the row.
    const std::string no_ospf_tail = "Static Routes\nLocal Area Network\n  Address Resolution Protocol\n"
                                     "Wide Area Network\n  Differentiated Services\nNetwork Time Protocol\n"
                                     "Event Log\nIdentification\n";
    // The hub's tree is cut in two at the remote list, because the allocation method decides which
    // of the three list titles stands between the halves.
    const std::string hub_head = "Working Mode\nTarnwick\n  TIDAL: Hub\n";
    const std::string hub_rest = "    TIDAL Automatic Remote Removal\n  Automatic Switching: Hub\n"
                                 "  Dynamic Power Control\n    Dynamic Power Control Calibration\n"
                                 "  Home State\n    Modulator Home State\n    Demodulator Home State\n";
    const std::string plain = "Working Mode\n";
    const tree_case cases[] = {
        {"Router Tarnwick Hub", "Dynamic Cycle", "1:1:1:x",
         (hub_head + "    TIDAL Remote List\n" + hub_rest + tail)},
        {"Router Tarnwick Hub", "GIR", "1:1:1:x", (hub_head + "    GIR Remote List\n" + hub_rest + tail)},
        {"Router Tarnwick Hub", "Entry Channel", "1:1:1:x",
         (hub_head + "    ECM Remote List\n" + hub_rest + tail)},
        {"Router Tarnwick Remote", "Fixed", "1:1:0:x",
         ("Working Mode\nTarnwick\n  TIDAL: Remote\n  Automatic Switching: Remote\n"
          "    Type of Service Switch Rules\n  Dynamic Power Control\n    Dynamic Power Control Calibration\n"
          "  Home State\n    Modulator Home State\n" +
          tail)},
        {"Router Tarnwick Hub Expansion", "Fixed", "1:1:1:x",
         ("Working Mode\nTarnwick\n  Dynamic Power Control: Expansion\n  Home State\n"
          "    Modulator Home State\n    Demodulator Home State\n" +
          no_ospf_tail)},
        {"Router Tarnwick Remote Expansion", "Fixed", "1:0:1:x",
         ("Working Mode\nTarnwick\n  Dynamic Power Control: Expansion\n  Home State\n"
          "    Demodulator Home State\nStatic Routes\nLocal Area Network\n  Address Resolution Protocol\n"
          "Network Time Protocol\nEvent Log\nIdentification\n")},
        {"Router Multipoint Hub", "Fixed", "1:1:1:x", (plain + tail)},
        {"Router Point to Point", "Fixed", "1:0:0:x", (plain + no_wan_tail)},
        {"Bridge Gigabit Ethernet Compatibility", "Fixed", "1:1:1:x", (plain + no_ospf_tail)},
    };
    for (const tree_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " / " + c.method + " / " + c.model);
        rt::stores s = factory();
        set(s, "SYS_WORKING_MODE", c.mode);
        set(s, "TIDAL_TYPE", c.method);
        set(s, "PARAM_MODEL_NUM", c.model);
        page_tree tree(s.config);
        // Building the tree does not apply the mode, so the stored byte at 100 is handed over as
        // the working mode page would do it. The allocation method is not reported at all: the GIR
        // and ECM rows pass only because the tree takes the method from the stores it was built
        // over.
        tree.working_mode_changed(s.config.u8(100));
        EXPECT_EQ(outline(tree), c.tree);
    }
}

// Hidden nodes come back in their earlier places, with the children that are enabled.
TEST(TuneboardRt3180aTree, HiddenNodesComeBackInTheirPlaces) {
    rt::stores s = factory();
    set(s, "PARAM_MODEL_NUM", "1:1:1:x");
    page_tree tree(s.config);
    tree.working_mode_changed(0);
    // Taken as the reference for the end of the round trip: after all the hiding and showing
    // below, the outline must equal this one character for character.
    const std::string hub = outline(tree);
    // Method 3 swaps the TIDAL list for the GIR list at the same place, without another mode
    // change.
    tree.allocation_method_changed(3);
    EXPECT_TRUE(tree.in_tree(page::gir_remote_list));
    EXPECT_FALSE(tree.in_tree(page::tidal_remote_list));
    tree.working_mode_changed(4); // Tarnwick and its subtree leave
    EXPECT_FALSE(tree.in_tree(page::gir_remote_list));
    // enabled is the node's own state and in_tree also needs its ancestors to be shown. With
    // Tarnwick gone the GIR list is out of the tree but still enabled, and this is how it finds
    // its way back when mode 0 returns.
    EXPECT_TRUE(tree.enabled(page::gir_remote_list));
    tree.allocation_method_changed(9); // methods above 4 change nothing
    tree.working_mode_changed(8);      // nor do modes above 7
    EXPECT_FALSE(tree.in_tree(page::tarnwick));
    tree.working_mode_changed(0);
    // The list chosen before the subtree was hidden is back, which also shows that the refused
    // method 9 did not replace method 3.
    EXPECT_TRUE(tree.in_tree(page::gir_remote_list));
    // Method 1 brings the TIDAL list back, so the outline must match the one taken at the start,
    // order included.
    tree.allocation_method_changed(1);
    EXPECT_EQ(outline(tree), hub);
    struct method_case {
        std::uint8_t method;
        bool tidal, ecm, gir;
    };
    // Method 1 was compared just above; the remaining ones are walked here. Methods 0 and 2 share
    // the TIDAL list with it, 3 has the GIR list and 4 the ECM list, and exactly one list is in
    // the tree each time.
    for (method_case c : {method_case{0, true, false, false}, method_case{2, true, false, false},
                          method_case{3, false, false, true}, method_case{4, false, true, false}}) {
        tree.allocation_method_changed(c.method);
        EXPECT_EQ(tree.in_tree(page::tidal_remote_list), c.tidal) << int(c.method);
        EXPECT_EQ(tree.in_tree(page::ecm_remote_list), c.ecm) << int(c.method);
        EXPECT_EQ(tree.in_tree(page::gir_remote_list), c.gir) << int(c.method);
    }
}

// An empty warning means that the field has no text and that its page carries no mark. The field
// is looked up by its label as written, so colons and line breaks inside it count.
struct check_case {
    std::vector<std::pair<const char*, std::string>> lines; // key and value over the factory image
    page owner;
    const char* field;
    std::string warning;
};

// The check's texts, from the factory image with a few values changed.
TEST(TuneboardRt3180aCheck, WarningTexts) {
    // No row using this text sets a rate, so it rests on the factory receive rate of 256000. The
    // limit falls as the rate rises: the rows expect 2666 at 4800, 50 at 256000 and 1 at 4920001,
    // and at 4799 a slot of 1 gives no text.
    const std::string low_256k = "Slot size less than recommended low limit of 50 msec. at 256000 bps.";
    // The allocation method picks the slot fields that are examined: Fixed looks at the nominal
    // size and passes a minimum of 1, Dynamic Slot compares the minimum with the nominal, GIR
    // passes both. The row at 4800 bps raises the maximum to 3000, as its minimum of 2000 would
    // otherwise exceed the factory maximum, which lies below 151, and give the other text.
    // Switching and OSPF values are examined only while their feature is enabled. The same delay
    // is "Switch Delay" on the hub page and "Step Delay" on the remote page.
    const check_case cases[] = {
        {{}, page::tidal_hub, "Slot Minimum", ""},
        {{{"TIDAL_MIN_SLOT", "49"}}, page::tidal_hub, "Slot Minimum", low_256k},
        {{{"TIDAL_MIN_SLOT", "151"}},
         page::tidal_hub,
         "Slot Minimum",
         "Minimum slot size greater than maximum"},
        {{{"TIDAL_TYPE", "Entry Channel"}, {"TIDAL_MIN_SLOT", "151"}},
         page::tidal_hub,
         "Slot Minimum",
         "Minimum slot size greater than maximum"},
        {{{"TIDAL_TYPE", "Fixed"}, {"TIDAL_SLOT", "49"}}, page::tidal_hub, "Nominal Slot Size", low_256k},
        {{{"TIDAL_TYPE", "Fixed"}, {"TIDAL_MIN_SLOT", "1"}}, page::tidal_hub, "Slot Minimum", ""},
        {{{"TIDAL_TYPE", "Dynamic Slot"}, {"TIDAL_SLOT", "60"}, {"TIDAL_MIN_SLOT", "70"}},
         page::tidal_hub,
         "Slot Minimum",
         "Minimum slot size greater than nominal"},
        {{{"TIDAL_TYPE", "GIR"}, {"TIDAL_SLOT", "1"}, {"TIDAL_MIN_SLOT", "151"}},
         page::tidal_hub,
         "Nominal Slot Size",
         ""},
        {{{"TWHS_RX_DATA_RATE", "4800"}, {"TIDAL_MIN_SLOT", "2000"}, {"TIDAL_MAX_SLOT", "3000"}},
         page::tidal_hub,
         "Slot Minimum",
         "Slot size less than recommended low limit of 2666 msec. at 4800 bps."},
        {{{"TWHS_RX_DATA_RATE", "4799"}, {"TIDAL_MIN_SLOT", "1"}}, page::tidal_hub, "Slot Minimum", ""},
        {{{"TWHS_RX_DATA_RATE", "4920001"}, {"TIDAL_MIN_SLOT", "0"}},
         page::tidal_hub,
         "Slot Minimum",
         "Slot size less than recommended low limit of 1 msec. at 4920001 bps."},
        {{{"TIDAL_MCAST_IP", "10.0.0.1"}},
         page::tidal_hub,
         "Burst Map Multicast IP Address",
         "Not a valid multicast address."},
        {{{"TIDAL_MCAST_IP", "10.0.0.1"}},
         page::tidal_remote,
         "Burst Map Multicast IP Address",
         "Not a valid multicast address."},
        {{{"TIDAL_MCAST_IP", "239.255.255.255"}}, page::tidal_remote, "Burst Map Multicast IP Address", ""},
        {{{"TIDAL_OUTBOUND_IP", "224.0.0.1"}},
         page::tidal_hub,
         "Outbound IP Address for DPC",
         "Not a valid unicast address."},
        {{{"MCAST_KRX_MGMT_IP_ADDR", "0.0.0.0"}},
         page::tarnwick,
         "Multicast Mgmt Address:",
         "Management Address should be Multicast"},
        {{{"MCAST_KRX_MGMT_IP_ADDR", "240.0.0.1"}},
         page::tarnwick,
         "Multicast Mgmt Address:",
         "Management Address should be Multicast"},
        {{{"LOAD_SWITCH_ENABLE", "true"}, {"LS_SWITCH_DELAY", "0"}},
         page::switching_hub,
         "Switch Delay",
         "Delay must be at least 1 sec."},
        {{{"LOAD_SWITCH_ENABLE", "true"}, {"LS_SWITCH_DELAY", "-5"}},
         page::switching_remote,
         "Step Delay",
         "Delay must be at least 1 sec."},
        {{{"LS_SWITCH_DELAY", "0"}}, page::switching_hub, "Switch Delay", ""},
        {{{"OSPF_COST", "0"}}, page::ospf, "Cost", ""},
        {{{"OSPF_ENABLE", "true"}, {"OSPF_COST", "0"}}, page::ospf, "Cost", "Cost must be at least 1 sec."},
        {{{"OSPF_ENABLE", "true"}, {"OSPF_HELLO_INTERVAL", "0"}},
         page::ospf,
         "Hello Interval",
         "Hello interval must be at least 1 sec."},
        {{{"OSPF_ENABLE", "true"}, {"OSPF_DEAD_INTERVAL", "0"}},
         page::ospf,
         "Dead Interval",
         "Dead interval must be at least 1 sec."},
        {{{"OSPF_ENABLE", "true"}, {"OSPF_RETRANSMIT_INTERVAL", "0"}},
         page::ospf,
         "Retransmit Interval",
         "Retransmit interval must be at least 1 sec."},
        {{{"SWITCH_TRIGGER_MCAST_IP", "192.168.0.1"}},
         page::wan,
         "WAN-to-WAN Internal\nMulticast Address:",
         "Not a valid multicast address."},
        {{{"WAN2WAN_INTERNAL_MCAST_IP", "0.0.0.0"}},
         page::wan,
         "WAN-to-WAN Internal\nMulticast Address:",
         ""},
        {{{"TWHS_TX_MODULATION", "2"}}, page::modulator, "Modulation Type:", "Unsupported modulation"},
        {{{"TWHS_TX_MODULATION", "0"}}, page::modulator, "Modulation Type:", ""},
        {{{"TWHS_TX_FEC_TYPE", "1"}}, page::modulator, "Coding Type:", "Unsupported FEC type"},
        {{{"TWHS_TX_CODE_RATE", "7"}}, page::modulator, "Coding Rate:", ""},
        {{{"TWHS_TX_CODE_RATE", "3"}}, page::modulator, "Coding Rate:", "Unsupported code rate"},
        {{{"TWHS_RX_CODE_RATE", "3"}}, page::demodulator, "Coding Rate:", "Unsupported code rate"},
        {{{"TWHS_RX_FEC_TYPE", "0"}}, page::demodulator, "Coding Type:", "Unsupported FEC type"},
        {{{"TWHS_TX_FEC_TYPE", "0"}}, page::demodulator, "Coding Type:", ""},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(std::string(title_of(c.owner)) + " / " + c.field + " / " + c.warning);
        rt::stores s = factory();
        // Applied in the order written, over the factory values; a row without lines checks the
        // factory image itself.
        for (const auto& [key, value] : c.lines)
            set(s, key, value);
        page_tree tree(s.config);
        configuration_check check;
        check.validate(s.config, tree);
        EXPECT_EQ(check.warning(c.owner, c.field), c.warning);
        // The mark belongs to the page and not to the field, so a row that expects no text also
        // requires that no other field of that page has one. The GIR row thus proves that neither
        // its nominal size of 1 nor its minimum of 151 marks the hub page.
        EXPECT_EQ(tree.error(c.owner), !c.warning.empty());
    }
}

// Marks follow the texts of each examined page and clear again once the value is mended.
TEST(TuneboardRt3180aCheck, MarksFollowTheTexts) {
    rt::stores s = factory();
    page_tree tree(s.config);
    configuration_check check;
    check.validate(s.config, tree);
    // Goes through the check's own list of fields, so a field added there is covered without a
    // change here. The factory image must give no text in any of them.
    for (const auto& f : check.fields())
        EXPECT_EQ(f.warning, "") << title_of(f.owner) << " / " << f.name;
    // Walks the page numbers from 0 up to page_count, so pages that the check does not examine
    // must be unmarked as well.
    for (std::size_t i = 0; i < tuneboard::rt3180a_editor::page_count; ++i)
        EXPECT_FALSE(tree.error(static_cast<page>(i))) << i;
    set(s, "OSPF_ENABLE", "true");
    set(s, "OSPF_DEAD_INTERVAL", "0");
    set(s, "TIDAL_OUTBOUND_IP", "230.1.1.1");
    check.validate(s.config, tree);
    EXPECT_TRUE(tree.error(page::ospf));
    EXPECT_TRUE(tree.error(page::tidal_hub));
    EXPECT_FALSE(tree.error(page::tidal_remote));
    EXPECT_FALSE(tree.error(page::routing));
    // A method outside the table leaves both slot texts as they were.
    set(s, "TIDAL_MIN_SLOT", "1");
    check.validate(s.config, tree);
    const std::string kept = check.warning(page::tidal_hub, "Slot Minimum");
    // Makes sure there is a text to keep; with an empty one the comparison further down would pass
    // without proving anything.
    EXPECT_NE(kept, "");
    // Written as a raw byte because no label stands for 9. The minimum is then set to 50, which a
    // known method would pass at this rate, so a text that is still there shows that the slot
    // fields were skipped.
    s.config.set_u8(200, 9);
    set(s, "TIDAL_MIN_SLOT", "50");
    check.validate(s.config, tree);
    EXPECT_EQ(check.warning(page::tidal_hub, "Slot Minimum"), kept);
    set(s, "TIDAL_TYPE", "Dynamic Cycle");
    set(s, "OSPF_DEAD_INTERVAL", "40");
    set(s, "TIDAL_OUTBOUND_IP", "10.1.1.1");
    // With a method from the table again the slot of 50 is examined and its old text goes, and
    // with the outbound address mended too the hub page has nothing left to mark it.
    check.validate(s.config, tree);
    EXPECT_FALSE(tree.error(page::ospf));
    EXPECT_FALSE(tree.error(page::tidal_hub));
    // A static question about the page alone, answered without a validated configuration: WAN is
    // among the pages the check covers, NTP is not.
    EXPECT_TRUE(configuration_check::examined(page::wan));
    EXPECT_FALSE(configuration_check::examined(page::ntp));
}

} // namespace
