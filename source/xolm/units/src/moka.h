// CMoka: a MOKA unit, a roaming remote that reports its position. It keeps the unit's name, network data and
// last position, serves the position (IGpsSource) and tells of data, status and position changes. Its
// registry record lives in moka\<dotted address> below the module key: "Name", "SubnetMask" (dotted) and
// "NetworkId" (decimal), all REG_SZ.
#pragma once

#include "unit_impl.h"
#include "unit_list_store.h"

#include <pel/binding.h>

#include <xolm/class_ids.h>
#include <xolm/core/moka_helpers.h>

#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <cstdint>
#include <span>

namespace pel {

// The object behind an interface pointer of a MOKA unit.
struct IMokaInternal : object_internal<IMokaInternal> {};
inline constexpr IID IID_IMokaInternal = {
    0x3C0E42A1, 0x7D2B, 0x4F1E, {0x9A, 0x61, 0x2E, 0x55, 0xC4, 0x0B, 0x8D, 0x17}};

} // namespace pel

KRX_UUID(pel::IMokaInternal, pel::IID_IMokaInternal)

namespace pel {

using xolm::CLSID_Moka;

// The command that acknowledges a unit's report.
inline constexpr std::uint8_t acknowledge_command = 16;

class CMoka : public unit_impl<CMoka, moka_unit_type>,
              public IMoka,
              public IGpsSource,
              public IPersist,
              public object_internal_impl<CMoka, IMokaInternal>,
              public IGpsEventsCP<CMoka>,
              public IMokaEventsCP<CMoka>,
              public listed_unit,
              private tarnwick::moka_sink {
public:
    using internal_interface = IMokaInternal;

    // IMoka first: the identity that AlarmCountChanged passes.
    BEGIN_COM_MAP(CMoka)
    COM_INTERFACE_ENTRY(IMoka)
    COM_INTERFACE_ENTRY(IGpsSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IPersist)
    COM_INTERFACE_ENTRY(IContainer)
    COM_INTERFACE_ENTRY(IIpNode)
    COM_INTERFACE_ENTRY(IIpInterface)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IMokaInternal)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CMoka)
    CONNECTION_POINT_ENTRY(IID_IGpsEvents)
    CONNECTION_POINT_ENTRY(IID_IMokaEvents)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    // A new unit at the address, every other field at its default, with one reference for the caller.
    static CMoka* create(std::uint32_t address);

    // The body of WriteData: "cannot change ip address!" for another address; else stores the record,
    // fires OnDataChanged and saves the registry record. Under the lock.
    void apply_data(const MOKA_DATA& data);
    // The record into moka\<address> below the module key, created when missing.
    void save() override;

    // The position, under the lock.
    GPS_DATA position() const noexcept { return {m_latitude, m_longitude, m_heading, m_speed}; }

    // What unit_impl asks of its unit.
    bool report_items(std::span<const std::uint8_t> datagram);
    void acknowledge(bool asked);
    void withdraw_record() noexcept;

    // listed_unit
    void load_record(const krx::registry::_key& key) override;
    void save_record(krx::registry::_key& key) override;
    bool writes_value(std::u16string_view sub_key, std::u16string_view name) const noexcept override;
    void backup_record(com::stream_writer& out) override;
    void restore_record(com::stream_reader& in) override;
    void connect_handler() override { connect(); }
    void disconnect_handler() override { tarnwick::handler_table::remove(ip_address); }
    void stop_unit_timers() noexcept override { stop_timers(); }
    void clear_names() noexcept override;

    // IMoka
    HRESULT ReadData(MOKA_DATA* pData) override;
    HRESULT WriteData(MOKA_DATA* pData) override;
    HRESULT ReadStatus(MOKA_STATUS* pStatus) override;
    HRESULT ReadDataAndStatus(MOKA_DATA* pData, MOKA_STATUS* pStatus) override;
    HRESULT Destroy() override;

    // IGpsSource: S_FALSE, nothing written, while the unit is not alive.
    HRESULT GetGpsData(GPS_DATA* pData) override;

    // IPersist
    HRESULT GetClassID(CLSID* pClassID) override;

private:
    tarnwick::moka_fields fields() const;
    void store(const tarnwick::moka_fields& fields);
    void read_data(MOKA_DATA& data) const;

    // moka_sink: the helpers' events and save.
    void gps_data(const GPS_DATA& position) override { fire_OnGpsData(position); }
    void status_changed(const MOKA_STATUS& status) override { fire_OnStatusChanged(status); }
    void data_changed(const MOKA_DATA& data) override { fire_OnDataChanged(data); }

    std::int32_t m_latitude = 0;
    std::int32_t m_longitude = 0;
    std::int32_t m_heading = 0;
    std::int32_t m_speed = 0;
};

} // namespace pel
