// The RT3180 unit's, modulator's and demodulator's UIs over an in-process server object, the plug-in loaded
// as panekit loads it: creation by the kind's interfaces, names and icons, the columns by kind from the
// cache, the read at most once a second on the test clock, menus and commands on the one selected object,
// the server sinks made with the first console sink (events sent from another thread, seen through work
// items), the modulator's extra block, the view's refusals, and the sheets' pages with the fake backend
// playing the user (the unit's General and stored configurations, the devices' General).
#include <panekit/panekit.h>
#include <panekit/testing/plugin_kit.h>
#include <krx/testing/build_file.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <Network/network_shared.h>
#include <krx-ctrls/configuration.h>
#include <krx/platform/test_clock.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <panekit/testing/sheet.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <xolm/class_ids.h>
#include <xolm/unit_config.h>
#include <xolm/testing/unit_config_notimpl.h>
#include <xolm/xolm.h>
#include <panekit/testing/ui_notimpl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using panekit::testing::com_ptr;
using panekit::testing::make_object;
using panekit::testing::name_of;
using panekit::testing::owner_window;
using panekit::testing::part;
using panekit::testing::refuse;
using namespace std::chrono_literals;

// Two names share 1977: the heartbeat box on the unit's page and the unlock mask on the
// demodulator's page. The controls sit in different dialogs, so a lookup must go through the page
// the test is playing.
constexpr int IDC_NAME = 1405, IDC_ADDRESS = 1961, IDC_MASK = 1962, IDC_AUTO_HOME = 1953, IDC_FIPS = 1978,
              IDC_HEARTBEAT = 1977, IDC_BURST = 1975, IDC_ALLOCATABLE = 1850, IDC_UNLOCK_MASK = 1977;

const panekit::testing::ui_plugin& pelc() {
    return panekit::testing::ui_plugin::load(KRX_PELC);
}

// The static local makes InitPanekit run once in the process. Later calls return the first call's
// HRESULT, so each fixture can ask without starting it again.
HRESULT start_panekit() {
    static const HRESULT started = InitPanekit();
    return started;
}

// Copies the text into memory from CoTaskMemAlloc, with room for a terminator, because a string
// handed out through a COM out parameter is freed by its receiver. A pointer into the fake's own
// std::u16string would be freed by the wrong allocator.
WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// An allocator; one with a name answers ui::IInformation itself, as its UI would.
class fake_allocator : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IKrxAllocator> {
public:
    // A query for ui::IInformation fails on this class. That is how the columns test gets an
    // allocator in use but without a name, shown as "Allocated".
    BEGIN_COM_MAP(fake_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    END_COM_MAP()
    HRESULT Free(IKrxAllocated*) override { return S_OK; }
};
class named_allocator : public fake_allocator, public krx::testing::notimpl<ui::IInformation> {
public:
    // The derived class has its own map and must list IKrxAllocator again, since the object
    // answers queries from this map and not from the base's.
    BEGIN_COM_MAP(named_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
    HRESULT QueryName(DWORD kind, WCHAR* buffer, UINT length) override {
        // Kind 0 is the plain name. "Gateway" is 7 characters and its terminator makes 8, so a
        // shorter buffer is refused before the copy below could run past it.
        if (kind != 0 || length < 8)
            return E_FAIL;
        std::memcpy(buffer, u"Gateway", 8 * sizeof(WCHAR));
        return S_OK;
    }
};

// One bit for each interface that the server object can be told to answer. A test combines them
// with | to build a unit, a modulator, a demodulator or an object that lacks something.
enum face : unsigned {
    unit = 1,
    modulator = 2,
    demodulator = 4,
    kws_modulator = 8,
    kws_demodulator = 16,
    parameters = 32,
    configs = 64,
};

// An RT3180 object of the server: the faces chosen, the event points of all three kinds.
class fake_rt3180 : public CComObjectRootEx<CComMultiThreadModel>,
                    public IRT3180Unit,
                    public IRT3180Modulator,
                    public IRT3180Demodulator,
                    public krx::testing::notimpl<IKwsModulator>,
                    public krx::testing::notimpl<IKwsDemodulator>,
                    public IDeviceParameterAccess,
                    public krx::testing::notimpl<IUnitConfigs>,
                    public IConnectionPointContainerImpl<fake_rt3180>,
                    public IConnectionPointImpl<fake_rt3180, &IID_IAlarmStatusEvents>,
                    public IConnectionPointImpl<fake_rt3180, &IID_IKwsModulatorEvents>,
                    public IConnectionPointImpl<fake_rt3180, &IID_IKwsDemodulatorEvents>,
                    public IConnectionPointImpl<fake_rt3180, &IID_IRT3180UnitEvents>,
                    public IConnectionPointImpl<fake_rt3180, &IID_IRT3180ModulatorEvents>,
                    public IConnectionPointImpl<fake_rt3180, &IID_IRT3180DemodulatorEvents> {
public:
    // The COM map calls this for a query of one interface and gets E_NOINTERFACE unless the bit is
    // set in faces. Because faces is read at each query, a test can change what the same object
    // answers between two creations.
    template <unsigned F, class I>
    static HRESULT only(void* self, REFIID, void** object, DWORD_PTR) {
        auto* device = static_cast<fake_rt3180*>(self);
        if (!(device->faces & F))
            return E_NOINTERFACE;
        // The conversion to the base moves the pointer to that interface's own part of the object.
        // Storing the device pointer itself would hand the caller the wrong vtable.
        I* face = device;
        face->AddRef();
        *object = face;
        return S_OK;
    }

    // The container comes first and has no condition. ATL serves IUnknown from the first entry,
    // which must be a simple one, so the object keeps one identity whatever its faces are; the
    // events test compares against that identity.
    BEGIN_COM_MAP(fake_rt3180)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY_FUNC(IID_IRT3180Unit, 0, (only<unit, IRT3180Unit>))
    COM_INTERFACE_ENTRY_FUNC(IID_IRT3180Modulator, 0, (only<modulator, IRT3180Modulator>))
    COM_INTERFACE_ENTRY_FUNC(IID_IRT3180Demodulator, 0, (only<demodulator, IRT3180Demodulator>))
    COM_INTERFACE_ENTRY_FUNC(IID_IKwsModulator, 0, (only<kws_modulator, IKwsModulator>))
    COM_INTERFACE_ENTRY_FUNC(IID_IKwsDemodulator, 0, (only<kws_demodulator, IKwsDemodulator>))
    COM_INTERFACE_ENTRY_FUNC(IID_IDeviceParameterAccess, 0, (only<parameters, IDeviceParameterAccess>))
    COM_INTERFACE_ENTRY_FUNC(IID_IUnitConfigs, 0, (only<configs, IUnitConfigs>))
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_rt3180)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IRT3180UnitEvents)
    CONNECTION_POINT_ENTRY(IID_IRT3180ModulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IRT3180DemodulatorEvents)
    END_CONNECTION_POINT_MAP()

    unsigned faces = 0;
    // From here on is the state that tests set directly. The read methods copy it out at the
    // moment of the call, so a change shows at the UI's next read and not before.
    std::u16string name = u"Tx 1";
    std::u16string unit_name = u"RT-7";
    // The name pointer stays null here because ReadData puts a fresh copy in its place. The
    // address is held with its first part in the high byte: 0xC0A8010A is C0.A8.01.0A, shown as
    // 192.168.1.10. The last value, 300000 ms, is shown as 5 minutes.
    RT3180_DATA unit_data{nullptr, 8, 3, 0xC0A8010A, 0xFFFFFF00, 1, 300000};
    LONG alarms = 2;
    LONG allocatable = 1;
    LONG available = 1;
    com_ptr<IKrxAllocator> allocator;
    RT3180_DEMOD_DATA demod_data{nullptr, 1, 1, 0};
    // The first value is a mask of the fields that hold something: 0x1D is 0x01, 0x04, 0x08 and
    // 0x10 together, enough for the first three columns to show. The level is in hundredths, so
    // -1230 reads as -12.3dBm.
    KWS_MOD_STATE mod{0x1D, 1450000000, 0, 2048000, -1230, 1, 0, {}};
    // The demodulator's level is in hundredths too, so 870 reads as 8.7dB. Its mask uses other
    // bits for the level than the modulator's: 0x65 holds 0x20 and 0x40, and the columns test
    // shows that 0x40 alone is not enough.
    KWS_DEMOD_STATE demod{0x65, 70000000, 0, 512000, 870, 0, 0, {}};
    // Counts the combined ReadDataAndStatus calls of the three kinds. A lone ReadData or
    // ReadStatus leaves it alone, so the tests' statements about the number of reads are about the
    // combined call.
    int reads = 0;
    // The commands that reached this object, in order and with their arguments, plus "list" for
    // each reading of the stored configurations.
    std::vector<std::string> calls;
    // A failing code here makes each command refuse with an error text after it has been recorded.
    HRESULT command_answer = S_OK;
    // The structures below are kept as plain copies, so their Name pointers may be stale once the
    // write has returned. Tests read the text from written_names, which holds real copies.
    std::vector<RT3180_DATA> unit_written;
    std::vector<RT3180_MOD_DATA> mod_written;
    std::vector<RT3180_DEMOD_DATA> demod_written;
    std::vector<std::u16string> written_names;

