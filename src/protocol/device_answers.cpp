#include "device_answers.hpp"

#include <initializer_list>

#include "bytes.hpp"

namespace quarn::protocol {
namespace {

// A byte taken out of an answer with the wire offset the function table knows it by: data
// byte n stands at 3 + n, after the address, the function code and the length byte.
struct Field {
    std::uint8_t dataByte;
    unsigned value;
};

// The counters fill the answer's length less its unused bytes, and a response holds them all.
static_assert(2 * errorCounterCount + 6 == rowOf(ErrorCounters::request)->answer.ranges[0].lowest);
static_assert(errorCounterCount <= responseWordCount);

// The one check of a device answer: the response is of the type the function's row decodes to,
// and every field holds the range the row gives its wire byte.
template <class Record>
bool fits(const Response& response, std::initializer_list<Field> fields) {
    const FunctionRow& row = *rowOf(Record::request);
    if (!response.is(row.response)) {
        return false;
    }
    for (const Field& field : fields) {
        if (field.value > 0xFF ||
            !isAllowed(row.answer, static_cast<std::uint8_t>(3 + field.dataByte),
                       static_cast<std::uint8_t>(field.value))) {
            return false;
        }
    }
    return true;
}

std::uint8_t byteOf(const Response& response, std::size_t index) {
    return lowByte(response.words[index]);
}

std::uint32_t wordsOf(const Response& response, std::size_t high) {
    return std::uint32_t{response.words[high]} << 16 | response.words[high + 1];
}

} // namespace

std::optional<FactoryValues> factoryValuesOf(const Response& r) {
    FactoryValues v;
    v.d0d1 = r.words[0];
    v.productionDay = byteOf(r, 1);
    v.productionMonth = byteOf(r, 2);
    v.productionYear = byteOf(r, 3);
    v.bom = byteOf(r, 4);
    v.d6 = byteOf(r, 5);
    v.d7 = byteOf(r, 6);
    if (!fits<FactoryValues>(
            r, {{2, v.productionDay}, {3, v.productionMonth}, {4, v.productionYear}})) {
        return std::nullopt;
    }
    return v;
}

std::optional<Data33> data33Of(const Response& r) {
    Data33 v;
    v.d0d1 = r.words[0];
    v.d3 = byteOf(r, 1);
    v.d5d6 = r.words[2];
    v.d7d8 = r.words[3];
    v.d10 = byteOf(r, 4);
    if (!fits<Data33>(r, {{10, v.d10}})) {
        return std::nullopt;
    }
    return v;
}

// The response holds d2 less 1 (0..2).
std::optional<OperatingData> operatingDataOf(const Response& r) {
    OperatingData v;
    v.d0d1 = r.words[0];
    const unsigned d2 = byteOf(r, 1) + 1U;
    v.d2 = static_cast<std::uint8_t>(d2);
    v.d3 = byteOf(r, 2);
    v.modulePower = byteOf(r, 3);
    v.d5 = byteOf(r, 4);
    v.d6to9 = wordsOf(r, 5);
    v.d10d11 = r.words[7];
    v.d12to15 = wordsOf(r, 8);
    v.d16 = byteOf(r, 10);
    v.d17 = byteOf(r, 11);
    if (!fits<OperatingData>(r,
                             {{2, d2}, {3, v.d3}, {4, v.modulePower}, {16, v.d16}, {17, v.d17}})) {
        return std::nullopt;
    }
    return v;
}

std::optional<ErrorCounters> errorCountersOf(const Response& r) {
    if (!fits<ErrorCounters>(r, {})) {
        return std::nullopt;
    }
    ErrorCounters v;
    for (std::size_t i = 0; i < v.counts.size(); ++i) {
        v.counts[i] = r.words[i];
    }
    return v;
}

} // namespace quarn::protocol
