// A modulator's or demodulator's UI over an in-process device: columns from the cached states, menu and
// commands, names and icons, the refresh policy on the test clock, the three server sinks made on the
// first console sink and dropped with the last, the events seen through work items, the view's refusals,
// the extra block, and the sheet's two pages with the fake backend playing the user.
#include <panekit/panekit.h>
#include <panekit/testing/plugin_kit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <Bandwidth/bandwidth_shared.h>
#include <Bandwidth/testing/bandwidth_shared_notimpl.h>
#include <krx/platform/test_clock.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/combaseapi.h>
#include <win/ocidl.h>
#include <win/prsht.h>
#include <win/winuser.h>
#include <xolm/class_ids.h>
#include <xolm/xolm.h>
#include <xolm/testing/xolm_notimpl.h>
#include <panekit/testing/ui_notimpl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using panekit::testing::com_ptr;
using panekit::testing::make_object;
using panekit::testing::name_of;
using panekit::testing::owner_window;
using panekit::testing::refuse;
using namespace std::chrono_literals;

// Ids of the controls on the sheet's pages: name, type and address on the first, the modem's
// settings on the second. The tests find the controls by these numbers, so they must agree with
// the plug-in's dialogs.
constexpr int IDC_DEVICE_NAME = 1424, IDC_DEVICE_TYPE = 1407, IDC_DEVICE_ADDRESS = 1408;
constexpr int IDC_DEVICE_INBAND = 1943, IDC_DEVICE_ALLOCATABLE = 1850;
constexpr int IDC_CARRIER_NONE = 1873, IDC_CARRIER_SCPC = 1872, IDC_CARRIER_TIDAL = 1880;

// Gives the plug-in named by KRX_PELC. A failed load is seen as a null module, which SetUp checks
// before any test body runs.
const panekit::testing::ui_plugin& pelc() {
    return panekit::testing::ui_plugin::load(KRX_PELC);
}

// The static local runs InitPanekit once in the process; later tests get the remembered answer, a
// failure included.
HRESULT start_panekit() {
    static const HRESULT started = InitPanekit();
    return started;
}

// Strings handed out through a COM out parameter belong to the receiver, who frees them with
// CoTaskMemFree. A pointer into a std::u16string would break that free, so each answer gets a copy
// of its own.
WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

// The counterpart of task_text for the extra blocks, with no terminator: the length travels beside
// the pointer.
BYTE* task_bytes(std::initializer_list<BYTE> bytes) {
    auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), copy);
    return copy;
}