    // IRT3180Unit
    HRESULT ReadData(RT3180_DATA* out) override {
        *out = unit_data;
        // Each read allocates a new string, which then belongs to the caller. The same holds for
        // the names and unit names in the other reads.
        out->Name = task_text(name);
        return S_OK;
    }
    // The three interfaces have methods of the same names, told apart by the structure they take,
    // so one class can implement them side by side. A null name is recorded as "(null)" instead of
    // being read.
    HRESULT WriteData(RT3180_DATA* in) override {
        unit_written.push_back(*in);
        written_names.push_back(in->Name ? in->Name : u"(null)");
        return S_OK;
    }
    HRESULT ReadStatus(RT3180_STATUS* out) override {
        out->Alarms = alarms;
        return S_OK;
    }
    HRESULT ReadDataAndStatus(RT3180_DATA* data, RT3180_STATUS* status) override {
        // Counted here and not in ReadData, so that one combined read adds exactly one.
        ++reads;
        ReadData(data);
        return ReadStatus(status);
    }
    HRESULT ResetDevice(INT type) override { return command("reset " + std::to_string(type)); }
    HRESULT SaveToFlash() override { return command("save"); }
    HRESULT ForceRegistration() override { return command("register"); }
    HRESULT Destroy() override { return command("destroy"); }
    // IRT3180Modulator
    HRESULT ReadData(RT3180_MOD_DATA* out) override {
        *out = RT3180_MOD_DATA{task_text(name), allocatable};
        return S_OK;
    }
    HRESULT WriteData(RT3180_MOD_DATA* in) override {
        mod_written.push_back(*in);
        written_names.push_back(in->Name ? in->Name : u"(null)");
        return S_OK;
    }
    HRESULT ReadStatus(RT3180_MOD_STATUS* out) override {
        *out = RT3180_MOD_STATUS{alarms, available, allocator.get(), task_text(unit_name)};
        // The caller receives a reference of its own and releases it, so a copied pointer without
        // AddRef would take away the reference the fake holds. No allocator means a null pointer
        // and nothing to count.
        if (out->Allocator)
            out->Allocator->AddRef();
        return S_OK;
    }
    HRESULT ReadDataAndStatus(RT3180_MOD_DATA* data, RT3180_MOD_STATUS* status) override {
        ++reads;
        ReadData(data);
        return ReadStatus(status);
    }
    // IRT3180Demodulator
    HRESULT ReadData(RT3180_DEMOD_DATA* out) override {
        *out = demod_data;
        // Name and Allocatable come from the members shared with the modulator and overwrite what
        // demod_data holds. A test that wants another Allocatable value must set the member
        // allocatable; demod_data decides the other flags.
        out->Name = task_text(name);
        out->Allocatable = allocatable;
        return S_OK;
    }
    HRESULT WriteData(RT3180_DEMOD_DATA* in) override {
        demod_written.push_back(*in);
        written_names.push_back(in->Name ? in->Name : u"(null)");
        return S_OK;
    }
    HRESULT ReadStatus(RT3180_DEMOD_STATUS* out) override {
        *out = RT3180_DEMOD_STATUS{alarms, available, allocator.get(), task_text(unit_name)};
        // Same reference rule as in the modulator's status.
        if (out->Allocator)
            out->Allocator->AddRef();
        return S_OK;
    }
    HRESULT ReadDataAndStatus(RT3180_DEMOD_DATA* data, RT3180_DEMOD_STATUS* status) override {
        ++reads;
        ReadData(data);
        return ReadStatus(status);
    }
    HRESULT MakeAvailable() override { return command("make available"); }
    HRESULT SetAllocatable(LONG value) override { return command("allocatable " + std::to_string(value)); }
    // IKwsModem
    HRESULT GetKwsModState(KWS_MOD_STATE* out) override {
        *out = mod;
        return S_OK;
    }
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* out) override {
        *out = demod;
        return S_OK;
    }
    // IDeviceParameterAccess: a block of zeros.
    HRESULT GetDeviceParameters(BYTE* data, ULONG size) override {
        std::memset(data, 0, size);
        return S_OK;
    }
    HRESULT ReadDeviceParameters(BYTE* data, ULONG size) override { return GetDeviceParameters(data, size); }
    HRESULT WriteDeviceParameters(BYTE*, ULONG) override { return S_OK; }
    // IUnitConfigs: the stored configurations' names, each with one file of its name's length.
    std::vector<std::u16string> stored{u"Day", u"Night shift"};
    // Builds the nested result the way a COM server would: the array, each name, each file array
    // and each file name are separate task allocations. The array has one element more than
    // needed, so an empty list still asks for a block of some size.
    HRESULT GetConfigurations(ULONG* count, UNITCONFIG_INFO** items) override {
        calls.push_back("list");
        *count = static_cast<ULONG>(stored.size());
        *items = static_cast<UNITCONFIG_INFO*>(CoTaskMemAlloc(sizeof(UNITCONFIG_INFO) * (stored.size() + 1)));
        // The memory is raw, so each element is cleared before its fields are set. The file size
        // is the length of the name, which gives the page test distinct numbers to look for: 3 for
        // "Day" and 11 for "Night shift".
        for (std::size_t i = 0; i < stored.size(); ++i) {
            (*items)[i] = UNITCONFIG_INFO{};
            (*items)[i].Name = task_text(stored[i]);
            (*items)[i].Count = 1;
            (*items)[i].Items =
                static_cast<UNITCONFIG_FILE_INFO*>(CoTaskMemAlloc(sizeof(UNITCONFIG_FILE_INFO)));
            (*items)[i].Items[0] = {static_cast<ULONG>(stored[i].size()), task_text(u"Param File")};
            (*items)[i].ReadTime = SYSTEMTIME{2006, 3, 2, 7, 14, 5, 0, 0};
        }
        return S_OK;
    }
    // The name is erased before the command is recorded, so the next listing no longer has it. The
    // copy to a narrow string takes one char for each UTF-16 unit, which suits the plain ASCII
    // names used here.
    HRESULT DeleteConfiguration(LPCWSTR name) override {
        std::erase(stored, std::u16string(name));
        return command("delete " + std::string(name, name + std::char_traits<char16_t>::length(name)));
    }

    // Six connection point bases each have a connections() member, so the base must be named
    // through the IID. The result is the number of sinks connected at that point now.
    template <const IID* Iid>
    std::size_t listeners() {
        return IConnectionPointImpl<fake_rt3180, Iid>::connections().size();
    }
    template <class I, const IID* Iid>
    com_ptr<I> sink() {
        // Stays empty when nothing is connected to the point. With several connections the last
        // one asked would be returned; the tests use it while one is connected. The caller holds a
        // reference, so the sink outlives its Unadvise.
        com_ptr<I> s;
        for (auto& c : IConnectionPointImpl<fake_rt3180, Iid>::connections())
            c.sink->QueryInterface(krx::com::uuid_of<I>(), s.put_void());
        return s;
    }

private:
    HRESULT command(std::string what) {
        // Recorded before the answer is chosen, so a test sees the attempt even when the command
        // is refused.
        calls.push_back(std::move(what));
        return FAILED(command_answer) ? refuse(u"The unit does not answer.", command_answer) : S_OK;
    }
};

// A console's sink on both of the UI's points: what it was told, in order.
class console_sink : public CComObjectRootEx<CComMultiThreadModel>,
                     public ui::IItemStatusEvents,
                     public ui::IInformationEvents {
public:
    BEGIN_COM_MAP(console_sink)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    END_COM_MAP()

    std::vector<std::string> told;
    // Runs parallel to told: the same index is the same notification. The pointers are kept
    // without a reference, so they may be used only while the UI and the server object live.
    std::vector<IUnknown*> sources;
    HRESULT StatusChanged(IUnknown* source, LONG status) override {
        return note(source, "status " + std::to_string(status));
    }
    HRESULT ColumnChanged(IUnknown* source, ULONG column) override {
        return note(source, "column " + std::to_string(column));
    }
    HRESULT NameChanged(IUnknown* source, DWORD kind) override {
        return note(source, "name " + std::to_string(kind));
    }
    // The kind is left out of the note, unlike in NameChanged.
    HRESULT IconChanged(IUnknown* source, DWORD) override { return note(source, "icon"); }

private:
    // Both vectors grow here and nowhere else, which keeps their indexes in step.
    HRESULT note(IUnknown* source, std::string what) {
        told.push_back(std::move(what));
        sources.push_back(source);
        return S_OK;
    }
};

