#include "moka.h"

#include <pel/activity_record.h>
#include <pel/manager.h>

#include <xolm/core/model_lock.h>
#include <xolm/core/registry_values.h>
#include <xolm/core/unit_exchanges.h>
#include <xolm/unit/datagram_writer.h>

#include <foundation/com/error.h>
#include <foundation/integer.h>
#include <foundation/io/text/read.h>
#include <modulekit/key_tree.h>
#include <modulekit/module_path.h>
#include <win/combaseapi.h>

#include <cstring>
#include <string>

namespace pel {

namespace {

const WCHAR* const name_value = u"Name";
const WCHAR* const mask_value = u"SubnetMask";
const WCHAR* const network_value = u"NetworkId";

// A copy of the text for the caller, who frees it with CoTaskMemFree.
WCHAR* task_copy(const std::u16string& text) {
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!copy)
        throw com::error(E_OUTOFMEMORY, nullptr);
    std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return copy;
}

// A REG_SZ value of the unit key, or none when it is missing.
bool query_text(const krx::registry::_key& key, const WCHAR* name, std::u16string& text) {
    try {
        key.query_value(name, text);
        return true;
    } catch (const krx::registry::_key::_error& e) {
        if (e.code == ERROR_FILE_NOT_FOUND)
            return false;
        throw;
    }
}

} // namespace

CMoka* CMoka::create(std::uint32_t address) {
    CComObject<CMoka>* made = nullptr;
    com::check(CComObject<CMoka>::CreateInstance(&made));
    made->AddRef();
    made->ip_address = address;
    return made;
}

tarnwick::moka_fields CMoka::fields() const {
    tarnwick::moka_fields f;
    f.name = name;
    f.network_id = network_id;
    f.address = ip_address;
    f.subnet_mask = subnet_mask;
    f.contact = alive;
    f.alarm_count = alarm_count;
    f.latitude = m_latitude;
    f.longitude = m_longitude;
    f.heading = m_heading;
    f.speed = m_speed;
    return f;
}

void CMoka::store(const tarnwick::moka_fields& f) {
    name = f.name;
    network_id = f.network_id;
    subnet_mask = f.subnet_mask;
    m_latitude = f.latitude;
    m_longitude = f.longitude;
    m_heading = f.heading;
    m_speed = f.speed;
}

void CMoka::apply_data(const MOKA_DATA& data) {
    object_lock<CMoka> lock(*this);
    if (data.IpAddress != ip_address)
        throw generic_error_t<WCHAR>(u"cannot change ip address!");
    name = data.Name ? data.Name : u"";
    network_id = data.NetworkId;
    subnet_mask = data.SubnetMask;
    fire_OnDataChanged(data);
    save();
}

void CMoka::save() {
    krx::registry::_key key;
    krx::registry::open_module_key(key, u"moka\\%s", dotted_quad(ip_address).c_str());
    save_record(key);
}

bool CMoka::report_items(std::span<const std::uint8_t> datagram) {
    tarnwick::moka_fields f = fields();
    try {
        const bool asked = tarnwick::moka_report_items(f, datagram, *this);
        store(f);
        return asked;
    } catch (...) {
        // What earlier items stored stays.
        store(f);
        throw;
    }
}

void CMoka::acknowledge(bool asked) {
    tarnwick::mcm::datagram request(tarnwick::mcm::buffer_pool::process().acquire());
    {
        tarnwick::mcm::datagram_writer writer(request, tarnwick::mcm::unicast_request);
        if (asked)
            tarnwick::mcm::block_writer block(writer, acknowledge_command);
        writer.finish();
    }
    tarnwick::mcm::transact(ip_address, request);
    tarnwick::check_registration_reply(request.bytes(), true);
}

void CMoka::withdraw_record() noexcept {
    try {
        krx::registry::_key key;
        krx::registry::open_module_key(key, u"moka");
        key.delete_key(dotted_quad(ip_address).c_str(), false);
    } catch (const error&) {
    }
}

