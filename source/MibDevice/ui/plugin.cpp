// QX520L.ui's tables and exports: the UIs of the SNMP modem driver's 25 classes (its manager, the device
// objects of its seven models and its status event filter) and the renderers of its two event kinds. It
// registers no category UIs and no classes of its own.
#include "devices/status_box.h"
#include "devices/unit_ui.h"
#include "event_renderers.h"
#include "qx410/qx410_ui.h"
#include "qx520i/qx520i_ui.h"
#include "qx530/qx530_ui.h"
#include "qx520l/device_uis.h"
#include "qx520l/unit_ui.h"
#include "rt3180/rt3180_ui.h"
#include "rt3180a/rt3180a_ui.h"
#include "renderers.h"
#include "uis.h"

#include "qx520l_ui_resource_ids.h"

#include <MibDevice/mib_device.h>
#include <MibDevice/mib_device_naming.h>
#include <foundation/error.h>
#include <mibdevice/class_ids.h>
#include <panekit/plugin.h>

#include <win/guid.h>

namespace {

using namespace mibdevice;

// The device classes have no class UI (E_NOTIMPL with nothing made); the devices whose pages are not
// there yet have no instance UI either.
template <const CLSID*>
HRESULT no_class_ui(REFIID, void** result) {
    if (!result)
        return E_POINTER;
    *result = nullptr;
    return E_NOTIMPL;
}

template <const CLSID*>
HRESULT device_ui(IUnknown*, IUnknown*, IUnknown** inner) {
    if (!inner)
        return E_POINTER;
    *inner = nullptr;
    return E_NOTIMPL;
}

template <const CLSID& Class>
constexpr panekit::class_row device_row() {
    return {&Class, no_class_ui<&Class>, device_ui<&Class>};
}

// A device with its instance UI, and still no class UI.
template <const CLSID& Class>
constexpr panekit::class_row ui_row(UI_INSTANCE_CREATOR instance_ui) {
    return {&Class, no_class_ui<&Class>, instance_ui};
}

static_assert(qx520l_ui::qx520l::modulator_icon == IDI_MODULATOR);
static_assert(qx520l_ui::qx520l::demodulator_icon == IDI_DEMODULATOR);
static_assert(qx520l_ui::qx520l::up_converter_icon == IDI_UP_CONVERTER);
static_assert(qx520l_ui::qx520l::down_converter_icon == IDI_DOWN_CONVERTER);
static_assert(qx520l_ui::qx520l::up_converter_name == IDS_UP_CONVERTER);
static_assert(qx520l_ui::qx520l::down_converter_name == IDS_DOWN_CONVERTER);
static_assert(qx520l_ui::devices::connect_text == IDS_UNIT_CONNECT);
static_assert(qx520l_ui::devices::disconnect_text == IDS_UNIT_DISCONNECT);
static_assert(qx520l_ui::qx520l::demodulator_page == IDD_DEMODULATOR_GENERAL);
static_assert(qx520l_ui::qx520l::modulator_page == IDD_MODULATOR_GENERAL);
static_assert(qx520l_ui::qx520l::mask_unlock_check == IDC_MASK_UNLOCK);
static_assert(qx520l_ui::qx520l::device_name_edit == IDC_DEVICE_NAME);

static_assert(qx520l_ui::devices::status_box::dialog_id == IDD_STATUS_BOX);
static_assert(qx520l_ui::devices::status_box::text_id == IDC_STATUS_TEXT);
static_assert(qx520l_ui::qx520l::unit_icon == IDI_QX520L_UNIT);
static_assert(qx520l_ui::qx520l::unit_page == IDD_UNIT_GENERAL);
static_assert(qx520l_ui::qx520l::unit_mask_edit == IDC_UNIT_MASK);
static_assert(qx520l_ui::qx520l::unit_radio_check == IDC_UNIT_RADIO);
static_assert(qx520l_ui::qx410::unit_icon == IDI_QX520L_UNIT);
static_assert(qx520l_ui::qx410::modulator_icon == IDI_MODULATOR);
static_assert(qx520l_ui::qx410::demodulator_icon == IDI_DEMODULATOR);
static_assert(qx520l_ui::qx410::modulator_page == IDD_MODULATOR_GENERAL);
static_assert(qx520l_ui::qx410::demodulator_page == IDD_DEMODULATOR_GENERAL);
static_assert(qx520l_ui::qx530_ui::unit_icon == IDI_QX520L_UNIT);
static_assert(qx520l_ui::qx530_ui::modulator_page == IDD_MODULATOR_GENERAL);
static_assert(qx520l_ui::qx530_ui::demodulator_page == IDD_DEMODULATOR_GENERAL);

constexpr panekit::class_row classes[] = {
    {&CLSID_MibDeviceManager, qx520l_ui::create_manager_class_ui, qx520l_ui::create_manager_ui},
    {&CLSID_Qx520LUnit, no_class_ui<&CLSID_Qx520LUnit>, qx520l_ui::qx520l::create_unit_ui},
    ui_row<CLSID_Qx520LModulator>(qx520l_ui::qx520l::create_modulator_ui),
    ui_row<CLSID_Qx520LDemodulator>(qx520l_ui::qx520l::create_demodulator_ui),
    ui_row<CLSID_Qx520LUpConverter>(qx520l_ui::qx520l::create_up_converter_ui),
    ui_row<CLSID_Qx520LDownConverter>(qx520l_ui::qx520l::create_down_converter_ui),
    ui_row<CLSID_Qx520IUnit>(qx520l_ui::qx520i::create_unit_ui),
    ui_row<CLSID_Qx520IModulator>(qx520l_ui::qx520i::create_modulator_ui),
    ui_row<CLSID_Qx520IDemodulator>(qx520l_ui::qx520i::create_demodulator_ui),
    ui_row<CLSID_Rt3180Unit>(qx520l_ui::rt3180_ui::create_unit_ui),
    ui_row<CLSID_Rt3180Modulator>(qx520l_ui::rt3180_ui::create_modulator_ui),
    ui_row<CLSID_Rt3180Demodulator>(qx520l_ui::rt3180_ui::create_demodulator_ui),
    ui_row<CLSID_Qx530Unit>(qx520l_ui::qx530_ui::create_unit_ui),
    ui_row<CLSID_Qx530Modulator>(qx520l_ui::qx530_ui::create_modulator_ui),
    ui_row<CLSID_Qx530Demodulator>(qx520l_ui::qx530_ui::create_demodulator_ui),
    {&CLSID_Qx410LUnit, no_class_ui<&CLSID_Qx410LUnit>, qx520l_ui::qx410::create_qx410l_unit_ui},
    {&CLSID_Qx410LModulator, no_class_ui<&CLSID_Qx410LModulator>,
     qx520l_ui::qx410::create_qx410l_modulator_ui},
    {&CLSID_Qx410LDemodulator, no_class_ui<&CLSID_Qx410LDemodulator>,
     qx520l_ui::qx410::create_qx410l_demodulator_ui},
    {&CLSID_Qx410IUnit, no_class_ui<&CLSID_Qx410IUnit>, qx520l_ui::qx410::create_qx410i_unit_ui},
    {&CLSID_Qx410IModulator, no_class_ui<&CLSID_Qx410IModulator>,
     qx520l_ui::qx410::create_qx410i_modulator_ui},
    {&CLSID_Qx410IDemodulator, no_class_ui<&CLSID_Qx410IDemodulator>,
     qx520l_ui::qx410::create_qx410i_demodulator_ui},
    ui_row<CLSID_Rt3180AUnit>(qx520l_ui::rt3180a_ui::create_unit_ui),
    ui_row<CLSID_Rt3180AModulator>(qx520l_ui::rt3180a_ui::create_modulator_ui),
    ui_row<CLSID_Rt3180ADemodulator>(qx520l_ui::rt3180a_ui::create_demodulator_ui),
    {&CLSID_StatusEventFilter, qx520l_ui::create_status_filter_class_ui, qx520l_ui::create_status_filter_ui},
};
static_assert(std::size(classes) == 25);

// No plain-text renderer: panekit falls back to the coloured one.
constexpr panekit::event_row events[] = {
    {&parameters_changed_event, qx520l_ui::render_xml<qx520l_ui::render_parameters_xml>, nullptr,
     qx520l_ui::render_colored_text<qx520l_ui::render_parameters_text>, u"SNMP Modem Parameters Changed"},
    {&alarm_status_changed_event, qx520l_ui::render_xml<qx520l_ui::render_alarm_xml>, nullptr,
     qx520l_ui::render_colored_text<qx520l_ui::render_alarm_text>, u"SNMP Modem Alarm Status Changed"},
};

} // namespace

// The console keeps the plug-in loaded: its rows point into it.
STDAPI DllCanUnloadNow() {
    return S_FALSE;
}
STDAPI UI_EnumCLASSUI(IEnumCLASSUI** result) {
    return CEnumCLASSUI::create(std::span<const panekit::class_row>(classes), result);
}
STDAPI UI_EnumEVENTUI(IEnumEVENTUI** result) {
    return CEnumEVENTUI::create(std::span<const panekit::event_row>(events), result);
}
