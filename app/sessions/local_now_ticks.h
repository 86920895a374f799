// The current local wall-clock time in engine ticks (100 ns units since 0001-01-01, local).
#pragma once

#include <cstdint>

namespace sarnovel::sessions {

// Local file time of now plus the engine's bias; a conversion that fails counts as file time 0.
// The local offset comes through the platform's seam, so tests fix the zone.
uint64_t LocalNowTicks();

}  // namespace sarnovel::sessions
