// What the console walks over a unit's stored configurations share: the server's list of them, a command
// to unitsim, and a file picked in the chooser a button opens. File-local, for the walks of tests/console.
#pragma once

#include <tarnview/testing/console_harness.h>

#include <krx/com/ptr.h>
#include <krx/testing/peer_process.h>
#include <xolm/unit_config.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// The stored configurations of a node or unit as the server lists them, each "name|total bytes", sorted.
inline std::vector<std::string> stored_configurations_of(IUnknown* object) {
    std::vector<std::string> out;
    krx::com::com_ptr<IUnitConfigs> configurations;
    EXPECT_EQ(object->QueryInterface(IID_IUnitConfigs, configurations.put_void()), S_OK);
    if (!configurations)
        return out;
    ULONG count = 0;
    UNITCONFIG_INFO* items = nullptr;
    EXPECT_EQ(configurations->GetConfigurations(&count, &items), S_OK);
    for (ULONG i = 0; i < count && items; ++i) {
        unsigned long long total = 0;
        for (ULONG f = 0; f < items[i].Count && items[i].Items; ++f) {
            total += items[i].Items[f].Size;
            CoTaskMemFree(items[i].Items[f].Name);
        }
        std::string name;
        for (const char16_t* c = items[i].Name; c && *c; ++c)
            name += static_cast<char>(*c);
        out.push_back(name + "|" + std::to_string(total));
        CoTaskMemFree(items[i].Items);
        CoTaskMemFree(items[i].Name);
    }
    CoTaskMemFree(items);
    std::sort(out.begin(), out.end());
    return out;
}

// A command to unitsim, and its "ok" (a generous while at most).
inline bool tell_unitsim(krx::testing::peer_process& sim, const std::string& line) {
    if (!sim.write_line(line))
        return false;
    const std::string wanted = "ok " + line.substr(0, line.find(' '));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        const std::string shown = sim.read_line();
        if (shown == wanted)
            return true;
        if (shown.rfind("error ", 0) == 0) {
            ADD_FAILURE() << line << ": " << shown;
            return false;
        }
    }
    ADD_FAILURE() << line << ": no answer";
    return false;
}

// A file chosen in the file chooser that the button opened: the path typed, Return, the chooser gone.
inline bool choose_file_with(tarnview_testing::probe_client& probe, const std::string& button,
                             const std::string& path) {
    using tarnview_testing::widget_tree;
    const bool chosen =
        probe.click(button) &&
        probe.wait_for([](const widget_tree& t) { return t.find("file_chooser/fileNameEdit") != nullptr; }) &&
        probe.key("file_chooser/fileNameEdit", "Ctrl+A") && probe.type("file_chooser/fileNameEdit", path) &&
        probe.key("file_chooser/fileNameEdit", "Return") &&
        probe.wait_for([](const widget_tree& t) { return !t.window("file_chooser"); });
    EXPECT_TRUE(chosen) << path << " from " << button << "; the last dump:\n" << probe.last_dump().text;
    return chosen;
}

} // namespace
