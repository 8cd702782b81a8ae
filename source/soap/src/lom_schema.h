// The web service's wire contract, read by soapcpp2 at build time: the types and the 22 operations.
// Operations have invisible names (leading "__"): no wrapper element is written or expected, the first
// parameter element routes the request (see server.cpp). A single '_' stands for '-' in XML names.
// soapcpp2 reads the //gsoap directives and the occurrence numbers as they stand: not formatted.
// clang-format off

//gsoap code service name: lom
//gsoap code service style: document
//gsoap code service encoding: literal
//gsoap code service namespace: http://lom.krx.invalid/tarnwick/lom/service.wsdl
//gsoap data schema namespace: http://lom.krx.invalid/tarnwick/lom/types.xsd
//gsoap data schema elementForm: unqualified
//gsoap data schema attributeForm: unqualified

#import "stlvector.h"

// A typedef with the data prefix becomes a named simple type in the generated schema, so renaming
// one changes what clients see even when its C++ type stays the same.
typedef unsigned int data__ibs_enable;
typedef unsigned int data__bit_rate;
// 64 bits wide, since 32 bits end at 4,294,967,295.
typedef unsigned long long data__frequency;
// A signed whole number: a fraction of a degree can only be sent as a scaled integer.
typedef long long data__coordinate;
typedef int data__alarm_count;
typedef std::string data__ip_subnet;

class data__string_array {
  public:
    // On a vector, 0 means that the element may occur any number of times or not at all; an empty
    // vector writes no element. On a single member 1 means required and 0 optional.
    std::vector<std::string> items 0;
};

class data__position {
  public:
    data__coordinate latitude 1;
    data__coordinate longitude 1;
};

// The id is the text that objects.cpp parses as a moniker display name, at most 259 characters. An
// object without a moniker gets the id "(none)", which bind refuses, so such an entry can be
// listed but not queried by that id.
class data__named_entity {
  public:
    std::string id 1;
    std::string name 1;
};

class data__named_entities {
  public:
    std::vector<data__named_entity> named_entity 0;
};

// For a device, fill_columns makes one item from each panekit column: its heading as name, its
// text as value.
class data__status_item {
  public:
    std::string name 1;
    std::string value 1;
};

class data__status_items {
  public:
    std::vector<data__status_item> items 0;
};

// Both ends are required, but the schema does not demand that base is at most top; code that takes
// a range from outside has to compare them itself.
class data__bandwidth_range {
  public:
    data__frequency base 1;
    data__frequency top 1;
};

class data__site_status {
  public:
    std::string id 1;
    std::string name 1;
    data__alarm_count alarms 1;
    // An optional single value is a pointer: null leaves the element out, so an unknown position
    // differs from one at 0, 0. Code that reads the record must test for null first.
    data__position* position 0;
    data__ip_subnet* ip_subnet 0;
};

class data__sites_status {
  public:
    std::vector<data__site_status> sites 0;
};

// Satellite, slot and allocated_demod are left out of the answer when null, while switch_status
// and bit_rate are written even when empty or 0.
class data__remote_status {
  public:
    std::string id 1;
    std::string name 1;
    data__alarm_count alarms 1;
    data__position* position 0;
    data__ip_subnet* ip_subnet 0;
    data__named_entity* satellite 0;
    std::string switch_status 1;
    data__bandwidth_range* slot 0;
    data__bit_rate bit_rate 1;
    data__named_entity* allocated_demod 0;
};

class data__remotes_status {
  public:
    // The member name is the XML element name, so each remote is sent in an element called sites,
    // as in data__sites_status. Renaming it breaks clients.
    std::vector<data__remote_status> sites 0;
};

class data__bandwidth_pool {
  public:
    std::string id 1;
    std::string name 1;
    data__bandwidth_range* range 0;
};

class data__bandwidth_pools {
  public:
    std::vector<data__bandwidth_pool> pools 0;
};

class data__device_id {
  public:
    std::string id 1;
    std::string name 1;
    bool out_of_band 1;
};

class data__devices_id {
  public:
    std::vector<data__device_id> devices 0;
};

class data__device_status {
  public:
    std::string id 1;
    std::string name 1;
    bool out_of_band 1;
    // fill_columns puts here the number that the device's IItemStatus::GetStatus returns.
    data__alarm_count alarms 1;
    // fill_columns appends in column order and does not clear the vector first: pass it a new
    // record, or the columns of the earlier fill stay in front. If a column fails, those read
    // before it remain and the error is thrown.
    std::vector<data__status_item> status_items 0;
};

class data__devices_status {
  public:
    std::vector<data__device_status> status_list 0;
};

class data__offchannel_channel {
  public:
    data__bit_rate bitrate 1;
    std::string modulator_id 1;
    // A pointer to a list keeps two cases apart: null means that the element was absent, an empty
    // array that it was present without items.
    data__string_array* demodulators_id 0;
};

