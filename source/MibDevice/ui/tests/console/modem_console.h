// The SNMP modem plug-in's console cases' fixture: the real server with the SNMP modem driver and Tallog
// and the plug-in registered, in a network namespace of the test's own where modemagent answers at
// 127.0.0.2 as one model and logs each request; the parameter view's rows are read, typed and commanded
// through the harness.
#pragma once

#include <tarnview/testing/console_harness.h>

#include "../logged_modem.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_naming.h>

#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <krx/testing/peer_process.h>
#include <win/combaseapi.h>
#include <win/guid.h>
#include <win/servprov.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace modem_console {

using namespace tarnview_testing;
using krx::com::com_ptr;

constexpr CLSID manager_class = CLSID_MibDeviceManager;
inline const std::string enterprise = "1.3.6.1.4.1.32473.";

using modem_testing::logged_modem;

// The hex of text zero-filled to width, as modemagent logs octets.
inline std::string octets(const std::string& text, std::size_t width) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + std::string(2 * (width - text.size()), '0');
}

// The first texts of a view's rows.
inline std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

// What a frame shows of one object: the step's PNG, the object's name in the top bar, the parameter view's
// groups (the first ones shown) and the bottom bar's columns after the host's.
struct shown_kind {
    const char* step;
    std::string name;
    std::vector<std::string> groups;
    std::vector<std::string> bottom;
};

// The objects unit contains, each read from the modem.
inline std::vector<com_ptr<IUnknown>> unit_devices(IUnknown* unit) {
    std::vector<com_ptr<IUnknown>> found;
    com_ptr<IContainer> container;
    EXPECT_EQ(unit->QueryInterface(IID_IContainer, container.put_void()), S_OK);
    com_ptr<IEnumUnknown> items;
    EXPECT_EQ(container->EnumContained(items.put()), S_OK);
    for (;;) {
        com_ptr<IUnknown> item;
        if (!items || items->Next(1, item.put(), nullptr) != S_OK)
            break;
        com_ptr<ISnmpDevice> device;
        if (SUCCEEDED(item->QueryInterface(IID_ISnmpDevice, device.put_void())))
            device->Refresh();
        found.push_back(item);
    }
    return found;
}

// The cases that open one frame on a unit's objects in turn (the console ends with its last frame).
class modem_frames : public console_harness {
protected:
    // The frame (made, its tree shown, at the first call) on object: its name, root as the tree's root, the
    // groups and columns wanted; then saved as the step's PNG.
    void shows(IUnknown* object, const shown_kind& want, const std::string& root) {
        SCOPED_TRACE(want.step);
        if (!m_frame) {
            m_frame = create_frame();
            ASSERT_TRUE(m_frame);
            ASSERT_EQ(m_frame->Open(object), S_OK);
            ASSERT_EQ(m_frame->ShowTree(TRUE), S_OK);
            ASSERT_EQ(m_frame->Show(TRUE), S_OK);
        } else {
            ASSERT_EQ(m_frame->Open(object), S_OK);
        }
        // The view lists the rows it shows: a long view's last groups lie below its fold.
        const std::size_t least = std::min<std::size_t>(want.groups.size(), 3);
        ASSERT_TRUE(wait_for(
            [&](const widget_tree& t) {
                const auto top = first_texts(t.find("frame/top-bar"));
                const auto tree = first_texts(t.find("frame/tree/tree-view"));
                const auto bottom = first_texts(t.find("frame/bottom-bar"));
                const auto groups = first_texts(t.find("frame/view/parameter-view"));
                return std::find(top.begin(), top.end(), want.name) != top.end() && !tree.empty() &&
                       tree[0] == root && groups.size() >= least && groups.size() <= want.groups.size() &&
                       std::equal(groups.begin(), groups.end(), want.groups.begin()) &&
                       bottom.size() == want.bottom.size() + 1 &&
                       std::equal(want.bottom.begin(), want.bottom.end(), bottom.begin() + 1);
            },
            "the name, the tree's root, the parameter view's groups and the columns"));
        save(want.step);
    }

