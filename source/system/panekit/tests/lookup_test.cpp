// Class and instance UI lookup over the lookup plug-in (tests/plugins/test_plugin.cpp, KRX_TEST_PLUGIN 5):
// its parts count how many were made and live, so the tests see when a cache is built and when it goes.
#include <panekit/testing/test_plugin_ids.h>
#include <krx/testing/build_file.h>

#include <panekit/panekit.h>
#include <panekit/testing/fake_objects.h>
#include <panekit/testing/recording_parts.h>

#include "thread_interfaces.h"

#include <krx/com/ptr.h>
#include <krx/remoting/remoting.h>
#include <krx/testing/peer_process.h>
#include <krx/testing/unknown_object.h>
#include <win/library.h>
#include <win/ocidl.h>
#include <win/registry.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

using namespace panekit_test;
using krx::com::com_ptr;
using panekit::testing::fake_object;

// The class of the remoting tests' peer program (krxremoting_thread_peer): its class object is an
// IThreadPeer.
constexpr CLSID thread_peer_class = krx::guid("D58FB742-9844-45DA-A70B-7021D5E9C86C");

// An object of a class whose first GetClassID runs a step before it answers.
class stepping_object final : public krx::testing::unknown_object<IPersist> {
public:
    // The class id is copied, so the caller's GUID may go away. An empty step is allowed and makes
    // this a plain object with that class id.
    stepping_object(const CLSID& class_id, std::function<void()> first) : m_class(class_id), m_first(first) {}

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        // The step is taken out of the member before it runs. A GetClassID that arrives while the
        // step is still running finds no step and answers at once; if the member were cleared
        // afterwards, that inner call would start the step again without end.
        if (auto step = std::exchange(m_first, nullptr))
            step();
        *clsid = m_class;
        return S_OK;
    }

private:
    CLSID m_class;
    // Empty once the first GetClassID with a valid pointer has begun; a call with a null pointer
    // leaves it in place.
    std::function<void()> m_first;
};

// A probe whose Touch runs a step.
class touch_probe final : public krx::testing::unknown_object<IThreadProbe> {
public:
    explicit touch_probe(std::function<void()> touched) : m_touched(std::move(touched)) {}
    // The answer is S_OK whatever the step found, so a test has to carry the step's findings out
    // through captured variables.
    HRESULT Touch(LONG) override {
        m_touched();
        return S_OK;
    }

private:
    std::function<void()> m_touched;
};

class panekit_lookup : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The plug-in's path has to be in the registry
    // before InitPanekit is called, because the plug-ins to load are named there.
    static void SetUpTestSuite() {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0\\UserInterface\\Modules",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string path = krx::platform::to_utf16(KRX_LOOKUP_PLUGIN);
        // The size is in bytes and includes the closing zero: a path of 10 characters is stored as
        // (10 + 1) * 2 = 22 bytes.
        ASSERT_EQ(RegSetValueExW(key, u"0", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                 static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(InitPanekit(), S_OK);
    }

    // Reaches the counters through the plug-in's exported function, since they live in the plug-in
    // and not in this program. What comes back is a reference to the live counters, not a
    // snapshot: a test that keeps it sees the effect of later lookups.
    static panekit::testing::part_counts& counts() {
        HMODULE module = LoadLibraryW(krx::platform::to_utf16(KRX_LOOKUP_PLUGIN).c_str());
        auto get = reinterpret_cast<panekit::testing::part_counts* (*)()>(
            GetProcAddress(module, "test_part_counts"));
        return *get();
    }

    // A failed query becomes the text "(failed)", so an EXPECT_EQ on the name reports it as a
    // mismatch and cannot take it for an empty name. The buffer has room for 63 characters and the
    // closing zero.
    static std::u16string name_of(IUnknown* object, BOOL alternative = FALSE) {
        WCHAR buffer[64] = {};
        HRESULT hr = QueryName(object, alternative, buffer, 64);
        return SUCCEEDED(hr) ? std::u16string(buffer) : u"(failed)";
    }
};

TEST_F(panekit_lookup, IUnknown_is_refused_even_for_an_object_that_exists) {
    auto object = fake_object::make(plain_class);
    com_ptr<IUnknown> result;
    // The refusal is E_UNEXPECTED rather than E_NOINTERFACE, which tells a request that is not
    // allowed from an interface that no part offers.
    EXPECT_EQ(QueryInstanceUI(object.get(), IID_IUnknown, result.put_void()), E_UNEXPECTED);
    EXPECT_FALSE(result);
}

TEST_F(panekit_lookup, an_object_answering_the_interface_itself_gets_its_own_and_no_cache) {
    auto object = panekit::testing::self_naming_object::make();
    com_ptr<ui::IInformation> information;
    ASSERT_EQ(QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()), S_OK);
    EXPECT_TRUE(information.is_same_object(object.get()));
    // This is the total since the plug-in was loaded, not a difference, so it holds only while no
    // earlier test has made a part. Tests that build a UI belong below this one.
    EXPECT_EQ(counts().made, 0);
}

