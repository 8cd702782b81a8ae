// A test's end of the probe krxprobe (platform/qt/testing/probe/): a Qt generic plug-in of the build tree
// that a Qt program loads when its environment names it, which then connects to this client's socket and,
// on request, dumps its widgets, saves grabs and acts as a user (clicks, keys, menus, drags, moving header
// sections, hovering, the wheel, closing).
// This side is Qt-free.
//
//     krx::testing::scratch_dir scratch;
//     krx::qt::testing::probe_client probe(scratch.path() + "/probe.sock");
//     probe.export_environment();                 // before the program starts
//     krx::testing::peer_process program("some-qt-program");
//     ASSERT_TRUE(probe.wait_connected());
//     ASSERT_TRUE(probe.click("main/ok"));
//     EXPECT_TRUE(probe.wait_for([](const widget_tree& t) {
//         auto* label = t.find("main/status");
//         return label && label->text() == "done";
//     })) << probe.last_dump().text;
//
// A target is a path of object names, its first step a shown window's object name or title ("[i]" after
// it: the i-th such window in the order they were first shown, "frame[1]"; a bare "[i]": the i-th window
// without a name, as a dialog without a name or title), else the name of a widget in
// any shown window; each later step names a descendant of the one before ("frame/tree"). Items of views are
// paths of the display texts of their first column ("Servers/alpha"); the items a widget draws itself are
// its accessible children that have no widget of their own, by their names, dumped as its rows. A "/"
// inside a name is written "\/".
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace krx::qt::testing {

struct point {
    int x = 0;
    int y = 0;
};

struct rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const rect&) const = default;
};

// A row an item view shows.
struct view_row {
    int level = 0; // its depth in a tree
    bool selected = false;
    std::optional<bool> expanded; // for a tree's rows that have children
    std::optional<bool> checked;  // for rows with a check box
    rect geometry;                // of its first shown column, on the screen
    std::vector<std::string> texts;
    std::vector<bool> decorations;        // whether each column shows an icon (or another decoration)
    std::vector<std::string> icons;       // each column's decoration as its model names it, "" where unnamed
    std::vector<std::string> backgrounds; // each column's own background ("#rrggbb"), "" where none
};

// An entry of a menu or menu bar, as it shows.
struct menu_entry {
    std::string text; // as set, mnemonic marks included ("&Open")
    bool enabled = true;
    bool separator = false;
    bool submenu = false;
    std::optional<bool> checked; // for checkable entries
};

// A widget of the dump. fields holds what the probe sent: name, class-specific ones (see platform/qt's
// README); the accessors read the common ones.
struct widget_node {
    std::string class_name;
    std::map<std::string, std::string, std::less<>> fields;
    std::vector<widget_node> children; // child widgets, owned windows aside
    std::vector<view_row> rows;        // an item view's shown rows
    std::vector<menu_entry> entries;   // a menu's or menu bar's

    // "" when absent.
    const std::string& field(std::string_view key) const;
    bool has(std::string_view key) const;
    const std::string& name() const { return field("name"); }
    const std::string& title() const { return field("title"); } // of windows
    const std::string& text() const { return field("text"); }
    bool enabled() const { return field("enabled") == "1"; }
    bool visible() const { return field("visible") == "1"; }
    bool focused() const { return field("focus") == "1"; }
    std::optional<bool> checked() const;
    rect geometry() const;

    // A descendant by a path of object names, each step a descendant of the one before.
    const widget_node* find(std::string_view path) const;
    // The first shown row whose first column reads text.
    const view_row* row(std::string_view text) const;
    // A view's header ("horizontal" or "vertical"), whose rows are its shown sections in the order they
    // show; null when it has none.
    const widget_node* header(std::string_view orientation = "horizontal") const;
    // The texts of the horizontal header's shown sections, in the order they show.
    std::vector<std::string> sections() const;
    // The entry that reads text, its mnemonic marks aside.
    const menu_entry* entry(std::string_view text) const;
};

// The probe's dump: the windows at the top level (the shown ones, unless asked for all).
struct widget_tree {
    std::vector<widget_node> windows;
    std::string text; // as the probe sent it

    // A widget by a target path (as above).
    const widget_node* find(std::string_view path) const;
    // A window by its object name or title, "[i]" after it for the i-th of that name or title.
    const widget_node* window(std::string_view name_or_title) const;

    // Null when text is not a dump.
    static std::optional<widget_tree> parse(std::string_view text);
};

enum class mouse_button { left, right, middle };

struct click_options {
    mouse_button button = mouse_button::left; // right also asks for the context menu
    std::optional<point> at{};                // from the target's (or the item's) top left; else its centre
    std::string item{};                       // an item of the target view to click on
    bool double_click = false;
    std::string modifiers{}; // keys held: "ctrl+shift"
};

struct pointer_options {
    std::optional<point> at{}; // from the target's (or the item's) top left; else its centre
    std::string item{};        // an item of the target view, or one the target draws itself
    std::string modifiers{};   // keys held: "ctrl+shift"
};

