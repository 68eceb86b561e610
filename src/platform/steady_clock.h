// The steady time the sound's clock runs on between ticks. Tests and
// benchmarks put a simulated clock in its place, so that a timeline of ticks
// and reads can be played out exactly; the default is the real steady clock.
#ifndef LUMO_PLATFORM_STEADY_CLOCK_H
#define LUMO_PLATFORM_STEADY_CLOCK_H

namespace lumo {

// Seconds from an arbitrary, fixed origin; never goes back.
double steady_seconds();

using SteadySource = double (*)();
// Null puts the real steady clock back.
void set_steady_source(SteadySource source);

}  // namespace lumo

#endif