// Stored configurations are not part of this set. The Configure command and the unit's sheet need
// them, so the page tests add configs, and the tests of a refusal leave it out.
constexpr unsigned unit_faces = unit | parameters;
constexpr unsigned modulator_faces = modulator | kws_modulator | parameters;
constexpr unsigned demodulator_faces = demodulator | kws_demodulator | parameters;

class pelc_rt3180_ui : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a plug-in
    // that did not load or a panekit that did not start.
    void SetUp() override {
        ASSERT_NE(pelc().module, nullptr) << KRX_PELC;
        ASSERT_EQ(start_panekit(), S_OK);
    }

    // The UI of the class over a fake with the faces.
    part& make(const CLSID& clsid, unsigned faces) {
        // The faces must be set before the UI is made, since creation queries the object for the
        // interfaces of its kind.
        object->faces = faces;
        // The object has several IUnknown bases, so one must be picked by a cast. The unit's base
        // is passed even for a modulator or demodulator; the UI has to reach its own interface by
        // a query.
        made.made = made.make(pelc().row_of(clsid).instance_ui, static_cast<IRT3180Unit*>(object.get()));
        // A helper that returns a value can't use the ASSERT macros, so a failed creation is noted
        // here and the test continues.
        EXPECT_EQ(made.made, S_OK);
        return made;
    }
    // The same pointer that make() hands to the UI, used where a test needs the object as a
    // selection or as an event source.
    IUnknown* server() { return static_cast<IRT3180Unit*>(object.get()); }

    std::u16string column(ULONG index) {
        WCHAR text[64] = {};
        EXPECT_EQ(made.as<ui::IItemStatus>()->GetColumnText(index, text, 64), S_OK);
        return text;
    }
    std::vector<std::u16string> columns() {
        // The count comes from the UI, so a comparison with an expected list also checks the
        // number of columns: two for the unit and four for the devices.
        ULONG count = 0;
        made.as<ui::IItemStatus>()->GetColumnCount(&count);
        std::vector<std::u16string> texts;
        for (ULONG i = 0; i < count; ++i)
            texts.push_back(column(i));
        return texts;
    }
    // Connects to the UI's own points, not to the server object's. The cookie returned is needed
    // to disconnect again.
    DWORD advise(const IID& point, IUnknown* sink) {
        com_ptr<IConnectionPoint> cp;
        EXPECT_EQ(made.as<IConnectionPointContainer>()->FindConnectionPoint(point, cp.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    void unadvise(const IID& point, DWORD cookie) {
        com_ptr<IConnectionPoint> cp;
        EXPECT_EQ(made.as<IConnectionPointContainer>()->FindConnectionPoint(point, cp.put()), S_OK);
        EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    }
    // The menu's items of the context: their texts ("-" a separator), ids and checks.
    struct item {
        std::u16string text;
        // Counted from the first id offered to the menu, so it equals the number that
        // ExecuteCommand takes.
        UINT id;
        bool checked;
        // Lets whole menus be compared as vectors.
        friend bool operator==(const item&, const item&) = default;
    };
    std::vector<item> menu_items(IUnknown* selected = nullptr) {
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        // Without an argument the selection is the UI's own server object.
        IUnknown* objects[] = {selected ? selected : server()};
        // The first field is the kind of context. Kind 0 with one object is the one that fills the
        // menu; the menu test below tries kinds 1 and 2.
        MENUCONTEXT context{0, nullptr, 1, objects};
        // Ids from 100 to 200 are offered, so an item that ignored the offered range would show up
        // with an odd number. "Save to Flash" gets 103 and is reported as 3.
        EXPECT_EQ(made.as<ui::IMenu2>()->QueryMenu(&context, popup, &position, 100, 200), S_OK);
        std::vector<item> items;
        for (int i = 0; i < GetMenuItemCount(popup); ++i) {
            WCHAR text[64] = {};
            GetMenuStringW(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
            const UINT id = GetMenuItemID(popup, i);
            // A separator is known by its flag, or by having neither id nor text. Its id is then
            // set to 0, since 0 - 100 would wrap round in an unsigned value.
            const bool separator = (state & MF_SEPARATOR) != 0 || (id == 0 && text[0] == 0);
            items.push_back({separator ? u"-" : text, separator ? 0 : id - 100, (state & MF_CHECKED) != 0});
        }
        // QueryMenu must move the position on by the number of items it inserted, separators
        // included, so that another extension could add its own after them.
        EXPECT_EQ(position, static_cast<UINT>(items.size()));
        DestroyMenu(popup);
        return items;
    }

    // Members are destroyed in reverse order: the UI in made goes first, then the server object,
    // and the backend and the clock last. A UI being torn down therefore still has everything it
    // was made with.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_rt3180> object = make_object<fake_rt3180>();
    part made;
};

TEST_F(pelc_rt3180_ui, creation_queries_the_kinds_interfaces_in_order) {
    // Each row is a set of faces and the answer it must give. A device needs two interfaces, its
    // own and the modem's of the same direction: a demodulator with the modulator's modem
    // interface is refused. Device parameters are not asked for at creation.
    const struct {
        const CLSID* clsid;
        unsigned faces;
        HRESULT answer;
    } cases[] = {
        {&xolm::CLSID_RT3180, unit, S_OK},
        {&xolm::CLSID_RT3180, modulator_faces, E_NOINTERFACE},
        {&xolm::CLSID_RT3180_Mod, modulator | kws_modulator, S_OK},
        {&xolm::CLSID_RT3180_Mod, modulator, E_NOINTERFACE},
        {&xolm::CLSID_RT3180_Mod, kws_modulator, E_NOINTERFACE},
        {&xolm::CLSID_RT3180_Demod, demodulator | kws_demodulator, S_OK},
        {&xolm::CLSID_RT3180_Demod, demodulator, E_NOINTERFACE},
        {&xolm::CLSID_RT3180_Demod, demodulator | kws_modulator, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faces);
        // One object serves all the rows, while the part is new in each round, so a UI from an
        // earlier row can't hide a failed creation.
        object->faces = c.faces;
        part attempt;
        EXPECT_EQ(attempt.make(pelc().row_of(*c.clsid).instance_ui, server()), c.answer);
        EXPECT_EQ(attempt.inner != nullptr, c.answer == S_OK) << "a failed creation leaves no UI";
        EXPECT_EQ(object->reads, 0) << "nothing is read at creation";
    }
}

TEST_F(pelc_rt3180_ui, names_icons_and_the_timed_read) {
    const struct {
        const CLSID* clsid;
        unsigned faces;
        const char16_t* alternative;
    } cases[] = {
        {&xolm::CLSID_RT3180, unit_faces, u"Tx 1"},
        {&xolm::CLSID_RT3180_Mod, modulator_faces, u"Tx 1 on RT-7"},
        {&xolm::CLSID_RT3180_Demod, demodulator_faces, u"Tx 1 on RT-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faces);
        // The object is shared by the rows and the round before has renamed it and counted reads,
        // so both are set back. The new UI starts with an empty cache and must read although the
        // clock has not moved.
        object->reads = 0;
        object->name = u"Tx 1";
        make(*c.clsid, c.faces);
        auto info = made.as<ui::IInformation>();
        EXPECT_EQ(name_of(info.get(), 0), u"Tx 1");
        EXPECT_EQ(name_of(info.get(), 0x80000000u), c.alternative);
        // Room for 8 holds 7 characters and the terminator: "Tx 1 on RT-7" is cut to "Tx 1 on" and
        // still answers S_OK, while "Tx 1" fits whole.
        EXPECT_EQ(name_of(info.get(), 0x80000000u, S_OK, 8), std::u16string(c.alternative).substr(0, 7));
        EXPECT_EQ(name_of(info.get(), 1, E_NOTIMPL), u"");
        EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
        EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
        WCHAR untouched = u'#';
        // A length of zero succeeds and must not even write a terminator.
        EXPECT_EQ(info->QueryName(0, &untouched, 0), S_OK);
        EXPECT_EQ(untouched, u'#') << "nothing written into no room";
        EXPECT_EQ(object->reads, 1) << "names within a second: one read";
        // The server's name changes first and the clock moves after it. The extra millisecond puts
        // the next query past the one second limit, so the cache is read again.
        object->name = u"Tx 2";
        clock.advance(1001ms);
        EXPECT_EQ(name_of(info.get(), 0), u"Tx 2");
        EXPECT_EQ(object->reads, 2);
        // The clock stands still here, so this read can't come from the time limit.
        EXPECT_EQ(made.as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(object->reads, 3) << "Refresh always reads";

        HICON icon = nullptr;
        EXPECT_EQ(info->QueryIcon(0, 16, 16, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
        EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
        LONG status = 0;
        EXPECT_EQ(made.as<ui::IItemStatus>()->GetStatus(&status), S_OK);
        // The status is the alarm count of the server object, 2 by default.
        EXPECT_EQ(status, 2);
    }
}

TEST_F(pelc_rt3180_ui, columns_by_kind_from_the_cache) {
    // Two allocators that differ in whether they answer ui::IInformation: the first is shown by
    // its name, the second by the general word "Allocated".
    auto named = make_object<named_allocator>();
    auto anonymous = make_object<fake_allocator>();
    // The last column of the devices has an order of precedence. An allocator wins, as the
    // "Gateway" row shows with allocatable at 0; then a cleared allocatable gives "Blocked"; then
    // a cleared available gives "Unavailable"; otherwise it is "Available".
    struct {
        const CLSID* clsid;
        unsigned faces;
        // Changes the fresh object before its UI is made, so the first read already sees the state
        // of the row.
        std::function<void(fake_rt3180&)> state;
        std::vector<std::u16string> texts;
    } const cases[] = {
        {&xolm::CLSID_RT3180, unit_faces, [](fake_rt3180&) {}, {u"RT3180", u"192.168.1.10"}},
        {&xolm::CLSID_RT3180_Mod,
         modulator_faces,
         [](fake_rt3180&) {},
         {u"1.45GHz", u"2.048Mbps", u"-12.3dBm", u"Available"}},
        {&xolm::CLSID_RT3180_Mod,
         modulator_faces,
         [](fake_rt3180& o) {
             // 0x18 leaves out the bits for frequency and rate, so those two columns show N/A
             // although the values are still in the structure.
             o.mod.Validity = 0x18; // power valid, enable valid, disabled
             o.mod.Enable = 0;
             o.available = 0;
         },
         {u"N/A", u"N/A", u"Disabled", u"Unavailable"}},
        {&xolm::CLSID_RT3180_Mod,
         modulator_faces,
         [](fake_rt3180& o) {
             // A power that may not be switched on is not shown: the level needs both 0x08 and
             // 0x10.
             o.mod.Validity = 0x08; // the power without the enable bit
             o.allocatable = 0;
         },
         {u"N/A", u"N/A", u"N/A", u"Blocked"}},
        {&xolm::CLSID_RT3180_Mod,
         modulator_faces,
         [&](fake_rt3180& o) {
             o.mod.Validity = 0x10; // enabled, no power
             o.allocatable = 0;
             o.allocator = com_ptr<IKrxAllocator>(static_cast<IKrxAllocator*>(named.get()));
         },
         {u"N/A", u"N/A", u"N/A", u"Gateway"}},
        {&xolm::CLSID_RT3180_Demod,
         demodulator_faces,
         [&](fake_rt3180& o) { o.allocator = com_ptr<IKrxAllocator>(anonymous.get()); },
         {u"70MHz", u"512Kbps", u"8.7dB", u"Allocated"}},
        {&xolm::CLSID_RT3180_Demod,
         demodulator_faces,
         [](fake_rt3180& o) { o.demod = KWS_DEMOD_STATE{0, 1, 0, 1, 1, 0, 0, {}}; },
         {u"N/A", u"N/A", u"N/A", u"Available"}},
        {&xolm::CLSID_RT3180_Demod,
         demodulator_faces,
         [](fake_rt3180& o) { o.demod = KWS_DEMOD_STATE{0x60, 0, 0, 0, 100, 1, 0, {}}; },
         {u"N/A", u"N/A", u"Parked", u"Available"}},
        {&xolm::CLSID_RT3180_Demod,
         demodulator_faces,
         [](fake_rt3180& o) {
             // The level is negative here, which shows as "Unlocked". In the row before, the level
             // is 100 and the field after it is 1, which shows as "Parked".
             o.demod = KWS_DEMOD_STATE{0x60, 0, 0, 0, -1, 0, 0, {}};
             o.allocatable = 0;
         },
         {u"N/A", u"N/A", u"Unlocked", u"Blocked"}},
        {&xolm::CLSID_RT3180_Demod,
         demodulator_faces,
         [](fake_rt3180& o) { o.demod = KWS_DEMOD_STATE{0x40, 0, 0, 0, 870, 0, 0, {}}; },
         {u"N/A", u"N/A", u"N/A", u"Available"}},
    };
    const std::vector<std::u16string> unit_captions{u"Type", u"Address"};
    const std::vector<std::u16string> device_captions{u"Frequency", u"DataRate", u"Power", u"Allocation"};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faces << " " << c.texts.back().size());
        // A new object for each row keeps one row's changes out of the next. The UI of the row
        // before holds its own reference to its object until make() replaces it.
        object = make_object<fake_rt3180>();
        c.state(*object);
        make(*c.clsid, c.faces);
        // The texts are not compared here; the call is made to show that asking for columns of an
        // empty cache does not reach the server.
        columns();
        EXPECT_EQ(object->reads, 0) << "the columns read nothing";
        // Refresh fills the cache that the columns are taken from.
        ASSERT_EQ(made.as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(columns(), c.texts);
        auto status = made.as<ui::IItemStatus>();
        // The number of expected texts tells the kinds apart: two belong to the unit, four to a
        // device.
        const auto& captions = c.texts.size() == 2 ? unit_captions : device_captions;
        for (ULONG i = 0; i < captions.size(); ++i) {
            WCHAR text[32] = {};
            EXPECT_EQ(status->GetColumnName(i, text, 32), S_OK);
            EXPECT_EQ(std::u16string(text), captions[i]);
            LONG value = 0;
            // S_FALSE says that the column has no number behind it, only its text.
            EXPECT_EQ(status->GetColumnValue(i, &value), S_FALSE);
        }
        // The first index beyond the last column: 2 for the unit and 4 for a device.
        const ULONG past = static_cast<ULONG>(captions.size());
        WCHAR text[8] = {};
        EXPECT_EQ(status->GetColumnName(past, text, 8), E_INVALIDARG);
        EXPECT_EQ(status->GetColumnText(past, text, 8), E_INVALIDARG);
        LONG value = 0;
        EXPECT_EQ(status->GetColumnValue(past, &value), E_INVALIDARG);
        EXPECT_EQ(status->GetColumnText(0, nullptr, 8), E_POINTER);
        // Even the shortest text in column 1, "N/A", needs 4 with its terminator. Unlike
        // QueryName, which cuts the text, a column reports failure.
        EXPECT_TRUE(FAILED(status->GetColumnText(1, text, 3))) << "a text that does not fit";
    }
}

TEST_F(pelc_rt3180_ui, menus_act_on_the_one_selected_object) {
    // The unit's menu, the demodulator's while available and not.
    make(xolm::CLSID_RT3180, unit_faces);
    // The ids are command numbers and don't follow the order on screen: Configure is 4 and stands
    // above Save to Flash, which is 3. The texts, the order and the numbers are all checked by
    // this one comparison.
    EXPECT_EQ(menu_items(), (std::vector<item>{{u"Soft Reset", 0, false},
                                               {u"Firm Reset", 1, false},
                                               {u"Hard Reset", 2, false},
                                               {u"-", 0, false},
                                               {u"Configure", 4, false},
                                               {u"Save to Flash", 3, false},
                                               {u"-", 0, false},
                                               {u"Force Registration", 5, false}}));
    {
        // (The face goes before the part is made again.)
        auto menu = made.as<ui::IMenu2>();
        HMENU popup = CreatePopupMenu();
        UINT position = 0;
        // Kind 1 is accepted but gets no items and has no commands, while kind 2 is an error in
        // both calls. The object list may be null in these two cases.
        MENUCONTEXT other{1, nullptr, 1, nullptr};
        EXPECT_EQ(menu->QueryMenu(&other, popup, &position, 1, 9), S_OK);
        EXPECT_EQ(position, 0u);
        MENUCONTEXT odd{2, nullptr, 1, nullptr};
        EXPECT_EQ(menu->QueryMenu(&odd, popup, &position, 1, 9), E_UNEXPECTED);
        EXPECT_EQ(menu->ExecuteCommand(&other, 0), E_NOTIMPL);
        EXPECT_EQ(menu->ExecuteCommand(&odd, 0), E_UNEXPECTED);
        // The context is checked before anything is inserted.
        EXPECT_EQ(menu->QueryMenu(nullptr, popup, &position, 1, 9), E_POINTER);
        DestroyMenu(popup);
    }

    // Each command on the selection: what reaches the server and the box shown.
    auto selected = make_object<fake_rt3180>();
    // One object plays the selection for both kinds, so it answers the unit's and the
    // demodulator's interface. It has no configs face, which makes the Configure row fail at its
    // query.
    selected->faces = unit_faces | demodulator;
    auto window = make_object<owner_window>();
    // The number sent to the server is not the command number: Soft is command 0 and sends reset
    // 1, Firm is 1 and sends 2, Hard is 2 and sends 0. Hard Reset asks first, and No sends
    // nothing.
    struct {
        const CLSID* clsid;
        UINT command;
        std::size_t selection; // objects in the context
        std::vector<int> answers;
        // Becomes command_answer on the selected object, so it is the server that refuses, and the
        // error text set there must reach the box.
        HRESULT refusal;
        std::vector<std::string> calls;
        const char16_t* caption; // of the box shown, or none
        // Null when the box's text is not compared, as for the two errors without a text set by
        // the fake.
        const char16_t* text;
    } const cases[] = {
        {&xolm::CLSID_RT3180, 0, 1, {}, S_OK, {"reset 1"}, nullptr, nullptr},
        {&xolm::CLSID_RT3180, 1, 1, {}, S_OK, {"reset 2"}, nullptr, nullptr},
        {&xolm::CLSID_RT3180,
         2,
         1,
         {IDYES},
         S_OK,
         {"reset 0"},
         u"Confirm Hard Reset",
         u"Are you sure you want to Hard Reset"},
        {&xolm::CLSID_RT3180,
         2,
         1,
         {IDNO},
         S_OK,
         {},
         u"Confirm Hard Reset",
         u"Are you sure you want to Hard Reset"},
        {&xolm::CLSID_RT3180, 3, 1, {}, S_OK, {"save"}, nullptr, nullptr},
        {&xolm::CLSID_RT3180,
         5,
         1,
         {},
         E_FAIL,
         {"register"},
         u"Force Registration",
         u"The unit does not answer."},
        {&xolm::CLSID_RT3180,
         0,
         2,
         {},
         S_OK,
         {},
         u"Soft Reset",
         u"one and only one object must be selected to execute this command"},
        {&xolm::CLSID_RT3180,
         5,
         0,
         {},
         S_OK,
         {},
         u"Force Registration",
         u"one and only one object must be selected to execute this command"},
        // The selected unit answers no IUnitConfigs: the query's error under the command.
        {&xolm::CLSID_RT3180, 4, 1, {}, S_OK, {}, u"Configure", nullptr},
        {&xolm::CLSID_RT3180, 9, 1, {}, S_OK, {}, u"unknown command", nullptr},
        {&xolm::CLSID_RT3180_Demod, 0, 1, {}, S_OK, {"make available"}, nullptr, nullptr},
        {&xolm::CLSID_RT3180_Demod, 1, 1, {}, S_OK, {"allocatable 0"}, nullptr, nullptr},
        {&xolm::CLSID_RT3180_Demod,
         1,
         1,
         {},
         E_ACCESSDENIED,
         {"allocatable 0"},
         u"Toggle Allocatable",
         u"The unit does not answer."},
        {&xolm::CLSID_RT3180_Demod,
         0,
         2,
         {},
         S_OK,
         {},
         u"Make Available",
         u"one and only one object must be selected to execute this command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " of " << c.selection);
        // The rows hold addresses of the class id constants, so comparing pointers is enough to
        // choose the faces.
        make(*c.clsid, c.clsid == &xolm::CLSID_RT3180 ? unit_faces : demodulator_faces);
        // The toggle takes the flag from the UI's cache. With the object's allocatable at 1, the
        // command sends "allocatable 0".
        ASSERT_EQ(made.as<ui::IUIObject>()->Refresh(), S_OK);
        selected->calls.clear();
        selected->command_answer = c.refusal;
        ui.boxes.clear();
        // The answers are queued before the command runs, since the box is answered while
        // ExecuteCommand is still inside it.
        ui.box_answers.assign(c.answers.begin(), c.answers.end());
        // The array has two entries so that the count in the context can be 0, 1 or 2 without a
        // different array.
        IUnknown* objects[] = {static_cast<IRT3180Unit*>(selected.get()),
                               static_cast<IRT3180Unit*>(selected.get())};
        MENUCONTEXT context{0, window.get(), static_cast<DWORD>(c.selection), objects};
        // The call answers S_OK even when the server refuses or the selection is wrong. The user
        // learns of the failure from the box, so the caller need not show a second one.
        EXPECT_EQ(made.as<ui::IMenu2>()->ExecuteCommand(&context, c.command), S_OK);
        EXPECT_EQ(selected->calls, c.calls);
        EXPECT_TRUE(object->calls.empty()) << "never the UI's own object";
        if (!c.caption) {
            EXPECT_TRUE(ui.boxes.empty());
            // A row without a caption has no box to look at, and reading boxes[0] below would run
            // past an empty list.
            continue;
        }
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, c.caption);
        EXPECT_EQ(ui.boxes[0].owner, window->handle);
        if (c.text) {
            EXPECT_EQ(ui.boxes[0].text, c.text);
        }
    }

    make(xolm::CLSID_RT3180_Demod, demodulator_faces);
    ASSERT_EQ(made.as<ui::IUIObject>()->Refresh(), S_OK);
    // Make Available is offered only when the cached state says that the demodulator is not
    // available, and the check mark follows the allocatable flag.
    EXPECT_EQ(menu_items(), (std::vector<item>{{u"Allocatable", 1, true}}));
    object->available = 0;
    object->allocatable = 0;
    ASSERT_EQ(made.as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(menu_items(), (std::vector<item>{{u"Allocatable", 1, false}, {u"Make Available", 0, false}}));
    IUnknown* objects[] = {static_cast<IRT3180Unit*>(selected.get())};
    MENUCONTEXT context{0, nullptr, 1, objects};
    // The cache of the UI now holds 0 for the flag while the selected object has its own value of
    // 1. The command sends the inverse of the first, so it asks for 1.
    selected->calls.clear();
    EXPECT_EQ(made.as<ui::IMenu2>()->ExecuteCommand(&context, 1), S_OK);
    EXPECT_EQ(selected->calls, (std::vector<std::string>{"allocatable 1"}))
        << "the inverse of the cached flag";

    // A UI that read nothing yet reads before its menu and before the toggle: the flag as the server has it.
    for (const bool menu_first : {true, false}) {
        SCOPED_TRACE(menu_first ? "menu, then toggle" : "toggle alone");
        object->allocatable = 1;
        object->available = 1;
        make(xolm::CLSID_RT3180_Demod, demodulator_faces);
        // The UI has just been made and holds nothing. The count starts here, so that the one read
        // expected below belongs to the menu or the toggle.
        object->reads = 0;
        if (menu_first) {
            EXPECT_EQ(menu_items(), (std::vector<item>{{u"Allocatable", 1, true}}));
        }
        selected->calls.clear();
        EXPECT_EQ(made.as<ui::IMenu2>()->ExecuteCommand(&context, 1), S_OK);
        EXPECT_EQ(selected->calls, (std::vector<std::string>{"allocatable 0"}));
        EXPECT_EQ(object->reads, 1) << "one read, within the second";
    }
}

// Follows an event through the whole path: the server object calls the UI's sink on a foreign
// thread, the UI updates its cache, and the console's sink is told once the test thread pumps its
// messages.
TEST_F(pelc_rt3180_ui, events_while_a_console_sink_listens) {
    struct {
        const CLSID* clsid;
        unsigned faces;
        std::function<void(fake_rt3180&)> send; // from a server thread
        std::vector<std::string> told;
        std::vector<std::u16string> after; // the columns then
    } const cases[] = {
        {&xolm::CLSID_RT3180,
         unit_faces,
         [](fake_rt3180& o) {
             auto alarms = o.sink<IAlarmStatusEvents, &IID_IAlarmStatusEvents>();
             EXPECT_EQ(alarms->AlarmCountChanged(static_cast<IRT3180Unit*>(&o), 2), S_OK);
             auto events = o.sink<IRT3180UnitEvents, &IID_IRT3180UnitEvents>();
             // The first value equals the alarm count already read and the second differs, so both
             // an unchanged and a changed status pass through the sink.
             RT3180_STATUS same{2}, changed{5};
             EXPECT_EQ(events->OnStatusChanged(&o, &same), S_OK);
             EXPECT_EQ(events->OnStatusChanged(&o, &changed), S_OK);
             std::u16string renamed = u"Hub 2";
             // 0x0A000002 is 0A.00.00.02, which the Address column shows as 10.0.0.2.
             RT3180_DATA data{renamed.data(), 8, 3, 0x0A000002, 0xFF000000, 1, 60000};
             EXPECT_EQ(events->OnDataChanged(&o, &data), S_OK);
             // The buffer is overwritten as soon as the event has returned. A sink that kept the
             // pointer for its later work would show this text in place of "Hub 2".
             renamed = u"clobbered";
         },
         {"column 0", "status 2", "column 0", "name 0"},
         {u"RT3180", u"10.0.0.2"}},
        {&xolm::CLSID_RT3180_Mod,
         modulator_faces,
         [](fake_rt3180& o) {
             auto kws = o.sink<IKwsModulatorEvents, &IID_IKwsModulatorEvents>();
             // Only bit 0x01 is set, so the frequency shows as 70MHz and the rate and power turn
             // to N/A.
             KWS_MOD_STATE state{0x01, 70000000, 0, 0, 0, 0, 0, {}};
             EXPECT_EQ(kws->OnKwsModStateChanged(&state), S_OK);
             auto events = o.sink<IRT3180ModulatorEvents, &IID_IRT3180ModulatorEvents>();
             std::u16string unit = u"RT-7";
             // The status clears available and the data event below clears the allocatable flag.
             // The column ends as "Blocked", because that outranks "Unavailable".
             RT3180_MOD_STATUS status{2, 0, nullptr, unit.data()};
             EXPECT_EQ(events->OnStatusChanged(&o, &status), S_OK);
             std::u16string name = u"Tx 1";
             RT3180_MOD_DATA data{name.data(), 0};
             EXPECT_EQ(events->OnDataChanged(&o, &data), S_OK);
         },
         {"column 0", "column 1", "column 2", "column 3", "column 3", "column 3"},
         {u"70MHz", u"N/A", u"N/A", u"Blocked"}},
        {&xolm::CLSID_RT3180_Demod,
         demodulator_faces,
         [](fake_rt3180& o) {
             auto events = o.sink<IRT3180DemodulatorEvents, &IID_IRT3180DemodulatorEvents>();
             std::u16string unit = u"RT-8";
             // The unit's name differs from the "RT-7" read earlier. The device's own name stays
             // the same, but its alternative name changes, and the test expects "Tx 1 on RT-8" at
             // the end.
             RT3180_DEMOD_STATUS status{2, 0, nullptr, unit.data()};
             EXPECT_EQ(events->OnStatusChanged(&o, &status), S_OK);
             auto kws = o.sink<IKwsDemodulatorEvents, &IID_IKwsDemodulatorEvents>();
             KWS_DEMOD_STATE state{0x01, 71000000, 0, 0, 0, 0, 0, {}};
             EXPECT_EQ(kws->OnKwsDemodStateChanged(&state), S_OK);
             // The event is accepted and the last frequency stays on show: 71MHz is still expected
             // in the columns afterwards.
             EXPECT_EQ(kws->OnKwsDemodDestroyed(), S_OK);
         },
         {"column 3", "name 0", "column 1", "column 2", "column 3"},
         {u"71MHz", u"N/A", u"N/A", u"Unavailable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faces);
        object = make_object<fake_rt3180>();
        make(*c.clsid, c.faces);
        EXPECT_EQ(object->listeners<&IID_IAlarmStatusEvents>(), 0u) << "no server sink while nobody listens";
        auto console = make_object<console_sink>();
        // The console sink has two IUnknown bases, so the base is chosen by the point it is meant
        // for.
        const DWORD columns_cookie =
            advise(ui::IID_IItemStatusEvents, static_cast<ui::IItemStatusEvents*>(console.get()));
        const DWORD names_cookie =
            advise(ui::IID_IInformationEvents, static_cast<ui::IInformationEvents*>(console.get()));
        EXPECT_EQ(object->listeners<&IID_IAlarmStatusEvents>(), 1u) << "one set of sinks for both points";
        const bool modem = c.faces != unit_faces;
        // Each kind connects to the modem events of its own direction, and the unit to neither.
        EXPECT_EQ(object->listeners<&IID_IKwsModulatorEvents>(), c.faces == modulator_faces ? 1u : 0u);
        EXPECT_EQ(object->listeners<&IID_IKwsDemodulatorEvents>(), c.faces == demodulator_faces ? 1u : 0u);
        // The sum must be 1, whichever of the three points it is.
        EXPECT_EQ(object->listeners<&IID_IRT3180UnitEvents>() +
                      object->listeners<&IID_IRT3180ModulatorEvents>() +
                      object->listeners<&IID_IRT3180DemodulatorEvents>(),
                  1u);
        EXPECT_EQ(object->reads, 0);
        // Events only report changes, so a UI with sinks still needs one full read as its starting
        // point.
        name_of(made.as<ui::IInformation>().get(), 0);
        EXPECT_EQ(object->reads, 1) << "a UI listened to from the start still reads once";
        // Five seconds is well past the limit of one second, which would cause a second read in a
        // UI without sinks.
        clock.advance(5s);
        name_of(made.as<ui::IInformation>().get(), 0);
        EXPECT_EQ(object->reads, 1) << "while live the events keep the cache";

        std::thread sender([&] { c.send(*object); });
        // The join comes before any message is pumped. The sinks must therefore return without
        // waiting for this thread; one that waited would hang the test here.
        sender.join();
        // The notifications arrive while this thread pumps. The wait ends once enough have come,
        // and the comparison after it checks their text and order.
        ASSERT_TRUE(krx::ui::testing::pump_until([&] { return console->told.size() >= c.told.size(); }));
        EXPECT_EQ(console->told, c.told);
        // The alarm count's notifications come from the UI itself, the others from the server object.
        com_ptr<IUnknown> identity;
        // Two interface pointers of one COM object may differ, but a query for IUnknown gives the
        // same pointer each time. The sources are compared with that one.
        object->QueryInterface(IID_IUnknown, identity.put_void());
        const auto own = made.as<ui::IInformation>();
        for (std::size_t i = 0; i < console->sources.size(); ++i) {
            // The unit's row sends the alarm event first, and its two notifications are the first
            // two told.
            const bool alarm = c.faces == unit_faces && i < 2;
            EXPECT_EQ(console->sources[i] == identity.get(), !alarm) << console->told[i];
            if (alarm) {
                com_ptr<ui::IInformation> source;
                // The source arrives as a plain IUnknown, so it is asked for an interface whose
                // pointer is known from the UI itself.
                console->sources[i]->QueryInterface(ui::IID_IInformation, source.put_void());
                EXPECT_EQ(source.get(), own.get()) << console->told[i];
            }
        }
        EXPECT_EQ(columns(), c.after);
        if (modem) {
            EXPECT_EQ(name_of(made.as<ui::IInformation>().get(), 0x80000000u),
                      c.clsid == &xolm::CLSID_RT3180_Demod ? u"Tx 1 on RT-8" : u"Tx 1 on RT-7");
        } else {
            EXPECT_EQ(name_of(made.as<ui::IInformation>().get(), 0), u"Hub 2") << "the sink copied the name";
        }

        // Held across the two disconnections below, so that an event can still be sent through the
        // sink after the UI has dropped it.
        auto alarms = object->sink<IAlarmStatusEvents, &IID_IAlarmStatusEvents>();
        unadvise(ui::IID_IItemStatusEvents, columns_cookie);
        // The console still listens for names, and the set of server sinks serves both points, so
        // it must stay.
        EXPECT_EQ(object->listeners<&IID_IAlarmStatusEvents>(), 1u);
        unadvise(ui::IID_IInformationEvents, names_cookie);
        EXPECT_EQ(object->listeners<&IID_IAlarmStatusEvents>(), 0u) << "unadvised with the last console sink";
        EXPECT_EQ(object->listeners<&IID_IKwsModulatorEvents>() +
                      object->listeners<&IID_IKwsDemodulatorEvents>() +
                      object->listeners<&IID_IRT3180UnitEvents>() +
                      object->listeners<&IID_IRT3180ModulatorEvents>() +
                      object->listeners<&IID_IRT3180DemodulatorEvents>(),
                  0u);
        // A server may still be holding the sink when the UI disconnects. The late event has to be
        // turned away with an error.
        EXPECT_EQ(alarms->AlarmCountChanged(server(), 1), E_UNEXPECTED);
    }
}

TEST_F(pelc_rt3180_ui, the_modulators_extra_block) {
    make(xolm::CLSID_RT3180_Mod, modulator_faces);
    auto extra = made.as<ui::IKwsExtraUI>();
    ASSERT_TRUE(extra);
    ULONG size = 0;
    EXPECT_EQ(extra->GetExtraSize(&size), S_OK);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(extra->GetExtraSize(nullptr), E_POINTER);
    // Two bytes longer than the block and filled with 9, so a write in a refused call or past the
    // fourth byte would be seen.
    BYTE block[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(extra->GetDefaultExtra(block, 3), E_UNEXPECTED);
    EXPECT_EQ(block[0], 9);
    EXPECT_EQ(extra->GetDefaultExtra(nullptr, 4), E_POINTER);
    // A larger buffer is accepted and its last two bytes keep their 9.
    EXPECT_EQ(extra->GetDefaultExtra(block, 6), S_OK);
    EXPECT_EQ(std::vector<BYTE>(block, block + 6), (std::vector<BYTE>{58, 1, 2, 2, 9, 9}));
    WCHAR text[64] = {};
    EXPECT_EQ(extra->FormatExtra(block, 4, text, 64), S_OK);
    // The three bytes after the type are positions in the tables listed below, counted from 0: 1
    // is QPSK, 2 is 3/4 and 2 is Turbo. The second number of the rate is padded to two places,
    // hence the space in "3/ 4"; 17/18 has none.
    EXPECT_EQ(std::u16string(text), u"QPSK, 3/ 4, Turbo");

    // The editor works on the caller's bytes with the RT3180 tables, written back on Apply; any type byte.
    BYTE caller[4] = {17, 1, 2, 2};
    com_ptr<IUnknown> editor;
    EXPECT_EQ(extra->CreateExtraEditor(caller, 3, editor.put()), E_UNEXPECTED);
    EXPECT_FALSE(editor);
    // Apply writes through the pointer given here, so the caller's bytes must live as long as the
    // editor is used.
    ASSERT_EQ(extra->CreateExtraEditor(caller, 4, editor.put()), S_OK);
    com_ptr<ui::config::IConfiguration> configuration;
    editor.query(configuration);
    ASSERT_TRUE(configuration);
    com_ptr<ui::config::IEnumGroup> groups;
    ASSERT_EQ(configuration->EnumGroups(groups.put()), S_OK);
    com_ptr<ui::config::IGroup> group;
    ULONG fetched = 0;
    ASSERT_EQ(groups->Next(1, group.put(), &fetched), S_OK);
    WCHAR title[64] = {};
    group->GetName(title, 64);
    EXPECT_EQ(std::u16string(title), u"FEC & Modulation");
    com_ptr<ui::config::IEnumParameter> rows;
    ASSERT_EQ(group->EnumParameters(rows.put()), S_OK);
    // The position chosen in each list is its last, so the stored bytes differ from the starting
    // ones in all three places.
    const std::vector<std::pair<std::u16string, LONG>> choices{
        {u"Modulation", 4}, {u"FEC Rate", 8}, {u"FEC Type", 3}};
    const std::vector<std::vector<std::u16string>> labels{{u"BPSK", u"QPSK", u"OQPSK", u"8PSK", u"16QAM"},
                                                          {u"1/1 Rate", u"1/2 Rate", u"3/4 Rate", u"7/8 Rate",
                                                           u"2/3 Rate", u"5/6 Rate", u"21/44 Rate",
                                                           u"5/16 Rate", u"17/18 Rate"},
                                                          {u"None", u"Viterbi", u"Turbo", u"Sequential"}};
    for (std::size_t i = 0; i < choices.size(); ++i) {
        com_ptr<ui::config::IParameter> row;
        // The rows must come in this order, since choices and labels are matched to them by index.
        ASSERT_EQ(rows->Next(1, row.put(), &fetched), S_OK);
        WCHAR name[64] = {};
        row->GetName(name, 64);
        EXPECT_EQ(std::u16string(name), choices[i].first);
        com_ptr<ui::config::IOptionFormat> options;
        row.query(options);
        LONG count = 0;
        options->GetOptionCount(&count);
        std::vector<std::u16string> shown;
        for (LONG k = 0; k < count; ++k) {
            WCHAR label[64] = {};
            options->GetOptionText(k, label, 64);
            shown.push_back(label);
        }
        EXPECT_EQ(shown, labels[i]);
        // Takes a position in the list just read, not a label.
        EXPECT_EQ(options->SetSelection(choices[i].second), S_OK);
    }
    EXPECT_EQ(std::vector<BYTE>(caller, caller + 4), (std::vector<BYTE>{17, 1, 2, 2}))
        << "nothing before Apply";
    ASSERT_EQ(configuration->Apply(), S_OK);
    // The type byte stays at 17: the editor writes the three choices and leaves the first byte
    // alone.
    EXPECT_EQ(std::vector<BYTE>(caller, caller + 4), (std::vector<BYTE>{17, 4, 8, 3}));
    // The editor took this type byte but formatting does not. With 58, the type of the default
    // block, the same three choices can be formatted.
    EXPECT_EQ(extra->FormatExtra(caller, 4, text, 64), DISP_E_EXCEPTION) << "invalid device type";
    caller[0] = 58;
    EXPECT_EQ(extra->FormatExtra(caller, 4, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"16QAM, 17/18, Sequential");
    EXPECT_EQ(extra->FormatExtra(caller, 3, text, 64), DISP_E_EXCEPTION) << "invalid extra data";
    // The text has 24 characters, so 8 places can't hold it.
    EXPECT_TRUE(FAILED(extra->FormatExtra(caller, 4, text, 8))) << "bounded by the caller's length";
}

TEST_F(pelc_rt3180_ui, the_view_is_refused_without_its_pieces) {
    // The parameters face is left out here. The UI is still made, and the lack shows only when a
    // view is asked for.
    make(xolm::CLSID_RT3180_Demod, demodulator | kws_demodulator);
    auto viewable = made.as<ui::IViewable>();
    ULONG count = 0;
    EXPECT_EQ(viewable->GetViewCount(&count), S_OK);
    // The count doesn't depend on whether the view can be made.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(viewable->GetViewCount(nullptr), E_NOTIMPL);
    com_ptr<IUnknown> view;
    EXPECT_EQ(viewable->CreateView(0, IID_IUnknown, nullptr), E_POINTER);
    // There is one view, so index 1 is already out of range. This is a different error from the
    // one for a server without the needed interface.
    EXPECT_EQ(viewable->CreateView(1, IID_IUnknown, view.put_void()), E_UNEXPECTED);
    EXPECT_EQ(viewable->CreateView(0, IID_IUnknown, view.put_void()), E_NOINTERFACE)
        << "no parameter block, no view";
    EXPECT_FALSE(view);
}

// ---- The General pages ----

class pelc_rt3180_pages : public pelc_rt3180_ui {
protected:
    com_ptr<ui::IObjectProperties> properties() {
        com_ptr<ui::IObjectProperties> p;
        EXPECT_EQ(made.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
                  S_OK);
        // Loads the server's values into the sheet. A later change in the server object does not
        // reach the sheet, which the modulator's page test relies on.
        EXPECT_EQ(p->Revert(), S_OK);
        return p;
    }
    // The pages shown (the unit's two, a device's one), page shown played by the user, OK pressed; then
    // Apply when the sheet closed by OK with a change.
    bool show(ui::IObjectProperties* p, const std::function<void(HWND page)>& play, int shown = 0) {
        // The unit has its General page and the page of stored configurations; a device has one
        // page.
        const UINT expected = (object->faces & unit) ? 2u : 1u;
        HPROPSHEETPAGE pages[4] = {};
        // One less than needed, which is 0 for a device. GetPages must refuse this before the
        // sheet is run with enough room.
        UINT count = expected - 1;
        EXPECT_EQ(p->GetPages(&count, pages), E_UNEXPECTED) << "room for fewer pages than the sheet has";
        // Starts as success because a sheet that closes without OK applies nothing and would leave
        // no result to check.
        HRESULT applied = S_OK;
        const bool ok = panekit::testing::run_sheet(
            ui, p,
            [&](HWND sheet) {
                // The page is selected before its window is asked for. Page numbers start at 0.
                EXPECT_TRUE(krx::ui::select_page(sheet, shown));
                play(krx::ui::sheet_page(sheet, shown));
            },
            {.caption = u"Properties", .pages = expected, .whole_sheet = true}, &applied);
        EXPECT_EQ(applied, S_OK);
        // Tells whether the sheet closed by OK; a test of a refused value expects false.
        return ok;
    }
};

TEST_F(pelc_rt3180_pages, the_units_general_page) {
    // The sheet needs the configs face even though this test looks only at General, since the
    // second page is made along with it.
    make(xolm::CLSID_RT3180, unit_faces | configs);
    // Shown: 300000 ms as 5 minutes; unchanged minutes keep the stored value exactly.
    object->unit_data.AutoHomeStateTimeout = 300000;
    auto p = properties();
    EXPECT_TRUE(show(p.get(), [&](HWND page) {
        EXPECT_EQ(ui.text(page, IDC_NAME), u"Tx 1");
        EXPECT_EQ(ui.text(page, IDC_ADDRESS), u"192.168.1.10");
        EXPECT_EQ(ui.text(page, IDC_MASK), u"255.255.255.0");
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_ADDRESS)));
        EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_MASK)));
        EXPECT_EQ(ui.text(page, IDC_AUTO_HOME), u"5");
        EXPECT_EQ(ui.text(page, IDC_FIPS), u"8");
        EXPECT_EQ(ui.check(page, IDC_HEARTBEAT), static_cast<UINT>(BST_CHECKED));
        // Setting a control's text can raise the same notification as typing. Filling the page
        // must not count as a change by the user.
        EXPECT_EQ(p->IsDirty(), S_FALSE) << "filling the controls changes nothing";
        ui.type(page, IDC_NAME, u"Hub 9");
    }));
    ASSERT_EQ(object->unit_written.size(), 1u);
    EXPECT_EQ(object->written_names.back(), u"Hub 9");
    // The name was the only thing typed, so the other fields must go back as they were read, with
    // the timeout still at 300000 and not recomputed.
    EXPECT_EQ(object->unit_written[0].AutoHomeStateTimeout, 300000u);
    EXPECT_EQ(object->unit_written[0].IpAddress, 0xC0A8010Au);
    EXPECT_EQ(object->unit_written[0].FipsRate, 8);

    // What typed values store, and the refusals at their field.
    struct {
        int field;
        const char16_t* typed;
        // Minutes times 60000: 1.5 gives 90000. 0.00001 would give 0.6, not a whole number, and
        // 71583 would give 4294980000, beyond the 4294967295 that 32 bits can hold.
        ULONG timeout; // stored, when taken
        // One byte, so 255 is the highest value taken and 300 is refused as an overflow.
        BYTE fips;
        const char16_t* refusal;
    } const cases[] = {
        {IDC_AUTO_HOME, u"1.5", 90000, 8, nullptr},
        {IDC_AUTO_HOME, u"0", 0, 8, nullptr},
        {IDC_FIPS, u"255", 300000, 255, nullptr},
        {IDC_FIPS, u"300", 0, 0, u"integer overflow"},
        {IDC_FIPS, u"many", 0, 0, nullptr},
        {IDC_AUTO_HOME, u"-1", 0, 0, u"unexpected negative"},
        {IDC_AUTO_HOME, u"0.00001", 0, 0, u"The timeout must be a whole number of milliseconds."},
        {IDC_AUTO_HOME, u"71583", 0, 0, u"integer overflow"},
        {IDC_AUTO_HOME, u"x", 0, 0, u"decimal expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
        // The object serves all the rows, so the writes and the help texts of the row before are
        // dropped first.
        object->unit_written.clear();
        ui.help.clear();
        auto sheet = properties();
        // A refused row has 0 for both stored values. Each row that is taken expects a rate other
        // than 0, because the field not typed in keeps its 8.
        const bool taken = c.timeout != 0 || c.fips != 0 || c.typed == std::u16string(u"0");
        EXPECT_EQ(show(sheet.get(),
                       [&](HWND page) {
                           ui.type(page, c.field, c.typed);
                           if (!taken) {
                               // The page must hold the sheet open when its value is refused, so
                               // pressing Apply reports failure.
                               EXPECT_FALSE(krx::ui::press_button(GetParent(page), PSBTN_APPLYNOW));
                               ASSERT_FALSE(ui.help.empty()) << "the refusal shows";
                               if (c.refusal) {
                                   EXPECT_EQ(ui.help.back().text, c.refusal);
                               }
                               // The focus goes back to the field at fault, so the user can
                               // correct it at once.
                               EXPECT_EQ(ui.focus(), GetDlgItem(page, c.field));
                           }
                       }),
                  taken);
        if (!taken) {
            EXPECT_TRUE(object->unit_written.empty()) << "nothing written";
            continue;
        }
        ASSERT_EQ(object->unit_written.size(), 1u);
        EXPECT_EQ(object->unit_written[0].AutoHomeStateTimeout, c.timeout);
        EXPECT_EQ(object->unit_written[0].FipsRate, c.fips);
    }
}

TEST_F(pelc_rt3180_pages, the_units_configurations_page_works_on_the_units_configurations) {
    constexpr int IDC_CONFIGS_LIST = 1863, IDC_DELETE = 1892;
    make(xolm::CLSID_RT3180, unit_faces | configs);
    auto p = properties();
    // Cleared after the properties were made, so the list of calls holds just what the open sheet
    // does.
    object->calls.clear();
    EXPECT_TRUE(show(
        p.get(),
        [&](HWND page) {
            EXPECT_EQ(ui.columns(page, IDC_CONFIGS_LIST),
                      (std::vector<std::u16string>{u"Name", u"Size", u"Modified"}));
            const auto rows = ui.rows(page, IDC_CONFIGS_LIST);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[0].at(0), u"Day");
            // The size shown is that of the one file in the configuration, which the fake sets to
            // the length of the name.
            EXPECT_EQ(rows[0].at(1), u"3");
            EXPECT_EQ(rows[1].at(0), u"Night shift");
            EXPECT_EQ(rows[1].at(1), u"11");
            // Delete, confirmed, reaches the unit and the list is read again.
            ui.choose(page, IDC_CONFIGS_LIST, 1);
            // The answer must be queued before the click, because the confirmation appears while
            // the click is being handled.
            ui.box_answers.push_back(IDYES);
            ui.click(page, IDC_DELETE);
            EXPECT_EQ(ui.rows(page, IDC_CONFIGS_LIST).size(), 1u);
        },
        1));
    // The first "list" fills the page and the second follows the deletion, so the rows shown come
    // from the unit and not from a local removal.
    EXPECT_EQ(object->calls, (std::vector<std::string>{"list", "delete Night shift", "list"}));
    EXPECT_TRUE(object->unit_written.empty()) << "nothing changed on General";

    // A unit without stored configurations gives no sheet: the query's error.
    make(xolm::CLSID_RT3180, unit_faces);
    auto bare = properties();
    HPROPSHEETPAGE pages[4] = {};
    // Room for four pages, so the refusal can't be about the size of the array.
    UINT count = 4;
    EXPECT_EQ(bare->GetPages(&count, pages), E_NOINTERFACE);
    EXPECT_EQ(pages[0], nullptr) << "no page made";
}

TEST_F(pelc_rt3180_pages, the_devices_general_pages) {
    // The modulator: the name typed, the Allocatable value read when the sheet opened.
    make(xolm::CLSID_RT3180_Mod, modulator_faces);
    // The flag is 0 while the sheet reads and 1 again before it is shown. The write must carry the
    // 0 that was read, which shows that OK does not read the server a second time.
    object->allocatable = 0;
    auto p = properties();
    object->allocatable = 1;
    EXPECT_TRUE(show(p.get(), [&](HWND page) {
        EXPECT_EQ(ui.text(page, IDC_NAME), u"Tx 1");
        ui.type(page, IDC_NAME, u"Tx North");
    }));
    ASSERT_EQ(object->mod_written.size(), 1u);
    EXPECT_EQ(object->written_names.back(), u"Tx North");
    EXPECT_EQ(object->mod_written[0].Allocatable, 0);

    // The demodulator: the name and its three flags.
    make(xolm::CLSID_RT3180_Demod, demodulator_faces);
    // The Allocatable value in this structure is overwritten at the read by the object's own
    // member, which is 1 since the modulator's part above.
    object->demod_data = RT3180_DEMOD_DATA{nullptr, 1, 1, 0};
    auto d = properties();
    EXPECT_TRUE(show(d.get(), [&](HWND page) {
        EXPECT_EQ(ui.check(page, IDC_ALLOCATABLE), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(ui.check(page, IDC_BURST), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(ui.check(page, IDC_UNLOCK_MASK), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(d->IsDirty(), S_FALSE);
        // A click turns a check box over: the burst flag goes from 1 to 0 and the unlock mask from
        // 0 to 1, while the untouched flag is written back as 1.
        ui.click(page, IDC_BURST);
        ui.click(page, IDC_UNLOCK_MASK);
        EXPECT_EQ(d->IsDirty(), S_OK) << "a click marks the sheet changed";
    }));
    ASSERT_EQ(object->demod_written.size(), 1u);
    EXPECT_EQ(object->demod_written[0].Allocatable, 1);
    EXPECT_EQ(object->demod_written[0].BurstController, 0);
    EXPECT_EQ(object->demod_written[0].UnlockAlarmMask, 1);
}

} // namespace
