/*
 * Runs the console under test as a separate process and drives it through COM and a probe. SetUp
 * registers everything in a scratch store, starts the server, exports the probe's environment and
 * then binds the test tree; the first frame a test creates starts the console. Frames are kept in
 * m_frames, and letting go of them is what makes the console end, so they go before COM and the
 * server do. Since the console works on its own, the helpers poll dumps and item lists until a
 * condition holds, and report the last answer when it does not.
 */
#include <tarnview/testing/console_harness.h>

#include <panekit/testing/ui_test_tree.h>

#include <krx/testing/com_client.h>
#include <system/ryn.h>
#include <win/objbase.h>
#include <win/servprov.h>
#include <win/text.h>

#include <errno.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

namespace tarnview_testing {

using krx::com::com_ptr;

namespace {

// Gives an empty string for a null object, one without a moniker source or one whose source fails,
// so callers can compare the result without further checks.
std::string moniker_name(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    com_ptr<IMoniker> moniker;
    std::string name;
    if (object && SUCCEEDED(object->QueryInterface(IID_IMonikerSource, source.put_void())) &&
        SUCCEEDED(source->GetMoniker(moniker.put())))
        krx::testing::display_name(moniker.get(), name);
    return name;
}

// Searches depth first, comparing a child before going into it. The service object's container is
// depth 0 and containers down to depth 8 are read, which also ends the walk should containers hold
// one another.
com_ptr<IUnknown> find_in(IContainer* container, const std::string& name, int depth) {
    com_ptr<IEnumUnknown> children;
    if (!container || depth > 8 || FAILED(container->EnumContained(children.put())) || !children)
        return {};
    for (;;) {
        com_ptr<IUnknown> child;
        // Next answers S_FALSE at the end of the children; a failure ends this container's search
        // in the same way.
        if (children->Next(1, child.put(), nullptr) != S_OK)
            return {};
        if (moniker_name(child.get()) == name)
            return child;
        com_ptr<IContainer> inner;
        if (SUCCEEDED(child->QueryInterface(IID_IContainer, inner.put_void())))
            if (auto found = find_in(inner.get(), name, depth + 1))
                return found;
    }
}

// Parameterised tests have slashes in their names, which would make nested folders:
// "All/console.opens/0" becomes "All_console.opens_0".
std::string file_safe(std::string text) {
    for (char& c : text)
        if (c == '/' || c == ' ')
            c = '_';
    return text;
}

} // namespace

std::optional<std::u16string> utf16_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The mark FF FE is required and the size must be even, as each unit takes two bytes. A file
    // of the mark alone gives an empty text, not nullopt.
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2)
        return std::nullopt;
    std::u16string text;
    // Starts after the mark and puts the low byte first: 41 00 becomes 0x0041. The casts to
    // unsigned char keep a byte such as E9 from being sign-extended over the high half.
    for (std::size_t i = 2; i < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::vector<std::string> program_plugins() {
    const std::string list = std::string(program_invocation_short_name) + ".list";
    // A list that does not exist simply yields no lines, and so an empty result.
    std::ifstream in(ryn_test::build_folder() / "console_plugins" / list);
    std::vector<std::string> plugins;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            plugins.push_back(line);
    return plugins;
}

std::string module_rows(const std::vector<std::string>& services) {
    const std::set<std::string> wanted(services.begin(), services.end());
    std::string rows;
    for (const char* file : {"service_modules.list", "test_modules.list"}) {
        std::ifstream in(ryn_test::build_folder() / file);
        std::string line;
        while (std::getline(in, line)) {
            // The service is the text before the first space, or the whole line when there is
            // none. Lines are copied in file order, whatever the order of services.
            const std::string service = line.substr(0, line.find(' '));
            if (service == "-" || wanted.count(service))
                rows += line + "\n";
        }
    }
    return rows;
}

void console_harness::SetUp() {
    server_fixture::SetUp();
    // The base fixture may skip the test. TearDown runs even so, as it does after a failed
    // assertion here, and must cope with members not set yet.
    if (IsSkipped())
        return;
    // What a case registers is built before the program: its PLUGINS.
    const auto built = program_plugins();
    for (const auto& plugin : plugins)
        ASSERT_NE(std::find(built.begin(), built.end(), plugin), built.end())
            << plugin << " is not among the program's PLUGINS (krx_add_console_test)";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    m_screenshots = ryn_test::build_folder() / "screenshots" / program_invocation_short_name /
                    file_safe(std::string(test->test_suite_name()) + "." + test->name());
    // An error in the removal is ignored, while create_directories throws when the folder can't be
    // made.
    std::error_code ignored;
    std::filesystem::remove_all(m_screenshots, ignored);
    std::filesystem::create_directories(m_screenshots);

    // As run.sh: the install path, the server's registration, then the build's lists, then the console.
    set_install_path();
    ASSERT_EQ(run_ryn({"-Service"}).exit_code, 0);
    const std::string modules = root() + "/modules.list";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // registration program reads it.
    std::ofstream(modules) << module_rows(services());
    const auto build = ryn_test::build_folder();
    const auto registered = krx::testing::run_program(
        KRX_REGISTER_MODULES,
        {(build / "proxy_libraries.list").string(), modules, (build / "test_ui_plugins.list").string()}, {},
        environment({{"KRX_BUILD_DIR", build.string()}}));
    ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
    // The parameter editors where pelc loads them, "bin" of the install path: a link to each library of
    // the build's editors.list.
    std::ifstream editors(build / "editors.list");
    for (std::string editor; std::getline(editors, editor);)
        if (!editor.empty()) {
            std::filesystem::create_directories(root() + "/bin");
            std::filesystem::create_symlink(build / "lib" / editor, root() + "/bin/" + editor);
        }
    // Puts the frame's ProgID and class into the store, which create_frame needs for its lookup
    // and activation.
    const auto console = krx::testing::run_program("tarnview", {"-RegServer"}, {}, environment());
    ASSERT_EQ(console.exit_code, 0) << console.err;
    // A fatal assertion returns just from the function it stands in; the wrapper makes SetUp stop
    // as well. The same holds for the other wrapped calls.
    ASSERT_NO_FATAL_FAILURE(configure_store());

    m_server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*m_server));

    // Before the first activation: the console inherits this process's environment.
    m_probe = std::make_unique<probe_client>(root() + "/probe.sock");
    auto exported = m_probe->environment();
    exported["QT_QPA_PLATFORM"] = "offscreen";
    for (const auto& [name, value] : exported) {
        const char* old = std::getenv(name.c_str());
        // The text "\x01" marks a variable that was not set, so that TearDown can tell it from one
        // set to an empty value and unset it again.
        m_saved_environment.emplace_back(name, old ? std::string(old) : std::string("\x01"));
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // S_FALSE, for a thread already initialised, fails here too; m_com then stays false and
    // TearDown makes no unpaired CoUninitialize.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    m_com = true;
    // Waits until the server answers, and so has to come before register_plugins, which expects it
    // to be running.
    ASSERT_NO_FATAL_FAILURE(bind_test_tree());
    if (!plugins.empty()) {
        ASSERT_NO_FATAL_FAILURE(register_plugins());
    }
}

