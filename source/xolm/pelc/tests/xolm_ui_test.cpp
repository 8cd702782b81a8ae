// A XOLM node's UIs over an in-process node: the class texts, the node's name, icon and two columns from
// its status record, read at most once a second on the test clock while nobody listens, the node's
// property and activity events followed while a console sink is advised (sent from another thread, seen
// on this one once the work items ran), the menu, and the permissions editor's callbacks over the node's
// ISecureObject2.
#include "plugin_fakes.h"

#include <panekit/panekit.h>
#include <krx/testing/build_file.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <krx/testing/scratch.h>
#include <system/krx.h>
#include <system/testing/krx_notimpl.h>
#include <win/aclui.h>
#include <win/commctrl.h>
#include <win/registry.h>
#include <win/message.h>
#include <win/ocidl.h>
#include <xolm/xolm.h>
#include <xolm/testing/xolm_notimpl.h>
#include <xolm/testing/unit_config_notimpl.h>
#include <krx/testing/ole_notimpl.h>

#include <gtest/gtest.h>

#include <xolm/unit_config.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelc_testing;
using namespace std::chrono_literals;

// InitPanekit runs on the first call; the static keeps its result, so each later test gets the
// same HRESULT, a failure included, without starting it again.
HRESULT start_panekit_for_nodes() {
    static const HRESULT started = InitPanekit();
    return started;
}

// Returns a zero-terminated copy in CoTaskMemAlloc memory, which the receiver of the struct or out
// pointer has to free. One extra WCHAR is allocated for the terminator, so an empty text gives a
// valid empty string and not null.
WCHAR* node_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// A running transfer: counts its cancels.
class fake_task : public CComObjectRootEx<CComMultiThreadModel>, public ITask2 {
public:
    // The task offers ITask2 alone. Its log pointer is borrowed from the unit that started it, so
    // it must be set before Cancel can be called, and the unit has to outlive the task.
    BEGIN_COM_MAP(fake_task)
    COM_INTERFACE_ENTRY(ITask2)
    END_COM_MAP()
    std::vector<std::string>* log = nullptr;
    // Answers at once, so a caller that waits for the transfer is not held up; completion is told
    // through the progress sink instead.
    HRESULT Wait(ULONG) override { return S_OK; }
    HRESULT Cancel() override {
        log->push_back("Cancel");
        return S_OK;
    }
};

// The unit's own configuration: one "Param File" of a QX4XX unit at 7.1, for the stand-in editor. Each
// transfer keeps its sink (counted) and may complete before the call that starts it returns.
class fake_unit : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IUnitConfigEx> {
public:
    // Both the base and the extended configuration interface are listed, so a caller that was
    // handed an IUnitConfig can query for the transfer methods.
    BEGIN_COM_MAP(fake_unit)
    COM_INTERFACE_ENTRY(IUnitConfig)
    COM_INTERFACE_ENTRY(IUnitConfigEx)
    END_COM_MAP()

    std::vector<std::string> log;
    // The current file content. GetFile hands it out, PutFile replaces it and WriteToUnit logs it,
    // so what the editor stored shows up in the log line of the write.
    std::string data = "S";
    // The sink of the latest transfer that started. The reference held here keeps it alive after
    // its dialog has closed, which lets a test make a late call on it.
    com_ptr<ICallProgress> sink;
    // A failure code here makes start() refuse the transfer before it stores a sink or creates a
    // task.
    HRESULT start_answer = S_OK;
    std::function<void(ICallProgress*)> on_start; // what the server tells before the call returns

    // Describes one file whose size follows the current data. The item array and the name are
    // separate task allocations, and both pass to the caller.
    HRESULT GetInfo(UNITCONFIG_INFO* info) override {
        *info = UNITCONFIG_INFO{};
        info->Count = 1;
        info->Items = static_cast<UNITCONFIG_FILE_INFO*>(CoTaskMemAlloc(sizeof(UNITCONFIG_FILE_INFO)));
        info->Items[0] = {static_cast<ULONG>(data.size()), node_text(u"Param File")};
        return S_OK;
    }
    // Ignores the name asked for, since there is one file. The allocation is a byte longer than
    // the data, so even empty data asks for a block of nonzero size; Size leaves that byte out.
    HRESULT GetFile(LPCWSTR, UNITCONFIG_FILE* file) override {
        file->Size = static_cast<ULONG>(data.size());
        file->Name = node_text(u"Param File");
        file->Data = static_cast<BYTE*>(CoTaskMemAlloc(data.size() + 1));
        std::copy(data.begin(), data.end(), file->Data);
        return S_OK;
    }
    // Replaces the whole content with exactly Size bytes, so the data may contain zeros and needs
    // no terminator.
    HRESULT PutFile(LPCWSTR, const UNITCONFIG_FILE* file) override {
        data.assign(reinterpret_cast<const char*>(file->Data), file->Size);
        return S_OK;
    }
    HRESULT ReadFromUnit(ICallProgress* progress, ITask2** task) override {
        return start("Read", progress, task);
    }
    // Logs the flash flag and the data as they are when the write starts. With flash 1 and the
    // data "edited by Configuration" the entry reads "Write 1 edited by Configuration".
    HRESULT WriteToUnit(LONG flash, ICallProgress* progress, ITask2** task) override {
        return start("Write " + std::to_string(flash) + " " + data, progress, task);
    }
    // The major number sits in the high word and the minor in the low word: 7 << 16 | 1 is
    // 0x00070001, which matches the "7.1" in the editor's file name.
    HRESULT GetFirmwareVersion(LONG* version) override {
        *version = 7 << 16 | 1;
        return S_OK;
    }
    HRESULT GetModelName(LPWSTR* model) override {
        *model = node_text(u"QX4XX");
        return S_OK;
    }
    HRESULT IsLegacyUnit() override { return S_OK; }

private:
    // Common path of read and write. The call is logged before a possible refusal, so refused
    // starts appear in the log too. The sink is stored and the task handed out before on_start
    // runs, so a completion sent from there reaches a caller whose start call has not returned
    // yet.
    HRESULT start(std::string what, ICallProgress* progress, ITask2** task) {
        log.push_back(std::move(what));
        if (FAILED(start_answer))
            return refuse(u"The unit is busy.", start_answer);
        sink = progress;
        // The new task gets the unit's log, which puts "Cancel" in the same list as "Read" and
        // "Write" and so keeps their order visible. detach passes the reference on to the caller.
        auto running = make_object<fake_task>();
        running->log = &log;
        *task = running.detach();
        // Runs on the caller's stack, inside ReadFromUnit or WriteToUnit. This is how a test
        // completes a transfer before any dialog exists.
        if (on_start)
            on_start(progress);
        return S_OK;
    }
};

