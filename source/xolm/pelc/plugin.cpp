// pelc's tables and exports: the UIs of the equipment server's classes, the subnet menu part that every
// managed subnet gets, and the renderers of the server's 26 event kinds.
#include "renderers.h"
#include "uis.h"
#include "unplaced_nodes.h"

#include <panekit/plugin.h>

#include <win/guid.h>
#include <xolm/class_ids.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>
#include <subnet/subnet.h>

namespace {

// The managed subnet's class, used as the category that carries the subnet menu part.
constexpr GUID CATID_ManagedSubnet = CLSID_ManagedSubnet;

const panekit::class_row classes[] = {
    {&xolm::CLSID_Moka, nullptr, pelc::create_moka_ui},
    {&xolm::CLSID_RT3180, nullptr, pelc::create_rt3180_unit_ui},
    {&xolm::CLSID_RT3180_Mod, nullptr, pelc::create_rt3180_modulator_ui},
    {&xolm::CLSID_RT3180_Demod, nullptr, pelc::create_rt3180_demodulator_ui},
    {&CLSID_Xolm, pelc::create_xolm_class_ui, pelc::create_xolm_ui},
    {&CLSID_PelManager, pelc::create_manager_class_ui, pelc::create_manager_ui},
    {&CLSID_XolmNetwork, nullptr, pelc::create_transponder_ui},
    {&xolm::CLSID_Device, nullptr, pelc::create_device_ui},
    {&xolm::CLSID_Modulator, nullptr, pelc::create_device_ui},
    {&xolm::CLSID_Demodulator, nullptr, pelc::create_device_ui},
    {&CLSID_XolmFaultStatusFilter, pelc::create_fault_status_filter_class_ui,
     pelc::create_fault_status_filter_ui},
    {&pelc::CLSID_UnPlacedNodes, nullptr, pelc::create_unplaced_nodes_ui},
};

const panekit::category_row categories[] = {
    {&CATID_ManagedSubnet, pelc::create_subnet_ui},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, categories, pelc::events)
