// The real parameter view offscreen over a configuration of the test block and its recording device: the
// groups and rows drawn with their values, an edit through the text editor and one through the option
// list, "Bad Input" with the reader's text, "Unable to apply" listing the changed invalid rows, "Apply
// Failed" with a set's message, Refresh keeping an unsent edit, and Dirty Selected sending its row.

#include <panekit/config/configuration.h>
#include <panekit/testing/fake_device_parameters.h>
#include <panekit/testing/test_layout.h>

#include <krx-ctrls/testing/fake_ui.h>
#include <krx-ctrls/testing/parameter_view.h>
#include <krx/qt/testing/qt_test.h>
#include <krx/qt/window.h>
#include <krx/ui/testing/fake_backend.h>
#include <win/text.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTest>

namespace {

namespace tb = panekit::testing::test_block;
using krx::com::com_ptr;
using krx_ctrls::CParameterView;
using krx_ctrls::qt::invalid_role;
using krx_ctrls::qt::modified_role;
using krx_ctrls::qt::parameter_view_widget;
using panekit::testing::fake_device_parameters;

template <class T>
void put(std::vector<std::uint8_t>& block, std::size_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

std::vector<std::uint8_t> server_block() {
    std::vector<std::uint8_t> b(58, 0);
    b[0] = 0x0F;
    std::memcpy(b.data() + 1, "modem", 5);
    put<std::uint32_t>(b, 10, 0x0A000001);
    put<std::uint16_t>(b, 14, 12345);
    b[16] = 0xFF, b[17] = 0x01;
    put<std::uint64_t>(b, 18, 70000000);
    put<std::int16_t>(b, 26, -125);
    b[28] = 1, b[29] = 1, b[30] = 50, b[31] = 123;
    put<std::uint16_t>(b, 32, 0x1EFA);
    b[34] = 1, b[35] = 2;
    b[36] = 0xFF, b[37] = 0xFF, b[38] = 0x01;
    b[47] = 1;
    return b;
}

parameter_view_widget* parameter_widget_of(HWND window) {
    for (QWidget* widget : QApplication::allWidgets())
        if (krx::qt::window_of(widget) == window)
            return dynamic_cast<parameter_view_widget*>(widget);
    return nullptr;
}

class windowed_owner : public CComObjectRootEx<CComSingleThreadModel>, public ui::IWindow {
public:
    BEGIN_COM_MAP(windowed_owner)
    COM_INTERFACE_ENTRY(ui::IWindow)
    END_COM_MAP()
    static com_ptr<ui::IWindow> make() {
        CComObject<windowed_owner>* made = nullptr;
        CComObject<windowed_owner>::CreateInstance(&made);
        return com_ptr<ui::IWindow>(made);
    }
    HRESULT GetWindow(HWND* window) override {
        *window = reinterpret_cast<HWND>(0x42);
        return S_OK;
    }
};

std::string utf8(const QString& text) {
    return text.toStdString();
}

TEST(parameter_view_over_a_configuration, editing_applying_refreshing) {
    krx::qt::testing::app();
    krx_ctrls::qt::install_view_windows();
    const auto device = fake_device_parameters::make(server_block());
    const auto config = ui::config::make_configuration<tb::block>(tb::description, device.get());

    CComObject<CParameterView>* made = nullptr;
    ASSERT_EQ(CComObject<CParameterView>::CreateInstance(&made), S_OK);
    com_ptr<CParameterView> view(made);
    ASSERT_EQ(view->SetConfiguration(static_cast<ui::config::IConfiguration*>(config.get())), S_OK);
    auto site = krx_ctrls_testing::fake_site::make();
    const RECT place{0, 0, 460, 420};
    HWND window = nullptr;
    ASSERT_EQ(view->Create(site->GetUnknown(), nullptr, &place, &window), S_OK);
    QPointer<parameter_view_widget> widget = parameter_widget_of(window);
    ASSERT_NE(widget, nullptr);
    widget->show();
    ASSERT_TRUE(krx::qt::testing::process_until([&] { return widget->isVisible(); }));

    // The groups and their rows as the configuration gives them.
    const QAbstractItemModel& model = *widget->model();
    ASSERT_EQ(model.rowCount(), 3);
    const QModelIndex identity = model.index(0, 0), radio = model.index(1, 0), alarms = model.index(2, 0);
    EXPECT_EQ(utf8(identity.data().toString()), "Identity");
    EXPECT_EQ(utf8(radio.data().toString()), "Radio");
    EXPECT_EQ(utf8(alarms.data().toString()), "Alarms");
    ASSERT_EQ(model.rowCount(identity), 4);
    ASSERT_EQ(model.rowCount(radio), 9);
    ASSERT_EQ(model.rowCount(alarms), 3);
    const auto value = [&](const QModelIndex& group, int row) {
        return utf8(model.index(row, 1, group).data().toString());
    };
    const auto name = [&](const QModelIndex& group, int row) {
        return utf8(model.index(row, 0, group).data().toString());
    };
    const std::vector<std::pair<std::string, std::string>> radio_rows = {
        {"Frequency", "70MHz"},          {"Power Level", "-12.5dBm"},
        {"Modulation", "QPSK"},          {"FEC Rate", "3/4"},
        {"EbNo Threshold", "5dB"},       {"Rx EbNo", "12.3dB"},
        {"Rx Bit-Error-Rate", "3.0E-6"}, {"Store Location", "Slot 1"},
        {"Load Location", "Slot 2"},
    };
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(name(radio, i), radio_rows[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(value(radio, i), radio_rows[static_cast<std::size_t>(i)].second);
    }
    EXPECT_EQ(value(identity, 0), "modem");
    EXPECT_EQ(value(identity, 1), "Off");
    EXPECT_EQ(value(identity, 2), "10.0.0.1");
    EXPECT_EQ(value(identity, 3), "12345");
    EXPECT_EQ(value(alarms, 0), "OK");
    EXPECT_EQ(value(alarms, 1), "Alarmed");

    QWidget* viewport = widget->viewport();
    const auto press = [&](const QModelIndex& group, int row, int column) {
        const QRect cell = widget->visualRect(model.index(row, column, group));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, cell.center());
    };
    QLineEdit* edit = widget->text_edit();
    QListWidget* options = widget->option_list();
    const auto type = [&](const QModelIndex& group, int row, const QString& text) {
        press(group, row, 1);
        ASSERT_TRUE(krx::qt::testing::process_until([&] { return edit->isVisible(); }));
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    const auto choose = [&](const QModelIndex& group, int row, int option) {
        press(group, row, 1);
        ASSERT_TRUE(krx::qt::testing::process_until([&] { return options->isVisible(); }));
        const QRect item = options->visualItemRect(options->item(option));
        QTest::mouseClick(options->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_TRUE(krx::qt::testing::process_until([&] { return !options->isVisible(); }));
    };

    // An edit through the text editor reaches the edited copy and shows modified.
    type(radio, 0, "100MHz");
    std::uint64_t frequency = 0;
    std::memcpy(&frequency, config->edited().bytes + 18, 8);
    EXPECT_EQ(frequency, 100000000u);
    EXPECT_EQ(value(radio, 0), "100MHz");
    EXPECT_TRUE(model.index(0, 1, radio).data(modified_role).toBool());

    krx::ui::backend* drawn = krx::ui::current_backend();
    krx::ui::testing::fake_backend boxes;
    // A text that does not read: "Bad Input" with the reader's text, the value kept.
    type(radio, 0, "100 MHz");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Bad Input");
    EXPECT_NE(boxes.boxes[0].text.find(u"expected a unit specifier"), std::u16string::npos)
        << krx::platform::to_utf8(boxes.boxes[0].text);
    EXPECT_EQ(value(radio, 0), "100MHz");

    // Through the option list: BPSK, then 7/8, which the pair refuses.
    choose(radio, 2, 0);
    EXPECT_EQ(config->edited().bytes[28], 0);
    EXPECT_EQ(value(radio, 2), "BPSK");
    EXPECT_FALSE(model.index(2, 1, radio).data(invalid_role).toBool());
    choose(radio, 3, 2);
    EXPECT_EQ(value(radio, 3), "7/8");
    EXPECT_TRUE(model.index(2, 1, radio).data(invalid_role).toBool());
    EXPECT_TRUE(model.index(3, 1, radio).data(invalid_role).toBool());

    // Apply refuses and lists the changed invalid rows; the device hears nothing.
    const com_ptr<ui::IWindow> owner = windowed_owner::make();
    const MENUCONTEXT object{MENU_KIND_OBJECT, owner.get(), 1, nullptr};
    ASSERT_EQ(view->ExecuteCommand(&object, 0), S_OK);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].caption, u"Unable to apply");
    EXPECT_EQ(boxes.boxes[1].text,
              std::u16string(u"The following problems must be fixed before you can apply these "
                             u"parameters.\nModulation: ") +
                  tb::pair_text + u"\nFEC Rate: " + tb::pair_text);
    EXPECT_TRUE(device->written.empty());

    // Valid again; a set with a field absent from the edited copy: "Apply Failed" with the set's message.
    choose(radio, 3, 1);
    EXPECT_FALSE(model.index(2, 1, radio).data(invalid_role).toBool());
    choose(radio, 7, 2);
    config->edited().bytes[17] &= ~0x01; // the load location absent
    ASSERT_EQ(view->ExecuteCommand(&object, 0), S_OK);
    ASSERT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(boxes.boxes[2].caption, u"Apply Failed");
    EXPECT_NE(boxes.boxes[2].text.find(tb::locations_message), std::u16string::npos)
        << krx::platform::to_utf8(boxes.boxes[2].text);
    EXPECT_TRUE(device->written.empty());
    config->edited().bytes[17] |= 0x01;

    // Refresh: the server's new power shows, the unsent frequency edit stays.
    device->before_read = [](std::vector<std::uint8_t>& block) { put<std::int16_t>(block, 26, -50); };
    ASSERT_EQ(view->ExecuteCommand(&object, 2), S_OK);
    EXPECT_EQ(boxes.boxes.size(), 3u);
    EXPECT_EQ(device->reads, 1);
    EXPECT_EQ(value(radio, 1), "-5dBm");
    EXPECT_EQ(value(radio, 0), "100MHz");
    EXPECT_TRUE(model.index(0, 1, radio).data(modified_role).toBool());

    // Dirty Selected on the threshold row: it shows modified and travels with the next Apply.
    press(radio, 4, 0);
    ASSERT_EQ(view->ExecuteCommand(&object, 3), S_OK);
    EXPECT_TRUE(model.index(4, 1, radio).data(modified_role).toBool());
    ASSERT_EQ(view->ExecuteCommand(&object, 0), S_OK);
    EXPECT_EQ(boxes.boxes.size(), 3u);
    ASSERT_EQ(device->written.size(), 1u);
    const std::vector<std::uint8_t>& sent = device->written[0];
    // Frequency, modulation, threshold, and the store location with its set; the FEC rate is back at its
    // value.
    EXPECT_EQ(sent[16], 0x01 | 0x04 | 0x10 | 0x80);
    EXPECT_EQ(sent[17], 0x01);
    EXPECT_EQ(sent[30], 50);
    EXPECT_EQ(sent[0], 0);
    EXPECT_FALSE(model.index(4, 1, radio).data(modified_role).toBool());
    krx::ui::set_backend(drawn);

    const std::string grab = krx::qt::testing::save_grab(widget, "parameter_view_over_a_configuration");
    EXPECT_FALSE(grab.empty());
    EXPECT_EQ(view->Destroy(), S_OK);
    EXPECT_TRUE(widget.isNull());
}

} // namespace