// Plays the server side of a node. Tests set its public fields to choose what it answers and read
// its counters and lists to see what the UI asked. The two connection points hold the sinks that
// the UI advises.
class fake_node : public CComObjectRootEx<CComMultiThreadModel>,
                  public krx::testing::notimpl<IXolmX>,
                  public krx::testing::notimpl<IXolmCommands>,
                  public krx::testing::notimpl<IUnitConfigs>,
                  public krx::testing::notimpl<ISecureObject2>,
                  public IConnectionPointContainerImpl<fake_node>,
                  public IConnectionPointImpl<fake_node, &IID_IXolmPropertyEvents>,
                  public IConnectionPointImpl<fake_node, &IID_IXolmActivityEvents> {
public:
    using property_point = IConnectionPointImpl<fake_node, &IID_IXolmPropertyEvents>;
    using activity_point = IConnectionPointImpl<fake_node, &IID_IXolmActivityEvents>;

    // IConnectionPointContainer has to be listed here, because it is through this interface that
    // the UI can find the two event points named in the map below.
    BEGIN_COM_MAP(fake_node)
    COM_INTERFACE_ENTRY(IXolmX)
    COM_INTERFACE_ENTRY(IXolmCommands)
    COM_INTERFACE_ENTRY(IUnitConfigs)
    COM_INTERFACE_ENTRY(ISecureObject2)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_node)
    CONNECTION_POINT_ENTRY(IID_IXolmPropertyEvents)
    CONNECTION_POINT_ENTRY(IID_IXolmActivityEvents)
    END_CONNECTION_POINT_MAP()

    std::u16string name = u"Hub 1";
    // With these defaults, type 10, status 0 and polling on, the UI shows "XOLM" and icon 452.
    LONG type = 10;
    LONG status = 0;
    LONG polled = 1;
    LONG address = 0x0A010203;
    // Counts each ReadStatus call, refused ones included. The tests on caching and on events
    // compare this number to tell a fresh read from a kept record.
    int reads = 0;
    HRESULT read_answer = S_OK;
    // The bytes GetSecurity hands out, and below them one entry for each SetSecurity call. The
    // node does not interpret either, so a test may use arbitrary bytes.
    std::vector<BYTE> descriptor;
    std::vector<std::vector<BYTE>> set;

    // What each command call saw: its name and arguments, and the status window's text then.
    std::vector<std::string> calls;
    // Gets one entry for each command call, an empty one if no window text was showing, so its
    // length matches that of calls.
    std::vector<std::u16string> status_texts;
    // Borrowed from the fixture. While it is null, command() records an empty status text.
    krx::ui::testing::fake_backend* backend = nullptr;
    HRESULT command_answer = S_OK;

    // Fills in the name alone; the other members stay zero.
    HRESULT ReadData(XOLMDATA* out) override {
        *out = XOLMDATA{};
        out->Name = node_text(name);
        return S_OK;
    }
    // Records the call first and answers afterwards, so a refused command is still seen in calls.
    // It looks at the open dialogs while the UI is blocked in the call, which is the one moment
    // the status window can be observed.
    HRESULT command(std::string what) {
        calls.push_back(std::move(what));
        std::u16string shown;
        if (backend)
            for (HWND dialog : backend->dialogs()) {
                // The texts of the open dialogs are joined, so a second window left open during a
                // command would change the recorded string and fail the comparison.
                shown += backend->text(dialog, 1899);
                // Painted before the call blocks: marked so.
                if (std::find(backend->painted.begin(), backend->painted.end(), dialog) !=
                    backend->painted.end())
                    shown += u" (painted)";
            }
        status_texts.push_back(shown);
        return FAILED(command_answer) ? refuse(u"The unit did not answer.", command_answer) : S_OK;
    }
    HRESULT Destroy() override { return command("Destroy"); }
    // Both arguments go into the text in call order, blind first: "Reset 0 2" is blind 0 and type
    // 2.
    HRESULT Reset(LONG blind, LONG type) override {
        return command("Reset " + std::to_string(blind) + " " + std::to_string(type));
    }
    HRESULT SaveEEPROM(LONG blind) override { return command("SaveEEPROM " + std::to_string(blind)); }
    HRESULT ForceRegistration() override { return command("ForceRegistration"); }

    // Created together with the node and kept for its lifetime, so a test can prepare the
    // transfers through node->unit before it runs the menu command.
    com_ptr<fake_unit> unit = make_object<fake_unit>();
    // Accepts an empty name, and refuses both null and a name with text. The caller gets its own
    // reference to the one shared unit.
    HRESULT OpenConfiguration(LPCWSTR name, IUnitConfig** out) override {
        if (!name || *name)
            return E_INVALIDARG;
        *out = unit.get();
        (*out)->AddRef();
        return S_OK;
    }
    // Counts before it looks at read_answer, so a failing read is counted as well. On success the
    // record is built afresh from the fields with newly allocated strings, so a changed field is
    // seen at the next read and not earlier.
    HRESULT ReadStatus(XOLMSTATUS* out) override {
        ++reads;
        if (FAILED(read_answer))
            return refuse(u"The node cannot be read.", read_answer);
        *out = XOLMSTATUS{};
        out->Type = type;
        out->Status = status;
        out->Polling.Enabled = polled;
        out->Data.Address = address;
        out->Data.Name = node_text(name);
        out->PartNumber = node_text(u"P-1");
        return S_OK;
    }

    // Stores the needed size before comparing, so a caller whose buffer is too small learns how
    // much to allocate for a second call. A buffer of exactly the descriptor's size is enough.
    HRESULT GetSecurity(SECURITY_INFORMATION, BYTE* buffer, ULONG size, ULONG* needed) override {
        *needed = static_cast<ULONG>(descriptor.size());
        if (size < descriptor.size())
            return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
        std::copy(descriptor.begin(), descriptor.end(), buffer);
        return S_OK;
    }
    // Copies the bytes, because the buffer belongs to the caller and need not last beyond the
    // call.
    HRESULT SetSecurity(SECURITY_INFORMATION, BYTE* bytes, ULONG length, ULONG) override {
        set.emplace_back(bytes, bytes + length);
        return S_OK;
    }

    // Adds up the sinks at both points. One sink at each gives 2; the sum alone does not tell at
    // which point they sit.
    std::size_t listeners() {
        return property_point::connections().size() + activity_point::connections().size();
    }
    // Gives the connected sink through the interface asked for, or an empty pointer when nobody is
    // connected. The result holds its own reference, so a test can go on calling the sink after
    // the UI has unadvised it.
    template <class I, class Point>
    com_ptr<I> first_sink() {
        com_ptr<I> sink;
        for (auto& c : Point::connections())
            c.sink->QueryInterface(krx::com::uuid_of<I>(), sink.put_void());
        return sink;
    }
};

