// The equipment manager's start and stop steps of the model.
#pragma once

namespace tarnwick {

// Starts the timer thread and arms every node's report time-out.
void start_model();
// Under the model lock, stops every node's heartbeat and report time-outs; then, without it, waits until
// the last live event has run, and stops the timer thread. Must not be called with the model lock held.
void stop_model();

} // namespace tarnwick
