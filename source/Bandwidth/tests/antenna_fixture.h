// What the antenna tests share: builders of antennas and converters, and a sink that keeps the antennas'
// and converters' events.
#pragma once

#include "inventory_fixture.h"

#include <Bandwidth/bandwidth.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace bandwidth_test {

// The descriptor only borrows its memory: Visibility and BwRestriction point into the two by-value
// vectors, which live until this function returns and so outlast CreateAntenna. A failed creation
// is noted by EXPECT_EQ, which does not stop the test.
inline com_ptr<IAntenna> make_antenna(ISatellite* satellite, const char16_t* name,
                                      std::vector<RANGE> visibility = {},
                                      std::vector<RANGE> restrictions = {}, short rx_gain = 0) {
    ANTENNADATA data{};
    data.Name = const_cast<LPWSTR>(name);
    data.Operator = const_cast<LPWSTR>(u"operator");
    data.Contact = const_cast<LPWSTR>(u"contact");
    // The gain counts hundredths of a decibel: 250 ends up in the registry as "2.5dB".
    data.RxGain = rx_gain;
    data.Visibility = RANGEARRAY{static_cast<UINT>(visibility.size()), visibility.data()};
    data.BwRestriction = RANGEARRAY{static_cast<UINT>(restrictions.size()), restrictions.data()};
    com_ptr<IAntenna> antenna;
    EXPECT_EQ(satellite->CreateAntenna(&data, antenna.put()), S_OK);
    return antenna;
}

// References and bandwidth are in hertz, the power limit in hundredths of a dBm, so -350 is stored
// as "-3.5dBm". The fixed 0 after the name is the inversion, stored as "Normal".
inline com_ptr<IUpConverter> make_up_converter(IAntenna* antenna, LONGLONG if_reference,
                                               LONGLONG rf_reference, LONGLONG bandwidth = 500000000,
                                               short power_limit = 0, const char16_t* name = u"up") {
    UPCONVERTERDATA data{const_cast<LPWSTR>(name), 0, if_reference, rf_reference, bandwidth, power_limit};
    com_ptr<IUpConverter> converter;
    EXPECT_EQ(antenna->CreateUpConverter(&data, converter.put()), S_OK);
    return converter;
}

// Takes the same units as make_up_converter; a down converter has no power limit.
inline com_ptr<IDownConverter> make_down_converter(IAntenna* antenna, LONGLONG if_reference,
                                                   LONGLONG rf_reference, LONGLONG bandwidth = 500000000,
                                                   const char16_t* name = u"down") {
    DOWNCONVERTERDATA data{const_cast<LPWSTR>(name), 0, if_reference, rf_reference, bandwidth};
    com_ptr<IDownConverter> converter;
    EXPECT_EQ(antenna->CreateDownConverter(&data, converter.put()), S_OK);
    return converter;
}

// Keeps "<event>" per call of the antenna and converter interfaces.
class antenna_sink : public CComObjectRootEx<CComMultiThreadModel>,
                     public IAntennaEvents,
                     public IUpConverterEvents,
                     public IDownConverterEvents {
public:
    // One sink can be connected for any of the three event interfaces. Without its entry here,
    // QueryInterface would refuse that interface to the connection point.
    BEGIN_COM_MAP(antenna_sink)
    COM_INTERFACE_ENTRY(IAntennaEvents)
    COM_INTERFACE_ENTRY(IUpConverterEvents)
    COM_INTERFACE_ENTRY(IDownConverterEvents)
    END_COM_MAP()

    HRESULT OnDataChanged(IAntenna*, ANTENNADATA* data) override {
        // The raw number goes into the text, so a gain of -100 reads "antenna data -100".
        return keep("antenna data " + std::to_string(data->RxGain));
    }
    // The object arguments are dropped, so the texts do not tell two converters of one antenna
    // apart.
    HRESULT OnUpConverterCreated(IAntenna*, IUpConverter*) override { return keep("up created"); }
    HRESULT OnUpConverterDestroyed(IAntenna*, IUpConverter*) override { return keep("up destroyed"); }
    HRESULT OnDownConverterCreated(IAntenna*, IDownConverter*) override { return keep("down created"); }
    HRESULT OnDownConverterDestroyed(IAntenna*, IDownConverter*) override { return keep("down destroyed"); }
    HRESULT OnDataChanged(IUpConverter*, UPCONVERTERDATA* data) override {
        return keep("up data " + std::to_string(data->PowerLimit));
    }
    HRESULT OnModulatorInserted(IUpConverter*, IKwsModulator*) override { return keep("modulator inserted"); }
    HRESULT OnModulatorRemoved(IUpConverter*, IKwsModulator*) override { return keep("modulator removed"); }
    HRESULT OnDataChanged(IDownConverter*, DOWNCONVERTERDATA* data) override {
        return keep("down data " + std::to_string(data->Inversion));
    }
    HRESULT OnDemodulatorInserted(IDownConverter*, IKwsDemodulator*) override {
        return keep("demodulator inserted");
    }
    HRESULT OnDemodulatorRemoved(IDownConverter*, IKwsDemodulator*) override {
        return keep("demodulator removed");
    }

    // Hands out a copy taken under the lock, so a test may sort or compare it while further events
    // come in.
    std::vector<std::string> received() {
        std::lock_guard lock(m_lock);
        return m_received;
    }
    // Polls until at least count events are there; more may still follow. The lock is taken anew
    // for each poll, which lets keep() get in between.
    bool wait_for(std::size_t count) {
        return krx::testing::eventually([&] { return received().size() >= count; });
    }

private:
    // Events are delivered on other threads than the test's, so each append has to hold the lock
    // that received() takes.
    HRESULT keep(const std::string& what) {
        std::lock_guard lock(m_lock);
        m_received.push_back(what);
        return S_OK;
    }

    std::mutex m_lock;
    std::vector<std::string> m_received;
};

} // namespace bandwidth_test