// One object takes the events of three console points and notes them in one list, so their order
// across the points can be checked. The list has no lock: the calls have to arrive on the test's
// own thread.
class console_listener : public CComObjectRootEx<CComMultiThreadModel>,
                         public ui::IItemStatusEvents,
                         public ui::IInformationEvents,
                         public ui::INodeEvents2 {
public:
    BEGIN_COM_MAP(console_listener)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    COM_INTERFACE_ENTRY(ui::INodeEvents2)
    END_COM_MAP()

    std::vector<std::string> told;
    HRESULT StatusChanged(IUnknown*, LONG) override { return note("status"); }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        return note("column " + std::to_string(column));
    }
    // The kind becomes part of the note, so "name 0" also proves which name was reported as
    // changed. The icon's argument, in contrast, is dropped.
    HRESULT NameChanged(IUnknown*, DWORD kind) override { return note("name " + std::to_string(kind)); }
    HRESULT IconChanged(IUnknown*, DWORD) override { return note("icon"); }
    HRESULT Inserted(IUnknown*) override { return note("inserted"); }
    HRESULT Removed(IUnknown*) override { return note("removed"); }
    HRESULT Changed(IUnknown*) override { return note("changed"); }

private:
    HRESULT note(std::string what) {
        told.push_back(std::move(what));
        return S_OK;
    }
};

// A device object the node announces; counts its references.
class announced_device : public CComObjectRootEx<CComMultiThreadModel>,
                         public krx::testing::notimpl<IPersist> {
public:
    // The object offers IPersist and not IXolmX, which also makes it usable as the object that an
    // instance UI must refuse.
    BEGIN_COM_MAP(announced_device)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()
};