// An allocator of a modem; one with a name answers ui::IInformation itself, as its UI would.
class fake_allocator : public CComObjectRootEx<CComMultiThreadModel>,
                       public krx::testing::notimpl<IKrxAllocator> {
public:
    BEGIN_COM_MAP(fake_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    END_COM_MAP()
    HRESULT Free(IKrxAllocated*) override { return S_OK; }
};
class named_allocator : public fake_allocator, public krx::testing::notimpl<ui::IInformation> {
public:
    // The map names IKrxAllocator again because it replaces the base's map and does not chain to
    // it; without the entry this class would no longer answer as an allocator.
    BEGIN_COM_MAP(named_allocator)
    COM_INTERFACE_ENTRY(IKrxAllocator)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
    HRESULT QueryName(DWORD kind, WCHAR* buffer, UINT length) override {
        // Seven letters and the terminator make 8 characters, so a shorter buffer is refused and
        // not cut.
        if (kind != 0 || length < 8)
            return E_FAIL;
        std::memcpy(buffer, u"Gateway", 8 * sizeof(WCHAR));
        return S_OK;
    }
};

// The node a device sits in.
class fake_node : public CComObjectRootEx<CComMultiThreadModel>, public krx::testing::notimpl<IXolmX> {
public:
    BEGIN_COM_MAP(fake_node)
    COM_INTERFACE_ENTRY(IXolmX)
    END_COM_MAP()
    std::u16string name = u"Hub";
    // Set to a failure, it makes ReadData refuse, which the test of names uses to see the node's
    // error come back through the device's UI.
    HRESULT read_answer = S_OK;
    // The structure is cleared first, so that fields not set here read as zero. The name and the
    // routes array come from the task allocator and belong to the caller.
    HRESULT ReadData(XOLMDATA* data) override {
        if (FAILED(read_answer))
            return refuse(u"The node cannot be read.", read_answer);
        *data = XOLMDATA{};
        data->Name = task_text(name);
        data->Routes.Items = static_cast<XOLM_ROUTE*>(CoTaskMemAlloc(sizeof(XOLM_ROUTE)));
        return S_OK;
    }
};

// Values are single bits, so a device's faces can be combined in one number.
enum class face { device = 1, modem = 2, modulator = 4, demodulator = 8, parameters = 16 };
// Gives an unsigned and not a face, since a combination is no enumerator. A chain of three needs
// the second overload: the first | yields the unsigned that the next one takes on its left.
constexpr unsigned operator|(face a, face b) {
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr unsigned operator|(unsigned a, face b) {
    return a | static_cast<unsigned>(b);
}
// That is 1 + 2 + 4 + 16 = 23 here and 1 + 2 + 8 + 16 = 27 for the demodulator; the two differ in
// the direction bit alone.
constexpr unsigned modulator_faces = face::device | face::modem | face::modulator | face::parameters;
constexpr unsigned demodulator_faces = face::device | face::modem | face::demodulator | face::parameters;

// A device of the server: IDeviceX always, the other faces as chosen, the event points of its faces.
class fake_device : public CComObjectRootEx<CComMultiThreadModel>,
                    public IDeviceX,
                    public IModemX,
                    public krx::testing::notimpl<IKwsModulator>,
                    public krx::testing::notimpl<IKwsDemodulator>,
                    public IQxModem,
                    public IConnectionPointContainerImpl<fake_device>,
                    public IConnectionPointImpl<fake_device, &IID_IDeviceEvents>,
                    public IConnectionPointImpl<fake_device, &IID_IKwsModulatorEvents>,
                    public IConnectionPointImpl<fake_device, &IID_IKwsDemodulatorEvents> {
public:
    using device_point = IConnectionPointImpl<fake_device, &IID_IDeviceEvents>;
    using modulator_point = IConnectionPointImpl<fake_device, &IID_IKwsModulatorEvents>;
    using demodulator_point = IConnectionPointImpl<fake_device, &IID_IKwsDemodulatorEvents>;

    // Called by the COM map for the faces a device may lack. It reads the faces at the time of the
    // query, so a test sets them first and then makes the UI again.
    template <face F, class I>
    static HRESULT only(void* self, REFIID, void** object, DWORD_PTR) {
        auto* device = static_cast<fake_device*>(self);
        if (!(device->faces & static_cast<unsigned>(F)))
            return E_NOINTERFACE;
        // The implicit conversion picks the base that implements I. The class has several
        // interface bases at different addresses, so storing the fake_device pointer itself would
        // give a wrong vtable. The reference is added here because the map does not add one for a
        // function entry.
        I* face = device;
        face->AddRef();
        *object = face;
        return S_OK;
    }

    // IDeviceX comes first, which makes it the device's IUnknown as well. The console sink
    // compares event sources with the device's IDeviceX pointer and relies on this.
    BEGIN_COM_MAP(fake_device)
    COM_INTERFACE_ENTRY(IDeviceX)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY_FUNC(IID_IModemX, 0, (only<face::modem, IModemX>))
    COM_INTERFACE_ENTRY_FUNC(IID_IKwsModulator, 0, (only<face::modulator, IKwsModulator>))
    COM_INTERFACE_ENTRY_FUNC(IID_IKwsDemodulator, 0, (only<face::demodulator, IKwsDemodulator>))
    COM_INTERFACE_ENTRY_FUNC(IID_IQxModem, 0, (only<face::parameters, IQxModem>))
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_device)
    CONNECTION_POINT_ENTRY(IID_IDeviceEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsModulatorEvents)
    CONNECTION_POINT_ENTRY(IID_IKwsDemodulatorEvents)
    END_CONNECTION_POINT_MAP()

    // A device without a face has no point for its events.
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        // The connection point map lists all three points, whatever the faces are. The two
        // direction points are hidden here when their face is missing, so that a demodulator
        // cannot be advised for modulator events.
        if ((IsEqualIID(iid, IID_IKwsModulatorEvents) && !(faces & static_cast<unsigned>(face::modulator))) ||
            (IsEqualIID(iid, IID_IKwsDemodulatorEvents) &&
             !(faces & static_cast<unsigned>(face::demodulator)))) {
            if (point)
                *point = nullptr;
            return CONNECT_E_NOCONNECTION;
        }
        return IConnectionPointContainerImpl<fake_device>::FindConnectionPoint(iid, point);
    }

    // Describes an L-band modulator until a test changes it. The fields are plain data read on
    // each call, so a change reaches the UI at its next read and not before.
    unsigned faces = modulator_faces;
    std::u16string name = u"Tx1";
    ULONG type = 202;
    LONG status = 0;
    ULONG address = 3;
    HRESULT status_answer = S_OK;
    // Bit 0x04 of the flags is the allocatable mark, the second field tells whether the modem is
    // available, and the last is its allocator. As set here, the Allocation column reads
    // "Unavailable".
    MODEMPROPS props{0x04, 0, nullptr};
    // The first field holds validity bits: without 0x10 or the power's own bit the power column
    // shows N/A. Power is in hundredths of a dBm, so -1230 is -12.3dBm, and the field after it is
    // the enable.
    KWS_MOD_STATE mod{0x1D, 1450000000, 0, 2048000, -1230, 1, 0, {}};
    // Eb/N0 is in hundredths of a dB, so 870 is 8.7dB, and -1 stands for no lock. Validity bit
    // 0x20 covers Eb/N0 and 0x40 the parked mark.
    KWS_DEMOD_STATE demod{0x65, 70000000, 0, 512000, 870, 0, 0, {}};
    com_ptr<fake_node> node = make_object<fake_node>();
    // Counts the calls of ReadStatus, the failed ones too. The cache policy is checked by
    // comparing this count before and after.
    int status_reads = 0;
    std::vector<std::string> calls;
    HRESULT command_answer = S_OK;
    std::vector<std::u16string> written_names;
    std::vector<ULONG> written_flags;
    HRESULT write_answer = S_OK;

    // IDeviceX
    HRESULT GetXolm(IXolmX** result) override {
        *result = node.get();
        // With the node reset this still answers S_OK but with a null pointer, a case the name of
        // the form "Tx1 on Hub" has to survive.
        if (node)
            node->AddRef();
        return S_OK;
    }
    HRESULT ReadProps(DEVICEPROPS* out) override {
        out->Name = task_text(name);
        return S_OK;
    }
    HRESULT WriteProps(DEVICEPROPS* in) override {
        // A refused write leaves no entry in written_names, so the list holds accepted names only.
        // A null name is recorded as "(null)" to keep it apart from an empty one.
        if (FAILED(write_answer))
            return refuse(u"The name is taken.", write_answer);
        written_names.push_back(in->Name ? in->Name : u"(null)");
        return S_OK;
    }
    HRESULT ReadStatus(DEVICESTATUS* out) override {
        ++status_reads;
        if (FAILED(status_answer))
            return refuse(u"The device is gone.", status_answer);
        *out = DEVICESTATUS{{task_text(name)}, type, status, address};
        return S_OK;
    }
    // IModemX
    HRESULT ReadProps(MODEMPROPS* out) override {
        *out = props;
        // The copied structure carries a pointer to the allocator, so it needs a reference of its
        // own for the caller to release.
        if (out->Allocator)
            out->Allocator->AddRef();
        return S_OK;
    }
    HRESULT WriteProps(MODEMPROPS* in) override {
        // Records the flags but does not store them in props, so a later read gives the old ones
        // again.
        written_flags.push_back(in->Flags);
        return S_OK;
    }
    HRESULT MakeAvailable() override {
        // Noted before the answer is chosen, so a refused command still shows that the device was
        // asked.
        calls.push_back("make available");
        return FAILED(command_answer) ? refuse(u"The modem is failed.", command_answer) : S_OK;
    }
    HRESULT SetAllocatable(LONG value) override {
        calls.push_back("allocatable " + std::to_string(value));
        return FAILED(command_answer) ? refuse(u"The modem is busy.", command_answer) : S_OK;
    }
    // IKwsModem
    // IKwsModulator, IKwsDemodulator: the states with an extra block of their own for the caller.
    HRESULT GetKwsModState(KWS_MOD_STATE* out) override {
        *out = mod;
        // A fresh block for each call, since the caller frees it. Its first byte is the device's
        // type, which the direction and mode bytes follow.
        out->Extra = {4, task_bytes({static_cast<BYTE>(type), 0, 2, 1})};
        return S_OK;
    }
    HRESULT GetKwsDemodState(KWS_DEMOD_STATE* out) override {
        *out = demod;
        out->Extra = {4, task_bytes({static_cast<BYTE>(type), 1, 3, 1})};
        return S_OK;
    }
    // IQxModem: an empty block.
    HRESULT GetDeviceParameters(BYTE* data, ULONG size) override {
        // All presence bits are clear in a zeroed block, so a configuration read from it finds no
        // field set.
        std::memset(data, 0, size);
        return S_OK;
    }
    HRESULT ReadDeviceParameters(BYTE* data, ULONG size) override { return GetDeviceParameters(data, size); }
    HRESULT WriteDeviceParameters(BYTE*, ULONG) override { return S_OK; }
    HRESULT GetFrequency(LONGLONG* frequency) override {
        *frequency = -1;
        return S_OK;
    }

    // Tells how many sinks the UI has on one of the device's points; an id other than the first
    // two counts as the demodulator's.
    std::size_t listeners(const IID& iid) {
        if (IsEqualIID(iid, IID_IDeviceEvents))
            return device_point::connections().size();
        if (IsEqualIID(iid, IID_IKwsModulatorEvents))
            return modulator_point::connections().size();
        return demodulator_point::connections().size();
    }
    // Fetches the UI's own sink from a point, so that a test can call it as the server would. The
    // reference taken keeps the sink alive after the UI has unadvised it, which the calls made
    // after detaching depend on.
    template <class I, class Point>
    com_ptr<I> sink() {
        com_ptr<I> s;
        for (auto& c : Point::connections())
            c.sink->QueryInterface(krx::com::uuid_of<I>(), s.put_void());
        return s;
    }
};

