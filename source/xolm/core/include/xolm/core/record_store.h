// The node's routes and QoS rules in the registry: the sub-keys Routes and QosRules of the node's key,
// one REG_SZ value per record holding its text form, named "1", "2", ... in list order. Registry failures
// throw krx::registry::_key::_error.
#pragma once

#include <xolm/core/qos_rule.h>
#include <xolm/core/route.h>

#include <win/registry.h>

#include <span>
#include <vector>

namespace tarnwick::node {

// Creates (or opens) the sub-key, deletes every value in it, then writes the records.
void save_routes(HKEY node_key, std::span<const route> routes);
void save_qos_rules(HKEY node_key, std::span<const qos_rule> rules);

// Appends the records of the sub-key in value order; a missing sub-key loads nothing. A route that does not
// read ends the load with its error, the routes before it appended; a QoS rule that does not read is
// skipped (false then). A value that is not REG_SZ, or longer than 259 characters, fails as a query of
// that value.
void load_routes(HKEY node_key, std::vector<route>& routes);
bool load_qos_rules(HKEY node_key, std::vector<qos_rule>& rules);

} // namespace tarnwick::node
