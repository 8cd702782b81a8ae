// What a console client program shares, the program a test starts to use a UI plug-in as the console does
// against the real server: the console's thread started, the server's object service bound by its name
// ("ryn:\\localhost") and its services, an object's pages in a sheet, texts printed on one line, and the
// items of a merged menu. Each failure is a step failure (krx::testing::run_steps).
//
//     return krx::testing::run_steps([&] {
//         panekit::testing::start_console_thread();
//         krx::ui::testing::fake_backend ui;
//         krx::testing::check("InitPanekit", InitPanekit());
//         const auto service = panekit::testing::bind_service(argv[1]);
//         drive(*panekit::testing::services_of(*service), ui);
//     });
#pragma once

#include <panekit/ui.h>
#include <system/object_service.h>

#include <krx/com/ptr.h>
#include <win/servprov.h>

#include <string>
#include <string_view>
#include <vector>

namespace panekit::testing {

// COM in an apartment for this thread and, unless the Qt backend's application binds it, the thread bound
// to the remoting layer, as the console's thread starts before its backend and panekit.
void start_console_thread(bool bind_thread = true);

// The object service of the server name, bound as the console binds it.
krx::com::com_ptr<IObjectService> bind_service(const char* name);

// The services of service.
krx::com::com_ptr<IServiceProvider> services_of(IObjectService& service);

// The pages properties hands out in a sheet with caption, run by PropertySheetW while the backend plays the
// user; what PropertySheetW returned.
INT_PTR show_pages(ui::IObjectProperties& properties, const char16_t* caption = nullptr);

// text in UTF-8 on one line: each line break as "\n", and each tab as "\t" where tabs.
std::string printable(std::u16string_view text, bool tabs = false);

// An item of a merged menu: its printable text ("-" for a separator; "*" after a checked one's where
// marked) and its id.
struct menu_item {
    std::string text;
    UINT id;
};

// The items of the merged menu that menu builds for context, its ids from first_id on (100 of them).
std::vector<menu_item> menu_items(ui::IMenu2& menu, const MENUCONTEXT& context, UINT first_id,
                                  bool mark_checked = false);

} // namespace panekit::testing