// A console's sink on the UI's three points: what it was told, in order.
class console_sink : public CComObjectRootEx<CComMultiThreadModel>,
                     public ui::INodeEvents2,
                     public ui::IItemStatusEvents,
                     public ui::IInformationEvents {
public:
    BEGIN_COM_MAP(console_sink)
    COM_INTERFACE_ENTRY(ui::INodeEvents2)
    COM_INTERFACE_ENTRY(ui::IItemStatusEvents)
    COM_INTERFACE_ENTRY(ui::IInformationEvents)
    END_COM_MAP()

    std::vector<std::string> told;
    // Borrowed, without a reference. It must be set before the first event, as note compares each
    // source with it.
    IUnknown* expected_source = nullptr;
    // Checks the source and appends the text, so that a test can compare the whole sequence of
    // events, order and repeats included.
    void note(IUnknown* source, std::string what) {
        EXPECT_EQ(source, expected_source) << what << ": the source is the device object";
        told.push_back(std::move(what));
    }
    // The three node events are accepted without a note; they would otherwise show up in the
    // compared sequences.
    HRESULT Inserted(IUnknown*) override { return S_OK; }
    HRESULT Removed(IUnknown*) override { return S_OK; }
    HRESULT Changed(IUnknown*) override { return S_OK; }
    HRESULT StatusChanged(IUnknown* source, LONG) override {
        note(source, "status");
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown* source, ULONG column) override {
        note(source, "column " + std::to_string(column));
        return S_OK;
    }
    // The kind is part of the note, so "name 0" says that the plain name changed. The icon's kind
    // is left out.
    HRESULT NameChanged(IUnknown* source, DWORD kind) override {
        note(source, "name " + std::to_string(kind));
        return S_OK;
    }
    HRESULT IconChanged(IUnknown* source, DWORD) override {
        note(source, "icon");
        return S_OK;
    }
};

class pelc_device_ui : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests can use the module without
    // checking it again.
    void SetUp() override {
        ASSERT_NE(pelc().module, nullptr) << KRX_PELC;
        ASSERT_EQ(start_panekit(), S_OK);
    }

    // The UI made over the device as it stands.
    void make() {
        // The points belong to the part being replaced and have to go first. Raw pointers returned
        // earlier by point() end here too.
        points.clear();
        ui_part = std::make_unique<panekit::testing::part>();
        // The UI registered for the modulator is used for demodulators and units as well; what it
        // shows follows from the type and the faces the device reports. Binding reads the device
        // once, so set the fake up before calling this.
        ASSERT_EQ(ui_part->make(pelc().row_of(xolm::CLSID_Modulator).instance_ui,
                                static_cast<IDeviceX*>(device.get())),
                  S_OK);
    }
    template <class I>
    com_ptr<I> as() {
        return ui_part->as<I>();
    }
    // Column text through a buffer of length characters; answer expected.
    std::u16string column(ULONG index, HRESULT expected = S_OK, ULONG length = 64) {
        // One character more than the UI is told of: the last '#' must survive, or the call wrote
        // past its buffer. The length must be at least 1, as the terminator is looked for at
        // length - 1.
        std::vector<WCHAR> text(length + 1, u'#');
        EXPECT_EQ(as<ui::IItemStatus>()->GetColumnText(index, text.data(), length), expected) << index;
        EXPECT_EQ(text[length], u'#') << "written past the buffer";
        EXPECT_EQ(text[length - 1], 0) << "the last character is the terminator";
        return text.data();
    }
    std::vector<std::u16string> columns() { return {column(0), column(1), column(2), column(3)}; }
    // Keeps the reference in points, in the order of the calls, so a test can return to points[0]
    // or points.back() to unadvise. The raw pointer returned stays valid until make() clears the
    // list.
    IConnectionPoint* point(const IID& iid) {
        com_ptr<IConnectionPoint> cp;
        EXPECT_EQ(as<IConnectionPointContainer>()->FindConnectionPoint(iid, cp.put()), S_OK);
        points.push_back(cp);
        return cp.get();
    }
    DWORD advise(const IID& iid, IUnknown* sink) {
        DWORD cookie = 0;
        EXPECT_EQ(point(iid)->Advise(sink, &cookie), S_OK);
        return cookie;
    }

    // Members are destroyed in reverse order, so the clock and the fake backend outlive the
    // device, the part and its points.
    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_device> device = make_object<fake_device>();
    std::unique_ptr<panekit::testing::part> ui_part;
    // Points of the current part, released before it.
    std::vector<com_ptr<IConnectionPoint>> points;
};

TEST_F(pelc_device_ui, binding_needs_the_device_face_and_its_status) {
    // An object without IDeviceX gets no UI.
    auto node = make_object<fake_node>();
    panekit::testing::part none;
    EXPECT_EQ(none.make(pelc().row_of(xolm::CLSID_Device).instance_ui, static_cast<IXolmX*>(node.get())),
              E_NOINTERFACE);
    EXPECT_FALSE(none.inner);

    // A status that cannot be read fails the binding with the server's answer.
    device->status_answer = E_ACCESSDENIED;
    // A second part, so that the refusal is seen on one that has never been bound.
    panekit::testing::part refused;
    EXPECT_EQ(
        refused.make(pelc().row_of(xolm::CLSID_Device).instance_ui, static_cast<IDeviceX*>(device.get())),
        E_ACCESSDENIED);
    EXPECT_FALSE(refused.inner);

    device->status_answer = S_OK;
    // The refused binding has also counted a read, so the count starts again before the good one
    // is measured.
    device->status_reads = 0;
    make();
    EXPECT_EQ(device->status_reads, 1) << "one load at binding";
    // Starts at a value that is not the expected one, so a call that answers S_OK without writing
    // is caught.
    LONG children = 7;
    EXPECT_EQ(as<ui::INode2>()->GetChildCount(3, &children), S_OK);
    EXPECT_EQ(children, 0) << "a leaf";
    EXPECT_EQ(as<ui::INode2>()->GetChildCount(3, nullptr), E_POINTER);
    com_ptr<IEnumUnknown> all;
    EXPECT_EQ(as<ui::INode2>()->EnumChildren(3, all.put()), E_NOTIMPL);
    com_ptr<IUnknown> container;
    EXPECT_EQ(as<ui::INode2>()->GetContainer(container.put()), E_NOTIMPL);
    LONG status = 5;
    // S_FALSE says that a device has no status value to show; the call itself has not failed.
    EXPECT_EQ(as<ui::IItemStatus>()->GetStatus(&status), S_FALSE);
    EXPECT_EQ(as<ui::IItemStatus>()->GetStatus(nullptr), E_POINTER);
}