void console_harness::register_plugins() {
    const std::string list = root() + "/console_plugins.list";
    {
        // The block closes the file, so that the program started next finds all its lines.
        std::ofstream out(list);
        for (const auto& plugin : plugins)
            out << plugin << "\n";
    }
    const auto registered =
        krx::testing::run_program(KRX_REGISTER_MODULES, {list}, {},
                                  environment({{"KRX_BUILD_DIR", ryn_test::build_folder().string()}}));
    ASSERT_EQ(registered.exit_code, 0) << registered.out << registered.err;
}

void console_harness::bind_test_tree() {
    // The object service answers once the server listens; the service once its module started.
    HRESULT last = E_FAIL;
    std::string step;
    // The server and the service module come up at their own pace, so the whole chain is tried
    // again from the start. The variables step and last outlive the attempts and tell in the
    // message which call failed last and how.
    ASSERT_TRUE(ryn_test::wait_until([&] {
        com_ptr<IObjectService> service;
        com_ptr<IServiceProvider> services;
        last = krx::testing::bind_name(u"ryn:\\\\localhost", service, &step);
        if (SUCCEEDED(last)) {
            step = "QueryService";
            last = service->QueryInterface(IID_IServiceProvider, services.put_void());
        }
        if (SUCCEEDED(last))
            last = services->QueryService(panekit_test::CLSID_UiTestTree, IID_IContainer, m_tree.put_void());
        return SUCCEEDED(last);
    })) << step
        << " 0x" << std::hex << static_cast<unsigned>(last) << "\n"
        << m_server->err();
}