void CMoka::load_record(const krx::registry::_key& key) {
    std::u16string text;
    if (query_text(key, name_value, text))
        name = text;
    subnet_mask = query_text(key, mask_value, text) ? tarnwick::registry::read_address(key, mask_value) : 0;
    network_id = 0;
    if (query_text(key, network_value, text)) {
        io::text::input in(text.c_str());
        network_id = io::text::read<integer<unsigned int, 10, 0, default_tag>>(in).value;
    }
}

void CMoka::save_record(krx::registry::_key& key) {
    key.set_value(name_value, name.c_str());
    tarnwick::registry::write_address(key, mask_value, subnet_mask);
    // Decimal text, not a REG_DWORD.
    const std::string number = std::to_string(network_id);
    key.set_value(network_value, std::u16string(number.begin(), number.end()).c_str());
}

bool CMoka::writes_value(std::u16string_view sub_key, std::u16string_view name) const noexcept {
    return sub_key.empty() && (krx::registry::same_key_name(name, name_value) ||
                               krx::registry::same_key_name(name, mask_value) ||
                               krx::registry::same_key_name(name, network_value));
}

void CMoka::backup_record(com::stream_writer& out) {
    out.write_string(name.c_str());
    out.write_u32(subnet_mask);
    out.write_u32(network_id);
}

void CMoka::restore_record(com::stream_reader& in) {
    WCHAR text[260];
    in.read_string(text);
    name = text;
    subnet_mask = in.read_u32();
    network_id = in.read_u32();
}

void CMoka::clear_names() noexcept {
    object_lock<CMoka> lock(*this);
    name.clear();
}

void CMoka::read_data(MOKA_DATA& data) const {
    data.Name = task_copy(name);
    data.NetworkId = network_id;
    data.IpAddress = ip_address;
    data.SubnetMask = subnet_mask;
}

HRESULT CMoka::ReadData(MOKA_DATA* pData) {
    if (!pData)
        return E_POINTER;
    return com::guarded([&] {
        object_lock<CMoka> lock(*this);
        read_data(*pData);
    });
}

HRESULT CMoka::WriteData(MOKA_DATA* pData) {
    if (!pData)
        return E_POINTER;
    return com::guarded([&] { apply_data(*pData); });
}

HRESULT CMoka::ReadStatus(MOKA_STATUS* pStatus) {
    if (!pStatus)
        return E_POINTER;
    object_lock<CMoka> lock(*this);
    *pStatus = tarnwick::moka_status(fields());
    return S_OK;
}

HRESULT CMoka::ReadDataAndStatus(MOKA_DATA* pData, MOKA_STATUS* pStatus) {
    if (!pData || !pStatus)
        return E_POINTER;
    return com::guarded([&] {
        object_lock<CMoka> lock(*this);
        read_data(*pData);
        *pStatus = tarnwick::moka_status(fields());
    });
}

HRESULT CMoka::Destroy() {
    return com::guarded([&] {
        CManager* manager = CManager::instance();
        if (!manager)
            throw com::error(E_UNEXPECTED, nullptr);
        // The list's reference goes with the removal; this call keeps the object.
        krx::com::com_ptr<IUnknown> held(GetUnknown());
        bool announce = false;
        {
            object_lock<CMoka> lock(*this);
            announce = subnet_mask != 0;
        }
        activity_record record(activity::unit_deleted, manager->GetUnknown(), manager_source_text);
        record.write_node_key(key());
        {
            CManager::ObjectLock lock(manager);
            manager->remove_moka_unit(this);
        }
        record.succeed();
        record.post();
        if (announce)
            manager->fire_IpNodeDestroyed(static_cast<IIpNode*>(this));
    });
}

HRESULT CMoka::GetGpsData(GPS_DATA* pData) {
    if (!pData)
        return E_POINTER;
    object_lock<CMoka> lock(*this);
    if (!alive)
        return S_FALSE;
    *pData = position();
    return S_OK;
}

HRESULT CMoka::GetClassID(CLSID* pClassID) {
    if (!pClassID)
        return E_POINTER;
    *pClassID = CLSID_Moka;
    return S_OK;
}

} // namespace pel