TEST_F(pelc_device_ui, columns_by_type_and_validity_from_the_cache) {
    auto allocator = make_object<fake_allocator>();
    auto named = make_object<named_allocator>();
    // Without 0x04 the modem is "Blocked" whatever the second field says; with it, that field
    // chooses between "Available" and "Unavailable". An allocator, where there is one, takes the
    // place of all three.
    const MODEMPROPS blocked{0x00, 1, nullptr}, available{0x04, 1, nullptr}, unavailable{0x05, 0, nullptr};
    // The validity field is varied bit by bit. 0x0F lacks the modulator's enable bit 0x10, so a
    // valid power still shows N/A; 0x45 lacks 0x20 and 0x25 lacks 0x40, and either gap makes the
    // demodulator's third column N/A.
    const struct {
        const char* what;
        ULONG type;
        unsigned faces;
        KWS_MOD_STATE mod;
        KWS_DEMOD_STATE demod;
        MODEMPROPS props;
        const char16_t* power_name;
        std::vector<std::u16string> texts;
    } cases[] = {
        {"modulator, all valid",
         202,
         modulator_faces,
         {0x1D, 1450000000, 0, 2048000, -1230, 1, 0, {}},
         {},
         available,
         u"Power",
         {u"1.45GHz", u"2.048Mbps", u"-12.3dBm", u"Available"}},
        {"modulator, disabled",
         200,
         modulator_faces,
         {0x1D, 70000000, 0, 64000, 0, 0, 0, {}},
         {},
         blocked,
         u"Power",
         {u"70MHz", u"64Kbps", u"Disabled", u"Blocked"}},
        {"modulator, enable unknown",
         200,
         modulator_faces,
         {0x0F, 70000000, 0, 64000, 100, 0, 0, {}},
         {},
         unavailable,
         u"Power",
         {u"70MHz", u"64Kbps", u"N/A", u"Unavailable"}},
        {"modulator, power unknown",
         202,
         modulator_faces,
         {0x10, 0, 0, 0, 100, 1, 0, {}},
         {},
         available,
         u"Power",
         {u"N/A", u"N/A", u"N/A", u"Available"}},
        {"demodulator, locked",
         203,
         demodulator_faces,
         {},
         {0x65, 1200500000, 0, 512000, 870, 0, 0, {}},
         available,
         u"Eb/N0",
         {u"1.2005GHz", u"512Kbps", u"8.7dB", u"Available"}},
        {"demodulator, parked whatever its Eb/N0",
         201,
         demodulator_faces,
         {},
         {0x65, 50000000, 0, 512000, 870, 1, 0, {}},
         available,
         u"Eb/N0",
         {u"50MHz", u"512Kbps", u"Parked", u"Available"}},
        {"demodulator, unlocked",
         205,
         demodulator_faces,
         {},
         {0x65, 70000000, 0, 512000, -1, 0, 0, {}},
         available,
         u"Eb/N0",
         {u"70MHz", u"512Kbps", u"Unlocked", u"Available"}},
        {"demodulator, no Eb/N0",
         207,
         demodulator_faces,
         {},
         {0x45, 70000000, 0, 512000, 870, 0, 0, {}},
         available,
         u"Eb/N0",
         {u"70MHz", u"512Kbps", u"N/A", u"Available"}},
        {"demodulator, parked unknown",
         207,
         demodulator_faces,
         {},
         {0x25, 70000000, 0, 512000, -1, 1, 0, {}},
         blocked,
         u"Eb/N0",
         {u"70MHz", u"512Kbps", u"N/A", u"Blocked"}},
        {"demodulator, negative Eb/N0",
         203,
         demodulator_faces,
         {},
         {0x60, 0, 0, 0, -250, 0, 0, {}},
         MODEMPROPS{0x04, 0, named.get()},
         u"Eb/N0",
         {u"N/A", u"N/A", u"-2.5dB", u"Gateway"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device->type = c.type;
        device->faces = c.faces;
        device->mod = c.mod;
        device->demod = c.demod;
        device->props = c.props;
        // The columns come from the cache filled at binding, so each case binds a new part.
        make();
        ULONG count = 0;
        EXPECT_EQ(as<ui::IItemStatus>()->GetColumnCount(&count), S_OK);
        EXPECT_EQ(count, 4u);
        const char16_t* names[] = {u"Frequency", u"DataRate", c.power_name, u"Allocation"};
        for (ULONG i = 0; i < 4; ++i) {
            WCHAR text[32] = {};
            EXPECT_EQ(as<ui::IItemStatus>()->GetColumnName(i, text, 32), S_OK);
            EXPECT_EQ(std::u16string(text), names[i]);
        }
        EXPECT_EQ(columns(), c.texts);
        LONG value = 9;
        // A column that exists answers S_FALSE, having no number to sort or show by; one past the
        // end is an invalid argument.
        EXPECT_EQ(as<ui::IItemStatus>()->GetColumnValue(3, &value), S_FALSE);
        EXPECT_EQ(as<ui::IItemStatus>()->GetColumnValue(4, &value), E_INVALIDARG);
    }

    // The texts do not read the device; Refresh does.
    const int reads = device->status_reads;
    // The last case left the validity at 0x60, parked bit included. The new mark is therefore
    // valid and replaces -2.5dB once it has been read, but not before the Refresh.
    device->demod.Parked = 1;
    EXPECT_EQ(column(2), u"-2.5dB");
    EXPECT_EQ(device->status_reads, reads);
    EXPECT_EQ(as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(column(2), u"Parked");

    // An allocator without an instance UI: "Allocated" and the lookup's failure.
    device->props = MODEMPROPS{0x04, 0, allocator.get()};
    make();
    std::vector<WCHAR> text(32, u'#');
    // Called directly because column() wants one exact answer, while here the failure comes from
    // the lookup of the allocator's UI. The text is written all the same.
    const HRESULT hr = as<ui::IItemStatus>()->GetColumnText(3, text.data(), 32);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(std::u16string(text.data()), u"Allocated");

    // Buffers: fixed words cut, a value that does not fit refused, always terminated; nothing written for a
    // length of 0 or past the columns.
    device->props = unavailable;
    // The last case left a frequency of 0 and no validity bit for it, which would show N/A in
    // place of a value too long for the buffer.
    device->demod.Frequency = 1200500000;
    device->demod.Validity = 0x65;
    make();
    // Five characters hold "Unav" and the terminator. A word may be cut like this, but a cut
    // number would mislead, so the frequency is refused as a whole.
    EXPECT_EQ(column(3, S_OK, 5), u"Unav");
    EXPECT_TRUE(column(0, DISP_E_EXCEPTION, 4).size() < 4) << "1.2005GHz does not fit";
    WCHAR untouched[2] = {u'#', u'#'};
    auto status = as<ui::IItemStatus>();
    EXPECT_EQ(status->GetColumnText(0, untouched, 0), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnText(4, untouched, 2), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnText(0, nullptr, 2), E_POINTER);
    EXPECT_EQ(status->GetColumnName(4, untouched, 2), E_INVALIDARG);
    EXPECT_EQ(untouched[0], u'#');

    // Types that are no modem: no columns.
    for (ULONG type : {17u, 9u, 0u, 204u}) {
        SCOPED_TRACE(type);
        // Only the type changes; the faces are still a demodulator's. So the columns depend on the
        // type and not on the faces the device answers for.
        device->type = type;
        status.reset(); // a face holds the part it belongs to
        make();
        status = as<ui::IItemStatus>();
        ULONG count = 7;
        EXPECT_EQ(status->GetColumnCount(&count), S_OK);
        EXPECT_EQ(count, 0u);
        WCHAR text2[8] = {};
        EXPECT_EQ(status->GetColumnText(0, text2, 8), E_INVALIDARG);
        EXPECT_EQ(status->GetColumnName(0, text2, 8), E_INVALIDARG);
        LONG value = 0;
        EXPECT_EQ(status->GetColumnValue(0, &value), E_INVALIDARG);
    }
}

// The items of a popup menu: text, id and whether checked.
struct item {
    std::u16string text;
    UINT id;
    bool checked;
    // Lets whole menus be compared as vectors, with text, id and check mark at once.
    bool operator==(const item&) const = default;
};
// Reads the menu by position, so the order of the items is part of the comparison.
std::vector<item> items_of(HMENU menu) {
    std::vector<item> all;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        all.push_back({text, GetMenuItemID(menu, i), (state & MF_CHECKED) != 0});
    }
    return all;
}

TEST_F(pelc_device_ui, menu_and_commands_from_the_cached_flags) {
    auto window = make_object<owner_window>();
    MENUCONTEXT self{0, window.get(), 1, nullptr};
    // The check mark is flag 0x04 and the toggle sends its opposite: 0x31 lacks the bit, so the
    // item is unchecked and the command asks for 1. "Make Available" is left out where the modem
    // is available already.
    const struct {
        MODEMPROPS props;
        std::vector<item> items;
        std::string toggle;
    } cases[] = {
        {{0x04, 0, nullptr}, {{u"Make Available", 101, false}, {u"Allocatable", 102, true}}, "allocatable 0"},
        {{0x31, 0, nullptr},
         {{u"Make Available", 101, false}, {u"Allocatable", 102, false}},
         "allocatable 1"},
        {{0x05, 1, nullptr}, {{u"Allocatable", 102, true}}, "allocatable 0"},
    };
    for (const auto& c : cases) {
        device->props = c.props;
        make();
        HMENU popup = CreatePopupMenu();
        // An item that is there beforehand shows that the UI inserts at the position it was given
        // and moves that position past its own items.
        InsertMenuW(popup, 0, MF_BYPOSITION, 7, u"Before");
        UINT position = 1;
        // Ids are the first id, 100, plus the command number, so command 1 appears as 101 and
        // command 2 as 102. ExecuteCommand takes the number without the base.
        EXPECT_EQ(as<ui::IMenu2>()->QueryMenu(&self, popup, &position, 100, 120), S_OK);
        std::vector<item> expected{{u"Before", 7, false}};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(items_of(popup), expected);
        EXPECT_EQ(position, 1 + c.items.size());
        DestroyMenu(popup);
        device->calls.clear();
        // The toggle runs first, while the cache is as loaded. Command 1 reaches the device even
        // in the case where its item was not offered, and the unknown command 3 is answered with
        // S_OK and calls nothing.
        EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&self, 2), S_OK);
        EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&self, 1), S_OK);
        EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&self, 3), S_OK);
        EXPECT_EQ(device->calls, (std::vector<std::string>{c.toggle, "make available"}))
            << "the toggle sends the inverse of the cached flag; the cache is not refreshed";
    }
    EXPECT_TRUE(ui.boxes.empty());

    // Refusals in boxes under the command's caption, owned by the context's window; handled all the same.
    device->command_answer = E_FAIL;
    // A failed command counts as handled: the user has seen the box, so the answer is S_OK and the
    // console has nothing left to report.
    EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&self, 1), S_OK);
    EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&self, 2), S_OK);
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].caption, u"Make Available Failed!");
    EXPECT_EQ(ui.boxes[0].text, u"The modem is failed.");
    EXPECT_EQ(ui.boxes[0].owner, window->handle);
    // The mask 0xF0 leaves the icon bits of the box type, so the choice of buttons does not matter
    // here.
    EXPECT_EQ(ui.boxes[0].type & 0xF0, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(ui.boxes[1].caption, u"Toggle Allocatable Failed!");
    EXPECT_EQ(ui.boxes[1].text, u"The modem is busy.");

    // The other menu kinds add and run nothing; unknown kinds are refused.
    HMENU popup = CreatePopupMenu();
    UINT position = 0;
    for (DWORD kind : {1u, 4u, 5u, 6u}) {
        // Known contexts in which the device has nothing to offer: the query succeeds with no
        // items and a command is not implemented. Kind 3, tried below, is unknown and refused in
        // both calls.
        MENUCONTEXT other{kind, window.get(), 1, nullptr};
        EXPECT_EQ(as<ui::IMenu2>()->QueryMenu(&other, popup, &position, 100, 120), S_OK);
        EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&other, 1), E_NOTIMPL);
    }
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    MENUCONTEXT odd{3, window.get(), 1, nullptr};
    EXPECT_EQ(as<ui::IMenu2>()->QueryMenu(&odd, popup, &position, 100, 120), E_UNEXPECTED);
    EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&odd, 1), E_UNEXPECTED);
    EXPECT_EQ(as<ui::IMenu2>()->QueryMenu(nullptr, popup, &position, 100, 120), E_POINTER);
    EXPECT_EQ(as<ui::IMenu2>()->QueryMenu(&self, nullptr, &position, 100, 120), E_POINTER);
    EXPECT_EQ(as<ui::IMenu2>()->QueryMenu(&self, popup, nullptr, 100, 120), E_POINTER);
    EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(nullptr, 1), E_POINTER);

    // A device without a modem side: no items, and its commands fail in the box.
    device->faces = static_cast<unsigned>(face::device);
    device->type = 17;
    make();
    EXPECT_EQ(as<ui::IMenu2>()->QueryMenu(&self, popup, &position, 100, 120), S_OK);
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    DestroyMenu(popup);
    device->calls.clear();
    EXPECT_EQ(as<ui::IMenu2>()->ExecuteCommand(&self, 1), S_OK);
    EXPECT_TRUE(device->calls.empty());
    ASSERT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(ui.boxes[2].caption, u"Make Available Failed!");
}

