#pragma once
// One unit on the line: its register cache, the history of its numeric read-outs and its models
// (device.hpp: live values, parameters, stored command, CSV log and its events). The session
// keeps its units in a fixed array (no allocation in a pass); today the line carries one.

#include <array>
#include <cstddef>

#include "polling/register_cache.hpp"
#include "records/csv_logger.hpp"
#include "session/device.hpp"
#include "trends/trends.hpp"

namespace quarn::polling {

class Unit {
public:
    RegisterCache registerCache;
    Trends trends;
    Device device; // wired to the cache and the trends above

    // The unit's CSV lines go through `writeLine`.
    explicit Unit(LineWriter writeLine) : device(registerCache, trends, writeLine) {}
    Unit(const Unit&) = delete; // the device's callbacks point into the unit
    Unit& operator=(const Unit&) = delete;
};

// The units one session keeps room for.
inline constexpr std::size_t unitCapacity = 1;

} // namespace quarn::polling
