/*
 * Checks the register map functions against a hand-written copy of the device's register table,
 * index by index, then checks how Request packs, splits and compares its payload. Each table row
 * gives an inclusive index range and the address of its first index, and quantityOf supplies the
 * expected register count per kind without calling the code under test. Further tests pin what
 * lies past the table: indices 185 to 255 and addresses in the gaps must name no register. The
 * last test ties each RequestType to its function code in both directions.
 */
#include <gtest/gtest.h>

#include "protocol/register_map.hpp"
#include "protocol/request.hpp"
#include "protocol/response.hpp"

using namespace quarn::protocol;

namespace {

// The device's register table as the device documentation lists it: a run of indices with the
// address of its first index, the kind, and whether it may be read and written.
struct Row {
    // Inclusive index range; a single-index row has first equal to last.
    int first, last;
    int address;
    ValueKind kind;
    bool readable, writable;
};
using K = ValueKind;
// Short names so each row reads like the documented columns; _ means false in either the readable
// or the writable column.
constexpr bool R = true, W = true, _ = false;
// Rows follow index order but not always address order: index 52 sits at 40331, above 53 at 40324.
// The row {5, 8, 40072, ...} stands for indices 5 to 8 at addresses 40072 to 40075.
const Row documented[] = {
    {0, 0, 40004, K::Text32, R, _},        {1, 1, 40020, K::Text32, R, _},
    {2, 2, 40044, K::Text16, R, _},        {3, 3, 40052, K::Text32, R, _},
    {4, 4, 40068, K::UInt16, R, W},        {5, 8, 40072, K::UInt16, R, _},
    {9, 9, 40076, K::ScaleFactor, R, _},   {10, 12, 40080, K::UInt16, R, _},
    {13, 13, 40083, K::ScaleFactor, R, _}, {14, 14, 40084, K::Int16, R, _},
    {15, 15, 40085, K::ScaleFactor, R, _}, {16, 16, 40086, K::UInt16, R, _},
    {17, 17, 40087, K::ScaleFactor, R, _}, {18, 18, 40088, K::UInt16, R, _},
    {19, 19, 40089, K::ScaleFactor, R, _}, {20, 20, 40090, K::UInt16, R, _},
    {21, 21, 40091, K::ScaleFactor, R, _}, {22, 22, 40092, K::Int16, R, _},
    {23, 23, 40093, K::ScaleFactor, R, _}, {24, 24, 40094, K::UInt32, R, _},
    {25, 25, 40096, K::ScaleFactor, R, _}, {26, 26, 40099, K::UInt16, R, _},
    {27, 27, 40100, K::ScaleFactor, R, _}, {28, 28, 40101, K::UInt16, R, _},
    {29, 29, 40102, K::ScaleFactor, R, _}, {30, 30, 40103, K::Int16, R, _},
    {31, 31, 40107, K::ScaleFactor, R, _}, {32, 33, 40108, K::UInt16, R, _},
    {34, 34, 40110, K::UInt32, R, _},      {35, 35, 40112, K::UInt32, R, _},
    {36, 36, 40114, K::UInt32, R, _},      {37, 37, 40116, K::UInt32, R, _},
    {38, 38, 40124, K::UInt16, R, _},      {39, 39, 40152, K::UInt16, R, W},
    {40, 40, 40187, K::UInt32, R, _},      {41, 41, 40203, K::UInt32, R, _},
    {42, 42, 40256, K::UInt16, R, W},      {43, 43, 40282, K::UInt16, R, W},
    {44, 45, 40286, K::UInt16, R, _},      {46, 46, 40291, K::UInt16, R, _},
    {47, 51, 40294, K::UInt16, R, _},      {52, 52, 40331, K::UInt16, R, W},
    {53, 53, 40324, K::UInt16, R, W},      {54, 55, 40327, K::UInt16, R, W},
    {56, 59, 40334, K::UInt16, R, _},      {60, 60, 40338, K::UInt32, R, _},
    {61, 78, 40340, K::UInt16, R, W},      {79, 79, 40360, K::UInt16, R, W},
    {80, 111, 40361, K::UInt16, R, _},     {112, 112, 40394, K::UInt16, R, W},
    {113, 113, 40399, K::UInt16, R, W},    {114, 114, 40402, K::UInt16, _, W},
    {115, 115, 40401, K::UInt16, _, W},    {116, 121, 40403, K::UInt16, _, W},
    {122, 137, 40410, K::UInt16, _, W},    {138, 140, 40430, K::UInt16, _, W},
    {141, 150, 40433, K::UInt16, R, W},    {151, 153, 40451, K::UInt16, R, W},
    {154, 156, 40454, K::UInt16, R, _},    {157, 166, 40457, K::UInt16, R, W},
    {167, 182, 40477, K::UInt16, _, W},    {183, 184, 40496, K::UInt16, R, W},
};

// Registers one read of each kind covers, written out here so readQuantity is checked against an
// independent answer: a Text32 value spans 16 registers, a UInt32 two.
int quantityOf(ValueKind kind) {
    switch (kind) {
    case K::UInt16:
    case K::Int16:
    case K::ScaleFactor:
    case K::Reserved3:
        return 1;
    case K::UInt32:
        return 2;
    case K::UInt64:
        return 4;
    case K::Text16:
        return 8;
    case K::Text32:
        return 16;
    case K::NoRegister:
        return 0;
    }
    // Reached only for a value outside the listed enumerators; -1 matches no real quantity, so
    // such a kind fails the test.
    return -1;
}

} // namespace