TEST_F(pelc_device_ui, names_icons_and_the_once_a_second_read) {
    make();
    auto info = as<ui::IInformation>();
    EXPECT_EQ(name_of(info.get(), 0), u"Tx1");
    EXPECT_EQ(name_of(info.get(), 0x80000000u), u"Tx1 on Hub");
    // The name and its terminator must fit; the alternative needs both lengths and 5.
    EXPECT_EQ(name_of(info.get(), 0, S_OK, 4), u"Tx1");
    name_of(info.get(), 0, E_FAIL, 3);
    EXPECT_EQ(name_of(info.get(), 0x80000000u, S_OK, 11), u"Tx1 on Hub");
    name_of(info.get(), 0x80000000u, E_FAIL, 10);
    name_of(info.get(), 1, E_NOTIMPL);
    name_of(info.get(), 2, E_NOTIMPL);
    name_of(info.get(), 3, E_UNEXPECTED);
    // The node's name is not taken from the device's cache: the node is asked during the call, and
    // its error becomes the answer.
    device->node->read_answer = E_ACCESSDENIED;
    name_of(info.get(), 0x80000000u, E_ACCESSDENIED);
    device->node.reset();
    name_of(info.get(), 0x80000000u, E_POINTER);

    // At most one read a second while nobody listens; Refresh always reads.
    const int reads = device->status_reads;
    device->name = u"Tx2";
    // The test clock has not moved since the binding, so the cached name is still young enough and
    // the device is not read.
    EXPECT_EQ(name_of(info.get(), 0), u"Tx1");
    EXPECT_EQ(device->status_reads, reads);
    // Just past the second. The clock moves only when told to, so the limit can be tested without
    // waiting.
    clock.advance(1001ms);
    EXPECT_EQ(name_of(info.get(), 0), u"Tx2");
    EXPECT_EQ(device->status_reads, reads + 1);
    EXPECT_EQ(as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(device->status_reads, reads + 2);
    device->status_answer = E_ACCESSDENIED;
    EXPECT_EQ(as<ui::IUIObject>()->Refresh(), E_ACCESSDENIED);
    clock.advance(1001ms);
    // A read made on behalf of a query passes its failure on; the old name is not shown as if it
    // were current.
    name_of(info.get(), 0, E_ACCESSDENIED);
    device->status_answer = S_OK;

    // Icons by type, shared from the plug-in's resources; 104 for a type without a row.
    const struct {
        ULONG type;
        UINT icon;
    } icons[] = {{200, 106}, {201, 105}, {202, 106}, {203, 105}, {205, 105}, {207, 105}, {17, 104},
                 {9, 106},   {0, 107},   {18, 100},  {3, 109},   {4, 111},   {1, 450},   {255, 104}};
    for (const auto& c : icons) {
        SCOPED_TRACE(c.type);
        device->type = c.type;
        // The type is cached like the rest, and Refresh reads it without the clock having to move.
        EXPECT_EQ(as<ui::IUIObject>()->Refresh(), S_OK);
        HICON icon = nullptr;
        EXPECT_EQ(info->QueryIcon(0, 16, 16, &icon), S_OK);
        EXPECT_NE(icon, nullptr);
        // With LR_SHARED, LoadImage returns the same handle for the same resource and size, so
        // equal handles prove which icon was chosen. Shared icons are not destroyed by the caller.
        EXPECT_EQ(icon, LoadImageW(pelc().module, MAKEINTRESOURCEW(c.icon), IMAGE_ICON, 16, 16, LR_SHARED));
    }
    HICON icon = nullptr;
    EXPECT_EQ(info->QueryIcon(1, 16, 16, &icon), E_NOTIMPL);
    EXPECT_EQ(info->QueryIcon(0, 16, 16, nullptr), E_POINTER);
}

TEST_F(pelc_device_ui, sinks_attached_once_for_all_points_and_events_through_work_items) {
    device->faces = demodulator_faces;
    device->type = 203;
    make();
    auto console = make_object<console_sink>();
    // The events must name the device object as their source and not the UI made over it, since
    // the console knows the device.
    console->expected_source = static_cast<IDeviceX*>(device.get());
    for (const IID* iid : {&IID_IDeviceEvents, &IID_IKwsModulatorEvents, &IID_IKwsDemodulatorEvents})
        EXPECT_EQ(device->listeners(*iid), 0u) << "no server sinks while nobody listens";

    // This is the first console sink, and it makes the UI attach to the server. The order of the
    // advise calls fixes the indexes used below: points[0] is status, points[1] information and
    // points[2] nodes.
    const DWORD column_cookie =
        advise(ui::IID_IItemStatusEvents, static_cast<ui::IItemStatusEvents*>(console.get()));
    EXPECT_EQ(device->listeners(IID_IDeviceEvents), 1u);
    EXPECT_EQ(device->listeners(IID_IKwsDemodulatorEvents), 1u);
    EXPECT_EQ(device->listeners(IID_IKwsModulatorEvents), 0u) << "a demodulator has no modulator events";
    const DWORD names =
        advise(ui::IID_IInformationEvents, static_cast<ui::IInformationEvents*>(console.get()));
    const DWORD nodes = advise(ui::IID_INodeEvents2, static_cast<ui::INodeEvents2*>(console.get()));
    EXPECT_EQ(device->listeners(IID_IDeviceEvents), 1u) << "attached once";
    EXPECT_EQ(device->listeners(IID_IKwsDemodulatorEvents), 1u);

    // While live the cache is never polled.
    const int reads = device->status_reads;
    // Well past the second that would bring a read if nobody listened; with the sinks attached,
    // the events are trusted to report changes.
    clock.advance(5s);
    EXPECT_EQ(name_of(as<ui::IInformation>().get(), 0), u"Tx1");
    EXPECT_EQ(device->status_reads, reads);

    auto device_sink = device->sink<IDeviceEvents, fake_device::device_point>();
    auto demod_sink = device->sink<IKwsDemodulatorEvents, fake_device::demodulator_point>();
    ASSERT_TRUE(device_sink && demod_sink);
    // Changed in the device as well as in the event, because the UI reads the device again when
    // the event arrives.
    device->name = u"Rx9";
    std::vector<HRESULT> answers;
    // The events come from a thread of their own, as they would from a server. The sinks have to
    // return without touching the window side and leave the rest to work items on the test's
    // thread.
    std::thread server([&] {
        std::u16string label = u"Rx9";
        answers.push_back(device_sink->NameChanged(label.data()));
        // The string passed to the event is overwritten as soon as the call returns; a sink that
        // kept the pointer would now see other text.
        label = u"clobbered";
        answers.push_back(device_sink->TypeChanged(201));
        answers.push_back(device_sink->StatusChanged(-4));
        answers.push_back(device_sink->AllocationChanged());
        KWS_DEMOD_STATE state{0x65, 950000000, 0, 1024000, 1234, 0, 0, {4, task_bytes({203, 1, 2, 3})}};
        answers.push_back(demod_sink->OnKwsDemodStateChanged(&state));
        // The state and its extra block belong to the caller. Both are gone before the work item
        // runs, so a sink that kept either pointer would read freed or overwritten memory.
        CoTaskMemFree(state.Extra.Data);
        std::memset(&state, 0xCD, sizeof state) /* the sink copied what it needs */;
        // Differs from the first state in rate and Eb/N0 and has no extra block, so the final
        // columns show that the later state won and that an empty block is accepted.
        KWS_DEMOD_STATE empty{0x65, 950000000, 0, 2048000, -1, 0, 0, {0, nullptr}};
        answers.push_back(demod_sink->OnKwsDemodStateChanged(&empty));
        answers.push_back(demod_sink->OnKwsDemodDestroyed());
    });
    // Joined before anything is pumped, so a sink that waited for the test's thread would hang
    // here.
    server.join();
    EXPECT_EQ(answers, std::vector<HRESULT>(7, S_OK));
    // Seven calls make nine notes: name, type and allocation give one each, the two demodulator
    // states give columns 0 to 2 each, and the status change and the destruction give none. The
    // notes keep the order of the calls.
    const std::vector<std::string> expected{"name 0",   "icon",     "column 3", "column 0", "column 1",
                                            "column 2", "column 0", "column 1", "column 2"};
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return console->told.size() >= expected.size(); }));
    EXPECT_EQ(console->told, expected);
    // The clock rule does not apply while the sinks are attached, so the new name can only have
    // come from a read the event asked for.
    EXPECT_EQ(name_of(as<ui::IInformation>().get(), 0), u"Rx9") << "the name event forced a read";
    EXPECT_EQ(column(0), u"950MHz");
    EXPECT_EQ(column(1), u"2.048Mbps");
    EXPECT_EQ(column(2), u"Unlocked");
    ULONG count = 0;
    EXPECT_EQ(as<ui::IItemStatus>()->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 4u) << "type 201 from its event";

    // The sinks go with the last console sink, whichever point it was on.
    EXPECT_EQ(points[0]->Unadvise(column_cookie), S_OK);
    EXPECT_EQ(points[1]->Unadvise(names), S_OK);
    EXPECT_EQ(device->listeners(IID_IDeviceEvents), 1u);
    // A cookie used up already is refused and must not lower the count again, or the server sinks
    // would go while the node sink is still there.
    EXPECT_EQ(points[0]->Unadvise(column_cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(points[2]->Unadvise(nodes), S_OK);
    EXPECT_EQ(device->listeners(IID_IDeviceEvents), 0u);
    EXPECT_EQ(device->listeners(IID_IKwsDemodulatorEvents), 0u);
    // The test still holds the detached sink. A server call that arrives late is answered with
    // E_UNEXPECTED and does not reach the UI.
    EXPECT_EQ(device_sink->AllocationChanged(), E_UNEXPECTED);
    KWS_DEMOD_STATE late{};
    EXPECT_EQ(demod_sink->OnKwsDemodStateChanged(&late), E_UNEXPECTED);

    // And come back with the next one; a modulator's sinks all get cookies.
    clock.advance(1001ms);
    // With the last sink gone the once-a-second rule is back, and the second has passed, so this
    // query reads the device.
    EXPECT_EQ(name_of(as<ui::IInformation>().get(), 0), u"Rx9");
    EXPECT_EQ(device->status_reads, reads + 3) << "two forced reads by the events, one now";
    const DWORD again = advise(ui::IID_IItemStatusEvents, static_cast<ui::IItemStatusEvents*>(console.get()));
    EXPECT_EQ(device->listeners(IID_IDeviceEvents), 1u);
    EXPECT_EQ(points.back()->Unadvise(again), S_OK);

    // make() drops the old part and its points. The UI bound now sees a modulator, so it attaches
    // to the modulator point and not to the demodulator's.
    device->faces = modulator_faces;
    device->type = 202;
    make();
    console->told.clear();
    const DWORD tx = advise(ui::IID_IItemStatusEvents, static_cast<ui::IItemStatusEvents*>(console.get()));
    EXPECT_EQ(device->listeners(IID_IDeviceEvents), 1u);
    EXPECT_EQ(device->listeners(IID_IKwsModulatorEvents), 1u);
    EXPECT_EQ(device->listeners(IID_IKwsDemodulatorEvents), 0u);
    auto mod_sink = device->sink<IKwsModulatorEvents, fake_device::modulator_point>();
    ASSERT_TRUE(mod_sink);
    std::thread tx_server([&] {
        // Validity 0x1D includes the enable, which is 0 here, so the third column reads "Disabled"
        // although the power of -5 dBm is valid too.
        KWS_MOD_STATE state{0x1D, 1500000000, 0, 4096000, -500, 0, 0, {0, nullptr}};
        EXPECT_EQ(mod_sink->OnKwsModStateChanged(&state), S_OK);
        EXPECT_EQ(mod_sink->OnKwsModDestroyed(), S_OK);
    });
    tx_server.join();
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return console->told.size() >= 3; }));
    EXPECT_EQ(console->told, (std::vector<std::string>{"column 0", "column 1", "column 2"}));
    // The first three columns come from the event, the last from the properties read at binding.
    EXPECT_EQ(this->columns(),
              (std::vector<std::u16string>{u"1.5GHz", u"4.096Mbps", u"Disabled", u"Unavailable"}));
    EXPECT_EQ(points.back()->Unadvise(tx), S_OK);
    EXPECT_EQ(device->listeners(IID_IKwsModulatorEvents), 0u);

    // A sink without the point's interface is refused and counts for nothing.
    auto stranger = make_object<fake_allocator>();
    DWORD cookie = 0;
    // The point asks the sink for the interface before it takes it in. The refused sink must not
    // count as a listener, or the server sinks would be attached with nobody to tell.
    EXPECT_EQ(point(ui::IID_IItemStatusEvents)->Advise(static_cast<IKrxAllocator*>(stranger.get()), &cookie),
              CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(device->listeners(IID_IDeviceEvents), 0u);
    com_ptr<IConnectionPoint> none;
    // The UI publishes its own three points; the server's event ids are not passed through to the
    // device.
    EXPECT_EQ(as<IConnectionPointContainer>()->FindConnectionPoint(IID_IDeviceEvents, none.put()),
              CONNECT_E_NOCONNECTION);
}

