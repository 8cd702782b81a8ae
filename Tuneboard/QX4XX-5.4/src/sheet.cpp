#include <tuneboard/qx54.h>
#include <tuneboard/qx54_editor/pages.h>
#include <tuneboard/qx54_editor/run.h>
#include <tuneboard/ui/page.h>

#include <krx/ui/dialog.h>
#include <win/prsht.h>
#include <win/text.h>

#include <exception>
#include <iterator>
#include <memory>

namespace tuneboard::qx54_editor {
namespace {

// A key's value as its descriptor stores it (options and plain numbers).
unsigned value(const image& img, qx71::key k) {
    const key_spec& spec = qx54::definition().specs[k];
    switch (spec.kind) {
    case form::option_bits:
        return img.bits(spec.offset, spec.shift, spec.width);
    case form::option_u16:
    case form::u16:
        return img.u16(spec.offset);
    default:
        return img.u8(spec.offset);
    }
}

constexpr std::u16string_view tab_texts[] = {
    u"Access", u"Admin",       u"Compression", u"DES",       u"DPC",      u"Home",
    u"IGMP",   u"Maintenance", u"Mngd Switch", u"Network",   u"QoS",      u"Routing",
    u"SMTP",   u"SNMP",        u"TIDAL",       u"Switching", u"Tarnwick", u"VLAN",
};
static_assert(std::size(tab_texts) == static_cast<std::size_t>(tab::vlan) + 1);

// A tab of the sheet: its own dialog holds the page's window, made on the first visit.
constexpr krx::ui::dialog_template tab_dialog{u"", WS_CHILD, 0, 0, 236, 200, {}};

// What a page raised: the sheet is cancelled and the failure raised again once it has closed, never
// carried through the sheet's own loop.
struct sheet_failure {
    std::exception_ptr failure;
};

struct tab_slot {
    std::unique_ptr<ui::page> page;
    sheet_failure* failed = nullptr;
    HWND window = nullptr;
};

void answer(HWND dialog, LRESULT result) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
}

// true when the page refused to be left.
bool drive(HWND dialog, tab_slot& slot, UINT code) {
    if (code == PSN_SETACTIVE) {
        if (!slot.window) {
            RECT area{};
            GetWindowRect(dialog, &area);
            area = {0, 0, area.right - area.left, area.bottom - area.top};
            slot.window = slot.page->create(dialog, area);
            if (slot.window)
                ShowWindow(slot.window, SW_SHOW);
        }
        slot.page->fill();
        return false;
    }
    return !slot.page->apply();
}

// Filled whenever the tab becomes active; applied when it is left and on OK, a refusal keeping the tab.
// A tab never shown is neither filled nor applied.
INT_PTR CALLBACK tab_procedure(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
        return TRUE;
    }
    auto* slot = reinterpret_cast<tab_slot*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message != WM_NOTIFY || !slot)
        return FALSE;
    const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
    if (code != PSN_SETACTIVE && code != PSN_KILLACTIVE)
        return FALSE;
    if (slot->failed->failure) {
        answer(dialog, code == PSN_KILLACTIVE ? TRUE : 0);
        return TRUE;
    }
    try {
        answer(dialog, drive(dialog, *slot, code) ? TRUE : FALSE);
    } catch (...) {
        slot->failed->failure = std::current_exception();
        answer(dialog, code == PSN_KILLACTIVE ? TRUE : 0);
        // Posted: a page may fail while the sheet opens, before its loop runs.
        PostMessageW(GetParent(dialog), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }
    return TRUE;
}

} // namespace

std::vector<tab> tab_set(const image& img) {
    const bool full = qx54::full_features(img);
    const bool tarnwick = value(img, qx71::TARNWICK_ENABLE) != 0;
    const bool demodulators = img.u16(qx54::at::model + 4) != 0;
    const bool shown[] = {
        true,
        true,
        value(img, qx71::TX_HDR_COMPRESSION_ENABLE) != 0,
        value(img, qx71::TRANS_DES_ENABLE) != 0,
        tarnwick,
        tarnwick && demodulators,
        value(img, qx71::IGMP_ENABLE) != 0,
        true,
        full,
        true,
        full && value(img, qx71::QOS_ENABLE) != 0,
        true,
        true,
        true,
        tarnwick,
        tarnwick,
        tarnwick,
        full,
    };
    static_assert(std::size(shown) == std::size(tab_texts));
    std::vector<tab> tabs;
    for (std::size_t i = 0; i < std::size(shown); ++i)
        if (shown[i])
            tabs.push_back(static_cast<tab>(i));
    return tabs;
}

std::u16string_view tab_text(tab t) {
    return tab_texts[static_cast<std::size_t>(t)];
}

bool run_sheet(HWND owner, const std::string& caption, std::span<const tab> tabs, const page_maker& make) {
    sheet_failure failed;
    std::vector<tab_slot> slots(tabs.size());
    std::vector<std::u16string> titles;
    std::vector<PROPSHEETPAGEW> pages;
    titles.reserve(tabs.size());
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        slots[i].page = make(tabs[i]);
        slots[i].failed = &failed;
        titles.emplace_back(tab_text(tabs[i]));
        PROPSHEETPAGEW page{};
        page.dwSize = sizeof page;
        page.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        page.pResource = &tab_dialog;
        page.pszTitle = titles.back().c_str();
        page.pfnDlgProc = tab_procedure;
        page.lParam = reinterpret_cast<LPARAM>(&slots[i]);
        pages.push_back(page);
    }
    const std::u16string wide_caption = krx::platform::from_ansi(caption);
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
    header.hwndParent = owner;
    header.pszCaption = wide_caption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    header.ppsp = pages.data();
    const bool ok = PropertySheetW(&header) == 1;
    if (failed.failure)
        std::rethrow_exception(failed.failure);
    return ok;
}

bool edit(HWND owner, const std::string& caption, configuration& config) {
    sheet_site site(config);
    return run_sheet(owner, caption, tab_set(config.working()),
                     [&site](tab t) { return make_page(t, site); });
}

} // namespace tuneboard::qx54_editor
