/*
 * Records where each of the 185 register indices lives on the device, what kind of value it holds
 * and whether it may be read or written, and answers lookups in both directions. The table is
 * written as runs of indices and unfolded at compile time into one row per index. A static_assert
 * rejects a build where an index is left unset, two indices share an address, or the access column
 * disagrees with the separate readable and writable index lists. The read and write builders
 * consult those lists, so a request for a forbidden register comes back empty.
 */
#include "register_map.hpp"

#include <array>

namespace quarn::protocol {
namespace {

// Bit flags: access is tested with & R and & W, so RW passes both tests.
enum Access : std::uint8_t { R = 1, W = 2, RW = R | W };

// A run of indices whose addresses rise by one with the index.
struct Run {
    std::uint8_t first;
    std::uint8_t last;
    std::uint16_t address; // address of `first`
    ValueKind kind;
    std::uint8_t access;
};

using K = ValueKind;
// Within a run each index gets the next address, so every run longer than one index holds UInt16
// values; addresses need not rise with the index, as 52 at 40331 and 53 at 40324 show.
constexpr Run registerMap[] = {
    //  indices    address  kind            access
    {0, 0, 40004, K::Text32, R},        {1, 1, 40020, K::Text32, R},
    {2, 2, 40044, K::Text16, R},        {3, 3, 40052, K::Text32, R},
    {4, 4, 40068, K::UInt16, RW},       {5, 8, 40072, K::UInt16, R},
    {9, 9, 40076, K::ScaleFactor, R},   {10, 12, 40080, K::UInt16, R},
    {13, 13, 40083, K::ScaleFactor, R}, {14, 14, 40084, K::Int16, R},
    {15, 15, 40085, K::ScaleFactor, R}, {16, 16, 40086, K::UInt16, R},
    {17, 17, 40087, K::ScaleFactor, R}, {18, 18, 40088, K::UInt16, R},
    {19, 19, 40089, K::ScaleFactor, R}, {20, 20, 40090, K::UInt16, R},
    {21, 21, 40091, K::ScaleFactor, R}, {22, 22, 40092, K::Int16, R},
    {23, 23, 40093, K::ScaleFactor, R}, {24, 24, 40094, K::UInt32, R},
    {25, 25, 40096, K::ScaleFactor, R}, {26, 26, 40099, K::UInt16, R},
    {27, 27, 40100, K::ScaleFactor, R}, {28, 28, 40101, K::UInt16, R},
    {29, 29, 40102, K::ScaleFactor, R}, {30, 30, 40103, K::Int16, R},
    {31, 31, 40107, K::ScaleFactor, R}, {32, 33, 40108, K::UInt16, R},
    {34, 34, 40110, K::UInt32, R},      {35, 35, 40112, K::UInt32, R},
    {36, 36, 40114, K::UInt32, R},      {37, 37, 40116, K::UInt32, R},
    {38, 38, 40124, K::UInt16, R},      {39, 39, 40152, K::UInt16, RW},
    {40, 40, 40187, K::UInt32, R},      {41, 41, 40203, K::UInt32, R},
    {42, 42, 40256, K::UInt16, RW},     {43, 43, 40282, K::UInt16, RW},
    {44, 45, 40286, K::UInt16, R},      {46, 46, 40291, K::UInt16, R},
    {47, 51, 40294, K::UInt16, R},      {52, 52, 40331, K::UInt16, RW},
    {53, 53, 40324, K::UInt16, RW},     {54, 55, 40327, K::UInt16, RW},
    {56, 59, 40334, K::UInt16, R},      {60, 60, 40338, K::UInt32, R},
    {61, 78, 40340, K::UInt16, RW},     {79, 79, 40360, K::UInt16, RW},
    {80, 111, 40361, K::UInt16, R},     {112, 112, 40394, K::UInt16, RW},
    {113, 113, 40399, K::UInt16, RW},   {114, 114, 40402, K::UInt16, W},
    {115, 115, 40401, K::UInt16, W},    {116, 121, 40403, K::UInt16, W},
    {122, 137, 40410, K::UInt16, W},    {138, 140, 40430, K::UInt16, W},
    {141, 150, 40433, K::UInt16, RW},   {151, 153, 40451, K::UInt16, RW},
    {154, 156, 40454, K::UInt16, R},    {157, 166, 40457, K::UInt16, RW},
    {167, 182, 40477, K::UInt16, W},    {183, 184, 40496, K::UInt16, RW},
};

// The index runs that may be written, checked before the kind.
struct IndexRun {
    std::uint8_t first;
    std::uint8_t last;
};
// These lists are kept apart from the access column so the static_assert can compare the two;
// isReadable and isWritable consult the lists, not the rows.
constexpr IndexRun writableRuns[] = {{4, 4},   {39, 39},   {42, 43},  {52, 55},
                                     {61, 79}, {112, 153}, {157, 184}};
constexpr IndexRun readableRuns[] = {{0, 113}, {141, 166}, {183, 184}};

// One row per index, unfolded from the runs at compile time.
struct Row {
    std::uint16_t address = 0;
    ValueKind kind = ValueKind::NoRegister;
    std::uint8_t access = 0;
};

// Starts from rows with kind NoRegister and address 0, then fills each run in table order; for
// example, run {5, 8, 40072} gives index 7 the address 40072 + 2 = 40074. An index no run covers
// keeps the default row, which mapIsConsistent rejects.
constexpr std::array<Row, registerCount> unfold() {
    std::array<Row, registerCount> rows{};
    for (const Run& run : registerMap) {
        for (unsigned i = run.first; i <= run.last; ++i) {
            rows[i] = {static_cast<std::uint16_t>(run.address + (i - run.first)), run.kind,
                       run.access};
        }
    }
    return rows;
}
constexpr auto rows = unfold();

// A linear scan; the auto parameter accepts either list whatever its length.
constexpr bool inRuns(std::uint8_t index, const auto& runs) {
    for (const IndexRun& run : runs) {
        if (index >= run.first && index <= run.last) {
            return true;
        }
    }
    return false;
}

// The map must cover every index and the access column must agree with the index runs.
constexpr bool mapIsConsistent() {
    for (unsigned i = 0; i < registerCount; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        const Row& row = rows[i];
        // A NoRegister kind or a zero address means no run reached this index.
        if (row.kind == ValueKind::NoRegister || row.address == 0) {
            return false;
        }
        if (((row.access & R) != 0) != inRuns(index, readableRuns) ||
            ((row.access & W) != 0) != inRuns(index, writableRuns)) {
            return false;
        }
        // Comparing with every earlier row keeps each address unique, which registerIndex relies
        // on.
        for (unsigned j = 0; j < i; ++j) {
            if (rows[j].address == row.address) {
                return false;
            }
        }
    }
    return true;
}
static_assert(mapIsConsistent(), "register map runs overlap, leave gaps or disagree on access");

} // namespace

std::uint8_t valueSize(ValueKind kind) {
    // Indexed by the enum's numeric value: UInt32 (4) gives 4 bytes, Text32 (7) gives 32, and
    // NoRegister (8) or any larger value gives 0.
    constexpr std::uint8_t sizes[] = {2, 2, 2, 2, 4, 8, 16, 32, 0};
    const auto k = static_cast<std::uint8_t>(kind);
    return k < sizeof sizes ? sizes[k] : 0;
}

ValueKind valueKind(std::uint8_t index) {
    return index < registerCount ? rows[index].kind : ValueKind::NoRegister;
}

std::uint16_t registerAddress(std::uint8_t index) {
    return index < registerCount ? rows[index].address : 0;
}

// A linear search; because addresses are unique, the first match is the only one, and address 0
// never matches.
std::uint8_t registerIndex(std::uint16_t address) {
    for (std::uint8_t i = 0; i < registerCount; ++i) {
        if (rows[i].address == address) {
            return i;
        }
    }
    return noRegister;
}

// Bytes halved into registers: Text32 asks for 16, UInt32 for 2, and an index above 184 for 0.
std::uint8_t readQuantity(std::uint8_t index) {
    return static_cast<std::uint8_t>(valueSize(valueKind(index)) / 2);
}

bool isReadable(std::uint8_t index) {
    return inRuns(index, readableRuns);
}

// A write needs both a writable run and a one-register integer kind, so a UInt32 or text register
// is never written with a single word.
bool isWritable(std::uint8_t index) {
    if (!inRuns(index, writableRuns)) {
        return false;
    }
    const ValueKind kind = valueKind(index);
    return kind == ValueKind::UInt16 || kind == ValueKind::Int16;
}

Request Request::read(std::uint8_t index) {
    return isReadable(index) ? Request(RequestType::Read, index) : Request::empty();
}

// The index goes in w0 and the value in w1: write(4, 300) gives payload 0x012C0004.
Request Request::write(std::uint8_t index, std::uint16_t value) {
    return isWritable(index)
               ? Request(RequestType::Write, std::uint64_t{index} | std::uint64_t{value} << 16)
               : Request::empty();
}

} // namespace quarn::protocol