class data__offchannel_channels {
  public:
    data__offchannel_channel* channels 0;
};

// Enable is an unsigned number on the wire, not a boolean like out_of_band, so values other than 0
// and 1 also parse.
class data__application_policy {
  public:
    unsigned int type 1;
    data__ibs_enable enable 1;
    unsigned int minimum 1;
    unsigned int maximum 1;
};

// Shared by both directions: read_onchannel_policy answers with it and write_onchannel_policy
// takes it. A member added or changed here alters both messages.
class data__onchannel_policy {
  public:
    data__bit_rate excess 1;
    data__bit_rate minimum 1;
    data__bit_rate maximum 1;
    data__ibs_enable enable_load 1;
    data__ibs_enable enable_scheduled 1;
    data__ibs_enable enable_application 1;
    // This spelling is part of the wire contract, since the element name is made from it; changing
    // a letter makes existing clients' policies go unrecognised.
    std::vector<data__application_policy> appplication_policies 0;
};

// The leading underscore tells soapcpp2 that this is an element of its own with its type inside,
// not a named type to be reused.
class _data__write_onchannel_policy_request {
  public:
    std::string site_id 1;
    // Null when the client leaves the policy out: the request still parses, so the handler has to
    // check.
    data__onchannel_policy* policy 0;
};

class _data__execute_offchannel_switch_request {
  public:
    // May arrive empty, as the schema asks for no minimum.
    std::vector<data__offchannel_channel> channels 0;
};

// The response of the operations that answer with an empty Body.
struct __code__empty {};

// In each operation the last parameter is the response and those before it are inputs. The int
// returned is gSOAP's status, SOAP_OK or an error that is sent as a fault.
int __code__enum_networks(void* _, data__named_entities& data__enum_networks_response);
// The parameter's name is the name of the request element, so it is part of the contract, unlike
// an ordinary C++ parameter name.
int __code__enum_hubs(std::string data__enum_hubs_request, data__named_entities& data__enum_hubs_response);
int __code__enum_hubs_status(std::string data__enum_hubs_status_request,
                             data__sites_status& data__enum_hubs_status_response);
int __code__enum_remotes(std::string data__enum_remotes_request, data__named_entities& data__enum_remotes_response);
int __code__enum_remotes_status(std::string data__enum_remotes_status_request,
                                data__remotes_status& data__enum_remotes_status_response);
int __code__query_hub_status(std::string data__query_hub_status_request,
                             data__site_status& data__query_hub_status_response);
int __code__query_remote_status(std::string data__query_remote_status_request,
                                data__remote_status& data__query_remote_status_response);
int __code__enum_pools(std::string data__enum_pools_request, data__bandwidth_pools& data__enum_pools_response);
int __code__enum_satellites(std::string data__enum_satellites_request,
                            data__named_entities& data__enum_satellites_response);
int __code__enum_modulators(std::string data__enum_modulators_request,
                            data__devices_id& data__enum_modulators_response);
int __code__enum_modulators_status(std::string data__enum_modulators_status_request,
                                   data__devices_status& data__enum_modulators_status_response);
int __code__query_modulator_status(std::string data__query_modulator_status_request,
                                   data__device_status& data__query_modulator_status_response);
int __code__enum_demodulators(std::string data__enum_demodulators_request,
                              data__devices_id& data__enum_demodulators_response);
int __code__enum_demodulators_status(std::string data__enum_demodulators_status_request,
                                     data__devices_status& data__enum_demodulators_status_response);
int __code__query_demodulator_status(std::string data__query_demodulator_status_request,
                                     data__device_status& data__query_demodulator_status_response);
int __code__read_onchannel_policy(std::string data__read_onchannel_policy_request,
                                  data__onchannel_policy& data__read_onchannel_policy_response);
// The request record comes as a pointer, which is null when its element could not be matched.
int __code__write_onchannel_policy(_data__write_onchannel_policy_request* data__write_onchannel_policy_request,
                                   struct __code__empty*);
// Without a wrapper, the id and the rate are two sibling elements directly in the Body.
int __code__execute_onchannel_switch(std::string data__execute_onchannel_switch_request,
                                     data__bit_rate data__execute_onchannel_switch_rate, struct __code__empty*);
int __code__execute_offchannel_switch(
    _data__execute_offchannel_switch_request* data__execute_offchannel_switch_request, struct __code__empty*);
// The value is the output here, hence the reference; in write_entity_property the third parameter
// is an input, passed by value, and the response follows it.
int __code__read_entity_property(std::string data__read_entity_property_source,
                                 std::string data__read_entity_property_name,
                                 std::string& data__read_entity_property_value);
int __code__write_entity_property(std::string data__write_entity_property_source,
                                  std::string data__write_entity_property_name,
                                  std::string data__write_entity_property_value, struct __code__empty*);
int __code__delete_entity_property(std::string data__delete_entity_property_source,
                                   std::string data__delete_entity_property_name, struct __code__empty*);
// clang-format on
