// A MOKA unit's UI over an in-process unit: names, icon and the four columns from the cache, the read at
// most once a second on the test clock while nobody listens, the unit's events followed only while a
// console sink is advised (sent from another thread, seen on this one once the work items ran), and the
// General page with the fake backend playing the user.
#include "plugin_fakes.h"

#include <panekit/panekit.h>
#include <panekit/testing/sheet.h>
#include <krx/testing/build_file.h>

#include <krx/platform/test_clock.h>
#include <krx/ui/backend.h>
#include <krx/ui/testing/fake_backend.h>
#include <krx/ui/testing/pump.h>
#include <win/commctrl.h>
#include <win/error.h>
#include <win/ocidl.h>
#include <win/prsht.h>
#include <win/registry.h>
#include <xolm/class_ids.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelc_testing;
using namespace std::chrono_literals;

constexpr int IDC_MOKA_NAME = 1405, IDC_MOKA_ADDRESS = 1961, IDC_MOKA_MASK = 1962;

// panekit started once a process, for its work items.
HRESULT start_panekit() {
    static const HRESULT started = InitPanekit();
    return started;
}

inline WCHAR* task_text(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    return copy;
}

class fake_moka_unit : public CComObjectRootEx<CComMultiThreadModel>,
                       public IMoka,
                       public IConnectionPointContainerImpl<fake_moka_unit>,
                       public IConnectionPointImpl<fake_moka_unit, &IID_IMokaEvents> {
public:
    using events_point = IConnectionPointImpl<fake_moka_unit, &IID_IMokaEvents>;

    BEGIN_COM_MAP(fake_moka_unit)
    COM_INTERFACE_ENTRY(IMoka)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(fake_moka_unit)
    CONNECTION_POINT_ENTRY(IID_IMokaEvents)
    END_CONNECTION_POINT_MAP()

    std::u16string name = u"Truck 9";
    MOKA_DATA data{nullptr, 4, 0x0A010203, 0xFFFFFF00};
    MOKA_STATUS status{0, 51507625, -122258500, 90, 12};
    int reads = 0;
    HRESULT read_answer = S_OK;
    std::vector<MOKA_DATA> written;
    std::vector<std::u16string> written_names;

    HRESULT ReadData(MOKA_DATA* out) override {
        *out = data;
        out->Name = task_text(name);
        return S_OK;
    }
    HRESULT WriteData(MOKA_DATA* in) override {
        written.push_back(*in);
        written_names.push_back(in->Name ? in->Name : u"");
        return S_OK;
    }
    HRESULT ReadStatus(MOKA_STATUS* out) override {
        *out = status;
        return S_OK;
    }
    HRESULT ReadDataAndStatus(MOKA_DATA* out_data, MOKA_STATUS* out_status) override {
        ++reads;
        if (FAILED(read_answer))
            return refuse(u"The unit cannot be read.", read_answer);
        ReadData(out_data);
        return ReadStatus(out_status);
    }
    HRESULT Destroy() override { return S_OK; }

    std::size_t listeners() { return events_point::connections().size(); }
    // The advised sinks, with a reference each.
    std::vector<com_ptr<IMokaEvents>> sinks() {
        std::vector<com_ptr<IMokaEvents>> all;
        for (auto& c : events_point::connections()) {
            com_ptr<IMokaEvents> sink;
            c.sink->QueryInterface(IID_IMokaEvents, sink.put_void());
            all.push_back(sink);
        }
        return all;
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
    HRESULT StatusChanged(IUnknown*, LONG) override {
        told.push_back("status");
        return S_OK;
    }
    HRESULT ColumnChanged(IUnknown*, ULONG column) override {
        told.push_back("column " + std::to_string(column));
        return S_OK;
    }
    HRESULT NameChanged(IUnknown*, DWORD kind) override {
        told.push_back("name " + std::to_string(kind));
        return S_OK;
    }
    HRESULT IconChanged(IUnknown*, DWORD) override {
        told.push_back("icon");
        return S_OK;
    }
};

class pelc_moka_ui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plugin::get().module, nullptr) << KRX_PELC;
        ASSERT_EQ(start_panekit(), S_OK);
        ASSERT_EQ(moka_part.make(class_row(xolm::CLSID_Moka).instance_ui, static_cast<IMoka*>(unit.get())),
                  S_OK);
    }

    std::u16string name() { return name_of(moka_part.as<ui::IInformation>().get(), 0); }
    std::u16string column(ULONG index) {
        WCHAR text[64] = {};
        EXPECT_EQ(moka_part.as<ui::IItemStatus>()->GetColumnText(index, text, 64), S_OK);
        return text;
    }
    DWORD advise(const IID& point, IUnknown* sink) {
        com_ptr<IConnectionPoint> cp;
        EXPECT_EQ(moka_part.as<IConnectionPointContainer>()->FindConnectionPoint(point, cp.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(cp->Advise(sink, &cookie), S_OK);
        return cookie;
    }
    void unadvise(const IID& point, DWORD cookie) {
        com_ptr<IConnectionPoint> cp;
        EXPECT_EQ(moka_part.as<IConnectionPointContainer>()->FindConnectionPoint(point, cp.put()), S_OK);
        EXPECT_EQ(cp->Unadvise(cookie), S_OK);
    }

    krx::platform::test_clock clock;
    krx::ui::testing::fake_backend ui;
    com_ptr<fake_moka_unit> unit = make_object<fake_moka_unit>();
    part moka_part;
};

TEST_F(pelc_moka_ui, names_icon_and_columns_from_the_cache) {
    auto info = moka_part.as<ui::IInformation>();
    auto status = moka_part.as<ui::IItemStatus>();
    EXPECT_EQ(unit->reads, 0) << "nothing read at creation";
    EXPECT_EQ(column(3), u"0.0.0.0") << "the columns show the empty cache";
    EXPECT_EQ(column(0), u"N0\u00B000'00\"");
    EXPECT_EQ(name(), u"Truck 9");
    EXPECT_EQ(name_of(info.get(), 0, S_OK, 4), u"Tru");
    EXPECT_EQ(name_of(info.get(), 1 | 0x80000000u), u"Mobile Craft Uplink Hub");
    EXPECT_EQ(name_of(info.get(), 2, E_NOTIMPL), u"");
    EXPECT_EQ(name_of(info.get(), 3, E_UNEXPECTED), u"");
    WCHAR untouched = u'#';
    EXPECT_EQ(info->QueryName(0, &untouched, 0), E_INVALIDARG);
    EXPECT_EQ(untouched, u'#');
    HICON icon = nullptr;
    EXPECT_EQ(info->QueryIcon(0, 32, 32, &icon), S_OK);
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(info->QueryIcon(1, 32, 32, &icon), E_NOTIMPL);

    ULONG count = 0;
    EXPECT_EQ(status->GetColumnCount(&count), S_OK);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(status->GetColumnCount(nullptr), E_POINTER);
    const char16_t* captions[] = {u"Latitude", u"Longitude", u"Type", u"Address"};
    for (ULONG i = 0; i < 4; ++i) {
        WCHAR text[32] = {};
        EXPECT_EQ(status->GetColumnName(i, text, 32), S_OK);
        EXPECT_EQ(std::u16string(text), captions[i]);
    }
    EXPECT_EQ(column(0), u"N51\u00B030'27\"");
    EXPECT_EQ(column(1), u"W122\u00B015'30\"");
    EXPECT_EQ(column(2), u"MOKA");
    EXPECT_EQ(column(3), u"10.1.2.3");
    WCHAR text[8] = {u'#'};
    EXPECT_EQ(status->GetColumnName(4, text, 8), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnText(4, text, 8), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnText(0, text, 0), E_INVALIDARG);
    EXPECT_EQ(status->GetColumnText(0, text, 5), DISP_E_EXCEPTION) << "a text that does not fit";
    LONG value = 77;
    EXPECT_EQ(status->GetColumnValue(3, &value), S_FALSE);
    EXPECT_EQ(status->GetColumnValue(4, &value), E_INVALIDARG);
    EXPECT_EQ(status->GetStatus(&value), S_FALSE);
    EXPECT_EQ(value, 77) << "nothing written";

    // Positions, truncated part by part.
    const struct {
        LONG latitude;
        LONG longitude;
        const char16_t* lat;
        const char16_t* lon;
    } positions[] = {
        {-33865250, 0, u"S33\u00B051'54\"", u"E0\u00B000'00\""},
        {-1, 179999999, u"S0\u00B000'00\"", u"E179\u00B059'59\""},
        {90000000, -2147483647 - 1, u"N90\u00B000'00\"", u"W2147\u00B029'01\""},
    };
    for (const auto& p : positions) {
        unit->status.Latitude = p.latitude;
        unit->status.Longitude = p.longitude;
        EXPECT_EQ(moka_part.as<ui::IUIObject>()->Refresh(), S_OK);
        EXPECT_EQ(column(0), p.lat);
        EXPECT_EQ(column(1), p.lon);
    }

    // The menu has nothing; the kinds that are no role are refused.
    auto menu = moka_part.as<ui::IMenu2>();
    HMENU popup = CreatePopupMenu();
    UINT position = 3;
    MENUCONTEXT self{0, nullptr, 1, nullptr};
    EXPECT_EQ(menu->QueryMenu(&self, popup, &position, 1, 9), S_OK);
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(GetMenuItemCount(popup), 0);
    MENUCONTEXT odd{2, nullptr, 1, nullptr};
    EXPECT_EQ(menu->QueryMenu(&odd, popup, &position, 1, 9), E_UNEXPECTED);
    EXPECT_EQ(menu->ExecuteCommand(&self, 0), E_NOTIMPL);
    EXPECT_EQ(menu->ExecuteCommand(&odd, 0), E_UNEXPECTED);
    DestroyMenu(popup);
}

TEST_F(pelc_moka_ui, reads_at_most_once_a_second_while_nobody_listens) {
    EXPECT_EQ(name(), u"Truck 9");
    unit->name = u"Truck 10";
    EXPECT_EQ(name(), u"Truck 9");
    EXPECT_EQ(unit->reads, 1) << "two names within a second, one read";
    clock.advance(1001ms);
    EXPECT_EQ(name(), u"Truck 10");
    EXPECT_EQ(unit->reads, 2);
    EXPECT_EQ(moka_part.as<ui::IUIObject>()->Refresh(), S_OK);
    EXPECT_EQ(unit->reads, 3) << "Refresh always reads";

    // A failed read leaves the name failing and the cache empty, and the next name tries again.
    clock.advance(1001ms);
    unit->read_answer = E_FAIL;
    name_of(moka_part.as<ui::IInformation>().get(), 0, E_FAIL);
    EXPECT_EQ(column(3), u"0.0.0.0");
    unit->read_answer = S_OK;
    EXPECT_EQ(name(), u"Truck 10");
    EXPECT_EQ(unit->reads, 5);
}

TEST_F(pelc_moka_ui, follows_the_units_events_only_while_a_console_sink_listens) {
    EXPECT_EQ(unit->listeners(), 0u) << "no server sink while nobody listens";
    auto console = make_object<console_sink>();
    const DWORD columns =
        advise(ui::IID_IItemStatusEvents, static_cast<ui::IItemStatusEvents*>(console.get()));
    EXPECT_EQ(unit->listeners(), 1u);
    const DWORD names =
        advise(ui::IID_IInformationEvents, static_cast<ui::IInformationEvents*>(console.get()));
    EXPECT_EQ(unit->listeners(), 1u) << "one server sink for both points";
    ASSERT_EQ(moka_part.as<ui::IUIObject>()->Refresh(), S_OK);
    const int reads = unit->reads;
    clock.advance(5s);
    EXPECT_EQ(name(), u"Truck 9");
    EXPECT_EQ(unit->reads, reads) << "while live the events keep the cache";

    // Events from a server thread; the sink answers at once and the work items run on this thread.
    auto sink = unit->sinks().at(0);
    HRESULT answered_status = E_FAIL, answered_data = E_FAIL;
    std::thread server([&] {
        MOKA_STATUS moved{1, -33865250, 151209444, 180, 40};
        answered_status = sink->OnStatusChanged(static_cast<IMoka*>(unit.get()), &moved);
        std::u16string renamed = u"Ferry 2";
        MOKA_DATA data{renamed.data(), 4, 0x0A010204, 0xFFFFFF00};
        answered_data = sink->OnDataChanged(static_cast<IMoka*>(unit.get()), &data);
        renamed = u"clobbered";
    });
    server.join();
    EXPECT_EQ(answered_status, S_OK);
    EXPECT_EQ(answered_data, S_OK);
    ASSERT_TRUE(krx::ui::testing::pump_until([&] { return console->told.size() >= 3; }));
    EXPECT_EQ(console->told, (std::vector<std::string>{"column 0", "column 1", "name 0"}));
    EXPECT_EQ(column(0), u"S33\u00B051'54\"");
    EXPECT_EQ(column(1), u"E151\u00B012'33\"");
    EXPECT_EQ(column(3), u"10.1.2.4");
    EXPECT_EQ(name(), u"Ferry 2") << "the sink copied the name";

    unadvise(ui::IID_IItemStatusEvents, columns);
    EXPECT_EQ(unit->listeners(), 1u);
    unadvise(ui::IID_IInformationEvents, names);
    EXPECT_EQ(unit->listeners(), 0u) << "unadvised with the last console sink";
    MOKA_STATUS late{};
    EXPECT_EQ(sink->OnStatusChanged(static_cast<IMoka*>(unit.get()), &late), E_UNEXPECTED);
    clock.advance(1001ms);
    EXPECT_EQ(name(), u"Truck 9") << "read again once nobody listens";
}

TEST_F(pelc_moka_ui, general_page_renames_and_writes_the_rest_back_unchanged) {
    com_ptr<ui::IObjectProperties> p;
    ASSERT_EQ(moka_part.as<ui::ICreateObjectProperties>()->CreateObjectProperties(nullptr, nullptr, p.put()),
              S_OK);
    ASSERT_EQ(p->Revert(), S_OK);
    HPROPSHEETPAGE none[1] = {};
    UINT count = 0;
    EXPECT_EQ(p->GetPages(&count, none), E_UNEXPECTED);
    ASSERT_TRUE(panekit::testing::run_sheet(ui, p.get(),
                                            [&](HWND page) {
                                                EXPECT_EQ(ui.text(page, IDC_MOKA_NAME), u"Truck 9");
                                                EXPECT_EQ(ui.text(page, IDC_MOKA_ADDRESS), u"10.1.2.3");
                                                EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_MOKA_ADDRESS)));
                                                EXPECT_FALSE(ui.enabled(GetDlgItem(page, IDC_MOKA_MASK)));
                                                EXPECT_EQ(p->IsDirty(), S_FALSE);
                                                ui.type(page, IDC_MOKA_NAME, u"Truck 9 (north)");
                                            },
                                            {.caption = u"Truck 9 Properties", .apply = false}));
    ASSERT_EQ(p->IsDirty(), S_OK);
    ASSERT_EQ(p->Apply(), S_OK);
    ASSERT_EQ(unit->written.size(), 1u);
    EXPECT_EQ(unit->written_names[0], u"Truck 9 (north)");
    EXPECT_EQ(unit->written[0].NetworkId, 4u);
    EXPECT_EQ(unit->written[0].IpAddress, 0x0A010203u);
    EXPECT_EQ(unit->written[0].SubnetMask, 0xFFFFFF00u);
    EXPECT_EQ(p->IsDirty(), S_FALSE);
}

} // namespace
