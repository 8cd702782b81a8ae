// Window classes, message-only windows and the per-thread message queues.
//
// One lock guards every table. Window procedures always run without it, on the window's own thread.
#include "window_table.h"

#include <krx/ui/backend.h>
#include <krx/ui/queue.h>
#include <win/error.h>
#include <win/synch.h>
#include <win/text.h>
#include <win/thread.h>
#include <win/winuser.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Queue;

// A message sent from another thread, waiting to run on the window's thread.
struct Sent {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Keeps the sender's queue object alive, so finish can notify it.
    std::shared_ptr<Queue> sender;
    LRESULT result = 0;
    bool done = false;
};

// The fields are guarded by State::lock, which is also the mutex that waits on changed use. Other
// threads add to posted and sent; the owning thread takes from them.
struct Queue {
    DWORD thread = 0;
    // Signalled while posted or sent holds something. It serves waits outside this queue code,
    // while changed wakes the waits in SendMessageW and GetMessageW.
    HANDLE event = nullptr;
    std::condition_variable changed;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    bool open = true;
};

// Windows copy the procedure when they are created, so unregistering a class doesn't affect the
// windows already made from it.
struct WindowClass {
    std::u16string name;
    HINSTANCE instance;
    WNDPROC procedure;
    int extraBytes;
    ATOM atom;
};

using krx::ui::detail::window_kind;

struct Window {
    // Also marks the owner: a window belongs to the thread whose queue this is, and ownership
    // checks compare these pointers.
    std::shared_ptr<Queue> queue;
    WNDPROC procedure;
    HINSTANCE instance;
    LONG_PTR id;
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    window_kind kind = window_kind::message_only;
    HWND parent = nullptr;
    bool visible = false;
    bool enabled = true;
    // Set by end_dialog together with result, and read back through dialog_ended.
    bool ended = false;
    INT_PTR result = 0;
};

struct State {
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    std::unordered_map<ULONG_PTR, Window> windows;
    std::vector<WindowClass> classes;
    // Handles count up by 4 and aren't reused, so a stale handle finds nothing. It also makes a
    // smaller handle mean an earlier window, which child_with_id and children_of rely on.
    ULONG_PTR nextWindow = 0x10010;
    ATOM nextAtom = 0xC000;
};

// Never destroyed: threads may end after static destruction began.
State& state() {
    static State* s = new State;
    return *s;
}

// Must follow every change to posted or sent, with the lock held, or the event no longer tells
// whether messages wait.
void update_event(Queue& q) {
    if (q.posted.empty() && q.sent.empty())
        ResetEvent(q.event);
    else
        SetEvent(q.event);
}

// Call with the lock held. The sender tests done and starts waiting under the same lock, so it
// can't miss this notification.
void finish(Sent& sent, LRESULT result) {
    sent.result = result;
    sent.done = true;
    if (sent.sender)
        sent.sender->changed.notify_all();
}

// Ends the thread's queue: its windows go, senders still waiting on it get 0.
struct QueueOwner {
    std::shared_ptr<Queue> queue;
    // Runs when the thread ends, as the owner is thread_local. The thread's windows leave the
    // table without a WM_DESTROY or WM_NCDESTROY.
    ~QueueOwner() {
        if (!queue)
            return;
        State& s = state();
        std::lock_guard guard(s.lock);
        queue->open = false;
        for (auto it = s.windows.begin(); it != s.windows.end();) {
            if (it->second.queue == queue)
                it = s.windows.erase(it);
            else
                ++it;
        }
        // Without this, threads blocked in SendMessageW on these messages would wait forever.
        for (auto& sent : queue->sent)
            finish(*sent, 0);
        queue->sent.clear();
        queue->posted.clear();
        s.queues.erase(queue->thread);
        // The Queue object can outlive its thread through the shared pointer in a Sent, so the
        // closed handle is cleared.
        CloseHandle(queue->event);
        queue->event = nullptr;
    }
};

thread_local QueueOwner this_thread_queue;

// The calling thread's queue, made on first use. Called with the lock held.
const std::shared_ptr<Queue>& my_queue(State& s) {
    auto& q = this_thread_queue.queue;
    if (!q) {
        q = std::make_shared<Queue>();
        q->thread = GetCurrentThreadId();
        // Manual reset, initially unsignalled. An auto-reset event would be cleared by the first
        // successful wait even with messages left; here update_event decides.
        q->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        s.queues[q->thread] = q;
    }
    return q;
}

ULONG_PTR key(HWND window) {
    return reinterpret_cast<ULONG_PTR>(window);
}

