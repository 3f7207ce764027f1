#pragma once
// The simulated inverter as its serial interface sees it: a Modbus RTU slave at one address
// that frames requests, answers them after a turnaround time, and can be told to misbehave.
// No I/O and no clock of its own: every call carries the time in microseconds, and the front
// end (the in-process port or the pseudo-terminal program) moves the bytes.
//
// The line is half duplex: bytes that arrive while an answer is being prepared or sent are
// not heard. Frames for another address, frames with a bad CRC and frames to address 0 get no
// answer and change nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>

#include "frame_receiver.hpp"
#include "inverter.hpp"

namespace quarn::simulator {

// One byte of 8N1 at 57600 baud: ten bit times, 173.6 µs.
inline constexpr std::int64_t byteMicros57600 = 174;

struct Config {
    DeviceType type = DeviceType::Battery;
    std::uint8_t address = 1;
    // Time each byte takes on the wire, both ways; 0 sends a whole answer at once.
    std::int64_t byteMicros = byteMicros57600;
    // From the last byte of a request to the first byte of the answer going out.
    std::int64_t turnaroundMicros = 1000;
    // Quiet line after which a partial frame is given up and a frame of unknown length ends.
    std::int64_t silenceMicros = 20000;
};

enum class Fault : std::uint8_t {
    None,
    NoAnswer,         // the request is heard and carried out, nothing is sent
    Delay,            // the answer goes out `delayMicros` later than usual
    BadCrc,           // both CRC bytes of the answer are inverted
    WrongAddress,     // the answer carries the next address (and a CRC that fits it)
    Noise,            // `noiseBytes` bytes, none equal to the device address, before the answer
    Truncated,        // only the first `truncatedLength` bytes of the answer are sent
    HangUp,           // the device drops the line instead of answering (hungUp() turns true)
    Corrupted,        // one bit of one answer byte is flipped, as by noise on the line
    AnyAddress,       // a frame for another address (0 too) is answered as if it were for this
                      // device, from this device's own address
    EchoNextRegister, // a write acknowledgement echoes the register address after the one
                      // written (and a CRC that fits it); the write itself is carried out
};

// Fault names as the command line spells them; "" for an unknown value.
std::string_view faultName(Fault fault);
std::optional<Fault> faultByName(std::string_view name);

// When and how the device misbehaves. Requests are counted from the last setFault: the first
// `skip` are answered normally; after them each request gets the fault with a chance of one in
// `oneIn` (1: every one), until `count` faults have been injected (0: no limit). Chance, noise
// bytes and the corrupted bit come from a generator started from `seed`, so a run repeats.
// With `onlyRegister` set, only reads (0x03) and writes (0x10) of that register index count and
// can get the fault; every other request is answered normally.
struct FaultSwitch {
    Fault fault = Fault::None;
    std::uint32_t skip = 0;
    std::uint32_t count = 0;
    std::uint32_t oneIn = 1;
    std::uint32_t seed = 1;
    std::int64_t delayMicros = 80000;
    std::uint8_t noiseBytes = 3;
    std::uint8_t truncatedLength = 3;
    std::optional<std::uint8_t> onlyRegister = std::nullopt;
};

// What the device saw or did, for a frame log.
enum class FrameKind : std::uint8_t {
    Request,      // a frame for this device with a good CRC
    OtherAddress, // a frame for another address (or address 0)
    BadCrc,       // a frame for this device whose CRC does not match
    Incomplete,   // bytes given up after a silence
    Unheard,      // a byte that arrived while the device was answering
    Answer,       // the bytes the device sends, faults included
    Silent,       // the fault switch kept the answer back
    HangUp,       // the fault switch dropped the line
};
std::string_view frameKindName(FrameKind kind);

struct FrameEvent {
    FrameKind kind;
    std::int64_t time;
    std::span<const std::uint8_t> bytes;
    Fault fault = Fault::None; // for an Answer: the fault that changed it, if any
};
using FrameLog = std::function<void(const FrameEvent&)>;

class Device {
public:
    Device(const Config& config, std::int64_t now);

    // One byte that has fully arrived from the line at `now`.
    void receive(std::uint8_t byte, std::int64_t now);

    // The next answer byte whose time on the wire has passed by `now`; bytes not taken stay
    // queued in order, as in a receiving UART's buffer.
    std::optional<std::uint8_t> transmit(std::int64_t now);

    // Lets time pass without a byte: a frame of unknown length ends, a short frame is given up.
    void advance(std::int64_t now);

    // The earliest time at which advance or transmit has something to do; INT64_MAX for none.
    std::int64_t nextEventTime() const;
    // When the next answer byte queued is due on the line; INT64_MAX when none is queued.
    std::int64_t nextByteDue() const;

    // Throws away the answer bytes already due by `now`, as when the other end was not
    // listening.
    void discardDue(std::int64_t now);

    bool hungUp() const { return hungUp_; }
    // The line is back after a hang-up (a port opened again, a new terminal).
    void restoreLine() { hungUp_ = false; }

    // Puts `count` noise bytes (never the device address) on the line from `now` on, as a
    // disturbance that belongs to no request.
    void sendNoise(std::size_t count, std::int64_t now);

    void setFault(const FaultSwitch& fault);
    const FaultSwitch& fault() const { return fault_; }

    void setFrameLog(FrameLog log) { log_ = std::move(log); }

    const Config& config() const { return config_; }
    Inverter& inverter() { return inverter_; }
    const Inverter& inverter() const { return inverter_; }

    // Frames for this device with a good CRC, since the start.
    std::uint32_t requestsHeard() const { return requestsHeard_; }
    // Answers changed or held back by the fault switch, since the start.
    std::uint32_t faultsInjected() const { return faultsInjected_; }

private:
    // The answer frame being built: at most 5 + 46 bytes and 255 noise bytes in front.
    struct Answer {
        std::array<std::uint8_t, 320> bytes{};
        std::size_t size = 0;
        void put(std::uint8_t byte) { bytes[size++] = byte; }
        void putWord(std::uint16_t value);
        void putCrc();
    };

    void moveTo(std::int64_t now);
    void handleFrame(std::span<const std::uint8_t> frame, std::int64_t now);
    void build(std::span<const std::uint8_t> frame, Answer& answer);
    void buildSpecific(std::uint8_t function, std::span<const std::uint8_t> data, Answer& answer);
    void buildException(std::uint8_t function, std::uint8_t code, Answer& answer) const;
    bool faultTargets(std::span<const std::uint8_t> frame) const;
    bool faultApplies();
    std::uint32_t nextRandom();
    void send(Answer& answer, std::int64_t now, bool anyAddress, bool targeted);
    void log(FrameKind kind, std::int64_t time, std::span<const std::uint8_t> bytes,
             Fault fault = Fault::None) const;

    struct Pending {
        std::uint8_t byte;
        std::int64_t due;
    };

    Config config_;
    Inverter inverter_;
    FrameReceiver receiver_;
    FaultSwitch fault_;
    std::uint32_t requestsSinceFault_ = 0;
    std::uint32_t faultsSinceSwitch_ = 0;
    std::uint32_t faultsInjected_ = 0;
    std::uint32_t requestsHeard_ = 0;
    std::uint32_t randomState_ = 1;
    std::array<Pending, 1024> output_{}; // ring of answer bytes with the time each is due
    std::size_t outputHead_ = 0;
    std::size_t outputSize_ = 0;
    std::int64_t lineBusyUntil_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t now_;
    bool hungUp_ = false;
    FrameLog log_;
};

} // namespace quarn::simulator
