// The details of one event of an event log view (template IDD_EVENT_DETAILS): its type, source, time stamp,
// user and its data as XML text, with Previous and Next. Each step is a fresh enumeration of the view from
// its start, so the event shown is the list's row of the same number under the view's current filters.
#pragma once

#include <system/krx.h>

#include <win/winuser.h>

#include <string>

namespace ryn_ui {

// What the dialog asks of the list it was opened from.
class event_details_events {
public:
    virtual void select_row(int index) = 0;

protected:
    ~event_details_events() = default;
};

// Runs the dialog modally over owner, starting at row start.
void show_event_details(HWND owner, IEventLogView* view, event_details_events& events, int start);

// The time stamp's text: local "M\D\YYYY - h:mm:ssam".
std::u16string details_time_text(const SYSTEMTIME& utc);
// A rendering reshaped for a multi-line edit: the first line's indentation taken off every line, every line
// break (CR, LF or both) written as CR LF, at most length - 1 characters.
std::u16string details_text(const std::u16string& rendered, std::size_t length);

} // namespace ryn_ui
