#include "local_time.hpp"

namespace quarn::platform {

std::string localTimeText(std::int64_t micros, const char* format) {
    // Floor, not truncate, so that times before 1970 still fall in their own second.
    std::int64_t seconds = micros / 1'000'000;
    if (micros % 1'000'000 < 0) {
        --seconds;
    }
    const auto clock = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localTime(clock, local)) {
        return {};
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

} // namespace quarn::platform
