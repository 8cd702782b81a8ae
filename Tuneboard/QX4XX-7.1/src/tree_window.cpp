/*
 * Builds the editor's tree of pages and keeps it in step with the settings. build_tree walks a
 * fixed table of 43 rows, has make_page create each page and hides those that do not apply, so
 * that the three change handlers can later show them without building anything. warnings_pass
 * computes the messages and passes them to page markers and tree nodes. The row number ties it all
 * together: the text table, make_page, the visibility list and the literals in the handlers must
 * agree, and build_tree must run before the handlers have nodes to work on.
 */
#include <tuneboard/qx71.h>
#include <tuneboard/qx71_editor/tree_window.h>

#include <algorithm>

namespace tuneboard::qx71_editor {
namespace {

using qx71::key;

// A key's value as its descriptor stores it (options and plain numbers).
unsigned value(const image& img, key k) {
    const key_spec& spec = qx71::definition().specs[k];
    switch (spec.kind) {
    // Only this form shares its bytes with other settings, so shift and width apply here and the
    // other forms are read whole.
    case form::option_bits:
        return img.bits(spec.offset, spec.shift, spec.width);
    case form::option_u16:
    case form::u16:
        return img.u16(spec.offset);
    // The remaining forms are read as one byte, so a key stored wider than that needs its own
    // case.
    default:
        return img.u8(spec.offset);
    }
}

// Zeroes just the key's own bits and leaves its neighbours alone. Unlike value(), it does not look
// at the form, so the key's descriptor must have a meaningful shift and width.
void clear(image& img, key k) {
    const key_spec& spec = qx71::definition().specs[k];
    img.set_bits(spec.offset, spec.shift, spec.width, 0);
}

// Within this range the tree treats 5 as hub, 7 as remote, and 6 and 8 as expansion.
bool tarnwick_mode(int mode) {
    return mode >= 5 && mode <= 8;
}
bool expansion_mode(int mode) {
    return mode == 6 || mode == 8;
}

// One row of the tree, whose position in the table is its row number. A parent must have a lower
// number than its children, because build_tree looks up the parent's node while it goes through
// the rows in order.
struct row_text {
    const char* label;
    const char* title;  // null: the label
    std::size_t parent; // row number, 0 for the top level
};

// Rows 1 to 43 of the page table.
constexpr row_text row_texts[] = {
    {"", nullptr, 0},
    {"Working Mode", nullptr, 0},
    {"Working Mode", nullptr, 0},
    {"Working Mode", nullptr, 0},
    {"Working Mode", nullptr, 0},
    {"Network", nullptr, 0},
    {"Routing", "Static Routes", 5},
    {"QoS", "Quality of Service", 5},
    {"QoS Rules", "Quality of Service Rules", 7},
    {"VLAN Rules", "VLAN Rules", 7},
    {"DiffServ Rules", "DiffServ Rules", 7},
    {"DiffServ Rules", "DiffServ Rules", 7},
    {"IGMP", "Internet Group Management Protocol", 5},
    {"Server", "Modem as IGMP Server", 12},
    {"Client", "Modem as IGMP Client", 12},
    {"Managed Switch", nullptr, 5},
    {"VLAN", "Virtual Local Area Network", 5},
    {"Tarnwick", nullptr, 0},
    {"TIDAL", "Selective TDMA, Hub", 17},
    {"TIDAL", "Selective TDMA, Remote", 17},
    {"TIDAL", "Selective TDMA, Expansion", 17},
    {"Remote List", "TIDAL Remote List", 18},
    {"Remote List", "Entry Channel Remote List", 18},
    {"Remote List", "GIR Remote List", 18},
    {"Remote Removal", "Automatic TIDAL Remote Removal", 18},
    {"Switching", "Automatic Switching", 17},
    {"Application", "Application Switch Detection", 25},
    {"Load", "Hub Load Switching", 25},
    {"Load", "Remote Load Switching", 25},
    {"TOS List", "Type of Sevice Switching List", 26},
    {"Hitless", "Hitless Switching Calibration", 25},
    {"DPC", "Dynamic Power Control", 17},
    {"DPC", "Dynamic Power Control (Expansion)", 17},
    {"Calibration", "Dynamic Power Control Calibration", 31},
    {"Home State", "Home State", 17},
    {"Admin", "Administration", 0},
    {"Access", "Access Control", 35},
    {"SNMP", "Network Management", 35},
    {"SMTP", "Mail Transfer", 35},
    {"Compression", nullptr, 35},
    {"Triple DES", "Encryption", 35},
    {"Maintenance", nullptr, 0},
    {"Modulator", "Modulator Home State", 34},
    {"Demodulator", "Demodulator Home State", 34},
};
// Entry 0 is a placeholder so that numbering can start at 1, hence the extra element. A row added
// to the table without raising rows stops the build here.
static_assert(std::size(row_texts) == tree_window::rows + 1);

} // namespace

tree_window::tree_window(configuration& config) : editor_window(config) {}

// Creates the page for a table row, with this window as its site. Some rows share a maker and
// differ by an argument: 1 to 4 by number, and 10 and 11, 27 and 28, 31 and 32 by a flag. record
// matters only for rows 42 and 43.
std::unique_ptr<ui::page> tree_window::make_page(std::size_t row, std::size_t record) {
    switch (row) {
    case 1:
        return make_working_mode_page(*this, 304);
    case 2:
        return make_working_mode_page(*this, 305);
    case 3:
        return make_working_mode_page(*this, 306);
    case 4:
        return make_working_mode_page(*this, 307);
    case 5:
        return make_network_page(*this);
    case 6:
        return make_route_list_page(*this);
    case 7:
        return make_qos_page(*this);
    case 8:
        return make_qos_rule_page(*this);
    case 9:
        return make_qos_vlan_rule_page(*this);
    case 10:
        return make_diffserv_page(*this, false);
    case 11:
        return make_diffserv_page(*this, true);
    case 12:
        return make_igmp_page(*this);
    case 13:
        return make_igmp_server_page(*this);
    case 14:
        return make_igmp_client_page(*this);
    case 15:
        return make_managed_switch_page(*this);
    case 16:
        return make_vlan_page(*this);
    case 17:
        return make_tarnwick_page(*this);
    case 18:
        return make_tidal_hub_page(*this);
    case 19:
        return make_tidal_remote_page(*this);
    case 20:
        return make_tidal_expansion_page(*this);
    case 21:
        return make_tidal_remote_list_page(*this);
    case 22:
        return make_entry_channel_remote_list_page(*this);
    case 23:
        return make_gir_remote_list_page(*this);
    case 24:
        return make_remote_removal_page(*this);
    case 25:
        return make_switching_page(*this);
    case 26:
        return make_application_page(*this);
    case 27:
        return make_load_page(*this, false);
    case 28:
        return make_load_page(*this, true);
    case 29:
        return make_tos_page(*this);
    case 30:
        return make_hitless_page(*this);
    case 31:
        return make_dpc_page(*this, false);
    case 32:
        return make_dpc_page(*this, true);
    case 33:
        return make_dpc_calibration_page(*this);
    case 34:
        return make_home_state_page(*this);
    // These two rows repeat, one page per unit, and record says which unit the page is for.
    case 42:
        return make_modulator_page(*this, record);
    case 43:
        return make_demodulator_page(*this, record);
    case 35:
        return make_admin_page(*this);
    case 36:
        return make_access_page(*this);
    case 37:
        return make_snmp_page(*this);
    case 38:
        return make_smtp_page(*this);
    case 39:
        return make_compression_page(*this);
    case 40:
        return make_des_page(*this);
    case 41:
        return make_maintenance_page(*this);
    // An unknown row still gives a real page instead of null.
    default:
        return ui::make_blank_page();
    }
}

void tree_window::warnings_pass() {
    // The previous text for the hub's second marker, minimum slot, goes into the new computation.
    // It is read before the assignment replaces m_warnings, so the call must stay a single step or
    // keep a copy.
    m_warnings = compute_warnings(parameter_image().working(), m_warnings.tidal_hub[1]);
    const warning_texts& w = m_warnings;
    // The cast gives null both for a row without a page and for a page that is not a dialog, so
    // either is skipped. The marker count is tested before markers are addressed by index.
    if (auto* tarnwick = dynamic_cast<ui::dialog_page*>(m_row_pages[17]);
        tarnwick && tarnwick->markers().size() == 2) {
        tarnwick->set_warning(0, w.tarnwick[0]);
        tarnwick->set_warning(1, w.tarnwick[1]);
    }
    if (auto* network = dynamic_cast<ui::dialog_page*>(m_row_pages[5]);
        network && network->markers().size() == 1)
        network->set_warning(0, w.network);
    // Text i goes to marker i, empty texts included, which removes a message from an earlier pass.
    // If the counts differ, the page gets none of them.
    auto give = [this](std::size_t row, std::span<const std::string> texts) {
        if (auto* page = dynamic_cast<ui::dialog_page*>(m_row_pages[row]);
            page && page->markers().size() == texts.size())
            for (std::size_t i = 0; i < texts.size(); ++i)
                page->set_warning(i, texts[i]);
    };
    // A single string is wrapped as a span of one, so it passes the same count test as the lists.
    give(7, std::span(&w.qos, 1));
    give(35, w.admin);
    give(36, w.access);
    give(37, w.snmp);
    give(38, std::span(&w.smtp, 1));
    give(41, std::span(&w.maintenance, 1));
    give(18, w.tidal_hub);
    give(19, std::span(&w.tidal_remote, 1));
    give(27, std::span(&w.hub_load, 1));
    give(28, w.remote_load);
    // Works through units and texts up to the shorter of the two. The tree node is marked even if
    // the page does not have exactly one marker.
    auto give_units = [this](const std::vector<ui::page*>& pages, std::span<const std::string> texts) {
        for (std::size_t i = 0; i < pages.size() && i < texts.size(); ++i) {
            if (auto* page = dynamic_cast<ui::dialog_page*>(pages[i]); page && page->markers().size() == 1)
                page->set_warning(0, texts[i]);
            set_warning(pages[i], !texts[i].empty());
        }
    };
    give_units(m_modulator_pages, w.modulators);
    give_units(m_demodulator_pages, w.demodulators);
    auto any = [](const auto& texts) {
        return std::any_of(std::begin(texts), std::end(texts),
                           [](const std::string& t) { return !t.empty(); });
    };
    // Marks or unmarks the row's tree node, independently of whether give() found matching
    // markers. Rows without a page are left out.
    auto mark = [&](std::size_t row, bool on) {
        if (m_row_pages[row])
            set_warning(m_row_pages[row], on);
    };
    mark(17, any(w.tarnwick));
    mark(5, !w.network.empty());
    mark(35, any(w.admin));
    mark(36, any(w.access));
    mark(38, !w.smtp.empty());
    mark(37, any(w.snmp));
    mark(41, !w.maintenance.empty());
    mark(7, !w.qos.empty());
    mark(18, any(w.tidal_hub));
    mark(19, !w.tidal_remote.empty());
    mark(27, !w.hub_load.empty());
    mark(28, any(w.remote_load));
}

// Visibility comes from the working image as it stands now. Pages that do not apply are still
// created and added as hidden nodes.
void tree_window::build_tree() {
    const image& img = parameter_image().working();
    const unsigned model = img.u16(qx71::at::model);
    // Full models get quality of service, the IGMP client and DPC calibration, and their own
    // variants of the working mode page.
    const bool full = model == 52 || model == 53;
    // The unit counts are the two 16-bit values after the model. Capping them at max_records keeps
    // a large stored count from creating pages beyond that limit.
    const std::size_t modulators = std::min<std::size_t>(img.u16(qx71::at::model + 2), max_records);
    const std::size_t demodulators = std::min<std::size_t>(img.u16(qx71::at::model + 4), max_records);
    const bool tarnwick = value(img, qx71::TARNWICK_ENABLE) != 0;
    const int mode = img.u8(qx71::at::working_mode);
    const unsigned qos = value(img, qx71::QOSMODE);
    const unsigned diffserv = value(img, qx71::QOSASFMAXDATADIFFSERV);
    const unsigned tidal = value(img, qx71::TIDAL_TYPE);

    // Indexed by row number, so an entry inserted or dropped shifts all later ones. Exactly one of
    // rows 1 to 4 is true: a model 52 with Tarnwick off shows row 3. Among rows 21 to 23 the TIDAL
    // type likewise picks one list: 3 gives row 23, 4 gives row 22, anything else row 21.
    const bool shown[rows + 1] = {
        false,
        tarnwick && full,
        tarnwick && !full,
        !tarnwick && full,
        !tarnwick && !full,
        true,
        true,
        full && value(img, qx71::QOS_ENABLE) != 0,
        qos == 1 || qos == 2,
        qos == 4,
        qos == 3 && diffserv == 1,
        qos == 3 && diffserv == 2,
        value(img, qx71::IGMP_ENABLE) != 0,
        true,
        full,
        mode == 0,
        mode == 0,
        tarnwick && tarnwick_mode(mode),
        mode == 5,
        mode == 7,
        expansion_mode(mode),
        tidal != 3 && tidal != 4,
        tidal == 4,
        tidal == 3,
        true,
        true,
        value(img, qx71::TARNWICK_ROLE) == 1 && value(img, qx71::TARNWICK_EXPANSION) == 0,
        mode == 5,
        mode == 7,
        true,
        true,
        !expansion_mode(mode),
        expansion_mode(mode),
        full,
        modulators != 0 || demodulators != 0,
        true,
        true,
        true,
        true,
        value(img, qx71::TX_HDR_COMPRESSION_ENABLE) != 0,
        value(img, qx71::TRANS_DES_ENABLE) != 0,
        true,
        true,
        true,
    };

    // Node numbers and page pointers from an earlier build would be stale, so they are dropped
    // first. root doubles as "no node", which working_mode_changed tests for.
    m_rows.fill(ui::page_tree::root);
    m_row_pages.fill(nullptr);
    m_modulators.clear();
    m_demodulators.clear();
    m_modulator_pages.clear();
    m_demodulator_pages.clear();
    for (std::size_t row = 1; row <= rows; ++row) {
        const row_text& text = row_texts[row];
        const std::size_t parent = text.parent ? m_rows[text.parent] : ui::page_tree::root;
        // Rows 42 and 43 repeat per unit. With a count of 0 the row gets neither page nor node and
        // keeps the values set by the reset above.
        const std::size_t count = row == 42 ? modulators : row == 43 ? demodulators : 1;
        for (std::size_t record = 0; record < count; ++record) {
            std::unique_ptr<ui::page> p = make_page(row, record);
            // The pointers are taken before the page is moved into add_page, and they do not own
            // it. For a repeated row this one refers to the first unit; the per-unit lists hold
            // all of them.
            if (record == 0)
                m_row_pages[row] = p.get();
            if (row == 42)
                m_modulator_pages.push_back(p.get());
            if (row == 43)
                m_demodulator_pages.push_back(p.get());
            std::size_t node =
                add_page(text.label, std::move(p), shown[row], parent, text.title ? text.title : "");
            if (record == 0)
                m_rows[row] = node;
            if (row == 42)
                m_modulators.push_back(node);
            if (row == 43)
                m_demodulators.push_back(node);
        }
    }
}

// Applies the mode-dependent visibility again after a change on a page, without rebuilding. Most
// conditions repeat those in build_tree, so a new rule usually belongs in both places.
void tree_window::working_mode_changed(int mode) {
    const image& img = parameter_image().working();
    auto show = [&](std::size_t row, bool visible) {
        // A row without a node holds root, and hiding or showing root itself is not what is meant.
        if (m_rows[row] != ui::page_tree::root)
            tree().set_visible(m_rows[row], visible);
    };
    show(17, tarnwick_mode(mode) && value(img, qx71::TARNWICK_ENABLE) != 0);
    show(15, mode == 0);
    show(16, mode == 0);
    show(18, mode == 5);
    show(27, mode == 5);
    show(19, mode == 7);
    show(26, mode == 7);
    show(28, mode == 7);
    show(20, expansion_mode(mode));
    show(32, expansion_mode(mode));
    show(31, !expansion_mode(mode));
    image& working = parameter_image().working();
    // Switching settings that do not go with the new mode are cleared in the working image at
    // once. Modes 6 and 8 lose load switching and all four detection bits, mode 5 loses only the
    // detection bits, and mode 7 keeps everything.
    if (expansion_mode(mode))
        clear(working, qx71::LOAD_SWITCH_ENABLE);
    if (expansion_mode(mode) || mode == 5) {
        clear(working, qx71::VOICE_SWITCH_DETECTION);
        clear(working, qx71::VIDEO_SWITCH_DETECTION);
        clear(working, qx71::QOS_SWITCH_DETECTION);
        clear(working, qx71::TOS_SWITCH_DETECTION);
    }
}

// Called by the hub page with its allocation method, where 3 is GIR and 4 is Entry Channel.
// Exactly one of the three remote lists stays visible: type 2, for example, leaves row 21.
void tree_window::tidal_type_changed(int type) {
    tree().set_visible(m_rows[21], type != 3 && type != 4);
    tree().set_visible(m_rows[22], type == 4);
    tree().set_visible(m_rows[23], type == 3);
}

// kind counts only in mode 3, where 1 shows row 10 and 2 shows row 11. Modes 1 and 2 share row 8,
// mode 4 has row 9, and any other mode hides all four.
void tree_window::qos_mode_changed(int mode, int kind) {
    tree().set_visible(m_rows[8], mode == 1 || mode == 2);
    tree().set_visible(m_rows[9], mode == 4);
    tree().set_visible(m_rows[10], mode == 3 && kind == 1);
    tree().set_visible(m_rows[11], mode == 3 && kind == 2);
}

} // namespace tuneboard::qx71_editor