// Call with the lock held, and don't keep the pointer past an unlock: a window procedure that runs
// in between may destroy the window.
Window* find(State& s, HWND window) {
    auto it = s.windows.find(key(window));
    return it == s.windows.end() ? nullptr : &it->second;
}

WNDPROC procedure_of(State& s, HWND window) {
    Window* w = find(s, window);
    return w ? w->procedure : nullptr;
}

// Runs one sent message that waits in q (the calling thread's queue); the lock is held on entry and exit.
bool serve_one_sent(State& s, std::unique_lock<std::mutex>& held, Queue& q) {
    if (q.sent.empty())
        return false;
    auto sent = q.sent.front();
    // Removed before the lock is released, so a procedure that pumps messages itself can't run the
    // same message again. The local shared pointer keeps it alive.
    q.sent.pop_front();
    update_event(q);
    // Looked up when the message runs, not when it was sent, as the window may have gone or
    // changed its procedure meanwhile. A missing window answers 0.
    WNDPROC procedure = procedure_of(s, sent->window);
    held.unlock();
    LRESULT result = procedure ? procedure(sent->window, sent->message, sent->wParam, sent->lParam) : 0;
    held.lock();
    finish(*sent, result);
    return true;
}

// A null window accepts messages for all windows and for the thread itself. Two zero filters
// accept every message; otherwise both ends of the range are included, so 0x100 to 0x108 takes
// 0x100 and 0x108 too.
bool matches(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
    if (window && m.hwnd != window)
        return false;
    if (filterMin == 0 && filterMax == 0)
        return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// Takes (or, without remove, copies) the first matching posted message.
bool take_posted(Queue& q, LPMSG msg, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    // Goes in posting order. Messages that don't match keep their place for a later call with
    // another filter.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!matches(*it, window, filterMin, filterMax))
            continue;
        *msg = *it;
        if (remove) {
            q.posted.erase(it);
            update_event(q);
        }
        return true;
    }
    return false;
}

// Call with the lock held. Stamps the message with the tick count and a zero cursor position, then
// signals the event and wakes a thread waiting on changed.
bool post(Queue& q, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{window, message, wParam, lParam, GetTickCount(), {0, 0}};
    q.posted.push_back(m);
    update_event(q);
    q.changed.notify_all();
    return true;
}

// Call with the lock held. The window goes to the calling thread, whose queue is made here if
// needed. No message is sent to the procedure; that is left to the caller.
HWND add_window(State& s, window_kind kind, WNDPROC procedure, HINSTANCE instance, HWND parent, LONG_PTR id,
                std::size_t extraBytes, DWORD style) {
    HWND window = reinterpret_cast<HWND>(s.nextWindow);
    s.nextWindow += 4;
    // The extra bytes start as zeros.
    Window w{my_queue(s), procedure, instance, id, 0, std::vector<BYTE>(extraBytes)};
    w.kind = kind;
    w.parent = parent;
    w.visible = (style & WS_VISIBLE) != 0;
    w.enabled = (style & WS_DISABLED) == 0;
    s.windows.emplace(key(window), std::move(w));
    return window;
}

