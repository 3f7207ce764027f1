#pragma once
// What happened to the link and to the CSV log, as the events file beside a CSV log records it:
// the session reports the link's events (the technician's Connect and Disconnect, lost,
// reconnecting, identified, another unit, a line waiting for blank read-outs), the
// CSV logger its own (started, stopped, resumed, a new day file). Each event carries a short
// detail text (the outcome that ended the link, the unit's texts, the new file's name).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarn::polling {

enum class LinkEvent : std::uint8_t {
    LoggingStarted,   // detail: the CSV file
    LoggingStopped,   // detail: why (the user, the end of the run)
    LinkLost,         // detail: the outcome, "port gone" or "no answer"
    Reconnecting,     // detail: the port name
    DeviceIdentified, // detail: the three identification texts and the software version
    LoggingResumed,   // detail: the CSV file
    OtherUnitFound,   // detail: the texts of the unit found
    NewDayFile,       // detail: the new CSV file
    Connected,        // the technician's Connect opened the port; detail: the port name
    Disconnected,     // the technician's Disconnect; detail: the port name
    LoggingWaiting,   // a due line has long waited for read-outs that stay blank; detail:
                      // their captions
};

// The latest events of a session, kept without allocating: the oldest is overwritten once the
// ring is full, and a detail longer than its room is cut.
struct RecordedEvent {
    LinkEvent event = LinkEvent::LinkLost;
    std::int64_t wallMicros = 0;
    std::array<char, 160> detail{}; // NUL-ended
};
class EventRing {
public:
    static constexpr std::size_t capacity = 64;

    void record(LinkEvent event, std::string_view detail, std::int64_t wallMicros) {
        RecordedEvent& e = events[(first + count) % capacity];
        if (count < capacity) {
            ++count;
        } else {
            first = (first + 1) % capacity;
        }
        ++recordedCount;
        e.event = event;
        e.wallMicros = wallMicros;
        const std::size_t n = detail.size() < e.detail.size() ? detail.size() : e.detail.size() - 1;
        detail.copy(e.detail.data(), n);
        e.detail[n] = '\0';
    }
    std::size_t size() const { return count; }
    // The i-th event, oldest first.
    const RecordedEvent& operator[](std::size_t i) const { return events[(first + i) % capacity]; }
    // Every event recorded, also those overwritten: the next event's number (0 the first).
    std::uint64_t recorded() const { return recordedCount; }
    // The number of the i-th event held.
    std::uint64_t numberOf(std::size_t i) const { return recordedCount - count + i; }

private:
    std::array<RecordedEvent, capacity> events{};
    std::size_t first = 0;
    std::size_t count = 0;
    std::uint64_t recordedCount = 0;
};

} // namespace quarn::polling
