// The satellite frequency view's COM object (ui::IView, IPersistStream, ui::IMenu2 with "Zoom To" and
// IBandwidthView) over the toolkit-neutral model, kept current from the satellite's four event interfaces
// on the UI thread.
#pragma once

#include <Bandwidth/bandwidth.h>
#include <krx/com/uuid.h>
#include <win/guid.h>
#include <win/unknwn.h>

namespace bandwidth_console {

inline constexpr IID IID_IBandwidthView = krx::guid("FA665A32-1AB9-4744-AFCD-85183C348417");
// The class id of the view's stream.
inline constexpr CLSID CLSID_SatelliteView = krx::guid("AC00C5D1-126F-4B1E-8863-97D52A54F708");

// In process only: what the commands of the satellite and transponder UIs ask their owner window for.
struct IBandwidthView : IUnknown {
    // The frequency under the mouse where a button last went down or the hovered object last changed,
    // truncated to whole hertz.
    virtual HRESULT GetAnchorFrequency(LONGLONG* frequency) = 0;

protected:
    ~IBandwidthView() = default;
};

// A new view of satellite, its state read with depth 3, answering riid; the view is released on failure.
HRESULT create_satellite_view(ISatellite* satellite, REFIID riid, void** result);

} // namespace bandwidth_console

KRX_UUID(bandwidth_console::IBandwidthView, bandwidth_console::IID_IBandwidthView)