TEST(RegisterMap, EveryIndexMatchesTheDocumentedTable) {
    int covered = 0;
    for (const Row& row : documented) {
        for (int i = row.first; i <= row.last; ++i, ++covered) {
            const auto index = static_cast<std::uint8_t>(i);
            SCOPED_TRACE(i);
            // The offset in the row gives the address: index 7 in the row {5, 8, 40072} must be at
            // 40074.
            EXPECT_EQ(registerAddress(index), row.address + (i - row.first));
            EXPECT_EQ(valueKind(index), row.kind);
            EXPECT_EQ(readQuantity(index), quantityOf(row.kind));
            EXPECT_EQ(isReadable(index), row.readable);
            EXPECT_EQ(isWritable(index), row.writable);
            // The address must lead back to the same index, so no two indices may share an
            // address.
            EXPECT_EQ(registerIndex(registerAddress(index)), index);
            const Request read = Request::read(index);
            // An index that may not be read gives the empty Request instead of a Read request.
            EXPECT_EQ(read, row.readable ? Request(RequestType::Read, index) : Request());
            // Write puts the value in the 16 bits above the index: index 4 with 0xBEEF gives
            // payload 0xBEEF0004.
            const Request write = Request::write(index, 0xBEEF);
            EXPECT_EQ(write,
                      row.writable ? Request(RequestType::Write, 0xBEEF0000u | index) : Request());
        }
    }
    // All rows together must yield 185 indices, 0 to 184; a wrong first or last in any row changes
    // the count.
    EXPECT_EQ(covered, 185);
}

TEST(RegisterMap, IndicesBeyondTheMapNameNoRegister) {
    for (int i = 185; i <= 255; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(valueKind(index), ValueKind::NoRegister);
        EXPECT_EQ(registerAddress(index), 0);
        EXPECT_EQ(readQuantity(index), 0);
        EXPECT_FALSE(isReadable(index));
        EXPECT_FALSE(isWritable(index));
        EXPECT_TRUE(Request::read(index).isEmpty());
        EXPECT_TRUE(Request::write(index, 1).isEmpty());
    }
}

// Addresses just outside rows: 40005 lies inside the 16 registers of the Text32 at 40004, yet only
// a row's own addresses name an index; 40097 and 40098 fall between index 25 at 40096 and 26 at
// 40099.
TEST(RegisterMap, AddressesOutsideTheMapGiveNoRegister) {
    for (int address : {0, 1, 40000, 40003, 40005, 40077, 40097, 40098, 40400, 40409, 40443, 40467,
                        40498, 65535}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(registerIndex(static_cast<std::uint16_t>(address)), noRegister);
    }
}