TEST_F(panekit_lookup, the_object_name_comes_through_the_class_part_with_its_alternative_wording) {
    auto object = fake_object::make(plain_class);
    // "plain" is the name that the plug-in's plain_instance hands to its naming part.
    EXPECT_EQ(name_of(object.get()), u"plain");
    EXPECT_EQ(name_of(object.get(), TRUE), u"plain (alternative)");
}

// A cache is reused while anyone holds it, and goes with its last client, also when a part has connection
// points: the next lookup builds it again.
TEST_F(panekit_lookup, a_cache_is_reused_while_held_and_gone_afterwards) {
    struct row {
        const char* what;
        const GUID* clsid;
        IID iid;
    };
    const row rows[] = {
        {"a part without connection points", &plain_class, ui::IID_IInformation},
        {"a part with connection points", &events_class, ui::IID_IItemStatus},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto& c = counts();
        // The counter runs on over all tests, so each row measures its own parts as a difference
        // from here.
        int made = c.made;
        auto object = fake_object::make(*r.clsid);
        com_ptr<IUnknown> first, second;
        ASSERT_EQ(QueryInstanceUI(object.get(), r.iid, first.put_void()), S_OK);
        ASSERT_EQ(QueryInstanceUI(object.get(), r.iid, second.put_void()), S_OK);
        // Both pointers are held during the comparison, so equal identities mean one shared cache
        // and not an address used twice.
        EXPECT_TRUE(first.is_same_object(second.get()));
        // How many parts one build makes is left open, because a class can also get category
        // parts, as plain_class does. If a build makes 2, the rebuild below has to bring the
        // difference to 4.
        int built = c.made - made;
        EXPECT_GE(built, 1);
        first.reset();
        second.reset();
        // Counts the live parts of the whole plug-in, so it also relies on the earlier tests
        // having released theirs.
        EXPECT_EQ(c.live, 0) << "the cache outlived its clients";
        ASSERT_EQ(QueryInstanceUI(object.get(), r.iid, first.put_void()), S_OK);
        EXPECT_EQ(c.made - made, 2 * built) << "built again";
    }
}

TEST_F(panekit_lookup, a_sink_advised_on_the_instance_ui_lives_in_the_parts_connection_point) {
    struct sink : public CComObjectRootEx<CComSingleThreadModel>, public ui::IItemStatusEvents {
        BEGIN_COM_MAP(sink)
        COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
        END_COM_MAP()
        HRESULT StatusChanged(IUnknown*, LONG) override { return S_OK; }
        HRESULT ColumnChanged(IUnknown*, ULONG) override { return S_OK; }
    };
    CComObject<sink>* events = nullptr;
    // CreateInstance hands out an object with a reference count of 0; the smart pointer below
    // takes the first reference, which makes the counts of 2 and 1 further down exact.
    ASSERT_EQ(CComObject<sink>::CreateInstance(&events), S_OK);
    com_ptr<IUnknown> held(static_cast<ui::IItemStatusEvents*>(events));

    auto object = fake_object::make(events_class);
    com_ptr<ui::IItemStatus> status; // the client's hold on the instance UI
    // This has to come before the advise and stay held until the unadvise. Both calls find the UI
    // through the object, and a cache without a client goes, taking its connection point and the
    // cookie's meaning with it.
    ASSERT_EQ(QueryInstanceUI(object.get(), ui::IID_IItemStatus, status.put_void()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(AdviseUI(object.get(), held.get(), ui::IID_IItemStatusEvents, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(events->m_dwRef, 2); // the test's and the connection point's
    EXPECT_EQ(UnadviseUI(object.get(), ui::IID_IItemStatusEvents, cookie), S_OK);
    EXPECT_EQ(events->m_dwRef, 1);
    // An interface no part has a connection point of.
    EXPECT_EQ(AdviseUI(object.get(), held.get(), ui::IID_INodeEvents2, &cookie), CONNECT_E_NOCONNECTION);
    // The cookie still had the first advise's value when the failing call was made, so 0 shows
    // that a failed AdviseUI clears it.
    EXPECT_EQ(cookie, 0u);
}

TEST_F(panekit_lookup, a_failing_class_creator_fails_the_lookup_and_the_next_one_tries_again) {
    auto& c = counts();
    int made = c.made;
    auto object = fake_object::make(failing_class);
    com_ptr<ui::IInformation> information;
    EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()),
              failing_creator_result);
    EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()),
              failing_creator_result);
    // The plug-in's failing creator counts each attempt although it makes nothing. Two lookups
    // give 2; a remembered failure would give 1.
    EXPECT_EQ(c.made - made, 2);
}