TEST_F(pelc_device_ui, view_refusals_and_the_extra_block) {
    make();
    auto viewable = as<ui::IViewable>();
    ULONG count = 0;
    EXPECT_EQ(viewable->GetViewCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(viewable->GetViewCount(nullptr), E_POINTER);
    com_ptr<IUnknown> view;
    EXPECT_EQ(viewable->CreateView(0, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(viewable->CreateView(1, IID_IUnknown, view.put_void()), E_INVALIDARG);
    // A face holds the part it belongs to, so it is let go before the part is replaced.
    viewable.reset();
    // Without the parameter block's face, and for a type without a configuration: E_FAIL.
    device->faces = face::device | face::modem | face::modulator;
    make();
    EXPECT_EQ(as<ui::IViewable>()->CreateView(0, IID_IUnknown, view.put_void()), E_FAIL);
    EXPECT_FALSE(view);
    device->faces = face::device | face::parameters;
    device->type = 17;
    make();
    EXPECT_EQ(as<ui::IViewable>()->CreateView(0, IID_IUnknown, view.put_void()), E_FAIL);
    // The count stays 1 even where the view cannot be made, so a caller learns of it from
    // CreateView.
    EXPECT_EQ(as<ui::IViewable>()->GetViewCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(name_of(as<ui::IInformation>().get(), 0), u"Tx1") << "a unit still has a name";

    // The extra block of the cached type.
    device->faces = demodulator_faces;
    device->type = 203;
    make();
    // Kept across the Refresh further down, to show that one and the same face follows the cached
    // type.
    auto extra = as<ui::IKwsExtraUI>();
    ULONG size = 0;
    EXPECT_EQ(extra->GetExtraSize(&size), S_OK);
    EXPECT_EQ(size, 4u);
    BYTE block[4] = {};
    EXPECT_EQ(extra->GetDefaultExtra(block, 4), S_OK);
    EXPECT_EQ(block[0], 203);
    WCHAR text[32] = {};
    EXPECT_EQ(extra->FormatExtra(block, 4, text, 32), S_OK);
    EXPECT_EQ(std::u16string(text), u"QPSK, 3/ 4, Turbo");
    // The size has to be exactly the one GetExtraSize gave; a block of 3 bytes is refused and not
    // filled in part.
    EXPECT_EQ(extra->GetDefaultExtra(block, 3), E_UNEXPECTED);
    com_ptr<IUnknown> editor;
    EXPECT_EQ(extra->CreateExtraEditor(block, 4, editor.put()), S_OK);
    EXPECT_TRUE(editor);
    device->type = 17;
    // The type is taken from the cache, so the change to 17 has no effect on the extra block until
    // this read.
    EXPECT_EQ(as<ui::IUIObject>()->Refresh(), S_OK);
    // Drops the first editor, so that the pointer is empty when the refused call gets it.
    editor.reset();
    EXPECT_EQ(extra->CreateExtraEditor(block, 4, editor.put()), E_NOTIMPL);
}

// ---- The sheet ----

class pelc_device_sheet : public pelc_device_ui {
protected:
    // Makes a new sheet object over the current part. Its copies of the device's settings are
    // loaded by Revert, which tests call before they show it.
    com_ptr<ui::IObjectProperties> sheet() {
        com_ptr<ui::IObjectProperties> p;
        EXPECT_EQ(as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()), S_OK);
        return p;
    }
    // Shows the pages; on_page plays the user on each page in turn, then OK. Nothing applied.
    bool show(ui::IObjectProperties* p, UINT pages, const std::function<void(HWND, int)>& on_page) {
        return panekit::testing::run_sheet(
            ui, p,
            [&](HWND sheet) {
                // A property page gets its window when it is first selected, so each one is
                // selected before its handle is asked for and the user is played on it.
                for (UINT i = 0; i < pages; ++i) {
                    EXPECT_TRUE(krx::ui::select_page(sheet, static_cast<int>(i)));
                    on_page(krx::ui::sheet_page(sheet, static_cast<int>(i)), static_cast<int>(i));
                }
            },
            {.caption = u"Tx1 Properties", .pages = pages, .whole_sheet = true, .apply = false});
    }
};

TEST_F(pelc_device_sheet, general_and_modem_pages_round_trip) {
    // 0x35 is 0x01 for in-band, 0x04 for allocatable and 0x30 in the carrier bits, a combination
    // that none of the three carrier buttons stands for.
    device->props = MODEMPROPS{0x35, 1, nullptr};
    // The address is shown as a signed number, so all bits set reads as -1.
    device->address = 0xFFFFFFFFu;
    make();
    auto p = sheet();
    ASSERT_EQ(p->Revert(), S_OK);
    HPROPSHEETPAGE handles[2] = {};
    // Room for one page where two are needed: the call is refused and does not hand back a part of
    // the pages.
    UINT count = 1;
    EXPECT_EQ(p->GetPages(&count, handles), E_UNEXPECTED) << "a modulator has two pages";
    EXPECT_EQ(p->IsDirty(), S_FALSE);

    // Untouched: the name back as read, the flags rebuilt from the controls alone (0x35 shows no carrier).
    ASSERT_TRUE(show(p.get(), 2, [&](HWND page, int index) {
        if (index == 0) {
            EXPECT_EQ(ui.text(page, IDC_DEVICE_NAME), u"Tx1");
            EXPECT_EQ(ui.text(page, IDC_DEVICE_TYPE), u"Halmoor QX410 L-Band Modulator");
            EXPECT_EQ(ui.text(page, IDC_DEVICE_ADDRESS), u"-1");
            return;
        }
        EXPECT_EQ(ui.text(GetDlgItem(page, IDC_DEVICE_INBAND)), u"In-Band");
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_DEVICE_INBAND), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_DEVICE_ALLOCATABLE), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_CARRIER_NONE), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_CARRIER_SCPC), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(page, IDC_CARRIER_TIDAL), BST_UNCHECKED);
    }));
    // Setting a control's text or check mark while the page is filled can raise the same
    // notifications as a user's edit; these must not count as one.
    EXPECT_EQ(p->IsDirty(), S_FALSE) << "filling the controls changes nothing";
    ASSERT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(device->written_names, (std::vector<std::u16string>{u"Tx1"}));
    // The carrier bits 0x30 are dropped, as no button was checked to stand for them, so 0x35 comes
    // back as 0x01 + 0x04 = 0x05 without any edit.
    EXPECT_EQ(device->written_flags, (std::vector<ULONG>{0x05}));

    // Edited: a new name, in-band off, TIDAL.
    ASSERT_EQ(p->Revert(), S_OK);
    ASSERT_TRUE(show(p.get(), 2, [&](HWND page, int index) {
        if (index == 0) {
            ui.type(page, IDC_DEVICE_NAME, u"Uplink A");
            return;
        }
        // The click clears 0x01, and TIDAL then adds 0x20 to the allocatable 0x04, which gives
        // 0x24.
        ui.click(page, IDC_DEVICE_INBAND);
        ui.click(page, IDC_CARRIER_TIDAL);
    }));
    EXPECT_EQ(p->IsDirty(), S_OK);
    ASSERT_EQ(p->Apply(), S_OK);
    // A successful Apply makes the edited copies the current state, so a second Apply would have
    // nothing new to report as dirty.
    EXPECT_EQ(p->IsDirty(), S_FALSE);
    EXPECT_EQ(device->written_names.back(), u"Uplink A");
    EXPECT_EQ(device->written_flags.back(), 0x24u);

    // An empty name is written as one; a refused name ends Apply before the modem's settings.
    ASSERT_TRUE(show(p.get(), 2, [&](HWND page, int index) {
        if (index == 0)
            ui.type(page, IDC_DEVICE_NAME, u"");
    }));
    device->write_answer = E_FAIL;
    // The name is written before the modem's flags, so a refused name leaves the flags list at the
    // two entries from the earlier calls.
    EXPECT_EQ(p->Apply(), E_FAIL);
    EXPECT_EQ(device->written_flags.size(), 2u);
    device->write_answer = S_OK;
    // The edit survives the refusal: the same Apply, tried again, writes the empty name without
    // the page being shown a second time.
    ASSERT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(device->written_names.back(), u"");

    // A failed read keeps what the copies held.
    device->status_answer = E_ACCESSDENIED;
    // The device still answers with the name Tx1 when it can be read. The Apply after this writes
    // an empty name, so the failed Revert has not replaced the copies in part.
    EXPECT_EQ(p->Revert(), E_ACCESSDENIED);
    device->status_answer = S_OK;
    ASSERT_EQ(p->Apply(), S_OK);
    EXPECT_EQ(device->written_names.back(), u"");
}

TEST_F(pelc_device_sheet, a_device_without_a_modem_side_has_one_page) {
    // With the modem face gone the sheet leaves out the second page, and Apply must skip the
    // modem's settings and still write the name.
    device->faces = static_cast<unsigned>(face::device);
    device->type = 17;
    make();
    auto p = sheet();
    ASSERT_EQ(p->Revert(), S_OK);
    ASSERT_TRUE(show(p.get(), 1, [&](HWND page, int) {
        EXPECT_EQ(ui.text(page, IDC_DEVICE_TYPE), u"Halmoor QX410 Outdoor Unit");
        EXPECT_EQ(ui.text(page, IDC_DEVICE_ADDRESS), u"3");
    }));
    ASSERT_EQ(p->Apply(), S_OK);
    // No flags written at all, as opposed to flags of 0: Apply has not called the modem's
    // WriteProps.
    EXPECT_TRUE(device->written_flags.empty());
    EXPECT_EQ(device->written_names, (std::vector<std::u16string>{u"Tx1"}));
}

} // namespace