TEST(RegisterMap, DocumentedEdgeCases) {
    EXPECT_EQ(readQuantity(0), 16);
    EXPECT_EQ(readQuantity(2), 8);
    EXPECT_EQ(readQuantity(24), 2);
    EXPECT_EQ(readQuantity(9), 1);
    EXPECT_EQ(readQuantity(200), 0);
    EXPECT_TRUE(isWritable(114));
    EXPECT_FALSE(isReadable(114));
    EXPECT_FALSE(isWritable(154));
    EXPECT_TRUE(isReadable(154));
    EXPECT_EQ(registerIndex(40331), 52); // addresses fall here: 52 is above 53
    EXPECT_EQ(registerIndex(40324), 53);
    // The same inversion as 52 and 53: the higher index 115 has the lower address.
    EXPECT_EQ(registerIndex(40402), 114);
    EXPECT_EQ(registerIndex(40401), 115);
    // Index 5 is read-only, so writing it builds the empty request; index 114 is write-only, so
    // reading it does too.
    EXPECT_TRUE(Request::write(5, 7).isEmpty());
    EXPECT_TRUE(Request::read(114).isEmpty());
    EXPECT_EQ(Request::read(113), Request(RequestType::Read, 113));
}

TEST(Request, PayloadHoldsTheFourWordsLowestFirst) {
    const Request write = Request::write(55, 1);
    // Index 55 is 0x37 and the value 1 lands in w1, giving 0x10037.
    EXPECT_EQ(write.payload(), 0x10037u);
    EXPECT_EQ(write, Request(RequestType::Write, 0x10037));
    // The 64-bit constructor splits the payload into four 16-bit words, w0 taking the lowest.
    const Request all(RequestType::Command3F, 0x4444'3333'2222'1111);
    EXPECT_EQ(all.w0, 0x1111);
    EXPECT_EQ(all.w1, 0x2222);
    EXPECT_EQ(all.w2, 0x3333);
    EXPECT_EQ(all.w3, 0x4444);
    // Equality covers every word and the type: changing only the lowest bit of w0, or only the
    // type, makes them differ.
    EXPECT_NE(all, Request(RequestType::Command3F, 0x4444'3333'2222'1112));
    EXPECT_NE(all, Request(RequestType::Command38, 0x4444'3333'2222'1111));
}

TEST(Request, EmptyValuesCompareEqualToFreshOnes) {
    EXPECT_EQ(Request::empty(), Request());
    // Type 15 lies just past the types 0 to 14 that FunctionCodesInTypeOrder walks.
    EXPECT_EQ(Request::empty().type, 15);
    EXPECT_TRUE(Request().isEmpty());
    EXPECT_EQ(Response::empty(), Response());
    EXPECT_EQ(Response::empty().type, 20);
    Response changed;
    changed.words[19] = 1;
    EXPECT_NE(changed, Response::empty());
}

TEST(Request, FunctionCodesInTypeOrder) {
    // Listed in RequestType order, so codes[t] is the function code of type t.
    const std::uint8_t codes[] = {0x03, 0x10, 0x31, 0x33, 0x3E, 0x34, 0x35, 0x36,
                                  0x37, 0x38, 0x39, 0x3B, 0x3F, 0x44, 0x40};
    for (std::uint8_t t = 0; t < 15; ++t) {
        const auto type = static_cast<RequestType>(t);
        EXPECT_EQ(functionCode(type), codes[t]);
        EXPECT_EQ(requestTypeOf(codes[t]), type);
    }
    // Every byte that is not one of the 15 codes must map to no type.
    for (int code = 0; code < 256; ++code) {
        bool known = false;
        for (std::uint8_t c : codes) {
            known = known || c == code;
        }
        if (!known) {
            EXPECT_FALSE(requestTypeOf(static_cast<std::uint8_t>(code)).has_value()) << code;
        }
    }
    EXPECT_EQ(functionCode(RequestType::None), 0);
}
