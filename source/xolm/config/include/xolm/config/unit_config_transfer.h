// The read and write tasks of a unit configuration: each runs on a long thread-pool work item and is handed
// to the caller at once as ITask2. A task asks the unit for its configuration version (command 24), then
// moves the transfer image with flowcast2 (platform 2: RT3180 units) or flowcast1 (platform 1: the others),
// and reports to the caller's ICallProgress: OnProgress while it runs, then OnComplete (S_OK or E_FAIL,
// after an OnProgress with the failure's text). A write posts an audit event to the module's event log
// when the caller gave a sink. ITask2::Cancel ends the running transfer, which then fails.
#pragma once

#include <xolm/config/unit_config.h>
#include <xolm/xolm.h>

#include <win/guid.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::configuration {

// The event kind of the audit of a write.
inline constexpr GUID write_audit_kind = KIND_ParamFileWritten;

// The data of an audit event: 0x00 when both stored copies were written (0xFF otherwise), the write's
// HRESULT (host order), and for a failure the message as a 16-bit count and its UTF-16 characters.
std::vector<std::uint8_t> write_audit_data(bool flash, HRESULT result, const WCHAR* message);

// Starts a reader or writer task of config for the configuration's unit (platform 1, 2, or 0 when not
// chosen, which runs as 1); flags are WriteToUnitEx's (bit 0 both copies, bit 1 the second legacy
// option). E_POINTER without task; E_OUTOFMEMORY when the task or its events cannot be made. These are the
// starters of CUnitConfig's ReadFromUnit and WriteToUnitEx.
HRESULT start_read_task(CUnitConfig* config, ICallProgress* sink, int platform, ITask2** task);
HRESULT start_write_task(CUnitConfig* config, ICallProgress* sink, int platform, LONG flags, ITask2** task);

} // namespace tarnwick::configuration
