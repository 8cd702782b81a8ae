// Node membership, the alarm roll-up with its trap, route search and node search.
#include "subnet_fakes.h"

namespace subnet_test {
namespace {

const std::u16string module_key = u"Software\\Tarnwick\\KRX\\3.0\\Subnet";

// Takes the manager through Load, Bind and Connect, in that order, before each test body, so that
// nodes arriving later are placed in subnets. ASSERT_EQ cannot be used in a constructor because it
// returns a value from the function, so a failed step is recorded and the body still runs.
class subnet_membership : public manager_fixture {
protected:
    subnet_membership() {
        EXPECT_EQ(manager->Load(), S_OK);
        EXPECT_EQ(manager->Bind(nullptr), S_OK);
        EXPECT_EQ(manager->Connect(), S_OK);
    }

    com_ptr<IManagedSubnet> find(ULONG address, ULONG mask) {
        com_ptr<IManagedSubnet> found;
        EXPECT_EQ(subnets->FindSubnet(address, mask, found.put()), S_OK);
        return found;
    }

    // Works for a subnet and for the manager alike, as it asks the object for IAlarmStatus. The
    // object must support that interface. The count starts at 99, which no test expects, so a call
    // that leaves it unset shows up.
    LONG count_of(IUnknown* object) {
        com_ptr<IAlarmStatus> status;
        object->QueryInterface(IID_IAlarmStatus, status.put_void());
        LONG count = 99;
        status->GetAlarmCount(&count);
        return count;
    }
};

TEST_F(subnet_membership, node_arrival_creates_subnets_and_entries) {
    EXPECT_EQ(hardware->sink_count(), 1u);
    auto events = make_object<event_recorder>();
    // The recorder must be attached before the node arrives, or the two insert events would be
    // missed.
    events->advise(static_cast<ISubnetManager*>(manager.get()));
    auto node = node_with({{ip(10, 1, 2, 3), ip(255, 255, 255, 0)},
                           {ip(192, 168, 5, 1), ip(255, 255, 0, 0)},
                           {0, ip(255, 0, 0, 0)},
                           {ip(172, 16, 0, 1), 0}});
    EXPECT_EQ(events->wait_for(2), (std::vector<std::string>{"Inserted 10.1.2.0:255.255.255.0",
                                                             "Inserted 192.168.0.0:255.255.0.0"}));
    auto small = find(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    auto big = find(ip(192, 168, 0, 0), ip(255, 255, 0, 0));
    // An entry is stored as the interface's moniker, not as its address. The text is plain ASCII,
    // so copying it character by character into UTF-16 is enough.
    const std::string moniker = "ipif:" + std::to_string(node->interfaces[0]->number);
    EXPECT_EQ(registry_text(module_key + u"\\10.1.2.0:255.255.255.0\\Nodes", u"Node 1"),
              std::u16string(moniker.begin(), moniker.end()));
    // Placement works both ways: the subnet has an entry for the interface, and the interface has
    // been told its subnet.
    com_ptr<IIpSubnet> told;
    node->interfaces[0]->GetSubnet(told.put());
    EXPECT_EQ(subnet_name(told.get()), "10.1.2.0:255.255.255.0");

    // The same node again changes nothing; Populate twice neither.
    hardware->announce(node.get());
    EXPECT_EQ(subnets->Populate(), S_OK);
    EXPECT_EQ(subnets->Populate(), S_OK);
    LONG contained = 0;
    com_ptr<IContainer> container;
    small->QueryInterface(IID_IContainer, container.put_void());
    container->ContainedCount(&contained);
    EXPECT_EQ(contained, 1);
    EXPECT_EQ(top_level().size(), 2u);

    com_ptr<IIpNode> found;
    EXPECT_EQ(subnets->FindNode(ip(10, 1, 2, 3), IID_IIpNode, found.put_void()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IIpNode*>(node.get()));
    EXPECT_EQ(subnets->FindNode(ip(10, 1, 2, 4), IID_IIpNode, found.put_void()), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"A node with the specified IP Address was not found.");
    EXPECT_EQ(subnets->FindNode(ip(11, 0, 0, 1), IID_IIpNode, found.put_void()), E_FAIL);

    // A containing subnet created later adopts the node's subnet, which keeps its entry.
    create(ip(10, 0, 0, 0), ip(255, 0, 0, 0));
    EXPECT_TRUE(
        registry_key_exists(module_key + u"\\10.0.0.0:255.0.0.0\\Subnets\\10.1.2.0:255.255.255.0\\Nodes"));
    EXPECT_EQ(subnets->FindNode(ip(10, 1, 2, 3), IID_IIpNode, found.put_void()), S_OK);

    // Insert and CanInsert on the manager.
    EXPECT_EQ(manager->CanInsert(static_cast<IIpNode*>(node.get())), S_OK);
    // CanInsert answers S_FALSE for an object of the wrong kind, which is no error; Insert with
    // the same object fails and sets a description.
    EXPECT_EQ(manager->CanInsert(static_cast<IServiceProvider*>(services.get())), S_FALSE);
    EXPECT_EQ(manager->Insert(static_cast<IServiceProvider*>(services.get())), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Cannot insert object that is not an IP Node");
}

// The roll-up is not a sum. With counts 2 and -1 the subnet shows 2, not 1; with 0 and -1 it shows
// -1. The manager shows the same result for its subnets.
TEST_F(subnet_membership, alarm_changes_roll_up_and_send_a_trap) {
    auto first = node_with({{ip(10, 1, 2, 3), ip(255, 255, 255, 0)}});
    auto second = node_with({{ip(10, 1, 2, 4), ip(255, 255, 255, 0)}});
    auto subnet = find(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    // Reading the sent traps also empties the list, so whatever the setup sent is not counted
    // below.
    traps->taken();
    auto events = make_object<event_recorder>();
    events->advise(subnet.get());
    auto top = make_object<event_recorder>();
    top->advise(static_cast<ISubnetManager*>(manager.get()));

    first->set_alarm_count(2);
    EXPECT_EQ(count_of(subnet.get()), 2);
    EXPECT_EQ(count_of(static_cast<ISubnetManager*>(manager.get())), 2);
    EXPECT_EQ(events->wait_for(1), (std::vector<std::string>{"Alarm 2"}));
    EXPECT_EQ(top->wait_for(1), (std::vector<std::string>{"Alarm 2"}));
    auto sent = traps->taken();
    // Must be an ASSERT, since the lines below index into the list.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].oid, (std::vector<ULONG>{1, 3, 6, 1, 4, 1, 32473, 31, 1, 2, 0, 31102}));
    ASSERT_EQ(sent[0].names.size(), 2u);
    EXPECT_EQ(sent[0].names[0], (std::vector<ULONG>{1, 3, 6, 1, 4, 1, 32473, 31, 1, 2, 100, 1}));
    EXPECT_EQ(sent[0].names[1], (std::vector<ULONG>{1, 3, 6, 1, 4, 1, 32473, 31, 1, 2, 100, 2}));
    EXPECT_EQ(sent[0].text, "10.1.2.0:255.255.255.0");
    EXPECT_EQ(sent[0].count, 2);

    // No change: nothing fires and nothing is sent.
    first->set_alarm_count(2);
    EXPECT_TRUE(traps->taken().empty());

    // The name goes out in the ANSI code page.
    WCHAR name[] = u"Caf\u00e9";
    SUBNETDATA data{name, 0, nullptr};
    ASSERT_EQ(subnet->WriteData(&data), S_OK);
    // The roll-up stays at 2, so this change sends nothing. The one trap taken below belongs to
    // the next change, from 2 to -1.
    second->set_alarm_count(-1);
    EXPECT_EQ(count_of(subnet.get()), 2);
    first->set_alarm_count(0);
    EXPECT_EQ(count_of(subnet.get()), -1);
    sent = traps->taken();
    ASSERT_EQ(sent.size(), 1u);
    // The é, U+00E9, leaves as the single byte E9.
    EXPECT_EQ(sent[0].text, "Caf\xe9");
    EXPECT_EQ(sent[0].count, -1);

    // A trap that cannot go out hides nothing: the event fires and RemoveNode succeeds.
    traps->answer = E_UNEXPECTED;
    first->set_alarm_count(3);
    EXPECT_EQ(count_of(subnet.get()), 3);
    // The recorder returns everything so far in sorted order, not in order of arrival: the alarms
    // came as 2, -1, 3. Three entries also prove that the repeated 2 and the second node's -1
    // fired nothing.
    EXPECT_EQ(events->wait_for(3), (std::vector<std::string>{"Alarm -1", "Alarm 2", "Alarm 3"}));
    EXPECT_EQ(subnet->RemoveNode(static_cast<IIpNode*>(first.get())), S_OK);
    // The removed node takes its 3 with it, and the remaining node's -1 shows again.
    EXPECT_EQ(count_of(subnet.get()), -1);
    EXPECT_EQ(count_of(static_cast<ISubnetManager*>(manager.get())), -1);
    EXPECT_EQ(events->wait_for(5),
              (std::vector<std::string>{"Alarm -1", "Alarm -1", "Alarm 2", "Alarm 3", "Removed node"}));
    com_ptr<IIpSubnet> left;
    first->interfaces[0]->GetSubnet(left.put());
    EXPECT_FALSE(left);
    EXPECT_EQ(subnet->RemoveNode(static_cast<IIpNode*>(first.get())), DISP_E_EXCEPTION);
    EXPECT_EQ(error_description(), u"Cannot find specified node in this subnet.");
    // One entry is left and numbering starts at 1, so a value named Node 2 would be a leftover of
    // the removed entry.
    EXPECT_EQ(registry_text(module_key + u"\\10.1.2.0:255.255.255.0\\Nodes", u"Node 2"), u"(missing)");
}

// The plain node is passed over, and the first gateway's failure does not end the search: the
// second gateway is still asked and supplies the path.
TEST_F(subnet_membership, route_search_asks_the_gateways_in_entry_order) {
    auto plain = node_with({{ip(10, 1, 2, 3), ip(255, 255, 255, 0)}});
    auto failing_gateway = node_with({{ip(10, 1, 2, 4), ip(255, 255, 255, 0)}});
    failing_gateway->is_gateway = true;
    auto good_gateway = node_with({{ip(10, 1, 2, 5), ip(255, 255, 255, 0)}});
    good_gateway->is_gateway = true;
    good_gateway->path_answer = S_OK;

    com_ptr<IEnumUnknown> path;
    ASSERT_EQ(subnets->FindPath(ip(10, 1, 2, 9), ip(10, 9, 9, 9), path.put()), S_OK);
    com_ptr<IUnknown> items[3];
    ULONG fetched = 0;
    // Three are requested and two exist, hence S_FALSE with a count of 2. The cast treats the
    // array of com_ptr as raw pointers, which needs com_ptr to hold nothing but its pointer; the
    // array then owns the references.
    EXPECT_EQ(path->Next(3, reinterpret_cast<IUnknown**>(items), &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(subnet_name(items[0].get()), "10.1.2.0:255.255.255.0");
    EXPECT_TRUE(items[1].is_same_object(static_cast<IIpNode*>(good_gateway.get())));

    auto subnet = find(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    // The gateway that asks is not asked itself. That leaves the failing one, so the search that
    // worked above has no answer here.
    EXPECT_EQ(subnet->FindPath(static_cast<IIpGateway*>(good_gateway.get()), ip(10, 9, 9, 9), path.put()),
              E_FAIL);
    EXPECT_EQ(subnets->FindPath(ip(11, 0, 0, 1), ip(10, 9, 9, 9), path.put()), E_FAIL);
}

// Adds every node it is offered, or none.
class adding_context : public CComObjectRootEx<CComMultiThreadModel>, public IKrxSearchContext {
public:
    BEGIN_COM_MAP(adding_context)
    COM_INTERFACE_ENTRY(IKrxSearchContext)
    END_COM_MAP()

    HRESULT SearchObject(IUnknown* object, IKrxSearchResult* result) override {
        // Returning S_OK without adding lets the search run on to an empty result; an error from
        // Add is passed to the caller.
        return add ? result->Add(object) : S_OK;
    }
    bool add = true;
};

// Takes a new enumerator for each call, so counting does not use up the result. The null count
// pointer is allowed because one item is requested at a time.
std::size_t count_items(IKrxSearchResult* result) {
    com_ptr<IEnumUnknown> items;
    EXPECT_EQ(result->Enum(items.put()), S_OK);
    std::size_t count = 0;
    for (;;) {
        // Declared inside the loop so that each reference is released before the next item is
        // fetched.
        com_ptr<IUnknown> item;
        if (items->Next(1, item.put(), nullptr) != S_OK)
            return count;
        ++count;
    }
}

TEST_F(subnet_membership, search_offers_each_entry_to_the_context) {
    auto empty = create(ip(10, 9, 0, 0), ip(255, 255, 0, 0));
    auto context = make_object<adding_context>();
    com_ptr<IKrxSearchResult> result;
    // A subnet without entries still gives a result object, just an empty one.
    ASSERT_EQ(empty->SearchNodes(context.get(), result.put()), S_OK);
    EXPECT_EQ(count_items(result.get()), 0u);

    node_with({{ip(10, 1, 2, 3), ip(255, 255, 255, 0)}});
    node_with({{ip(10, 1, 2, 4), ip(255, 255, 255, 0)}});
    auto subnet = find(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    ASSERT_EQ(subnet->SearchNodes(context.get(), result.put()), S_OK);
    EXPECT_EQ(count_items(result.get()), 2u);

    // An enumerator is a snapshot: taken at two items, it still yields two after Add has raised
    // the result to three. The array has four slots so that a third item would be noticed. A
    // refused null adds nothing.
    com_ptr<IEnumUnknown> before;
    ASSERT_EQ(result->Enum(before.put()), S_OK);
    EXPECT_EQ(result->Add(static_cast<IKrxSearchContext*>(context.get())), S_OK);
    EXPECT_EQ(result->Add(nullptr), E_POINTER);
    EXPECT_EQ(count_items(result.get()), 3u);
    com_ptr<IUnknown> items[4];
    ULONG fetched = 0;
    before->Next(4, reinterpret_cast<IUnknown**>(items), &fetched);
    EXPECT_EQ(fetched, 2u);

    context->add = false;
    ASSERT_EQ(subnet->SearchNodes(context.get(), result.put()), S_OK);
    // A search delivers a new result; the three items of the previous one are not carried over.
    EXPECT_EQ(count_items(result.get()), 0u);
    EXPECT_EQ(subnet->SearchNodes(nullptr, result.put()), E_POINTER);
    EXPECT_EQ(subnet->SearchNodes(context.get(), nullptr), E_POINTER);
}

// Entries are tied to the manager's steps: Connect again without Disconnect loses them, while a
// full Disconnect, Unbind, Bind, Connect round brings them back.
TEST_F(subnet_membership, entries_follow_the_life_cycle) {
    auto node = node_with({{ip(10, 1, 2, 3), ip(255, 255, 255, 0)}});
    auto subnet = find(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    // A second Connect drops the entries whose interface refuses a second subnet.
    ASSERT_EQ(manager->Connect(), S_OK);
    com_ptr<IEnumUnknown> nodes;
    ASSERT_EQ(subnet->EnumNodes(nodes.put()), S_OK);
    com_ptr<IUnknown> item;
    EXPECT_EQ(nodes->Next(1, item.put(), nullptr), S_FALSE);

    node_with({{ip(10, 1, 2, 4), ip(255, 255, 255, 0)}});
    ASSERT_EQ(manager->Disconnect(), S_OK);
    ASSERT_EQ(manager->Unbind(), S_OK);
    // Between Unbind and Bind the subnet object held here still exists but cannot enumerate its
    // nodes.
    EXPECT_EQ(subnet->EnumNodes(nodes.put()), E_POINTER);
    ASSERT_EQ(manager->Bind(nullptr), S_OK);
    ASSERT_EQ(manager->Connect(), S_OK);
    ASSERT_EQ(subnet->EnumNodes(nodes.put()), S_OK);
    EXPECT_EQ(nodes->Next(1, item.put(), nullptr), S_OK);
}

TEST_F(subnet_membership, a_node_whose_mask_returns_to_0_leaves_every_subnet) {
    create(ip(10, 0, 0, 0), ip(255, 0, 0, 0));
    auto node = node_with({{ip(10, 1, 2, 3), ip(255, 255, 255, 0)},
                           {ip(10, 1, 2, 4), ip(255, 255, 255, 0)},
                           {ip(192, 168, 5, 1), ip(255, 255, 0, 0)}});
    auto other = node_with({{ip(10, 1, 2, 9), ip(255, 255, 255, 0)}});
    auto small = find(ip(10, 1, 2, 0), ip(255, 255, 255, 0));
    auto big = find(ip(192, 168, 0, 0), ip(255, 255, 0, 0));
    auto events = make_object<event_recorder>();
    // One recorder listens to both subnets, so the three removals expected below are two from the
    // small subnet and one from the big one.
    events->advise(small.get());
    events->advise(big.get());
    const auto contained = [](IUnknown* subnet) {
        com_ptr<IContainer> container;
        subnet->QueryInterface(IID_IContainer, container.put_void());
        LONG count = -1;
        container->ContainedCount(&count);
        return count;
    };
    ASSERT_EQ(contained(small.get()), 3);
    ASSERT_EQ(contained(big.get()), 1);

    // The masks must be cleared before the withdrawal, otherwise the ordinary lookup by address
    // and mask would be enough to pass.
    for (const auto& iface : node->interfaces)
        iface->address.Mask = 0;
    hardware->withdraw(node.get());
    EXPECT_EQ(events->wait_for(3),
              (std::vector<std::string>{"Removed node", "Removed node", "Removed node"}));
    EXPECT_EQ(contained(small.get()), 1) << "the other node stays";
    EXPECT_EQ(contained(big.get()), 0);
    for (const auto& iface : node->interfaces)
        EXPECT_EQ(iface->subnet.get(), nullptr) << "detached";
    com_ptr<IIpNode> found;
    EXPECT_EQ(subnets->FindNode(ip(10, 1, 2, 3), IID_IIpNode, found.put_void()), DISP_E_EXCEPTION);
    EXPECT_EQ(subnets->FindNode(ip(10, 1, 2, 9), IID_IIpNode, found.put_void()), S_OK);
    // Of three entries one remains, so the numbering ends at Node 1.
    EXPECT_EQ(registry_text(module_key + u"\\10.0.0.0:255.0.0.0\\Subnets\\10.1.2.0:255.255.255.0\\Nodes",
                            u"Node 2"),
              u"(missing)");

    // Told again, or of a node never placed: nothing changes.
    hardware->withdraw(node.get());
    auto stranger = node_with({{ip(11, 0, 0, 1), 0}});
    hardware->withdraw(stranger.get());
    EXPECT_EQ(contained(small.get()), 1);
}

} // namespace
} // namespace subnet_test