// Works from whatever state SetUp and the test left, which is why the members are tested before
// use. The windows are captured first, before the dismissal below changes them.
void console_harness::TearDown() {
    if (HasFailure() && m_probe && m_probe->connected())
        save_failure();
    // A test that failed with a menu or a modal window open: they are dismissed, so that the frames can
    // go.
    for (int round = 0; round < 8 && m_probe && m_probe->connected(); ++round) {
        const auto tree = m_probe->dump();
        if (!tree)
            break;
        // One window is dismissed per round, the last in the dump that is a menu or modal. The
        // eight rounds at most keep a window that refuses to close from holding up the teardown
        // for good.
        const widget_node* open = nullptr;
        for (const auto& window : tree->windows)
            if (window.class_name == "QMenu" || window.field("modal") == "1")
                open = &window;
        if (!open)
            break;
        // A lower window count is the sign that the dismissal worked; without this wait the next
        // round could act on the same window again.
        const std::size_t count = tree->windows.size();
        if (open->class_name == "QMenu")
            m_probe->key({}, "Escape");
        else
            m_probe->close(open->name().empty() ? open->title() : open->name());
        m_probe->wait_for([&](const widget_tree& now) { return now.windows.size() < count; },
                          std::chrono::seconds(10));
    }
    // Interface pointers must be released while COM is still initialised, so this comes before
    // CoUninitialize.
    close_frames();
    if (m_com)
        CoUninitialize();
    m_com = false;
    m_probe.reset();
    for (const auto& [name, value] : m_saved_environment) {
        if (value == "\x01")
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    m_saved_environment.clear();
    // The server goes after the console, which is its client.
    stop_server();
    server_fixture::TearDown();
}

void console_harness::save_failure() {
    const auto tree = m_probe->dump();
    if (!tree)
        return;
    std::ofstream(m_screenshots / "failure-dump.txt") << tree->text;
    std::cerr << "the windows at the failure (grabs in " << m_screenshots.string() << "):\n" << tree->text;
    int number = 0;
    for (const auto& window : tree->windows) {
        // The title stands in for a missing name. Windows with neither, and hidden ones, are
        // passed over without using up a number, so the files count up from failure-1.png without
        // gaps.
        const std::string& name = window.name().empty() ? window.title() : window.name();
        if (name.empty() || !window.visible())
            continue;
        m_probe->grab(name, (m_screenshots / ("failure-" + std::to_string(++number) + ".png")).string());
    }
}

void console_harness::close_frames() {
    // A shown frame holds itself alive, so dropping the references alone would leave the console
    // running; the frames are hidden first.
    for (auto& frame : m_frames)
        if (frame)
            frame->Show(FALSE);
    m_frames.clear();
    m_tree.reset();
    if (m_probe && m_probe->connected()) {
        // Read before the wait, because the probe no longer knows the process id once the console
        // has disconnected.
        const int pid = m_probe->peer_pid();
        // The console ends once its last frame is gone; one that does not is ended here.
        if (!wait_console_ended() && pid > 0) {
            ADD_FAILURE() << "the console did not end with its last frame";
            save_hang(pid);
            ::kill(pid, SIGKILL);
        }
    }
}

void console_harness::save_hang(int pid) {
    namespace fs = std::filesystem;
    std::ostringstream out;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    // With the error code, a process that is already gone gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        auto read = [&](const char* name) {
            std::ifstream in(task.path() / name);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Trailing newlines are cut so that a thread's report stays on one line.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            return text;
        };
        const std::string stat = read("stat");
        // The state follows the name, which is in parentheses and may hold spaces.
        const auto after_name = stat.rfind(')');
        const std::string state = after_name != std::string::npos && after_name + 2 < stat.size()
                                      ? stat.substr(after_name + 2, 1)
                                      : "?";
        out << "thread " << task.path().filename().string() << " (" << read("comm") << ") state " << state
            << " waits in " << read("wchan") << "\n";
    }
    // Without gdb the command prints nothing. The timeout bounds the wait on a stuck process,
    // -batch ends gdb after the backtraces, and 2>&1 brings its error messages into the report.
    const std::string stacks = "command -v gdb >/dev/null && timeout 60 gdb -p " + std::to_string(pid) +
                               " -batch -nx -ex 'thread apply all bt' 2>&1";
    if (FILE* gdb = ::popen(stacks.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, gdb))
            out << line;
        ::pclose(gdb);
    }
    std::ofstream(m_screenshots / "hang-threads.txt") << out.str();
    std::cerr << "the threads of the console that did not end:\n" << out.str();
}

