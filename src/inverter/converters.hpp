#pragma once
// The conversions between a 16-bit register word and the number an editor shows. A from-register
// converter reads the word as unsigned; a to-register converter computes in double precision,
// truncates toward zero to a signed 32-bit integer and keeps its low 16 bits. Divisions are true
// double divisions, not multiplications by a reciprocal: 2.32 / 0.08 is 28.999999999999996 and
// is written as 28. The device element tables name each pair by a Conversion.

#include <cstdint>
#include <functional>

namespace quarn::polling {

using ToRegister = std::function<std::uint16_t(double)>;   // display value to register word
using FromRegister = std::function<double(std::uint16_t)>; // register word to display value

// `value` truncated toward zero to 32 bits, low 16 bits kept: -1.5 gives 0xFFFF, 65536.9 gives 0.
// Values beyond the 32-bit range (which no spinner range lets through) saturate at its ends;
// NaN gives 0.
std::uint16_t registerWord(double value);

// How far an entered value may lie from a point of its step grid and still count as that point, as
// a fraction of the step. Stepping 0.1 all the way from 6550.0 down to 0.1 drifts by up to 1e-7
// of a step; a value typed between grid points lies a good part of a step away.
inline constexpr double stepGridTolerance = 1e-6;

// An entered value brought onto its step grid, the points minimum + k * step. A spinner adds and
// subtracts its step in binary floating point: 40.3 stepped down by 0.1 is 40.199999999999996,
// which it shows as 40.2 and which would be written as 401. A value within stepGridTolerance of a
// step of a grid point becomes that point, computed as (k + minimum / step) * step, the way the
// converters compute a device value (r * 0.08, (r - 127.5) * 0.062055), so that every point
// converts back to its own word; any other value, such as 23.87 typed on a grid of 0.1, stays
// as it is.
double onStepGrid(double value, double minimum, double step);

namespace converters {

// Tenths: r / 10 and trunc(10 * v).
struct FromRegisterDeci {
    double operator()(std::uint16_t r) const { return static_cast<double>(r) / 10.0; }
};
struct ToRegisterDeci {
    std::uint16_t operator()(double v) const { return registerWord(10.0 * v); }
};

// The word itself: r and trunc(v).
struct FromRegisterWhole {
    double operator()(std::uint16_t r) const { return static_cast<double>(r); }
};
struct ToRegisterWhole {
    std::uint16_t operator()(double v) const { return registerWord(v); }
};

// Percent around an offset of 100: r - 100 and trunc(100 + v).
struct FromRegister3x {
    double operator()(std::uint16_t r) const { return static_cast<double>(r) - 100.0; }
};
struct ToRegister3x {
    std::uint16_t operator()(double v) const { return registerWord(100.0 + v); }
};

// Filter time in units of 20 ms: r * 0.02 and trunc(v / 0.02).
struct FromUsolBatFilt {
    double operator()(std::uint16_t r) const { return static_cast<double>(r) * 0.02; }
};
struct ToUsolBatFilt {
    std::uint16_t operator()(double v) const { return registerWord(v / 0.02); }
};

// Voltage correction around the middle word 127.5, in steps of 0.062055 V:
// (r - 127.5) * 0.062055 and trunc(v / 0.062055 + 127.5).
inline constexpr double usolCorKlStep = 0.062055;
// The largest correction, 127.5 steps: maps to the words 255 and (negated) 0.
inline constexpr double usolCorKlLimit = 127.5 * usolCorKlStep;
struct FromUsolCorKl {
    double operator()(std::uint16_t r) const {
        return (static_cast<double>(r) - 127.5) * usolCorKlStep;
    }
};
struct ToUsolCorKl {
    std::uint16_t operator()(double v) const { return registerWord(v / usolCorKlStep + 127.5); }
};

// Wind filter time in units of 80 ms: r * 0.08 and trunc(v / 0.08).
struct FromWindUSol {
    double operator()(std::uint16_t r) const { return static_cast<double>(r) * 0.08; }
};
struct ToWindUSol {
    std::uint16_t operator()(double v) const { return registerWord(v / 0.08); }
};

} // namespace converters

} // namespace quarn::polling