    com_ptr<IFrame> m_frame;
};

class modem_view_case : public console_harness {
protected:
    modem_view_case() { own_network = true; }
    std::vector<std::string> services() const override { return {"Tallog", "QX520L", "UiTestTree"}; }
    void TearDown() override {
        m_frame.reset();
        m_unit.reset();
        console_harness::TearDown();
        m_modem.reset();
    }

    // The driver's manager through the server's services, null (with a failure) when it never comes.
    com_ptr<ISnmpManager> manager() {
        com_ptr<ISnmpManager> found;
        EXPECT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_ISnmpManager, found.put_void()));
        }));
        return found;
    }

    // The driver's polling settings (seconds, and the full polls an EnablePolling makes), not saved.
    void poll_settings(LONG status_interval, LONG full_interval, LONG full_polls) {
        com_ptr<ISnmpManager> driver = manager();
        ASSERT_TRUE(driver);
        SNMP_MANAGER_DATA data{};
        ASSERT_EQ(driver->ReadSettings(&data), S_OK);
        CoTaskMemFree(data.Text1);
        CoTaskMemFree(data.Text2);
        data = {status_interval, full_interval, full_polls, data.Guardband, nullptr, nullptr};
        ASSERT_EQ(driver->WriteSettings(&data), S_OK);
    }

    // The model's modem (with objects "OID=TYPE:VALUE" of its own), declared through the manager, read and
    // polled.
    void declare(const char* model, LONG type, const std::vector<std::string>& objects = {}) {
        m_modem = std::make_unique<logged_modem>(model, objects);
        ASSERT_EQ(m_modem->ready(), "ready 161 1");
        com_ptr<ISnmpManager> manager = this->manager();
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->DeclareModem(type, 0x7F000002, 0, m_unit.put()), S_OK);
        ASSERT_EQ(m_unit->Refresh(), S_OK);
        ASSERT_EQ(m_unit->EnablePolling(TRUE), S_OK);
    }

    // After a restart: the unit the server read from its store, the manager's first.
    void find_declared() {
        com_ptr<IContainer> manager;
        ASSERT_TRUE(ryn_test::wait_until([&] {
            com_ptr<IServiceProvider> services = krx::testing::services_of(u"ryn:\\\\localhost");
            return services &&
                   SUCCEEDED(services->QueryService(manager_class, IID_IContainer, manager.put_void()));
        }));
        com_ptr<IEnumUnknown> units;
        ASSERT_EQ(manager->EnumContained(units.put()), S_OK);
        com_ptr<IUnknown> first;
        ASSERT_EQ(units->Next(1, first.put(), nullptr), S_OK);
        ASSERT_EQ(first->QueryInterface(IID_ISnmpUnit, m_unit.put_void()), S_OK);
    }

    // The unit's objects after the unit, each read from the modem.
    std::vector<com_ptr<IUnknown>> objects() {
        std::vector<com_ptr<IUnknown>> found{com_ptr<IUnknown>(m_unit.get())};
        for (auto& device : unit_devices(m_unit.get()))
            found.push_back(device);
        return found;
    }

    // One frame on object, its tree shown, once the parameter view shows the row wanted.
    void show(IUnknown* object, const std::string& group, const std::string& label) {
        if (!m_frame) {
            m_frame = create_frame();
            ASSERT_TRUE(m_frame);
            ASSERT_EQ(m_frame->Open(object), S_OK);
            ASSERT_EQ(m_frame->ShowTree(TRUE), S_OK);
            ASSERT_EQ(m_frame->Show(TRUE), S_OK);
        } else {
            ASSERT_EQ(m_frame->Open(object), S_OK);
        }
        ASSERT_TRUE(wait_rows([&](const view_rows& r) { return r.find(group, label) != nullptr; },
                              "the parameter view with " + label));
    }

    com_ptr<ISnmpUnit> m_unit;
    std::unique_ptr<logged_modem> m_modem;
    com_ptr<IFrame> m_frame;
};

} // namespace modem_console