void console_harness::stop_server() {
    if (m_server) {
        m_server->signal(SIGTERM);
        // An EXPECT, so that a bad exit status is reported and the cleanup still goes on; the
        // reset then makes a second call do nothing.
        EXPECT_EQ(m_server->wait_exit(), 0) << m_server->err();
        m_server.reset();
    }
}

// The registration is not repeated, as the store stays the same. The probe and the exported
// environment stay in place too, but close_frames dropped m_tree, so it has to be bound again.
void console_harness::restart_server(const std::function<void()>& while_stopped) {
    close_frames();
    stop_server();
    if (while_stopped) {
        // When the callback fails, the server stays stopped and m_server null, which stop_server
        // accepts in TearDown.
        ASSERT_NO_FATAL_FAILURE(while_stopped());
    }
    m_server = start_ryn();
    ASSERT_NO_FATAL_FAILURE(wait_for_start_up(*m_server));
    ASSERT_NO_FATAL_FAILURE(bind_test_tree());
}

com_ptr<IUnknown> console_harness::find_object(std::u16string_view name) const {
    // moniker_name gives UTF-8, so the name is converted once here for all the comparisons.
    const std::string wanted = krx::platform::to_utf8(std::u16string(name));
    // The service object is named by the server's site here; UiTestTree calls it "uitest:ui-test".
    if (wanted == "uitest:ui-test" || moniker_name(m_tree.get()) == wanted)
        return com_ptr<IUnknown>(m_tree.get());
    return find_in(m_tree.get(), wanted, 0);
}

// Uses EXPECT and a null result throughout, since the fatal ASSERT macros need a function that
// returns void. Callers must check the pointer.
com_ptr<IFrame> console_harness::create_frame() {
    CLSID clsid{};
    com_ptr<IFrame> frame;
    HRESULT hr = CLSIDFromProgID(u"Tarnwick.Browser.Frame.1", &clsid);
    EXPECT_EQ(hr, S_OK) << "CLSIDFromProgID";
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IFrame, frame.put_void());
    EXPECT_EQ(hr, S_OK) << "CoCreateInstance 0x" << std::hex << static_cast<unsigned>(hr);
    if (FAILED(hr))
        return {};
    // This second reference keeps the frame until close_frames or release_frame, even when the
    // caller drops its own.
    m_frames.push_back(frame);
    return frame;
}

com_ptr<IFrame> console_harness::open_frame(std::u16string_view name, bool tree) {
    com_ptr<IUnknown> object = find_object(name);
    EXPECT_TRUE(object) << "no object " << krx::platform::to_utf8(std::u16string(name))
                        << " (the service object names itself " << moniker_name(m_tree.get()) << ")";
    if (!object)
        return {};
    return open_frame(object.get(), tree);
}

com_ptr<IFrame> console_harness::open_frame(IUnknown* object, bool tree) {
    com_ptr<IFrame> frame = create_frame();
    if (!frame)
        return {};
    struct {
        const char* step;
        HRESULT hr;
    } steps[3] = {{"Open", E_FAIL}, {"ShowTree", S_OK}, {"Show", E_FAIL}};
    steps[0].hr = frame->Open(object);
    if (SUCCEEDED(steps[0].hr) && tree)
        steps[1].hr = frame->ShowTree(TRUE);
    if (SUCCEEDED(steps[0].hr) && SUCCEEDED(steps[1].hr))
        steps[2].hr = frame->Show(TRUE);
    for (const auto& step : steps)
        if (FAILED(step.hr)) {
            ADD_FAILURE() << step.step << " 0x" << std::hex << static_cast<unsigned>(step.hr);
            // The frame is still in m_frames at this point, so close_frames hides and releases it
            // later.
            return {};
        }
    return frame;
}

