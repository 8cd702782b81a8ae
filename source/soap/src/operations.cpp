// The 22 operations and the frame they share: credentials and privilege bits first, then the operation's
// steps; an error becomes a fault of at most 255 characters (logged) and nothing collected is sent.
#include "link.h"
#include "lom_ws.h"

#include "soapH.h"

#include <win/text.h>

namespace {

// Privilege bits of the user table.
enum : std::uint32_t {
    onchannel_switch = 1,
    offchannel_switch = 2,
    read_policy = 4,
    write_policy = 8,
    pools = 16,
    read_property = 32,
    write_property = 64,
    delete_property = 128,
};

constexpr std::size_t max_text = 259;

std::string cut_fault(std::string text) {
    // At most 255 characters, cut at a character's start so that the text stays UTF-8.
    if (text.size() > 255) {
        std::size_t end = 255;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return text;
}

template <class Steps>
int operation(struct soap* soap, std::uint32_t bit, Steps&& steps) {
    if (lom::authentication_enabled()) {
        if (!lom::authenticate(soap->userid, soap->passwd))
            return 401;
        if (bit != 0 && !lom::has_privilege(soap->userid, soap->passwd, bit))
            return 403;
    }
    try {
        steps();
        return SOAP_OK;
    } catch (const lom::error& e) {
        const std::string text = cut_fault(e.what());
        lom::log_line(text);
        return soap_receiver_fault(soap, text.c_str(), nullptr);
    } catch (const std::exception& e) {
        return soap_receiver_fault(soap, e.what(), nullptr);
    }
}

// Ids, names and values are held in 260 characters by the server's calls: longer ones are refused whole.
void check_text(const std::string& text, const char* what) {
    if (krx::platform::to_utf16(text).size() > max_text)
        throw lom::error(std::string("The ") + what + " is too long (at most 259 characters)");
}

// The active server, for the operation's binds. The operations do not reach the server's objects yet: with
// an active server they fail with a fault rather than answer an empty result.
[[noreturn]] void active_server() {
    if (!lom::active_server())
        throw lom::error(lom::no_active_server);
    throw lom::error(lom::not_carried_out);
}

// An operation that reads the object named by id and answers what it collects.
template <class Response>
int listing(struct soap* soap, std::uint32_t bit, const std::string& id, Response& out) {
    return operation(soap, bit, [&] {
        check_text(id, "id");
        (void)out;
        active_server();
    });
}

} // namespace

int __code__enum_networks(struct soap* soap, void*, data__named_entities& response) {
    return operation(soap, 0, [&] {
        (void)response;
        active_server();
    });
}

int __code__enum_hubs(struct soap* soap, std::string network, data__named_entities& response) {
    return listing(soap, 0, network, response);
}

int __code__enum_hubs_status(struct soap* soap, std::string network, data__sites_status& response) {
    return listing(soap, 0, network, response);
}

int __code__enum_remotes(struct soap* soap, std::string network, data__named_entities& response) {
    return listing(soap, 0, network, response);
}

int __code__enum_remotes_status(struct soap* soap, std::string network, data__remotes_status& response) {
    return listing(soap, 0, network, response);
}

int __code__query_hub_status(struct soap* soap, std::string site, data__site_status& response) {
    return listing(soap, 0, site, response);
}

int __code__query_remote_status(struct soap* soap, std::string site, data__remote_status& response) {
    return listing(soap, 0, site, response);
}

int __code__enum_pools(struct soap* soap, std::string satellite, data__bandwidth_pools& response) {
    return listing(soap, pools, satellite, response);
}

int __code__enum_satellites(struct soap* soap, std::string network, data__named_entities& response) {
    return listing(soap, 0, network, response);
}

int __code__enum_modulators(struct soap* soap, std::string site, data__devices_id& response) {
    return listing(soap, 0, site, response);
}

int __code__enum_modulators_status(struct soap* soap, std::string site, data__devices_status& response) {
    return listing(soap, 0, site, response);
}

int __code__query_modulator_status(struct soap* soap, std::string device, data__device_status& response) {
    return listing(soap, 0, device, response);
}

int __code__enum_demodulators(struct soap* soap, std::string site, data__devices_id& response) {
    return listing(soap, 0, site, response);
}

int __code__enum_demodulators_status(struct soap* soap, std::string site, data__devices_status& response) {
    return listing(soap, 0, site, response);
}

int __code__query_demodulator_status(struct soap* soap, std::string device, data__device_status& response) {
    return listing(soap, 0, device, response);
}

int __code__read_onchannel_policy(struct soap* soap, std::string site, data__onchannel_policy& response) {
    return listing(soap, read_policy, site, response);
}

int __code__write_onchannel_policy(struct soap* soap, _data__write_onchannel_policy_request* request,
                                   struct __code__empty*) {
    return operation(soap, write_policy, [&] {
        if (!request)
            throw lom::error("The request holds no site");
        check_text(request->site_id, "site id");
        if (!request->policy)
            throw lom::error("The request holds no policy");
        active_server();
    });
}

int __code__execute_onchannel_switch(struct soap* soap, std::string site, data__bit_rate,
                                     struct __code__empty*) {
    return operation(soap, onchannel_switch, [&] {
        check_text(site, "site id");
        active_server();
    });
}

int __code__execute_offchannel_switch(struct soap* soap, _data__execute_offchannel_switch_request* request,
                                      struct __code__empty*) {
    return operation(soap, offchannel_switch, [&] {
        if (request)
            for (const data__offchannel_channel& channel : request->channels) {
                check_text(channel.modulator_id, "modulator id");
                if (channel.demodulators_id)
                    for (const std::string& id : channel.demodulators_id->items)
                        check_text(id, "demodulator id");
            }
        active_server();
    });
}

int __code__read_entity_property(struct soap* soap, std::string source, std::string name,
                                 std::string& value) {
    return operation(soap, read_property, [&] {
        check_text(source, "entity id");
        check_text(name, "property name");
        (void)value;
        active_server();
    });
}

int __code__write_entity_property(struct soap* soap, std::string source, std::string name, std::string value,
                                  struct __code__empty*) {
    return operation(soap, write_property, [&] {
        // Whether the user may create a string-table property; asked also with authentication off.
        const std::uint32_t privileges = lom::privileges_of(soap->userid, soap->passwd);
        (void)privileges;
        check_text(source, "entity id");
        check_text(name, "property name");
        check_text(value, "property value");
        active_server();
    });
}

int __code__delete_entity_property(struct soap* soap, std::string source, std::string name,
                                   struct __code__empty*) {
    return operation(soap, delete_property, [&] {
        check_text(source, "entity id");
        check_text(name, "property name");
        active_server();
    });
}
