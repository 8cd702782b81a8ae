// The sink of a server event interface whose events run on the UI thread.
#pragma once

#include <panekit/templates/detail.h>

// ---------------------------------------------------------------------------------------------------------
// Server events onto the UI thread

// The sink of T's object's server event interfaces I... (one object for all of them, subscribed to each in
// their order). Its event methods (written in the derived class, which lists each I in its COM map) may run
// on any thread: each only posts a work item with post(&T::handler, arguments...), and the handler runs on
// the UI thread. While attached the sink holds T's controlling unknown, so a work item can always take a
// reference on it; detach drops it. Its counts are interlocked; its owner and hold are guarded by a
// lock of one byte.
template <class T, class... I>
class CNotifySinkImpl : public CComObjectRootEx<CComMultiThreadModelNoCS>, public I... {
    static_assert(sizeof...(I) > 0);

public:
    // Connects to the events of owner's object, each interface in turn; a failed connection leaves its
    // cookie 0. UI thread.
    void attach(T* owner) {
        {
            std::lock_guard lock(m_lock);
            m_owner = owner;
            m_hold = owner->GetControllingUnknown();
        }
        m_source = static_cast<IUnknown*>(owner->object());
        std::size_t k = 0;
        ((m_cookies[k] = advise_one<I>(k), ++k), ...);
    }

    // Disconnects what is connected, in the same order; later events answer E_UNEXPECTED. UI thread.
    void detach() {
        std::size_t k = 0;
        ((unadvise_one<I>(k, m_cookies[k]), ++k), ...);
        m_source.reset();
        krx::com::com_ptr<IUnknown> hold;
        {
            std::lock_guard lock(m_lock);
            m_owner = nullptr;
            hold = std::move(m_hold);
        }
    }

    // The cookie of the first interface's subscription, or of the index-th; 0 while not connected.
    DWORD cookie(std::size_t index = 0) const noexcept { return m_cookies[index]; }
    bool attached() const {
        std::lock_guard lock(m_lock);
        return m_owner != nullptr;
    }

protected:
    // From a derived constructor, for a sink whose first interface is IAlarmStatusEvents: that
    // subscription is shared with the other sinks of this process on the same object (AdviseAlarmEvents),
    // and its AlarmCountChanged posts its own item, then hands the event on (forward_alarm_count).
    void share_alarm_events() noexcept { m_share_alarms = true; }
    // After the sink's own post (hr): the event to the sinks that share this one's connection; S_OK when
    // there is one (the connection serves them still), else hr.
    HRESULT forward_alarm_count(IUnknown* source, LONG count, HRESULT hr) {
        using first = std::tuple_element_t<0, std::tuple<I...>>;
        return m_share_alarms && ForwardAlarmCount(static_cast<first*>(this), source, count) ? S_OK : hr;
    }

    // From an event method: copies the arguments into a work item that runs (owner->*handler)(...) on the
    // UI thread, holding a reference on the owner. E_UNEXPECTED while detached; S_OK otherwise, even when
    // the item cannot be made or posted (the event is then lost, and an unposted item is deleted).
    template <class... Params, class... Args>
    HRESULT post(void (T::*handler)(Params...), Args&&... args) {
        krx::com::com_ptr<IUnknown> hold;
        T* owner = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (!m_owner)
                return E_UNEXPECTED;
            owner = m_owner;
            hold = m_hold;
        }
        com::ignore_errors([&] {
            auto* item = new work_item<void (T::*)(Params...), panekit::templates_detail::stored_t<Args>...>(
                std::move(hold), owner, handler, std::forward<Args>(args)...);
            if (FAILED(PostUserWorkItem(&run_item<std::remove_pointer_t<decltype(item)>>, item)))
                delete item;
        });
        return S_OK;
    }

private:
    template <class Events>
    DWORD advise_one(std::size_t index) {
        DWORD cookie = 0;
        const HRESULT hr =
            m_share_alarms && index == 0
                ? AdviseAlarmEvents(m_source.get(), static_cast<Events*>(this), &cookie)
                : AtlAdvise(m_source.get(), static_cast<Events*>(this), krx::com::uuid_of<Events>(), &cookie);
        return FAILED(hr) ? 0 : cookie;
    }
    template <class Events>
    void unadvise_one(std::size_t index, DWORD& cookie) {
        if (cookie != 0) {
            if (m_share_alarms && index == 0)
                UnadviseAlarmEvents(m_source.get(), cookie);
            else
                AtlUnadvise(m_source.get(), krx::com::uuid_of<Events>(), cookie);
            cookie = 0;
        }
    }

    template <class Handler, class... Stored>
    struct work_item {
        template <class... Args>
        work_item(krx::com::com_ptr<IUnknown> h, T* o, Handler f, Args&&... args)
            : hold(std::move(h)), owner(o), handler(f), arguments(std::forward<Args>(args)...) {}

        krx::com::com_ptr<IUnknown> hold;
        T* owner;
        Handler handler;
        std::tuple<Stored...> arguments;
    };

    template <class Item>
    static HRESULT run_item(void* context) {
        std::unique_ptr<Item> item(static_cast<Item*>(context));
        return com::guarded(
            [&] { std::apply([&](auto&... a) { (item->owner->*item->handler)(a...); }, item->arguments); });
    }

    T* m_owner = nullptr;
    krx::com::com_ptr<IUnknown> m_hold;
    krx::com::com_ptr<IUnknown> m_source;
    DWORD m_cookies[sizeof...(I)] = {};
    bool m_share_alarms = false;
    mutable panekit::templates_detail::small_lock m_lock;
};
