#include "rt3180_device_stand_in.h"

#include "unit_impl.h"

#include <win/atlcom.h>

namespace pel::rt3180 {

namespace {

class stand_in_device : public device_impl<stand_in_device, krx_object_base>,
                        public IDeviceParameterAccess,
                        public IMonikerSource,
                        public device {
public:
    BEGIN_COM_MAP(stand_in_device)
    COM_INTERFACE_ENTRY(IDeviceParameterAccess)
    COM_INTERFACE_ENTRY(IMonikerSource)
    COM_INTERFACE_ENTRY(IAlarmStatus)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(stand_in_device)
    CONNECTION_POINT_ENTRY(IID_IAlarmStatusEvents)
    END_CONNECTION_POINT_MAP()

    void attach(device_host& host, std::u16string_view name, std::uint32_t address) {
        m_host = &host;
        krx_object_base::name = name;
        m_address = address;
    }

    // device
    IUnknown* identity() noexcept override { return GetUnknown(); }
    std::uint32_t device_address() const noexcept override { return m_address; }
    void set_alive(bool value) override { krx_object_base::alive = value; }
    bool alive() const noexcept override { return krx_object_base::alive; }
    void set_alarm_count(int count) override { krx_object_base::alarm_count = count; }
    int alarm_count() const noexcept override { return alarm_value(); }
    void post_alarm_count_changed(int count) override { fire_AlarmCountChanged(count); }
    void status_element(std::span<const std::uint8_t>) override {}
    void parameters_refreshed() override {}
    void unit_name_changed() override {}
    void fire_data_changed() override {}
    void send_home_request(bool) override {}
    void load(HKEY) override {}
    void save(HKEY) const override {}
    void save() const override {}
    device_record record() const override { return {krx_object_base::name, {}, {}, false, 0, false, false}; }
    void restore(const device_record& record) override { krx_object_base::name = record.name; }
    void bind_links(IBindCtx*) noexcept override {}
    void unbind_links() noexcept override {}
    bool searchable() const noexcept override { return false; }
    void clear_name() override { krx_object_base::name.clear(); }
    void release() noexcept override { m_host = nullptr; }

    // IDeviceParameterAccess: the unit's.
    HRESULT GetDeviceParameters(BYTE* Data, ULONG Size) override {
        object_lock<stand_in_device> lock(*this);
        return m_host ? m_host->get_parameters(m_address, Data, Size) : E_UNEXPECTED;
    }
    HRESULT ReadDeviceParameters(BYTE* Data, ULONG Size) override {
        object_lock<stand_in_device> lock(*this);
        return m_host ? m_host->read_parameters(m_address, Data, Size) : E_UNEXPECTED;
    }
    HRESULT WriteDeviceParameters(BYTE* Data, ULONG Size) override {
        object_lock<stand_in_device> lock(*this);
        return m_host ? m_host->write_parameters(m_address, Data, Size) : E_UNEXPECTED;
    }

    // IMonikerSource: the device moniker of the unit's device (device type 0).
    HRESULT GetMoniker(IMoniker** ppmk) override {
        if (!ppmk)
            return E_POINTER;
        *ppmk = nullptr;
        return com::guarded([&] {
            std::uint32_t unit_address = 0;
            {
                object_lock<stand_in_device> lock(*this);
                if (!m_host)
                    throw generic_error(u"unexpected");
                unit_address = m_host->address();
            }
            krx::com::com_ptr<ICreatePelMoniker> factory;
            com::check(CoGetClassObject(CLSID_PelMoniker, CLSCTX_ALL, nullptr, IID_ICreatePelMoniker,
                                        factory.put_void()));
            com::check(factory->CreateDeviceMoniker(rt3180_unit_type, unit_address, 0, m_address, ppmk));
        });
    }

private:
    device_host* m_host = nullptr;
    std::uint32_t m_address = 0;
};

} // namespace

device_ref create_stand_in_device(device_host& host, std::u16string_view name, std::uint32_t device_address) {
    CComObject<stand_in_device>* raw = nullptr;
    com::check(CComObject<stand_in_device>::CreateInstance(&raw));
    krx::com::com_ptr<IUnknown> object(raw->GetUnknown());
    raw->attach(host, name, device_address);
    return device_ref(std::move(object), static_cast<device*>(raw));
}

} // namespace pel::rt3180
