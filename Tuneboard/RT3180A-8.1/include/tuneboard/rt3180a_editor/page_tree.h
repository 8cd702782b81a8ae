// The RT3180A editor's page tree without its widgets: the 26 nodes, which of them are in the tree for a
// working mode and an allocation method, and the configuration check that marks pages and fills the
// warning texts of their fields. Hidden nodes keep their place: shown again, they come back where they were.
//
//     tuneboard::rt3180a_editor::page_tree tree(image);
//     tree.working_mode_changed(image.u8(100));
//     for (auto [depth, p] : tree.shown()) draw(depth, label_of(p));
#pragma once

#include <tuneboard/image.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tuneboard::rt3180a_editor {

enum class page : std::uint8_t {
    working_mode,
    tarnwick,
    tidal_hub,
    tidal_remote_list,
    ecm_remote_list,
    gir_remote_list,
    remote_removal,
    tidal_remote,
    switching_hub,
    switching_remote,
    tos_rules,
    dpc,
    dpc_calibration,
    dpc_expansion,
    home_state,
    modulator,
    demodulator,
    routing,
    ospf,
    lan,
    arp,
    wan,
    diff_serv,
    ntp,
    event_log,
    identification,
};
inline constexpr std::size_t page_count = 26;

const char* label_of(page p) noexcept;
const char* title_of(page p) noexcept;
// The node a page hangs under; the page itself for a node at the top.
page parent_of(page p) noexcept;

class page_tree {
public:
    // Every node, enabled as the image read says when the editor window opens.
    explicit page_tree(const image& config);

    // Hiding removes a node's subtree from the tree; its children keep their own enabled state.
    void show_page(page p, bool shown);
    void working_mode_changed(std::uint8_t mode);
    void allocation_method_changed(std::uint8_t method);
    void set_page_error(page p, bool error) { m_error[index(p)] = error; }

    bool enabled(page p) const { return m_enabled[index(p)]; }
    bool in_tree(page p) const;
    bool error(page p) const { return m_error[index(p)]; }
    // The nodes in the tree, depth first in the order they were added, with their depth (0 at the top).
    std::vector<std::pair<int, page>> shown() const;

private:
    static std::size_t index(page p) noexcept { return static_cast<std::size_t>(p); }
    std::array<bool, page_count> m_enabled{};
    std::array<bool, page_count> m_error{};
};

// The warning texts of the checked fields; a page is marked while any of its texts is not empty.
class configuration_check {
public:
    struct field {
        page owner;
        const char* name;
        std::string warning;
    };

    configuration_check();
    // Examines the image, sets every checked field's warning text and the marks of the examined pages.
    void validate(const image& config, page_tree& tree);
    const std::string& warning(page owner, std::string_view name) const;
    const std::vector<field>& fields() const noexcept { return m_fields; }
    // Whether the page is one whose apply runs the check.
    static bool examined(page p) noexcept;

private:
    std::string& text(page owner, std::string_view name);
    std::vector<field> m_fields;
};

} // namespace tuneboard::rt3180a_editor
