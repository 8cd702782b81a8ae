// Wide Area Network (284) and Differentiated Services (295): the quality-of-service switch, the internal
// multicast address between WAN ports, and the seven traffic classes of the modem's queueing.
#include "checked_page.h"

#include <tuneboard/rt3180a_editor/setting_pages.h>

#include <array>

namespace tuneboard::rt3180a_editor {
namespace {

using krx::ui::control_kind;
using krx::ui::control_template;
using namespace pages;

namespace wan {
constexpr std::size_t block = 21100;
constexpr int qos = 1016;
constexpr int address = 1102;
constexpr int icon = 1550;
constexpr field_row rows[] = {
    {qos, block, &fields::check},
    {address, 4418, &fields::ip},
};
} // namespace wan

constexpr control_template wan_controls[] = {
    {control_kind::check_box, wan::qos, u"Enable Quality of Service", check_style, 7, 7, 150, 12},
    {control_kind::label, -1, u"WAN-to-WAN Internal\nMulticast Address:", 0, 7, 27, 90, 20},
    {control_kind::ip_address, wan::address, u"", WS_TABSTOP, 100, 29, 90, 13},
    {control_kind::icon, wan::icon, u"", SS_ICON, 194, 30, 10, 10},
};
constexpr krx::ui::dialog_template wan_dialog{u"", WS_CHILD, 0, 0, 235, 161, wan_controls};

class wan_page final : public checked_page {
public:
    wan_page(ui::page_site& site, const configuration_check& check)
        : checked_page(site, wan_dialog, wan::block, rt3180a_editor::page::wan, check,
                       {{wan::icon, wan::address, "WAN-to-WAN Internal\nMulticast Address:"}}) {}

private:
    void load() override {
        load_fields(wan::rows);
        show_warnings();
    }
    void read_back() override { read_fields(wan::rows); }
};

namespace ds {
constexpr std::size_t block = 19000;
constexpr std::size_t record_size = 300;
constexpr std::size_t rate_at = 4;
constexpr std::size_t low_at = 8;
constexpr std::size_t medium_at = 12;
constexpr std::size_t high_at = 16;
constexpr std::size_t depth_at = 20;
constexpr std::size_t behaviour_at = 100;
constexpr std::size_t code_point_at = 200;
constexpr std::size_t text_width = 100;
// The class buttons, one per class in order, standing in for the tabs.
constexpr int first_class = 1100;
constexpr int rate = 1054;
constexpr int low = 1056;
constexpr int priority = 1057;
constexpr int medium = 1058;
constexpr int high = 1059;
constexpr int code_point = 1060;
constexpr int depth = 1061;
constexpr int behaviour = 1096;
constexpr std::array<std::int32_t, 7> priorities = {1, 2, 3, 3, 3, 3, 4};
constexpr int class_count = static_cast<int>(priorities.size());
constexpr const char* not_applicable = "N/A";
} // namespace ds

constexpr control_template diff_serv_controls[] = {
    {control_kind::group_box, -1, u"Class", 0, 5, 2, 228, 24},
    {control_kind::radio, 1100, u"CS6", first_radio_style, 9, 12, 28, 10},
    {control_kind::radio, 1101, u"EF", radio_style, 37, 12, 22, 10},
    {control_kind::radio, 1102, u"AFC1", radio_style, 59, 12, 32, 10},
    {control_kind::radio, 1103, u"AFC2", radio_style, 91, 12, 32, 10},
    {control_kind::radio, 1104, u"AFC3", radio_style, 123, 12, 32, 10},
    {control_kind::radio, 1105, u"AFC4", radio_style, 155, 12, 32, 10},
    {control_kind::radio, 1106, u"Default", radio_style, 187, 12, 44, 10},
    {control_kind::label, -1, u"Per Hop Behavior:", 0, 7, 34, 92, 10},
    {control_kind::label, ds::behaviour, u"", 0, 100, 34, 128, 10},
    {control_kind::label, -1, u"Code Point:", 0, 7, 48, 92, 10},
    {control_kind::label, ds::code_point, u"", 0, 100, 48, 128, 10},
    {control_kind::label, -1, u"Priority:", 0, 7, 62, 92, 10},
    {control_kind::label, ds::priority, u"", 0, 100, 62, 60, 10},
    {control_kind::label, -1, u"Service Rate:", 0, 7, 78, 92, 10},
    {control_kind::edit, ds::rate, u"", edit_style, 100, 76, 70, 13},
    {control_kind::label, -1, u"bps", 0, 173, 78, 30, 10},
    {control_kind::label, -1, u"Low Drop:", 0, 7, 94, 92, 10},
    {control_kind::label, ds::low, u"", 0, 100, 94, 40, 10},
    {control_kind::label, -1, u"%", 0, 173, 94, 30, 10},
    {control_kind::label, -1, u"Medium Drop:", 0, 7, 110, 92, 10},
    {control_kind::edit, ds::medium, u"", edit_style, 100, 108, 70, 13},
    {control_kind::label, -1, u"%", 0, 173, 110, 30, 10},
    {control_kind::label, -1, u"High Drop:", 0, 7, 126, 92, 10},
    {control_kind::edit, ds::high, u"", edit_style, 100, 124, 70, 13},
    {control_kind::label, -1, u"%", 0, 173, 126, 30, 10},
    {control_kind::label, -1, u"Maximum Queue Depth:", 0, 7, 142, 92, 10},
    {control_kind::edit, ds::depth, u"", edit_style, 100, 140, 70, 13},
    {control_kind::label, -1, u"bytes", 0, 173, 142, 30, 10},
};
constexpr krx::ui::dialog_template diff_serv_dialog{u"", WS_CHILD, 0, 0, 235, 161, diff_serv_controls};

// One class at a time; the page's apply stores the class shown. The class last chosen stays for the
// page's life, so a later visit shows it again.
class diff_serv_page final : public config_page {
public:
    explicit diff_serv_page(ui::page_site& site) : config_page(site, diff_serv_dialog, ds::block) {}

private:
    std::size_t record() const { return ds::block + ds::record_size * static_cast<std::size_t>(m_class); }
    bool assured() const { return m_class >= 2 && m_class <= 4; }
    bool queued() const { return m_class < 5; }