TEST_F(panekit_lookup, category_parts_filed_under_the_class_id_itself_join_the_instance_ui) {
    auto object = fake_object::make(plain_class);
    com_ptr<ui::IViewable> viewable;
    // The class row of plain_class names no categories. The viewable part comes from a category
    // row whose key is the class id itself.
    EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IViewable, viewable.put_void()), S_OK);
}

TEST_F(panekit_lookup, objects_without_a_class_row_or_class_id_have_no_plugin_parts) {
    const GUID classes[] = {unregistered_class, GUID_NULL};
    for (const GUID& clsid : classes) {
        auto object = fake_object::make(clsid);
        com_ptr<ui::IInformation> information;
        EXPECT_EQ(QueryInstanceUI(object.get(), ui::IID_IInformation, information.put_void()), E_NOINTERFACE);
        CLSID read{};
        // The two classes fail the lookup alike but for different reasons: unregistered_class has
        // a readable id and no row, while an object with GUID_NULL does not get S_OK even from
        // QueryClassId.
        EXPECT_EQ(QueryClassId(object.get(), &read) == S_OK, !IsEqualGUID(clsid, GUID_NULL));
    }
}

TEST_F(panekit_lookup, class_uis_are_made_anew_for_every_call_and_refused_without_a_creator) {
    com_ptr<ui::IInformation> first, second;
    ASSERT_EQ(QueryClassUI(plain_class, ui::IID_IInformation, first.put_void()), S_OK);
    ASSERT_EQ(QueryClassUI(plain_class, ui::IID_IInformation, second.put_void()), S_OK);
    // The first UI is still held when the second is made, so different identities really mean two
    // objects.
    EXPECT_FALSE(first.is_same_object(second.get()));
    // The first class has a row whose class UI creator is null, the second has no row at all;
    // callers get the same answer for both.
    const GUID refused[] = {no_class_ui_class, unregistered_class};
    for (const GUID& clsid : refused) {
        com_ptr<ui::IInformation> none;
        EXPECT_EQ(QueryClassUI(clsid, ui::IID_IInformation, none.put_void()), E_NOINTERFACE);
    }
    // Instances of a class without a class UI still get their instance UI.
    auto object = fake_object::make(no_class_ui_class);
    EXPECT_EQ(name_of(object.get()), u"plain");
}

// A lookup that comes while the object's UI is being built (the build's call waits, and the thread serves a
// call made back to it meanwhile) gets the whole UI, not the parts made so far; both caches go afterwards.
TEST_F(panekit_lookup, a_lookup_made_while_the_build_of_the_objects_ui_waits_gets_the_whole_ui) {
    thread_interfaces_register_interfaces();
    krx::testing::peer_process process{"krxremoting_thread_peer"};
    // The peer prints its endpoint as its first line of output; reading it also waits until the
    // peer has got that far.
    const std::string endpoint = process.read_line();
    ASSERT_FALSE(endpoint.empty());
    com_ptr<IThreadPeer> peer;
    ASSERT_EQ(krx::remoting::get_class_object(endpoint, thread_peer_class, IID_IThreadPeer, peer.put_void()),
              S_OK);
    auto& c = counts();
    const int live = c.live;
    // Declared before the probe because the probe's step uses it, and filled in afterwards because
    // the object's step uses the probe. Both steps capture by reference, so the two objects hold
    // no COM references on each other and no cycle keeps them alive.
    com_ptr<IUnknown> object;
    std::u16string nested;
    auto probe = com_ptr<touch_probe>::attach(new touch_probe([&] { nested = name_of(object.get()); }));
    // The path is: name_of asks for the class id, the step calls the peer, the peer calls Touch on
    // the probe, and Touch runs name_of on the same object. That inner lookup gets its class id at
    // once, since the step has already been taken.
    object = com_ptr<IUnknown>::attach(
        new stepping_object(plain_class, [&] { EXPECT_EQ(peer->CallDuring(probe.get(), 1), S_OK); }));
    EXPECT_EQ(name_of(object.get()), u"plain");
    EXPECT_EQ(nested, u"plain");
    // Compared with the count taken at the start, so parts left from both the outer and the nested
    // lookup would show.
    EXPECT_EQ(c.live, live);
    // The reference on the peer's object is given back while the peer still runs, before finish()
    // ends it.
    peer.reset();
    EXPECT_EQ(process.finish(), 0);
}

} // namespace