// A class of the same instance wins; failing that, the first class with that name or atom from
// another instance is used. The pointer is good only under the lock, since registering or
// unregistering can move the vector's elements.
const WindowClass* find_class(State& s, LPCWSTR name, HINSTANCE instance) {
    const WindowClass* any = nullptr;
    for (const auto& c : s.classes) {
        bool same = IS_INTRESOURCE(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                                         : krx::platform::compare_no_case(c.name, name) == 0;
        if (!same)
            continue;
        if (c.instance == instance)
            return &c;
        if (!any)
            any = &c;
    }
    return any;
}

ATOM register_class(LPCWSTR name, HINSTANCE instance, WNDPROC procedure, int extraBytes) {
    // A name that is really an atom is refused, since lookups would read it as a number.
    if (!name || IS_INTRESOURCE(name) || !*name || !procedure || extraBytes < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = state();
    std::lock_guard guard(s.lock);
    for (const auto& c : s.classes) {
        // Names are compared without case and must be unique per instance; two instances may each
        // register the same name.
        if (c.instance == instance && krx::platform::compare_no_case(c.name, name) == 0) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
    }
    ATOM atom = s.nextAtom++;
    s.classes.push_back(WindowClass{name, instance, procedure, extraBytes, atom});
    return atom;
}

} // namespace

ATOM RegisterClassW(const WNDCLASSW* c) {
    if (!c) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return register_class(c->lpszClassName, c->hInstance, c->lpfnWndProc, c->cbWndExtra);
}

ATOM RegisterClassExW(const WNDCLASSEXW* c) {
    if (!c || c->cbSize != sizeof(WNDCLASSEXW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return register_class(c->lpszClassName, c->hInstance, c->lpfnWndProc, c->cbWndExtra);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    State& s = state();
    std::lock_guard guard(s.lock);
    for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
        // Unlike find_class, this needs an exact instance match, so one module can't remove
        // another's class by name.
        bool same = IS_INTRESOURCE(className)
                        ? it->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className))
                        : className && krx::platform::compare_no_case(it->name, className) == 0;
        if (same && it->instance == instance) {
            s.classes.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // This function makes message-only windows and no others; dialogs and controls enter the table
    // through make_window.
    if (parent != HWND_MESSAGE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    State& s = state();
    HWND window;
    WNDPROC procedure;
    {
        // The block ends the lock before the procedure runs, because the procedure may call back
        // into these functions. What is needed from the class is copied out, as c isn't valid
        // afterwards.
        std::lock_guard guard(s.lock);
        const WindowClass* c = className ? find_class(s, className, instance) : nullptr;
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        procedure = c->procedure;
        window = add_window(s, window_kind::message_only, procedure, instance, HWND_MESSAGE,
                            reinterpret_cast<LONG_PTR>(menu), static_cast<std::size_t>(c->extraBytes), style);
    }
    // Lives on this stack frame, so the procedure may use the pointer just during the two creation
    // messages.
    CREATESTRUCTW cs{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                     windowName, className, exStyle};
    LPARAM lp = reinterpret_cast<LPARAM>(&cs);
    // A zero answer to WM_NCCREATE refuses the window and skips WM_CREATE; for WM_CREATE only -1
    // refuses. DestroyWindow then sends the closing messages and removes the entry. The error is
    // set after it, as those calls may set their own.
    if (!procedure(window, WM_NCCREATE, 0, lp) || procedure(window, WM_CREATE, 0, lp) == -1) {
        DestroyWindow(window);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window;
}

BOOL DestroyWindow(HWND window) {
    State& s = state();
    WNDPROC procedure;
    {
        std::lock_guard guard(s.lock);
        Window* w = find(s, window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the owning thread may destroy a window, since its procedure has to run there.
        // Comparing with the thread's existing queue avoids making one: a thread without a queue
        // holds null and owns no window.
        if (w->queue != this_thread_queue.queue) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        procedure = w->procedure;
    }
    // WM_DESTROY comes while the children still exist, then the children go, then a dialog's
    // backend part, and WM_NCDESTROY comes last. The window stays in the table throughout, so its
    // procedure can still use the handle.
    procedure(window, WM_DESTROY, 0, 0);
    // children_of answers a copy of the handles, so the recursive calls can erase table entries
    // during the loop.
    for (HWND child : krx::ui::detail::children_of(window))
        DestroyWindow(child);
    window_kind kind;
    if (krx::ui::detail::kind_of(window, kind) && kind == window_kind::dialog) {
        if (auto* b = krx::ui::current_backend())
            b->destroy_dialog(window);
    }
    procedure(window, WM_NCDESTROY, 0, 0);
    if (krx::ui::detail::thread_focus() == window)
        krx::ui::detail::thread_focus() = nullptr;
    std::lock_guard guard(s.lock);
    // Looked up again because the procedures ran without the lock and may already have destroyed
    // this window; that counts as success.
    Window* w = find(s, window);
    if (!w)
        return TRUE;
    // Drops the window's posted messages. Messages sent by other threads stay queued and get 0
    // from serve_one_sent, which releases their senders.
    auto& posted = w->queue->posted;
    for (auto it = posted.begin(); it != posted.end();)
        it = it->hwnd == window ? posted.erase(it) : it + 1;
    update_event(*w->queue);
    s.windows.erase(key(window));
    return TRUE;
}

BOOL IsWindow(HWND window) {
    State& s = state();
    std::lock_guard guard(s.lock);
    return find(s, window) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = GetCurrentProcessId();
    return w->queue->thread;
}

namespace {

// Reads when value is null; otherwise writes and answers the previous value. A non-negative index
// is a byte offset into the extra bytes, a negative one names a field.
LONG_PTR window_long_at(HWND window, int index, const LONG_PTR* value) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR before = 0;
    if (index >= 0) {
        // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, index 8 is the
        // last that works, since 9 + 8 exceeds 16.
        if (static_cast<std::size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        // Copied as bytes because the index need not be aligned.
        std::memcpy(&before, w->extra.data() + index, sizeof before);
        if (value)
            std::memcpy(w->extra.data() + index, value, sizeof *value);
        return before;
    }
    LONG_PTR* field = nullptr;
    // The procedure and instance have other types, so LONG_PTR copies stand in for them and field
    // can point at any of the four. A write stores both copies back; the one not selected is
    // unchanged.
    LONG_PTR procedure = reinterpret_cast<LONG_PTR>(w->procedure);
    LONG_PTR instance = reinterpret_cast<LONG_PTR>(w->instance);
    switch (index) {
    case GWLP_USERDATA:
        field = &w->userData;
        break;
    case GWLP_ID:
        field = &w->id;
        break;
    case GWLP_WNDPROC:
        field = &procedure;
        break;
    case GWLP_HINSTANCE:
        field = &instance;
        break;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    before = *field;
    if (value) {
        *field = *value;
        w->procedure = reinterpret_cast<WNDPROC>(procedure);
        w->instance = reinterpret_cast<HINSTANCE>(instance);
    }
    // The previous value may itself be 0, as on failure, so the cleared error tells the two apart.
    SetLastError(ERROR_SUCCESS);
    return before;
}

} // namespace

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    return window_long_at(window, index, nullptr);
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    return window_long_at(window, index, &value);
}

LRESULT DefWindowProcW(HWND, UINT message, WPARAM, LPARAM) {
    // CreateWindowExW takes 0 for WM_NCCREATE as a refusal, so windows that rely on this default
    // need TRUE here.
    return message == WM_NCCREATE ? TRUE : 0;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // Without a window the message goes to the calling thread's own queue, which is made if
    // needed.
    if (!window)
        return post(*my_queue(s), nullptr, message, wParam, lParam);
    Window* w = find(s, window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return post(*w->queue, window, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // A thread has a queue only after its first call that needs one, such as GetMessageW or
    // PeekMessageW; until then posting to it fails.
    auto it = s.queues.find(threadId);
    if (it == s.queues.end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return post(*it->second, nullptr, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // WM_QUIT is an ordinary posted message and waits its turn behind those already queued.
    post(*my_queue(s), nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = state();
    std::unique_lock held(s.lock);
    Window* w = find(s, window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The reference is to thread-local storage, so it stays valid while the lock is released.
    const auto& mine = my_queue(s);
    // For a window of this thread the procedure is called directly, ahead of anything queued, and
    // after the unlock so that it can call back in.
    if (w->queue == mine) {
        WNDPROC procedure = w->procedure;
        held.unlock();
        return procedure(window, message, wParam, lParam);
    }
    auto sent = std::make_shared<Sent>(Sent{window, message, wParam, lParam, mine});
    Queue& target = *w->queue;
    target.sent.push_back(sent);
    update_event(target);
    target.changed.notify_all();
    // While it waits, this thread runs messages sent to it, so two threads sending to each other
    // don't deadlock. The wait releases the lock, and any wake-up, such as one from a post, just
    // leads to another test of done.
    while (!sent->done) {
        if (!serve_one_sent(s, held, *mine))
            mine->changed.wait(held);
    }
    return sent->result;
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    State& s = state();
    std::unique_lock held(s.lock);
    const auto& mine = my_queue(s);
    for (;;) {
        // Sent messages run before any posted one is taken. They run inside this call and aren't
        // returned to the caller.
        while (serve_one_sent(s, held, *mine)) {
        }
        // Checked on each round because a procedure run above, or during an earlier round, may
        // have destroyed the window.
        if (window) {
            Window* w = find(s, window);
            if (!w || w->queue != mine) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                // Besides TRUE and FALSE (for WM_QUIT) the answer can be -1, so a loop that tests
                // for non-zero would keep going on an error.
                return -1;
            }
        }
        if (take_posted(*mine, msg, window, filterMin, filterMax, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        mine->changed.wait(held);
    }
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) {
    State& s = state();
    std::unique_lock held(s.lock);
    const auto& mine = my_queue(s);
    // Runs waiting sent messages even when no posted message matches; unlike GetMessageW it then
    // returns without waiting.
    while (serve_one_sent(s, held, *mine)) {
    }
    return take_posted(*mine, msg, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0) ? TRUE
                                                                                                   : FALSE;
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    // Thread messages have no window, so there is no procedure to call.
    if (!msg || !msg->hwnd)
        return 0;
    State& s = state();
    WNDPROC procedure;
    {
        std::lock_guard guard(s.lock);
        Window* w = find(s, msg->hwnd);
        // A window that has gone, or that another thread owns, gets nothing: procedures run on
        // their own thread.
        if (!w || w->queue != this_thread_queue.queue)
            return 0;
        procedure = w->procedure;
    }
    return procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

namespace krx::ui {

// The queue owns the handle and closes it when the thread ends, so callers wait on it but must not
// close it. It must be fetched on the thread that will pump the messages.
HANDLE queue_event() {
    State& s = state();
    std::lock_guard guard(s.lock);
    return my_queue(s)->event;
}

// Runs what was waiting at the start of each phase, sent messages first, and answers how many it
// took. It doesn't block for new messages.
std::size_t run_queue() {
    State& s = state();
    std::unique_lock held(s.lock);
    const auto& mine = my_queue(s);
    std::size_t ran = 0;
    for (std::size_t n = mine->sent.size(); n > 0 && serve_one_sent(s, held, *mine); --n)
        ++ran;
    // The count is fixed up front so that procedures that keep posting can't hold the loop: with 2
    // waiting and a third posted by the first, 2 run here. The empty test covers a procedure that
    // takes messages itself.
    for (std::size_t n = mine->posted.size(); n > 0 && !mine->posted.empty(); --n) {
        MSG m = mine->posted.front();
        mine->posted.pop_front();
        update_event(*mine);
        // DispatchMessageW takes the lock itself and then runs the procedure.
        held.unlock();
        DispatchMessageW(&m);
        held.lock();
        ++ran;
    }
    return ran;
}

} // namespace krx::ui

namespace krx::ui::detail {

// Takes the lock that add_window expects. The procedure gets no creation messages from here.
HWND make_window(window_kind kind, WNDPROC procedure, HINSTANCE instance, HWND parent, LONG_PTR id,
                 std::size_t extraBytes, DWORD style) {
    State& s = state();
    std::lock_guard guard(s.lock);
    return add_window(s, kind, procedure, instance, parent, id, extraBytes, style);
}

bool kind_of(HWND window, window_kind& kind) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, window);
    if (!w)
        return false;
    kind = w->kind;
    return true;
}

HWND child_with_id(HWND parent, int id) {
    State& s = state();
    std::lock_guard guard(s.lock);
    // The table has no useful order, so the smallest matching handle is kept, which is the
    // earliest created. 0 means no match yet and becomes a null handle.
    ULONG_PTR first = 0;
    for (const auto& [k, w] : s.windows) {
        if (w.parent == parent && w.kind == window_kind::control && w.id == id && (first == 0 || k < first))
            first = k;
    }
    return reinterpret_cast<HWND>(first);
}

std::vector<HWND> children_of(HWND parent) {
    State& s = state();
    std::lock_guard guard(s.lock);
    std::vector<ULONG_PTR> keys;
    for (const auto& [k, w] : s.windows) {
        if (w.parent == parent && w.kind == window_kind::control)
            keys.push_back(k);
    }
    // Sorting by handle gives creation order. The result is a snapshot and may hold windows that
    // are destroyed later.
    std::sort(keys.begin(), keys.end());
    std::vector<HWND> out;
    for (auto k : keys)
        out.push_back(reinterpret_cast<HWND>(k));
    return out;
}

bool is_own(HWND window) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, window);
    return w && w->queue == this_thread_queue.queue;
}

// Marks the dialog and leaves it in the table; removing it is up to DestroyWindow. A second call
// replaces the result.
bool end_dialog(HWND dialog, INT_PTR result) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, dialog);
    if (!w || w->kind != window_kind::dialog)
        return false;
    w->ended = true;
    w->result = result;
    return true;
}

// Answers false, with result untouched, while the dialog is open and also once it has left the
// table.
bool dialog_ended(HWND dialog, INT_PTR& result) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, dialog);
    if (!w || !w->ended)
        return false;
    result = w->result;
    return true;
}

// Answers the previous value, so false means either that the flag was off or that there is no such
// window.
bool set_flag(HWND window, window_flag flag, bool value) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, window);
    if (!w)
        return false;
    bool& field = flag == window_flag::visible ? w->visible : w->enabled;
    bool before = field;
    field = value;
    return before;
}

bool get_flag(HWND window, window_flag flag) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, window);
    if (!w)
        return false;
    return flag == window_flag::visible ? w->visible : w->enabled;
}

// Each thread has its own focus, so no lock is needed. DestroyWindow clears it when the focused
// window goes.
HWND& thread_focus() {
    thread_local HWND focus = nullptr;
    return focus;
}

} // namespace krx::ui::detail

HWND GetParent(HWND window) {
    State& s = state();
    std::lock_guard guard(s.lock);
    Window* w = find(s, window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // HWND_MESSAGE marks a message-only window and isn't a real parent, so it is answered as null
    // without setting an error.
    return w->parent == HWND_MESSAGE ? nullptr : w->parent;
}