struct drop_options {
    std::optional<point> at{}; // where on the target; else its centre
    std::string onto{};        // an item of the target view to drop on
    std::string modifiers{};   // keys held: none proposes copy, "shift" move, "alt" link
    bool later = false;        // answered before the target is entered (one that waits then holds no test)
};

// An answer: ok, and the probe's text (the error, or what the request gives).
struct answer {
    bool ok = false;
    std::string text;
    explicit operator bool() const { return ok; }
};

class probe_client {
public:
    using duration = std::chrono::milliseconds;
    static constexpr duration generous{60000};

    // Listens on socket_path (a new path, mode 0600, in a folder of the test's own); throws
    // std::runtime_error when it cannot.
    explicit probe_client(std::string socket_path);
    ~probe_client();
    probe_client(const probe_client&) = delete;
    probe_client& operator=(const probe_client&) = delete;

    const std::string& socket_path() const { return m_path; }
    // The folder the probe's plug-in folder lies in (<build>/qtplugins).
    static std::string plugin_path();
    // What a program needs to load the probe: QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS.
    std::map<std::string, std::string> environment() const;
    // Sets them in this process's environment, for the programs it starts from now on. Not for a test that
    // starts Qt itself: the probe would load into the test and wait on its own socket; give such a child
    // environment() alone.
    void export_environment() const;

    // Waits for the program to connect and greet; false when none did in time. Once the program let go
    // (it ended, or an exchange failed), the next program that connects is taken.
    bool wait_connected(duration timeout = generous);
    bool connected() const { return m_fd >= 0; }
    // The connected program's process id.
    int peer_pid() const { return m_peer_pid; }
    // Waits for the program to let go (it ended); false when it is still connected.
    bool wait_disconnected(duration timeout = generous);

    // One request and its answer. A failed exchange (no answer in time, the program gone) answers an error
    // and ends the connection.
    answer request(std::string_view verb, const std::vector<std::pair<std::string, std::string>>& args = {},
                   duration timeout = generous);
    // A frame of any bytes, for tests of the probe's checks.
    answer send_payload(std::string_view payload, duration timeout = generous);

    // Null when the probe answers an error or a dump that does not parse.
    std::optional<widget_tree> dump(bool hidden_windows = false);
    // Polls the dump until condition holds; false when it still does not after timeout.
    bool wait_for(const std::function<bool(const widget_tree&)>& condition, duration timeout = generous);
    // The latest dump that wait_for or dump read (to print when a wait fails).
    const widget_tree& last_dump() const { return m_last; }

    // Saves the target's grab as a PNG at path (a folder the program may write); the answer's text is
    // "WIDTHxHEIGHT".
    answer grab(std::string_view target, std::string_view path);
    // The acts answer once they are checked and before they run, so that an act that opens a modal loop
    // (a dialog, a context menu) does not hold the test; the next request runs after the act, or inside
    // its loop.
    answer click(std::string_view target, const click_options& options = {});
    // Types text (each character a key press) into the target, or what has the keyboard when it is "".
    answer type(std::string_view target, std::string_view text);
    // One key with modifiers ("Return", "Ctrl+A", "Shift+F10") to the target, or to what has the keyboard.
    answer key(std::string_view target, std::string_view key);
    // Chooses an entry by its path of texts ("File/Open"; mnemonic marks aside) from the menu bar of the
    // window menu names (or from that menu), or from the open popup menu (a context menu) when menu is "".
    answer choose(std::string_view entry, std::string_view menu = {});
    // Drags the item of the source view onto the target; the answer's text is the action the target took
    // on entering ("copy", "move", "link"), or the error when it refuses the drop; with later, "later",
    // the enter, move and drop coming after the answer.
    answer drag(std::string_view source, std::string_view item, std::string_view target,
                const drop_options& options = {});
    // Drags the header section that reads section onto the one that reads onto, with the mouse as a user
    // does; the header puts it in that one's place. The target is a header, or a view with one (a table's
    // horizontal header).
    answer move_section(std::string_view target, std::string_view section, std::string_view onto);
    // Rests the mouse on the point (no button held): the widget under it gets the move. A point is at
    // from the target's (or the item's) top left, else its centre.
    answer hover(std::string_view target, const pointer_options& options = {});
    // Turns the wheel by notches there (above 0 away from the user; 120 a notch in one event).
    answer wheel(std::string_view target, int notches, const pointer_options& options = {});
    // Presses the button where a click would land, moves to `to` (from the target's top left) with it
    // held and releases it there.
    answer mouse_drag(std::string_view target, point to, mouse_button button = mouse_button::left,
                      const pointer_options& options = {});
    // Closes the target's window as its close button does.
    answer close(std::string_view target);

private:
    bool write_frame(std::string_view payload, duration timeout);
    std::optional<std::string> read_frame(duration timeout);
    void disconnect();

    std::string m_path;
    int m_listener = -1;
    int m_fd = -1;
    int m_peer_pid = -1;
    widget_tree m_last;
};

} // namespace krx::qt::testing
