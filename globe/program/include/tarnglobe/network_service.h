// The network service of the bound server as the globe follows it: the network buttons, the shown
// network's sites and links, and the events that keep both current. Calls and events run on the UI
// thread (remoting delivers the events there).
#pragma once

#include <Bandwidth/bandwidth_shared.h>
#include <Network/network.h>
#include <Network/network_shared.h>
#include <krx/com/ptr.h>
#include <tarnglobe/network_content.h>
#include <win/ocidl.h>
#include <win/servprov.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnglobe {

class user_menu;

class network_service {
public:
    // Sites and links go to listener; the buttons to menu; failures of a chosen network to failed.
    network_service(content_listener& listener, user_menu& menu,
                    std::function<void(const std::u16string&)> failed);
    ~network_service();
    network_service(const network_service&) = delete;
    network_service& operator=(const network_service&) = delete;

    // The network manager through the provider, its events followed, the buttons filled. Raises.
    void connect(IServiceProvider* server);

    void refresh_networks();
    // index < 0: none shown. Every subscription on the network shown before is cancelled first. Raises.
    void select_network(int index);

    const network_content& content() const { return content_; }
    INetwork* current() const { return current_.get(); }
    // The bound server's identity: the root drops bind their names over.
    IUnknown* server() const { return server_.get(); }

    // The steps of the sinks (errors of the hierarchy are caught by the sinks).
    void network_created();
    void network_destroyed(INetwork* network);
    void add_site(IUnknown* site);
    void remove_site(IUnknown* site);
    void add_link(IUnknown* link);
    void remove_link(IUnknown* link);
    void follow_group(IUnknown* item, bool with_sites);
    void forget_group(IUnknown* group);
    void position_changed(IUnknown* site);
    void alarm_changed(IUnknown* site, long count);

private:
    class manager_sink;
    class network_sink;
    class group_sink;

    void on_button(int id);
    void unsubscribe();
    void keep(IUnknown* identity);
    void give_back(IUnknown* identity);

    network_content content_;
    user_menu& menu_;
    std::function<void(const std::u16string&)> failed_;
    // Never freed (see the sinks).
    manager_sink* manager_sink_;
    network_sink* network_sink_;
    group_sink* group_sink_;
    krx::com::com_ptr<IUnknown> server_;
    krx::com::com_ptr<INetworkManager> manager_;
    DWORD manager_cookie_ = 0;
    std::vector<krx::com::com_ptr<INetwork>> networks_;
    krx::com::com_ptr<INetwork> current_;
    DWORD network_cookie_ = 0, properties_cookie_ = 0, alarm_cookie_ = 0;
    std::map<IUnknown*, std::pair<krx::com::com_ptr<IGroup>, DWORD>> groups_;
    // The references the shown sites and links hold to their identities.
    std::map<IUnknown*, krx::com::com_ptr<IUnknown>> held_;
    bool loading_ = false;
    // When the lower line last counted the sites of the network that loads.
    std::chrono::steady_clock::time_point loading_shown_;
    static constexpr std::chrono::milliseconds loading_interval{250};
};

} // namespace tarnglobe
