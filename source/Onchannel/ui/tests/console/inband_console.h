// What the in-band plug-in's console cases share: the namespace of the test's own, the rows' first texts,
// a frame on a server object and the entries of the open context menu.
#pragma once

#include <tarnview/testing/console_harness.h>

#include <krx/com/ptr.h>
#include <krx/testing/scratch.h>

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

namespace inband_console {

using tarnview_testing::widget_node;
using tarnview_testing::widget_tree;

// The first texts of a view's shown rows.
inline std::vector<std::string> first_texts(const widget_node* view) {
    std::vector<std::string> out;
    if (view)
        for (const auto& row : view->rows)
            out.push_back(row.texts.empty() ? "" : row.texts[0]);
    return out;
}

class fixture : public tarnview_testing::console_harness {
protected:
    std::vector<std::string> services() const override {
        return {"Tallog", "Subnet", "Bandwidth", "Onchannel", "PEL", "UiTestTree"};
    }
    // In the namespace of the test's own: the in-band listener takes its fixed port.
    fixture() { own_network = true; }

    // A frame opened on the object, its tree shown; null when a step fails.
    krx::com::com_ptr<IFrame> frame_on(IUnknown* object) {
        krx::com::com_ptr<IFrame> frame = create_frame();
        if (!frame || FAILED(frame->Open(object)) || FAILED(frame->ShowTree(TRUE)) ||
            FAILED(frame->Show(TRUE)))
            return {};
        return frame;
    }

    // The open context menu's entries as "text" ("text*" when checked), "-" for separators.
    std::vector<std::string> menu_entries() {
        std::vector<std::string> shown;
        if (const widget_node* menu = popup(probe().last_dump()))
            for (const auto& entry : menu->entries)
                shown.push_back(entry.separator ? "-"
                                                : entry.text + (entry.checked.value_or(false) ? "*" : ""));
        return shown;
    }
};

} // namespace inband_console