// Hiding comes first, because a shown frame would outlive the dropped references. A null frame is
// accepted and changes nothing.
void console_harness::close_frame(com_ptr<IFrame>& frame) {
    if (frame) {
        EXPECT_EQ(frame->Show(FALSE), S_OK);
    }
    release_frame(frame);
}

void console_harness::release_frame(com_ptr<IFrame>& frame) {
    if (!frame)
        return;
    // Matches by interface pointer, and must run before the reset, which would leave nothing to
    // compare with.
    std::erase_if(m_frames, [&](const com_ptr<IFrame>& kept) { return kept.get() == frame.get(); });
    frame.reset();
}

probe_client& console_harness::probe() {
    // A failed wait is recorded but the client is returned all the same, so the caller's next
    // request runs against an unconnected probe.
    if (!m_probe->connected()) {
        EXPECT_TRUE(m_probe->wait_connected()) << "the console did not connect to the probe";
    }
    return *m_probe;
}

bool console_harness::wait_console_ended() {
    // Taken while the console is still connected; after the disconnect there would be no id to
    // watch.
    const int pid = m_probe->peer_pid();
    if (!m_probe->wait_disconnected())
        return false;
    // Activation collects the end of the console it started.
    return pid <= 0 || ryn_test::wait_until([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

bool console_harness::save(std::string_view step, std::string_view target) {
    const auto path = m_screenshots / (std::string(step) + ".png");
    const auto answer = probe().grab(target, path.string());
    EXPECT_TRUE(answer.ok) << "grab of " << target << " as " << step << ": " << answer.text;
    return answer.ok;
}

bool console_harness::wait_for(const std::function<bool(const widget_tree&)>& condition,
                               std::string_view what) {
    // The dump is put into the message just when the wait failed.
    const bool held = probe().wait_for(condition);
    EXPECT_TRUE(held) << "waiting for " << what << "; the last dump:\n" << probe().last_dump().text;
    return held;
}

// The result points into tree and is valid no longer than that.
const widget_node* console_harness::popup(const widget_tree& tree) {
    for (const auto& window : tree.windows)
        if (window.class_name == "QMenu")
            return &window;
    return nullptr;
}

// On success the menu is left open, ready for the caller to choose the entry.
bool console_harness::open_menu_with(std::string_view target, const krx::qt::testing::click_options& how,
                                     const std::string& wanted) {
    const bool found = ryn_test::wait_until([&] {
        if (!probe().click(std::string(target), how).ok ||
            !probe().wait_for([](const widget_tree& t) { return popup(t) != nullptr; }))
            return false;
        for (const auto& entry : popup(probe().last_dump())->entries)
            if (!entry.separator && entry.text == wanted)
                return true;
        // The wrong menu has to be gone before the next click; otherwise the wait for a menu would
        // be met at once by the old one.
        probe().key("popup", "Escape");
        probe().wait_for([](const widget_tree& t) { return popup(t) == nullptr; });
        return false;
    });
    EXPECT_TRUE(found) << "the menu with " << wanted << "; the last dump:\n" << probe().last_dump().text;
    return found;
}

// Walks the flat list, remembering whether the last level 0 row was the group wanted. With the
// rows Motor, Speed, Limits, Speed, where Motor and Limits are groups, a search for Speed in
// Limits passes the first Speed and returns the second. Rows deeper than level 1 are ignored. The
// pointer goes into rows.
const view_row* view_rows::find(const std::string& group, const std::string& label) const {
    bool in_group = false;
    for (const auto& row : rows) {
        if (row.level == 0)
            in_group = !row.texts.empty() && row.texts[0] == group;
        else if (in_group && row.level == 1 && !row.texts.empty() && row.texts[0] == label)
            return &row;
    }
    return nullptr;
}

std::string view_rows::value(const std::string& group, const std::string& label) const {
    const view_row* row = find(group, label);
    // A row with a label but no second column gives "(none)" as well.
    return row && row->texts.size() > 1 ? row->texts[1] : "(none)";
}

view_rows console_harness::rows() {
    view_rows out;
    const auto answer = probe().request("items", {{"target", "frame/view/parameter-view"}});
    // Kept even when the request failed, so that the callers' messages can show the probe's
    // answer.
    out.text = answer.text;
    if (!answer.ok)
        return out;
    if (auto tree = widget_tree::parse(answer.text); tree && !tree->windows.empty())
        out.rows = tree->windows[0].rows;
    return out;
}

krx::qt::testing::point console_harness::value_point(std::string_view view) {
    const auto answer = probe().request("items", {{"target", std::string(view)}});
    if (answer.ok)
        if (auto tree = widget_tree::parse(answer.text); tree && !tree->windows.empty())
            for (const auto& row : tree->windows[0].rows)
                if (row.geometry.width > 0)
                    return {row.geometry.width + 30, 8};
    ADD_FAILURE() << "no row of " << view << " shows: " << answer.text;
    return {0, 8};
}

std::vector<std::string> console_harness::tile_cells(std::string_view tile, std::string_view list) {
    const auto answer = probe().request("items", {{"target", std::string(list)}});
    if (!answer.ok)
        return {};
    if (auto tree = widget_tree::parse(answer.text); tree && !tree->windows.empty())
        for (const auto& row : tree->windows[0].rows)
            if (!row.texts.empty() && row.texts[0] == tile)
                return row.texts;
    return {};
}

bool console_harness::wait_rows(const std::function<bool(const view_rows&)>& condition,
                                const std::string& what) {
    view_rows last;
    const bool held = ryn_test::wait_until([&] {
        // Asks the console anew at each try and keeps the rows outside the lambda for the message.
        // Since value gives "(none)" for a missing row, a condition can be tested before the row
        // appears.
        last = rows();
        return condition(last);
    });
    if (!held)
        ADD_FAILURE() << "waiting for " << what << "; the last rows:\n" << last.text;
    return held;
}

void console_harness::click_value(const std::string& group, const std::string& label) {
    const view_rows now = rows();
    const view_row* row = now.find(group, label);
    ASSERT_TRUE(row) << now.text;
    krx::qt::testing::click_options on_value;
    // The item is addressed by its path, "Motor/Speed" for instance, and the point is relative to
    // that row: with a name column 120 wide and a height of 20 it is 150, 10.
    on_value.item = group + "/" + label;
    on_value.at = krx::qt::testing::point{row->geometry.width + 30, row->geometry.height / 2};
    const auto clicked = probe().click("frame/view/parameter-view", on_value);
    ASSERT_TRUE(clicked) << clicked.text;
}

void console_harness::type_value(const std::string& group, const std::string& label,
                                 const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(click_value(group, label));
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* edit = t.find("frame/view/parameter-view/edit");
            return edit && edit->visible();
        },
        "the value's edit open"));
    // Selecting all first makes the typed text replace the old value instead of being added to it.
    ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Ctrl+A"));
    ASSERT_TRUE(probe().type("frame/view/parameter-view/edit", text));
    ASSERT_TRUE(probe().key("frame/view/parameter-view/edit", "Return"));
    // Return takes effect in the other process, so the end is awaited. The edit has to be still in
    // the dump but hidden; one that is missing altogether does not count as committed.
    ASSERT_TRUE(wait_for(
        [](const widget_tree& t) {
            const auto* edit = t.find("frame/view/parameter-view/edit");
            return edit && !edit->visible();
        },
        "the edit committed"));
}

void console_harness::choose_option(const std::string& group, const std::string& label,
                                    const std::string& option) {
    ASSERT_NO_FATAL_FAILURE(click_value(group, label));
    // The list opens as a window of its own some time after the click, so a click on an option
    // before that would have no target.
    ASSERT_TRUE(
        wait_for([](const widget_tree& t) { return t.window("options") != nullptr; }, "the row's options"));
    krx::qt::testing::click_options on_option;
    on_option.item = option;
    ASSERT_TRUE(probe().click("options", on_option));
    // Waiting for the list to go keeps the next helper from meeting a window that is about to
    // close.
    ASSERT_TRUE(wait_for([](const widget_tree& t) { return !t.window("options"); }, "the option chosen"));
}

void console_harness::view_command(const std::string& entry) {
    krx::qt::testing::click_options right;
    right.button = krx::qt::testing::mouse_button::right;
    right.item = "Parameter View";
    // The menu is still open when this returns true, and choose picks the entry from it.
    ASSERT_TRUE(open_menu_with("frame/top-bar", right, entry));
    ASSERT_TRUE(probe().choose(entry));
}

} // namespace tarnview_testing
