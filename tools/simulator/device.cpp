/*
 * Turns bytes from the line into handled requests and timed answer bytes, on a clock that only the
 * callers move forward. receive and advance feed the FrameReceiver; when a frame completes or its
 * silence runs out, handleFrame checks address and CRC, build writes the Modbus answer from the
 * Inverter, and send may apply the configured fault before putting each byte into the output ring
 * with the time it is due. transmit and discardDue drain that ring. lineBusyUntil_ is shared by
 * send, sendNoise and receive, so answers never overlap and bytes arriving during a transmission
 * go unheard. Fault decisions use a seeded xorshift32 generator, so a seed repeats a run.
 */
#include "device.hpp"

#include <algorithm>

#include "crc.hpp"
#include "protocol/register_map.hpp"
#include "wire.hpp"

namespace quarn::simulator {

namespace protocol = quarn::protocol;

namespace {

struct FaultEntry {
    Fault fault;
    std::string_view name;
};
// Both lookups search this table linearly. A Fault missing here gets "" from faultName, and an
// unknown name gets nullopt from faultByName.
constexpr FaultEntry faultNames[] = {
    {Fault::None, "none"},
    {Fault::NoAnswer, "silent"},
    {Fault::Delay, "delay"},
    {Fault::BadCrc, "crc"},
    {Fault::WrongAddress, "address"},
    {Fault::Noise, "noise"},
    {Fault::Truncated, "truncate"},
    {Fault::HangUp, "hangup"},
    {Fault::Corrupted, "corrupt"},
    {Fault::AnyAddress, "any-address"},
    {Fault::EchoNextRegister, "echo-next"},
};

// Reads a big-endian register word; the caller must make sure at + 1 is inside bytes. For example
// {0x00, 0x2A} gives 42.
std::uint16_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

} // namespace

std::string_view faultName(Fault fault) {
    for (const FaultEntry& entry : faultNames) {
        if (entry.fault == fault) {
            return entry.name;
        }
    }
    return "";
}

std::optional<Fault> faultByName(std::string_view name) {
    for (const FaultEntry& entry : faultNames) {
        if (entry.name == name) {
            return entry.fault;
        }
    }
    return std::nullopt;
}

std::string_view frameKindName(FrameKind kind) {
    switch (kind) {
    case FrameKind::Request:
        return "request";
    case FrameKind::OtherAddress:
        return "other address";
    case FrameKind::BadCrc:
        return "bad CRC";
    case FrameKind::Incomplete:
        return "incomplete";
    case FrameKind::Unheard:
        return "unheard while answering";
    case FrameKind::Answer:
        return "answer";
    case FrameKind::Silent:
        return "no answer (fault)";
    case FrameKind::HangUp:
        return "hang-up (fault)";
    }
    return "";
}

// Register data goes high byte first, unlike the CRC that putCrc appends.
void Device::Answer::putWord(std::uint16_t value) {
    put(static_cast<std::uint8_t>(value >> 8));
    put(static_cast<std::uint8_t>(value));
}

void Device::Answer::putCrc() {
    // Covers every byte put so far. It must therefore be the last step, or be run again after the
    // leading bytes change.
    const std::uint16_t crc = crcOf(std::span(bytes.data(), size));
    put(static_cast<std::uint8_t>(crc)); // low byte first
    put(static_cast<std::uint8_t>(crc >> 8));
}

Device::Device(const Config& config, std::int64_t now)
    : config_(config), inverter_(config.type, config.address, now), receiver_(config.silenceMicros),
      now_(now) {}

// The clock never goes back, so a call with an earlier time changes nothing and the inverter is
// never advanced twice over the same span.
void Device::moveTo(std::int64_t now) {
    if (now > now_) {
        now_ = now;
        inverter_.advance(now);
    }
}

void Device::advance(std::int64_t now) {
    const std::int64_t deadline = receiver_.silenceDeadline();
    // Handles a frame at the moment its silence ran out rather than at the later now. The inverter
    // state it reads and the turnaround timing of its answer then match the real end of the frame.
    if (deadline <= now) {
        moveTo(deadline);
        switch (receiver_.expire(deadline)) {
        case FrameReceiver::Event::Frame:
            handleFrame(receiver_.frame(), deadline);
            break;
        case FrameReceiver::Event::Dropped:
            log(FrameKind::Incomplete, deadline, receiver_.frame());
            break;
        case FrameReceiver::Event::None:
            break;
        }
    }
    // After expire the receiver is closed, so there is at most one deadline to handle per call.
    moveTo(now);
}

void Device::receive(std::uint8_t byte, std::int64_t now) {
    // Runs before the byte is stored, so an overdue silence first closes the previous frame, as
    // FrameReceiver::receive requires.
    advance(now);
    // If the caller's time is behind the device clock, the byte is taken as arriving at the
    // device's current time.
    now = now_;
    if (hungUp_) {
        return;
    }
    // Half duplex: while the device is still sending, the byte is lost, and so is any partial
    // frame already collected.
    if (now < lineBusyUntil_) {
        log(FrameKind::Unheard, now, std::span(&byte, 1));
        receiver_.clear();
        return;
    }
    // Only fixed-length frames finish here; open-ended ones finish in advance once the line goes
    // quiet.
    if (receiver_.receive(byte, now) == FrameReceiver::Event::Frame) {
        handleFrame(receiver_.frame(), now);
    }
}

std::optional<std::uint8_t> Device::transmit(std::int64_t now) {
    advance(now);
    // Bytes leave in queue order only. A later byte never overtakes an earlier one, because due
    // times in the ring only rise.
    if (outputSize_ == 0 || output_[outputHead_].due > now_) {
        return std::nullopt;
    }
    const std::uint8_t byte = output_[outputHead_].byte;
    outputHead_ = (outputHead_ + 1) % output_.size();
    --outputSize_;
    return byte;
}

void Device::discardDue(std::int64_t now) {
    while (outputSize_ > 0 && output_[outputHead_].due <= now) {
        outputHead_ = (outputHead_ + 1) % output_.size();
        --outputSize_;
    }
}

std::int64_t Device::nextEventTime() const {
    const std::int64_t nextByte =
        outputSize_ > 0 ? output_[outputHead_].due : std::numeric_limits<std::int64_t>::max();
    // Taking the minimum lets a front end sleep until either a frame times out or an answer byte
    // becomes due.
    return std::min(receiver_.silenceDeadline(), nextByte);
}

std::int64_t Device::nextByteDue() const {
    return outputSize_ > 0 ? output_[outputHead_].due : std::numeric_limits<std::int64_t>::max();
}

void Device::sendNoise(std::size_t count, std::int64_t now) {
    advance(now);
    // Noise starts only after any transmission in progress. Example with byteMicros 174, now 1000
    // and count 3: the bytes are due at 1174, 1348 and 1522, and the line is busy until 1522.
    const std::int64_t start = std::max(now_, lineBusyUntil_);
    for (std::size_t i = 0; i < count && outputSize_ < output_.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(nextRandom());
        // XOR with 0x55 always changes the byte, so no noise byte equals the device address.
        byte = byte == config_.address ? static_cast<std::uint8_t>(byte ^ 0x55) : byte;
        const auto position = static_cast<std::int64_t>(i + 1);
        output_[(outputHead_ + outputSize_) % output_.size()] = {
            byte, start + position * config_.byteMicros};
        ++outputSize_;
    }
    // This uses the full count even when a full ring took fewer bytes.
    lineBusyUntil_ = start + static_cast<std::int64_t>(count) * config_.byteMicros;
}

void Device::setFault(const FaultSwitch& fault) {
    fault_ = fault;
    requestsSinceFault_ = 0;
    faultsSinceSwitch_ = 0;
    // xorshift32 must not start from 0.
    randomState_ = fault.seed ^ 0x2545F491U;
    // Happens when the seed equals the XOR constant.
    if (randomState_ == 0) {
        randomState_ = 1;
    }
}

void Device::handleFrame(std::span<const std::uint8_t> frame, std::int64_t now) {
    // Computed before the address check, so the register filter also decides whether a frame for
    // another address may be taken over.
    const bool targeted = faultTargets(frame);
    // With the any-address fault, a frame for another address is heard as one for this device
    // (chance and count as for any fault).
    const bool anyAddress = frame[0] != config_.address && fault_.fault == Fault::AnyAddress &&
                            frame.size() >= 4 && hasValidCrc(frame) && targeted && faultApplies();
    if (frame[0] != config_.address && !anyAddress) {
        log(FrameKind::OtherAddress, now, frame);
        return;
    }
    // The shortest request is address, function code, one data byte... and the CRC.
    if (frame.size() < 4 || !hasValidCrc(frame)) {
        log(FrameKind::BadCrc, now, frame);
        return;
    }
    // Counts only requests addressed to this device (or taken over) with a good CRC, before the
    // answer is built.
    ++requestsHeard_;
    log(FrameKind::Request, now, frame);
    Answer answer;
    build(frame, answer);
    send(answer, now, anyAddress, targeted);
}

void Device::build(std::span<const std::uint8_t> frame, Answer& answer) {
    const std::uint8_t function = frame[1];
    // The bytes between the function code and the CRC. The receiver's frame lengths ensure at
    // least the fields read below are present.
    const std::span<const std::uint8_t> data = frame.subspan(2, frame.size() - 4);
    // The answer always carries this device's own address, including when an any-address fault
    // answers a frame for another one.
    answer.put(config_.address);

    if (function == readHolding) {
        // register address, quantity: the quantity must be the register's own
        const std::uint8_t index = protocol::registerIndex(wordAt(data, 0));
        std::array<std::uint16_t, 16> words{};
        // A quantity of 0 means the index cannot be read. The master must ask for exactly the
        // register's own width.
        const std::size_t quantity = inverter_.read(index, words);
        if (quantity == 0 || wordAt(data, 2) != quantity) {
            buildException(function, illegalDataAddress, answer);
        } else {
            answer.put(readHolding);
            // Example: a 32-bit register has quantity 2, so the byte count is 4 and the answer is
            // 1 + 1 + 1 + 4 + 2 = 9 bytes.
            answer.put(static_cast<std::uint8_t>(2 * quantity));
            for (std::size_t i = 0; i < quantity; ++i) {
                answer.putWord(words[i]);
            }
        }
    } else if (function == writeMultiple) {
        // register address, quantity 1, byte count 2, value; the answer echoes address and
        // quantity
        const std::uint8_t index = protocol::registerIndex(wordAt(data, 0));
        // Only single-register writes are accepted. The value at data[5] is read only after this
        // check, when the byte count is known to be 2.
        const bool oneRegister = wordAt(data, 2) == 1 && data[4] == 2;
        if (!protocol::isWritable(index) || !oneRegister) {
            buildException(function, illegalDataAddress, answer);
        } else {
            // The return value is not needed: writability was checked just above.
            inverter_.write(index, wordAt(data, 5));
            answer.put(writeMultiple);
            answer.put(data[0]);
            answer.put(data[1]);
            answer.putWord(1);
        }
    } else if (const SpecificFunction* specific = findSpecificFunction(function)) {
        // data[0] is the length byte (frame[2]). It must equal the code's fixed request length.
        if (data[0] != specific->requestLength) {
            buildException(function, illegalDataValue, answer);
        } else {
            buildSpecific(function, data.subspan(1), answer);
        }
    } else {
        buildException(function, illegalFunction, answer);
    }
    // Runs for normal and exception answers alike; buildException resets the size but never the
    // address.
    answer.putCrc();
}

void Device::buildSpecific(std::uint8_t function, std::span<const std::uint8_t> data,
                           Answer& answer) {
    // Block answers: function code, block length, block.
    const auto putBlock = [&](std::span<const std::uint8_t> block) {
        answer.put(function);
        answer.put(static_cast<std::uint8_t>(block.size()));
        for (const std::uint8_t byte : block) {
            answer.put(byte);
        }
    };
    // Acknowledgements: function code, length 1, then 1 for accepted or 0 for rejected.
    const auto acknowledge = [&](bool accepted) {
        answer.put(function);
        answer.put(1);
        answer.put(accepted ? 1 : 0);
    };
    switch (function) {
    case 0x31:
        putBlock(inverter_.factoryValues());
        break;
    case 0x33:
        putBlock(inverter_.data33());
        break;
    case 0x3E:
        putBlock(inverter_.operatingData());
        break;
    case 0x40:
        putBlock(inverter_.errorCounters());
        break;
    case 0x34:
        inverter_.switchInverter(false);
        acknowledge(true);
        break;
    case 0x35:
        inverter_.switchInverter(true);
        acknowledge(true);
        break;
    case 0x38:
        acknowledge(inverter_.startConstantVoltage(wordAt(data, 0)));
        break;
    case 0x39:
        inverter_.stopConstantVoltage();
        acknowledge(true);
        break;
    case 0x3F:
        // The sign bit is masked off. For example 0x8C80 becomes 0x0C80 = 3200 and is accepted,
        // while 0x0C81 is rejected. Nothing is stored.
        acknowledge((wordAt(data, 0) & 0x7FFF) <= 3200);
        break; // sign and magnitude
    case 0x44:
        // Values above 100 are rejected, and the acknowledgement then carries 0.
        acknowledge(inverter_.setReduction(data[0]));
        break;
    default:
        acknowledge(true);
        break; // 0x36, 0x37, 0x3B
    }
}

void Device::buildException(std::uint8_t function, std::uint8_t code, Answer& answer) const {
    // Discards anything already put after the address, so an exception can replace a half-built
    // answer.
    answer.size = 1; // keep the address
    // The exception answer has a length byte of 1, the same shape as acknowledge; with the CRC it
    // is 6 bytes.
    answer.put(static_cast<std::uint8_t>(function | exceptionBit));
    answer.put(1);
    answer.put(code);
}

std::uint32_t Device::nextRandom() {
    // A nonzero state never becomes zero under these three shifts, so the generator cannot get
    // stuck.
    randomState_ ^= randomState_ << 13; // xorshift32
    randomState_ ^= randomState_ >> 17;
    randomState_ ^= randomState_ << 5;
    return randomState_;
}

bool Device::faultTargets(std::span<const std::uint8_t> frame) const {
    if (!fault_.onlyRegister) {
        return true;
    }
    // address, function code, register address...: the shortest is a read of 8 bytes
    const bool registerAccess =
        frame.size() >= 8 && (frame[1] == readHolding || frame[1] == writeMultiple);
    // frame[2..3] is the register address. Requests of any other function, or shorter frames,
    // never count towards the fault.
    return registerAccess && protocol::registerIndex(wordAt(frame, 2)) == *fault_.onlyRegister;
}

bool Device::faultApplies() {
    // Counts every targeted request, including the skipped ones and those that lose the random
    // draw. Example: skip 2, count 1, oneIn 1 means calls 1 and 2 return false, call 3 returns
    // true, and every later call returns false.
    const std::uint32_t number = ++requestsSinceFault_;
    if (fault_.fault == Fault::None || number <= fault_.skip ||
        (fault_.count != 0 && faultsSinceSwitch_ >= fault_.count)) {
        return false;
    }
    // No number is drawn when oneIn is 0 or 1, so the generator then advances only for noise and
    // corrupted bits.
    if (fault_.oneIn > 1 && nextRandom() % fault_.oneIn != 0) {
        return false;
    }
    ++faultsSinceSwitch_;
    ++faultsInjected_;
    return true;
}

void Device::send(Answer& answer, std::int64_t now, bool anyAddress, bool targeted) {
    // The answer is due turnaroundMicros after the time the request was handled.
    std::int64_t release = now + config_.turnaroundMicros;
    Fault applied = anyAddress ? Fault::AnyAddress : Fault::None;
    // The any-address fault has already been decided in handleFrame, so it is not counted a second
    // time here.
    if (fault_.fault != Fault::AnyAddress && targeted && faultApplies()) {
        applied = fault_.fault;
        switch (fault_.fault) {
        case Fault::None:
        case Fault::AnyAddress:
            break;
        case Fault::NoAnswer:
            // The request has already been carried out by build; only the answer is withheld.
            log(FrameKind::Silent, now, {});
            return;
        case Fault::HangUp:
            hungUp_ = true;
            // Also drops answer bytes still queued from earlier requests. Incoming bytes are
            // ignored until restoreLine.
            outputSize_ = 0;
            log(FrameKind::HangUp, now, {});
            return;
        case Fault::Delay:
            release += fault_.delayMicros;
            break;
        case Fault::BadCrc:
            answer.bytes[answer.size - 2] ^= 0xFF;
            answer.bytes[answer.size - 1] ^= 0xFF;
            break;
        case Fault::WrongAddress:
            // An address of 255 wraps to 0. The old CRC is dropped and recomputed so the frame
            // still passes a CRC check.
            answer.bytes[0] = static_cast<std::uint8_t>(config_.address + 1);
            answer.size -= 2;
            answer.putCrc();
            break;
        case Fault::Noise: {
            const std::size_t noise = fault_.noiseBytes;
            // Shifts the answer right by the noise length to make room in front. Answer holds 320
            // bytes, enough for the longest answer plus 255 noise bytes.
            std::copy_backward(answer.bytes.begin(),
                               answer.bytes.begin() + static_cast<std::ptrdiff_t>(answer.size),
                               answer.bytes.begin() +
                                   static_cast<std::ptrdiff_t>(answer.size + noise));
            for (std::size_t i = 0; i < noise; ++i) {
                auto byte = static_cast<std::uint8_t>(nextRandom());
                answer.bytes[i] =
                    byte == config_.address ? static_cast<std::uint8_t>(byte ^ 0x55) : byte;
            }
            answer.size += noise;
            break;
        }
        case Fault::Truncated:
            // At least one byte is always dropped and at least one sent. With an 8-byte answer: 3
            // gives 3, 0 gives 1 and 20 gives 7.
            answer.size = std::clamp<std::size_t>(fault_.truncatedLength, 1, answer.size - 1);
            break;
        case Fault::EchoNextRegister:
            // address, 0x10, register address, quantity, CRC: only an acknowledgement changes
            if (answer.size == 8 && answer.bytes[1] == writeMultiple) {
                // 0xFFFF wraps to 0. Example: an acknowledgement for 0x0040 then echoes 0x0041.
                const auto next = static_cast<std::uint16_t>(wordAt(answer.bytes, 2) + 1);
                // Rewinds to overwrite bytes 2–3, then to 6 to overwrite the old CRC.
                answer.size = 2;
                answer.putWord(next);
                answer.size = 6;
                answer.putCrc();
            }
            break;
        case Fault::Corrupted: {
            // Any byte, CRC included; a single flipped bit never passes the CRC check.
            const std::uint32_t random = nextRandom();
            // The remainder picks the byte and the top three bits pick the bit, 0 to 7.
            answer.bytes[random % answer.size] ^= static_cast<std::uint8_t>(1U << (random >> 29));
            break;
        }
        }
    }
    // Answers follow each other on the wire; each byte is due when its last bit has arrived.
    const std::int64_t start = std::max(release, lineBusyUntil_);
    // Example with now 10000, turnaround 1000, byteMicros 174 and 7 bytes: start is 11000, the
    // first byte is due at 11174 and the last at 12218. Bytes that do not fit a full ring are not
    // sent.
    for (std::size_t i = 0; i < answer.size && outputSize_ < output_.size(); ++i) {
        const auto position = static_cast<std::int64_t>(i + 1);
        output_[(outputHead_ + outputSize_) % output_.size()] = {
            answer.bytes[i], start + position * config_.byteMicros};
        ++outputSize_;
    }
    lineBusyUntil_ = start + static_cast<std::int64_t>(answer.size) * config_.byteMicros;
    // Logged at the request time, not the send time.
    log(FrameKind::Answer, now, std::span(answer.bytes.data(), answer.size), applied);
}

void Device::log(FrameKind kind, std::int64_t time, std::span<const std::uint8_t> bytes,
                 Fault fault) const {
    // The event's bytes point into buffers the device reuses or that end with the call, so a
    // callback must copy any bytes it keeps.
    if (log_) {
        log_(FrameEvent{kind, time, bytes, fault});
    }
}

} // namespace quarn::simulator
