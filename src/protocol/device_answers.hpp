#pragma once
// The device's own answers (0x31, 0x33, 0x3E, 0x40) as records with named fields. Each is taken
// out of its Response in one place, which also holds the fields against the ranges the function
// table gives their wire bytes: a reader asks for the record and gets nothing when the response
// is of another type or a field does not fit. A byte field is the low byte of its word.

#include <array>
#include <cstdint>
#include <optional>

#include "function_table.hpp"
#include "response.hpp"

namespace quarn::protocol {

// 0x31: when the unit was made and its bill of materials. Bytes without a known meaning keep
// the names of their places in the answer (dn is data byte n).
struct FactoryValues {
    static constexpr RequestType request = RequestType::ReadFactoryValues;
    std::uint16_t d0d1 = 0;
    std::uint8_t productionDay = 0;   // 1..31
    std::uint8_t productionMonth = 0; // 1..12
    std::uint8_t productionYear = 0;  // within the century, 0..99
    std::uint8_t bom = 0;             // the bill of materials number
    std::uint8_t d6 = 0;
    std::uint8_t d7 = 0;

    friend constexpr bool operator==(const FactoryValues&, const FactoryValues&) = default;
};

// 0x33: nothing of it is shown; its fields by their places in the answer.
struct Data33 {
    static constexpr RequestType request = RequestType::Read33;
    std::uint16_t d0d1 = 0;
    std::uint8_t d3 = 0;
    std::uint16_t d5d6 = 0;
    std::uint16_t d7d8 = 0;
    std::uint8_t d10 = 0; // 0..10

    friend constexpr bool operator==(const Data33&, const Data33&) = default;
};

// 0x3E: the operating data, of which the module power is shown.
struct OperatingData {
    static constexpr RequestType request = RequestType::ReadOperatingData3e;
    std::uint16_t d0d1 = 0;
    std::uint8_t d2 = 0;          // as sent, 1..3
    std::uint8_t d3 = 0;          // 1..10
    std::uint8_t modulePower = 0; // d4, in hundreds of watts, 1..32
    std::uint8_t d5 = 0;
    std::uint32_t d6to9 = 0;
    std::uint16_t d10d11 = 0;
    std::uint32_t d12to15 = 0;
    std::uint8_t d16 = 0; // 0..3
    std::uint8_t d17 = 0; // 0..15

    constexpr std::uint32_t modulePowerWatts() const { return std::uint32_t{modulePower} * 100; }

    friend constexpr bool operator==(const OperatingData&, const OperatingData&) = default;
};

// 0x40: twenty error counters in the order received; 0xFFFF is a counter the device does not
// keep.
inline constexpr std::size_t errorCounterCount = 20;
struct ErrorCounters {
    static constexpr RequestType request = RequestType::ReadError;
    std::array<std::uint16_t, errorCounterCount> counts{};

    friend constexpr bool operator==(const ErrorCounters&, const ErrorCounters&) = default;
};

std::optional<FactoryValues> factoryValuesOf(const Response& response);
std::optional<Data33> data33Of(const Response& response);
std::optional<OperatingData> operatingDataOf(const Response& response);
std::optional<ErrorCounters> errorCountersOf(const Response& response);

} // namespace quarn::protocol