class pelc_xolm_ui : public ::testing::Test {
protected:
    // The order matters: the module has to be loaded and Panekit started before the node's UI can
    // be made. Making it already reads the status once, so each test of this fixture starts with
    // node->reads at 1.
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        ASSERT_EQ(start_panekit_for_nodes(), S_OK);
        ASSERT_EQ(node_part.make(class_row(CLSID_Xolm).instance_ui, static_cast<IXolmX*>(node.get())), S_OK);
    }

    // Asks for name kind 0, the node's display name. Depending on the clock and the listeners this
    // may cause a read.
    std::u16string name() { return name_of(node_part.as<ui::IInformation>().get(), 0); }
    std::u16string column(ULONG index) {
        WCHAR text[64] = {};
        EXPECT_EQ(node_part.as<ui::IItemStatus>()->GetColumnText(index, text, 64), S_OK);
        return text;
    }
    // Expects success and returns the handle, which can be compared directly with that of
    // resource_icon.
    HICON icon() {
        HICON shown = nullptr;
        EXPECT_EQ(node_part.as<ui::IInformation>()->QueryIcon(0, 32, 32, &shown), S_OK);
        return shown;
    }
    // LR_SHARED makes repeated loads of one resource at one size return the same handle, so icons
    // can be compared by handle. Shared icons must not be destroyed, so nobody frees them here.
    static HICON resource_icon(UINT id) {
        return static_cast<HICON>(
            LoadImageW(plugin::get().module, MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 32, LR_SHARED));
    }
    // Connects a sink at one of the UI's own points, the console's side. The cookie belongs to
    // that point and has to go back to unadvise with the same IID.
    DWORD advise(const IID& point, IUnknown* sink) {
        com_ptr<IConnectionPoint> cp;
        EXPECT_EQ(node_part.as<IConnectionPointContainer>()->FindConnectionPoint(point, cp.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    void unadvise(const IID& point, DWORD cookie) {
        com_ptr<IConnectionPoint> cp;
        EXPECT_EQ(node_part.as<IConnectionPointContainer>()->FindConnectionPoint(point, cp.put()), S_OK);
        EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    }

    // These members exist before SetUp makes the UI and are destroyed in reverse order: the UI
    // part goes first, then the node it refers to, then the backend and the clock.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_node> node = make_object<fake_node>();
    part node_part;
};

// Runs without the fixture, since the class texts need no node and no started Panekit.
TEST(pelc_xolm_class_ui, names_the_class_and_has_no_properties) {
    ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
    com_ptr<ui::IInformation> info;
    ASSERT_EQ(class_row(CLSID_Xolm).class_ui(ui::IID_IInformation, info.put_void()), S_OK);
    // Kinds 0 and 1 each have a second text, asked for with the high bit set. The texts are
    // compared character for character.
    const struct {
        DWORD kind;
        const char16_t* text;
    } names[] = {
        {0, u"XOLM"},
        {0x80000000u, u"Hub Link Control Center"},
        {1, u"The XOLM manages satallite communications between several nodes in a network."},
        {1 | 0x80000000u,
         u"This object provide M&C Services for the Tarnwick Networks NK2100 & NK2200 Devices."},
        {2, u"PEL.XOLM.1"},
    };
    for (const auto& n : names)
        EXPECT_EQ(name_of(info.get(), n.kind), n.text) << n.kind;
    // The third argument is the result expected from the call. Kind 3 is past the last known kind,
    // so the call fails and the text stays empty.
    EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
    HICON shown = nullptr;
    EXPECT_EQ(info->QueryIcon(1, 32, 32, &shown), E_NOTIMPL);
    com_ptr<ui::ICreateObjectProperties> create;
    // The interface is offered, but creating properties with null arguments answers E_POINTER.
    ASSERT_EQ(info->QueryInterface(ui::IID_ICreateObjectProperties, create.put_void()), S_OK);
    com_ptr<ui::IObjectProperties> properties;
    EXPECT_EQ(create->CreateObjectProperties(nullptr, nullptr, properties.put()), E_POINTER);
}

// Two ways for creation to fail: the object lacks the interface, or its first read is refused. In
// both the caller gets the original error code and no UI object.
TEST(pelc_xolm_class_ui, an_object_without_ixolmx_or_one_that_cannot_be_read_gets_no_ui) {
    ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
    ASSERT_EQ(start_panekit_for_nodes(), S_OK);
    auto persisted = make_object<announced_device>();
    part none;
    EXPECT_EQ(none.make(class_row(CLSID_Xolm).instance_ui, static_cast<IPersist*>(persisted.get())),
              E_NOINTERFACE);
    EXPECT_EQ(none.inner, nullptr);
    auto unreadable = make_object<fake_node>();
    // Has to be set before make, because the read it refuses happens during creation.
    unreadable->read_answer = E_ACCESSDENIED;
    part refused;
    EXPECT_EQ(refused.make(class_row(CLSID_Xolm).instance_ui, static_cast<IXolmX*>(unreadable.get())),
              E_ACCESSDENIED);
    EXPECT_EQ(refused.inner, nullptr);
}

TEST_F(pelc_xolm_ui, type_and_address_columns_and_the_icon_by_type_status_and_polling) {
    auto status = node_part.as<ui::IItemStatus>();
    EXPECT_EQ(node->reads, 1) << "read once at creation";
    EXPECT_EQ(name(), u"Hub 1");
    // A buffer of four characters holds three and the terminator, so "Hub 1" is cut to "Hub" and
    // the call still succeeds.
    EXPECT_EQ(name_of(node_part.as<ui::IInformation>().get(), 0, S_OK, 4), u"Hub");
    EXPECT_EQ(name_of(node_part.as<ui::IInformation>().get(), 1, E_NOTIMPL), u"");
    EXPECT_EQ(name_of(node_part.as<ui::IInformation>().get(), 2, E_NOTIMPL), u"");
    EXPECT_EQ(name_of(node_part.as<ui::IInformation>().get(), 3, E_UNEXPECTED), u"");

    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
    WCHAR caption[16] = {};
    EXPECT_EQ(status->GetColumnName(0, caption, 16), S_OK);
    EXPECT_EQ(std::u16string(caption), u"Type");
    EXPECT_EQ(status->GetColumnName(1, caption, 16), S_OK);
    EXPECT_EQ(std::u16string(caption), u"Address");
    // The '#' marks the buffer. If it is still there after a successful call, nothing was written.
    WCHAR untouched[4] = {u'#', 0};
    EXPECT_EQ(status->GetColumnName(2, untouched, 4), S_OK);
    EXPECT_EQ(status->GetColumnName(3, untouched, 4), S_OK);
    EXPECT_EQ(untouched[0], u'#') << "indexes 2 and 3 leave the buffer";
    // The limits differ by method: GetColumnName accepts indexes up to 3, while GetColumnText and
    // GetColumnValue already refuse 2.
    EXPECT_EQ(status->GetColumnName(4, untouched, 4), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnName(0, nullptr, 4), E_POINTER);
    EXPECT_EQ(status->GetColumnText(2, untouched, 4), E_INVALIDARG);
    LONG value = 5;
    // S_FALSE for both real columns: neither has a number to offer, and an index out of range is
    // an error instead.
    EXPECT_EQ(status->GetColumnValue(0, &value), S_FALSE);
    EXPECT_EQ(status->GetColumnValue(1, &value), S_FALSE);
    EXPECT_EQ(status->GetColumnValue(2, &value), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnValue(0, nullptr), E_POINTER);
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    EXPECT_EQ(column(1), u"10.1.2.3");

    // Types 10 and 20 take their icon from status and polling together: status 0 gives 452 polled
    // and 450 not polled, status 3 gives 460 and 103. Types '4' to '9' show 501 whatever the other
    // two are. 0x100 | '4' is 0x134 and still reads "QX410L", so the low byte decides. '3' has no
    // name but still gets an icon.
    const struct {
        LONG type, status, polled;
        const char16_t* text;
        UINT icon;
    } cases[] = {
        {0, 0, 1, u"OLM", 452},       {10, 0, 1, u"XOLM", 452},     {10, 0, 0, u"XOLM", 450},
        {20, -1, 1, u"XOLM II", 456}, {20, -1, 0, u"XOLM II", 451}, {20, 3, 1, u"XOLM II", 460},
        {20, 3, 0, u"XOLM II", 103},  {'4', -1, 1, u"QX410L", 501}, {'5', 3, 0, u"QX410", 501},
        {'6', 0, 1, u"QD404", 501},   {'7', 0, 1, u"QD404L", 501},  {'8', 0, 1, u"QD402L", 501},
        {'9', 0, 1, u"QD402", 501},   {':', 0, 0, u"RT3180", 450},  {0x100 | '4', 0, 1, u"QX410L", 501},
        {'3', 0, 1, u"unknown", 452},
    };
    for (const auto& c : cases) {
        node->type = c.type;
        node->status = c.status;
        node->polled = c.polled;
        // The clock stands still in this loop, so without Refresh the UI would go on showing the
        // record of the row before.
        ASSERT_EQ(node_part.as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(column(0), c.text) << c.type;
        // Checked first because a missing resource would give null, and two null handles would
        // compare equal.
        ASSERT_NE(resource_icon(c.icon), nullptr) << c.icon;
        EXPECT_EQ(icon(), resource_icon(c.icon)) << c.type << " " << c.status << " " << c.polled;
    }
}

TEST_F(pelc_xolm_ui, reads_at_most_once_a_second_while_nobody_listens_and_refresh_always_reads) {
    // The creation read happened at the clock's start. 1001 ms later that record is too old, so
    // the next name reads again and the count goes from 1 to 2.
    clock.advance(1001ms);
    EXPECT_EQ(name(), u"Hub 1");
    node->name = u"Hub 2";
    EXPECT_EQ(name(), u"Hub 1");
    EXPECT_EQ(node->reads, 2) << "two names within a second, one read";
    clock.advance(1001ms);
    EXPECT_EQ(name(), u"Hub 2");
    EXPECT_EQ(node->reads, 3);
    // No time has passed since the last read, yet the count rises to 4: Refresh does not look at
    // the record's age.
    EXPECT_EQ(node_part.as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(node->reads, 4);
    // A failing read during Refresh returns the node's own code to the caller.
    node->read_answer = E_FAIL;
    EXPECT_EQ(node_part.as<ui::IUIObject>()->Refresh(), E_FAIL);
}

TEST_F(pelc_xolm_ui, follows_the_nodes_events_without_reading_while_a_console_sink_listens) {
    EXPECT_EQ(node->listeners(), 0u);
    auto console = make_object<console_listener>();
    // The first console sink, at whichever point, makes the UI connect to the node; the next two
    // add no further server sinks.
    const DWORD columns =
        advise(ui::IID_IItemStatusEvents, static_cast<ui::IItemStatusEvents*>(console.get()));
    EXPECT_EQ(node->listeners(), 2u) << "both server sinks with the first console sink";
    const DWORD names =
        advise(ui::IID_IInformationEvents, static_cast<ui::IInformationEvents*>(console.get()));
    const DWORD children = advise(ui::IID_INodeEvents2, static_cast<ui::INodeEvents2*>(console.get()));
    EXPECT_EQ(node->listeners(), 2u);
    // Remembered after the sinks are connected, so reads made while connecting do not count
    // against the check further down.
    const int reads = node->reads;
    // Five seconds would make the record stale if nobody listened. With a sink connected the icon
    // must come without a read.
    clock.advance(5s);
    EXPECT_EQ(icon(), resource_icon(452));

    auto activity = node->first_sink<IXolmActivityEvents, fake_node::activity_point>();
    auto properties = node->first_sink<IXolmPropertyEvents, fake_node::property_point>();
    ASSERT_TRUE(activity && properties);
    auto device = make_object<announced_device>();
    std::vector<HRESULT> answers;
    // The calls come from a second thread, as a server's would. The vector of answers is shared
    // without a lock, which is fine because this thread reads it after the join.
    std::thread server([&] {
        answers.push_back(activity->Polled(1));
        answers.push_back(activity->Disconnected());
        answers.push_back(activity->AlarmStateChanged(3));
        std::u16string renamed = u"Hub East";
        answers.push_back(properties->NameChanged(renamed.data()));
        // Once NameChanged has returned, the text it was given is gone. The UI must have copied it
        // during the call, or the name seen later would be wrong.
        renamed = u"clobbered";
        answers.push_back(properties->DeviceCreated(static_cast<IPersist*>(device.get())));
        answers.push_back(properties->DeviceRemoved(static_cast<IPersist*>(device.get())));
    });
    server.join();
    EXPECT_EQ(answers, std::vector<HRESULT>(6, S_OK));
    // The notices arrive through work items of this thread, so it has to pump messages; checking
    // right after the join could find the list still short.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return console->told.size() >= 6; }));
    // The notices keep the order of the server's calls: "name 0" for the rename comes before
    // "inserted" and "removed" for the device.
    EXPECT_EQ(console->told,
              (std::vector<std::string>{"column 1", "icon", "column 0", "name 0", "inserted", "removed"}));
    // The fake node itself still says status 0 and polled 1, which a read would show as icon 452.
    // Seeing 450 proves that the event changed the kept record.
    EXPECT_EQ(icon(), resource_icon(450)) << "disconnected, without a read";
    // The node's own field is still "Hub 1", so this text can have come from the event alone.
    EXPECT_EQ(name(), u"Hub East");
    EXPECT_EQ(node->reads, reads) << "while live the events keep the record";
    EXPECT_TRUE(activity->Connected() == S_OK);
    // Connected adds two more notices to the six, and the icon goes back to that of a connected
    // node.
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return console->told.size() >= 8; }));
    EXPECT_EQ(icon(), resource_icon(452));
    // Once its work items ran, nothing holds the device but this test.
    device->AddRef();
    // Release returns the count that is left. The AddRef before it keeps the test's own reference
    // untouched, so 1 means that neither the queued work nor the UI still holds the device.
    EXPECT_EQ(device->Release(), 1u);

    unadvise(ui::IID_IItemStatusEvents, columns);
    unadvise(ui::IID_INodeEvents2, children);
    // One of the three console sinks is left, and that is enough to keep both server sinks
    // connected.
    EXPECT_EQ(node->listeners(), 2u);
    unadvise(ui::IID_IInformationEvents, names);
    EXPECT_EQ(node->listeners(), 0u) << "both unadvised with the last console sink";
    // The test still holds the sinks, so they can be called although the UI has disconnected them.
    // They refuse the news instead of changing the record.
    EXPECT_EQ(activity->Connected(), E_UNEXPECTED);
    EXPECT_EQ(properties->NameChanged(nullptr), E_UNEXPECTED);
    EXPECT_EQ(activity->Polled(0), S_OK) << "polls answer S_OK after unadvise too";
    clock.advance(1001ms);
    // The name from the event is replaced by the node's own, since the record is again taken from
    // ReadStatus.
    EXPECT_EQ(name(), u"Hub 1") << "read again once nobody listens";
}

TEST_F(pelc_xolm_ui, menu_of_the_node_has_its_six_commands_in_order) {
    auto menu = node_part.as<ui::IMenu2>();
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    // Kind 0 stands for the node itself here; the kinds tried further down add no items.
    MENUCONTEXT self{0, nullptr, 1, nullptr};
    // The ids start at the given base of 100, so "Soft Reset" appears as 104 and is command 4 when
    // it is run. Command 0, the delete, has no item in this menu.
    ASSERT_EQ(menu->QueryMenu(&self, popup, &position, 100, 200), S_OK);
    // The insert position moves by the number of items added: six commands and two rows without
    // text.
    EXPECT_EQ(position, 8u);
    const struct {
        UINT id;
        const char16_t* text;
    } items[] = {{0, u""},
                 {104, u"Soft Reset"},
                 {105, u"Firm Reset"},
                 {106, u"Hard Reset"},
                 {103, u"Save to Flash"},
                 {109, u"Force Registration"},
                 {0, u""},
                 {107, u"Configure"}};
    ASSERT_EQ(GetMenuItemCount(popup), 8);
    for (int i = 0; i < 8; ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        EXPECT_EQ(std::u16string(text), items[i].text) << i;
        // Rows with id 0 are the ones without text; their ids are not checked.
        if (items[i].id) {
            EXPECT_EQ(GetMenuItemID(popup, i), items[i].id) << i;
        }
    }
    // These kinds succeed without adding anything, so the position stays 0. The kinds in the next
    // loop are refused.
    for (DWORD kind : {1u, 4u, 5u, 6u}) {
        MENUCONTEXT other{kind, nullptr, 1, nullptr};
        UINT at = 0;
        EXPECT_EQ(menu->QueryMenu(&other, popup, &at, 100, 200), S_OK) << kind;
        EXPECT_EQ(at, 0u) << kind;
    }
    for (DWORD kind : {2u, 3u, 7u}) {
        MENUCONTEXT other{kind, nullptr, 1, nullptr};
        UINT at = 0;
        EXPECT_EQ(menu->QueryMenu(&other, popup, &at, 100, 200), E_UNEXPECTED) << kind;
    }
    EXPECT_EQ(menu->QueryMenu(nullptr, popup, &position, 100, 200), E_POINTER);
    DestroyMenu(popup);
}

TEST_F(pelc_xolm_ui, the_permissions_editor_reads_and_writes_the_nodes_descriptor) {
    com_ptr<ISecurityInformation> security;
    ASSERT_EQ(node_part.inner->QueryInterface(IID_ISecurityInformation, security.put_void()), S_OK);
    SI_OBJECT_INFO info{};
    EXPECT_EQ(security->GetObjectInformation(&info), S_OK);
    EXPECT_EQ(info.dwFlags, 0x17u);
    EXPECT_NE(info.hInstance, nullptr);

    PSI_ACCESS rights = nullptr;
    ULONG count = 0, first = 9;
    ASSERT_EQ(security->GetAccessRights(nullptr, 0, &rights, &count, &first), S_OK);
    // Three combined rights come first, then twenty single ones, one for each bit from 0 to 19.
    ASSERT_EQ(count, 23u);
    EXPECT_EQ(first, 0u);
    // 0xFFFFF has exactly the twenty low bits set, so "Full Control" is the union of the single
    // rights that follow.
    EXPECT_EQ(rights[0].mask, 0xFFFFFu);
    EXPECT_EQ(std::u16string(rights[0].pszName), u"Full Control");
    EXPECT_EQ(rights[0].dwFlags, SI_ACCESS_GENERAL | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(rights[2].mask, 0x20403u);
    EXPECT_EQ(std::u16string(rights[12].pszName), u"Backup\\Restore Configuration");
    // Index 3 is bit 0 and index 22 is bit 19, 0x80000. "Backup\\Restore Configuration" at index
    // 12 is therefore 1 << 9, or 0x200. Moving an entry in the table changes the meaning of its
    // bit.
    for (ULONG i = 3; i < count; ++i) {
        EXPECT_EQ(rights[i].mask, 1u << (i - 3)) << i;
        EXPECT_EQ(rights[i].dwFlags, SI_ACCESS_SPECIFIC | OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << i;
    }

    // A descriptor larger than the first buffer is asked for again with the size the server gave.
    for (std::size_t size : {std::size_t{20}, std::size_t{2048}, std::size_t{3000}}) {
        // The bytes follow i * 7 modulo 256, so neighbours differ and index 37 holds 259 - 256 =
        // 3. A copy that is cut short or shifted does not compare equal.
        node->descriptor.assign(size, 0);
        for (std::size_t i = 0; i < size; ++i)
            node->descriptor[i] = static_cast<BYTE>(i * 7);
        PSECURITY_DESCRIPTOR read = nullptr;
        ASSERT_EQ(security->GetSecurity(DACL_SECURITY_INFORMATION, &read, FALSE), S_OK) << size;
        const auto* bytes = static_cast<const BYTE*>(read);
        EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), node->descriptor) << size;
        // The descriptor belongs to the caller, and ISecurityInformation has it freed with
        // LocalFree.
        LocalFree(read);
    }
    PSECURITY_DESCRIPTOR none = nullptr;
    // TRUE asks for a default descriptor, which the node's UI does not provide.
    EXPECT_EQ(security->GetSecurity(DACL_SECURITY_INFORMATION, &none, TRUE), E_NOTIMPL);

    // An absolute descriptor goes to the server in self-relative form.
    SECURITY_DESCRIPTOR absolute{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    // The DACL is marked present but is null. The flag has to survive the conversion, because a
    // present null DACL and an absent one mean different things.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE));
    ASSERT_EQ(security->SetSecurity(DACL_SECURITY_INFORMATION, &absolute), S_OK);
    ASSERT_EQ(node->set.size(), 1u);
    // The recorded bytes are read through the self-relative header, whose control bits show the
    // form in which the descriptor arrived.
    const auto* header = reinterpret_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(node->set[0].data());
    EXPECT_TRUE(header->Control & SE_SELF_RELATIVE);
    EXPECT_TRUE(header->Control & SE_DACL_PRESENT);

    // Both variables start with values the call must overwrite, so null and 0 afterwards prove
    // that it wrote them.
    PSI_INHERIT_TYPE types = reinterpret_cast<PSI_INHERIT_TYPE>(1);
    ULONG type_count = 5;
    EXPECT_EQ(security->GetInheritTypes(&types, &type_count), S_OK);
    EXPECT_EQ(types, nullptr);
    EXPECT_EQ(type_count, 0u);
    // The mask comes back unchanged: generic bits are not mapped to the node's rights.
    ACCESS_MASK mask = GENERIC_READ;
    EXPECT_EQ(security->MapGeneric(nullptr, nullptr, &mask), S_OK);
    EXPECT_EQ(mask, static_cast<ACCESS_MASK>(GENERIC_READ));
    EXPECT_EQ(security->PropertySheetPageCallback(nullptr, 0, SI_PAGE_PERM), E_NOTIMPL);
}

} // namespace

namespace {

// Each command as the menu runs it: the question under the node's name (No sends nothing), the status
// window shown during the call, and a refusal in a box under "Command Execution Failed".
TEST_F(pelc_xolm_ui, the_menus_commands_reach_the_node_as_the_table_gives_them) {
    // Lets the node look at the open windows during a call; without it each recorded status text
    // would be empty.
    node->backend = &ui;
    auto window = make_object<owner_window>();
    // A made-up value that is merely compared, to show that the question box got the caller's
    // window as its owner.
    window->handle = reinterpret_cast<HWND>(0x5150);
    MENUCONTEXT self{0, static_cast<ui::IWindow*>(window.get()), 1, nullptr};
    auto menu = node_part.as<ui::IMenu2>();
    const char16_t* hard = u"Are you sure you want to perform a hard reset on this unit?";
    const char16_t* firm = u"Are you sure you want to perform a firm reset on this unit?";
    const char16_t* save = u"Are you sure you want to save this unit's configuration to flash?";
    const char16_t* remove = u"Are you sure you want to delete this unit?";
    // The second argument of Reset does not follow the command numbers: soft is 1, firm is 2 and
    // hard is 0. Soft reset and forced registration ask no question.
    const struct {
        UINT command;
        int answer; // 0: no question expected
        const char16_t* question;
        const char* call; // null: nothing sent
        const char16_t* status;
    } cases[] = {
        {4, 0, nullptr, "Reset 0 1", u"Executing a soft reset... (painted)"},
        {5, IDNO, firm, nullptr, nullptr},
        {5, IDYES, firm, "Reset 0 2", u"Executing a firm reset... (painted)"},
        {6, IDNO, hard, nullptr, nullptr},
        {6, IDYES, hard, "Reset 0 0", u"Executing a hard reset... (painted)"},
        {3, IDNO, save, nullptr, nullptr},
        {3, IDYES, save, "SaveEEPROM 0", u"Saving configuration to flash... (painted)"},
        {9, 0, nullptr, "ForceRegistration", u""},
        {0, IDNO, remove, nullptr, nullptr},
        {0, IDYES, remove, "Destroy", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        node->calls.clear();
        node->status_texts.clear();
        ui.boxes.clear();
        // Queued for rows that expect a question, so that no answer is left over for the box of a
        // later row.
        if (c.answer)
            ui.box_answers.push_back(c.answer);
        // Answering No is a success too: the command returns S_OK although nothing was sent.
        EXPECT_EQ(menu->ExecuteCommand(&self, c.command), S_OK);
        if (c.question) {
            // An ASSERT, since the lines below index the first box.
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_EQ(ui.boxes[0].text, c.question);
            EXPECT_EQ(ui.boxes[0].caption, u"Hub 1") << "the node's name";
            EXPECT_EQ(ui.boxes[0].owner, window->handle);
            EXPECT_EQ(ui.boxes[0].type, static_cast<UINT>(MB_ICONQUESTION | MB_YESNO));
        } else {
            EXPECT_TRUE(ui.boxes.empty());
        }
        if (!c.call) {
            EXPECT_TRUE(node->calls.empty());
            continue;
        }
        EXPECT_EQ(node->calls, std::vector<std::string>{c.call});
        // For "Destroy" and "ForceRegistration" the expected list holds one empty text: the node
        // was called once and no status text was showing.
        EXPECT_EQ(node->status_texts, std::vector<std::u16string>{c.status}) << "shown during the call";
        EXPECT_TRUE(ui.dialogs().empty()) << "the status window is gone after the call";
    }

    // A refusal shows the server's text; the window still goes.
    ui.boxes.clear();
    node->command_answer = E_FAIL;
    // The refusal does not come back as the result. The command returns S_OK and the operator
    // learns of the failure from the box.
    EXPECT_EQ(menu->ExecuteCommand(&self, 4), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Command Execution Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The unit did not answer.");
    // 0xF0 masks the bits that select the icon, so the buttons of the box do not matter here.
    EXPECT_EQ(ui.boxes[0].type & 0xF0, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(ui.dialogs().empty());

    // Numbers outside the table, and the kinds without commands.
    EXPECT_EQ(menu->ExecuteCommand(&self, 10), E_UNEXPECTED);
    EXPECT_EQ(menu->ExecuteCommand(&self, 1), E_UNEXPECTED);
    MENUCONTEXT other{1, nullptr, 1, nullptr};
    // The result depends on the kind: kind 1 is known but has no commands, kind 3 is not accepted,
    // as with QueryMenu.
    EXPECT_EQ(menu->ExecuteCommand(&other, 4), E_NOTIMPL);
    MENUCONTEXT odd{3, nullptr, 1, nullptr};
    EXPECT_EQ(menu->ExecuteCommand(&odd, 4), E_UNEXPECTED);
    EXPECT_EQ(menu->ExecuteCommand(nullptr, 4), E_POINTER);
}

} // namespace

namespace {

// Returns void because ASSERT_EQ needs that. A failure ends this function and marks the test as
// failed, but the caller goes on.
void set_install_path(const std::u16string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tarnwick\\KRX\\3.0", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The length is in bytes and includes the terminator: a path of 10 characters is stored as 22
    // bytes.
    ASSERT_EQ(RegSetValueExW(key, u"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>((path.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// What the operator does in a progress dialog, and what the server tells it meanwhile.
enum class in_dialog {
    progress_done,   // progress, then success: the dialog ends by itself
    fail_then_close, // failure: the button reads "Close", and closes
    cancel,          // Cancel before completion
    huge_then_done,  // a total past 31 bits, then success
};

// Configure as the menu runs it, against a unit that transfers through the sink the flow gives it: the
// read with its dialog, the stand-in editor from the install path's "bin" folder, the save question and
// the write; each refusal in a box under "Command Execution Failed".
TEST_F(pelc_xolm_ui, configure_reads_edits_asks_and_writes_through_the_progress_dialogs) {
    krx::testing::scratch_dir root("pelc-configure");
    std::filesystem::create_directory(root.path() + "/bin");
    // The file name carries the model and version that the fake unit reports, "QX4XX" and "7.1".
    // If either answer changes, the link has to change with it, or the editor is not found.
    std::filesystem::create_symlink(KRX_STAND_IN_EDITOR, root.path() + "/bin/Tuneboard-QX4XX-7.1.so");
    // Widens the path byte by byte, which is right as long as the scratch path is plain ASCII.
    set_install_path(std::u16string(root.path().begin(), root.path().end()));

    auto window = make_object<owner_window>();
    window->handle = reinterpret_cast<HWND>(0x5150);
    MENUCONTEXT self{0, static_cast<ui::IWindow*>(window.get()), 1, nullptr};
    auto menu = node_part.as<ui::IMenu2>();
    const char16_t* save = u"Would you like to save the configuration to flash?";
    const struct {
        const char* name;
        std::string data;                  // the configuration's first byte steers the editor
        HRESULT early;                     // completion before the dialog opens; S_FALSE: none
        std::vector<in_dialog> dialogs;    // the read's, then the write's
        int save_answer;                   // 0: no question expected
        std::vector<std::string> log;      // what reached the unit
        std::vector<std::u16string> shown; // each dialog's text, bar and button as it ran
        const char16_t* failure;           // the box under "Command Execution Failed", or none
    } cases[] = {
        {"changed, saved to flash",
         "S",
         S_FALSE,
         {in_dialog::progress_done, in_dialog::progress_done},
         IDYES,
         {"Read", "Write 1 edited by Configuration"},
         {u"Cancel Reading 3/5", u"Cancel Reading 3/5"},
         nullptr},
        {"changed, No still writes",
         "S",
         S_FALSE,
         {in_dialog::progress_done, in_dialog::progress_done},
         IDNO,
         {"Read", "Write 0 edited by Configuration"},
         {u"Cancel Reading 3/5", u"Cancel Reading 3/5"},
         nullptr},
        {"unchanged writes nothing",
         "U",
         S_FALSE,
         {in_dialog::progress_done},
         0,
         {"Read"},
         {u"Cancel Reading 3/5"},
         nullptr},
        {"the editor fails",
         "F",
         S_FALSE,
         {in_dialog::progress_done},
         0,
         {"Read"},
         {u"Cancel Reading 3/5"},
         u"Unspecified error"},
        {"the read fails",
         "S",
         S_FALSE,
         {in_dialog::fail_then_close},
         0,
         {"Read"},
         {u"Close Reading 3/5"},
         nullptr},
        {"cancelled", "S", S_FALSE, {in_dialog::cancel}, 0, {"Read", "Cancel"}, {u"Cancel  0/100"}, nullptr},
        {"a total past 31 bits",
         "U",
         S_FALSE,
         {in_dialog::huge_then_done},
         0,
         {"Read"},
         {u"Cancel Reading 2013265920/2147483647"},
         nullptr},
        {"done before the dialog opened", "U", S_OK, {}, 0, {"Read"}, {}, nullptr},
        {"failed before the dialog opened",
         "S",
         E_FAIL,
         {in_dialog::fail_then_close},
         0,
         {"Read"},
         {u"Close  0/100"},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same unit serves the whole table, so its log, data and callback are set anew for
        // each row.
        fake_unit& unit = *node->unit;
        unit.log.clear();
        unit.data = c.data;
        // Sends the early completion from inside the starting call. An early success means that no
        // dialog opens; an early failure still opens one, so that the operator can see it and
        // close it.
        unit.on_start = [&](ICallProgress* sink) {
            if (c.early != S_FALSE)
                sink->OnComplete(c.early);
        };
        ui.boxes.clear();
        // The answer picks the flash flag, not whether to write: Yes gives "Write 1" and No gives
        // "Write 0".
        if (c.save_answer)
            ui.box_answers.push_back(c.save_answer);
        std::vector<std::u16string> shown;
        std::size_t next = 0;
        // Called while a dialog is open, it plays both the operator and the server. It captures
        // locals of this row by reference, so it has to be replaced before they are gone and a
        // further dialog opens.
        ui.on_modal = [&](HWND dialog) {
            ASSERT_LT(next, c.dialogs.size()) << "no dialog expected";
            // Counts the dialogs across the whole command, so in a row with two the first step is
            // the read's and the second the write's.
            const in_dialog step = c.dialogs[next++];
            ICallProgress* sink = node->unit->sink.get();
            // The bar takes signed values, so both numbers are halved to fit: 0xF0000000 becomes
            // 0x78000000, or 2013265920, and 0xFFFFFFFF becomes 0x7FFFFFFF, or 2147483647.
            if (step == in_dialog::huge_then_done)
                sink->OnProgress(u"Reading", 0xF0000000u, 0xFFFFFFFFu);
            else if (step != in_dialog::cancel && c.early == S_FALSE)
                sink->OnProgress(u"Reading", 3, 5);
            // In the row that failed early this is a second failure on the same sink; the dialog
            // must still read "Close" and show the bar at 0/100.
            if (step == in_dialog::fail_then_close)
                sink->OnComplete(E_FAIL);
            PBRANGE range{};
            // Text, bar and button are read before a success is sent, because success ends the
            // dialog. Where no progress was sent the text is empty and the bar stands at 0 of 100,
            // hence the two spaces in "Cancel  0/100".
            SendDlgItemMessageW(dialog, 1903, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
            const auto position = SendDlgItemMessageW(dialog, 1903, PBM_GETPOS, 0, 0);
            const std::string bar = std::to_string(position) + "/" + std::to_string(range.iHigh);
            shown.push_back(ui.text(dialog, IDCANCEL) + u" " + ui.text(dialog, 1904) + u" " +
                            std::u16string(bar.begin(), bar.end()));
            // One button serves both remaining cases: during a transfer it cancels, and after a
            // failure it closes. The unit's log tells them apart, since "Cancel" appears in the
            // cancelled row alone.
            if (step == in_dialog::progress_done || step == in_dialog::huge_then_done)
                sink->OnComplete(S_OK);
            else
                ui.click(dialog, IDCANCEL);
        };
        EXPECT_EQ(menu->ExecuteCommand(&self, 7), S_OK);
        // Catches a missing dialog; one too many is caught inside the callback.
        EXPECT_EQ(next, c.dialogs.size()) << "every dialog ran";
        EXPECT_EQ(unit.log, c.log);
        EXPECT_EQ(shown, c.shown);
        std::vector<std::u16string> boxes;
        for (const auto& b : ui.boxes)
            boxes.push_back(b.caption + u": " + b.text);
        // Built in the order the boxes would appear, the save question before a failure, so the
        // comparison checks order as well as text.
        std::vector<std::u16string> expected;
        if (c.save_answer)
            expected.push_back(u"Confirmation: " + std::u16string(save));
        if (c.failure)
            expected.push_back(u"Command Execution Failed: " + std::u16string(c.failure));
        EXPECT_EQ(boxes, expected);
        EXPECT_TRUE(ui.dialogs().empty());
        // A late call from the server reaches a sink whose dialog is gone: answered, nothing touched.
        ASSERT_TRUE(unit.sink);
        EXPECT_EQ(unit.sink->OnProgress(u"late", 1, 2), S_OK);
        EXPECT_EQ(unit.sink->OnComplete(S_OK), S_OK);
        // Drops what may be the last reference to the sink, so the next row cannot pass its check
        // with this one.
        unit.sink.reset();
        // The callback refers to this row's locals and must not outlive them.
        unit.on_start = nullptr;
    }

    // A transfer the unit refuses to start: its text in the box, no dialog.
    node->unit->start_answer = E_ACCESSDENIED;
    ui.boxes.clear();
    // Replaces the callback of the last row, whose locals are gone, and turns an unexpected dialog
    // into a test failure.
    ui.on_modal = [](HWND) { ADD_FAILURE() << "no dialog"; };
    EXPECT_EQ(menu->ExecuteCommand(&self, 7), S_OK);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, u"Command Execution Failed");
    EXPECT_EQ(ui.boxes[0].text, u"The unit is busy.");
}

} // namespace