    void load() override {
        const image& img = working();
        const std::size_t at = record();
        for (int i = 0; i < ds::class_count; ++i)
            set_check(ds::first_class + i, i == m_class);
        enable_controls(
            {{ds::rate, assured()}, {ds::medium, assured()}, {ds::high, assured()}, {ds::depth, queued()}});
        set_text(ds::behaviour, img.text(at + ds::behaviour_at, ds::text_width));
        set_text(ds::code_point, img.text(at + ds::code_point_at, ds::text_width));
        set_text(ds::priority, std::to_string(ds::priorities[static_cast<std::size_t>(m_class)]));
        if (assured()) {
            write_number(ds::rate, img.u32(at + ds::rate_at));
            write_number(ds::low, img.u32(at + ds::low_at));
            write_number(ds::medium, img.u32(at + ds::medium_at));
            write_number(ds::high, img.u32(at + ds::high_at));
            write_number(ds::depth, img.u32(at + ds::depth_at));
            return;
        }
        for (int id : {ds::low, ds::medium, ds::high})
            set_text(id, ds::not_applicable);
        if (queued()) {
            write_number(ds::rate, img.u32(at + ds::rate_at));
            write_number(ds::depth, img.u32(at + ds::depth_at));
        } else {
            set_text(ds::rate, "Best Effort");
            set_text(ds::depth, "Default");
        }
    }

    void read_back() override {
        const std::size_t at = record();
        set_field(ds::code_point);
        working().set_text(at + ds::code_point_at, ds::text_width, field_text(ds::code_point));
        if (assured()) {
            read_uint32(ds::rate, at + ds::rate_at);
            read_uint32(ds::low, at + ds::low_at);
            read_uint32(ds::medium, at + ds::medium_at);
            read_uint32(ds::high, at + ds::high_at);
        }
        if (queued())
            read_uint32(ds::depth, at + ds::depth_at);
    }

    // Another class: the one being left is stored first; refused, it stays chosen with its field shown.
    bool command(int id, WORD code) override {
        if (id < ds::first_class || id >= ds::first_class + ds::class_count || code != BN_CLICKED)
            return false;
        const int chosen = id - ds::first_class;
        if (refreshing() || chosen == m_class)
            return true;
        if (!apply()) {
            for (int i = 0; i < ds::class_count; ++i)
                set_check(ds::first_class + i, i == m_class);
            return true;
        }
        m_class = chosen;
        fill();
        return true;
    }

    int m_class = 0;
};

} // namespace

std::unique_ptr<ui::page> make_qos_page(page p, ui::page_site& site, const configuration_check& check) {
    switch (p) {
    case page::wan:
        return std::make_unique<wan_page>(site, check);
    case page::diff_serv:
        return std::make_unique<diff_serv_page>(site);
    default:
        return nullptr;
    }
}

} // namespace tuneboard::rt3180a_editor
