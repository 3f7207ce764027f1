// The POSIX serial port against a real pseudo-terminal pair: the test holds the master side,
// the port under test opens the slave by name.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/time.hpp"
#include "platform/uart.hpp"
#include "support/pseudo_terminal.hpp"

using namespace quarn::platform;

namespace {

using quarn::test::PseudoTerminal;

// Every test here opens with the selectors that the first test shows mean 57600 baud, 8 data bits,
// no parity and one stop bit.
Uart open8N1(const std::string& name) {
    return Uart::open(name, baud57600, parityNone, dataBits8, stopBits1);
}

// Polls the port (bounded) until a byte arrives or the port closes.
std::optional<std::uint8_t> readWithin(Uart& port) {
    // Tries at most 2000 times, about 1 ms apart, so roughly two seconds, and stops early once a
    // failed read has closed the port.
    for (int tries = 0; tries < 2000 && port.isOpen(); ++tries) {
        if (auto byte = port.read()) {
            return byte;
        }
        ::usleep(1000);
    }
    return std::nullopt;
}

} // namespace

TEST(Uart, OpensAPseudoTerminalRaw8N1At57600) {
    PseudoTerminal pty;
    ASSERT_FALSE(pty.name.empty());
    Uart port = open8N1(pty.name);
    ASSERT_TRUE(port.isOpen()) << uartErrorName(port.error);
    EXPECT_EQ(port.error, noError);

    termios settings{};
    // On POSIX the handle is the file descriptor, so tcgetattr shows what open configured.
    ASSERT_EQ(::tcgetattr(port.handle, &settings), 0);
    EXPECT_EQ(::cfgetospeed(&settings), B57600);
    EXPECT_EQ(::cfgetispeed(&settings), B57600);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
    // Raw mode: no line editing, echo or signal characters, which is why any byte value can cross
    // unchanged.
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_cc[VMIN], 1); // with O_NONBLOCK: never waits, and 0 means hang-up
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    // The descriptor is non-blocking, so a read with nothing waiting returns at once.
    EXPECT_NE(::fcntl(port.handle, F_GETFL) & O_NONBLOCK, 0);
}

// A pseudo-terminal always reports 8 data bits without parity, so only the rate and the stop
// bits of the other selectors can be seen here.
TEST(Uart, OtherSelectorsMapToTheirLineSettings) {
    struct Case {
        std::uint8_t baud, parity, dataBits, stopBits;
        speed_t speed;
        tcflag_t stopFlag;
    };
    // Each row pairs baud, parity, data-bit and stop-bit selectors with the speed and stop flag
    // they must produce.
    const Case cases[] = {
        {16, 0, 2, 1, B115200, CSTOPB},
        {2, 1, 0, 0, B110, 0},
        {12, 7, 1, 0, B9600, 0},
        {6, 2, 3, 1, B300, CSTOPB},
    };
    for (const Case& c : cases) {
        PseudoTerminal pty;
        // Each case gets its own pseudo-terminal, so a port still held from an earlier case cannot
        // block it.
        Uart port = Uart::open(pty.name, c.baud, c.parity, c.dataBits, c.stopBits);
        ASSERT_TRUE(port.isOpen()) << uartErrorName(port.error);
        termios settings{};
        ASSERT_EQ(::tcgetattr(port.handle, &settings), 0);
        EXPECT_EQ(::cfgetospeed(&settings), c.speed);
        EXPECT_EQ(settings.c_cflag & CSTOPB, c.stopFlag);
    }
}

TEST(Uart, BytesCrossInBothDirections) {
    PseudoTerminal pty;
    Uart port = open8N1(pty.name);
    ASSERT_TRUE(port.isOpen());

    // Every byte value crosses unchanged: no line discipline translation on either side.
    for (int value : {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF, 0x03}) {
        // Each byte is read back on the master side before the next one is written, so a lost or
        // changed byte fails at its own value.
        EXPECT_TRUE(port.write(static_cast<std::uint8_t>(value)));
        EXPECT_EQ(pty.readByte(), value);
    }
    for (int value : {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF, 0x03}) {
        const auto byte = static_cast<unsigned char>(value);
        // The other direction: bytes written on the master side have to reach Uart::read.
        ASSERT_EQ(::write(pty.master, &byte, 1), 1);
        EXPECT_EQ(readWithin(port), std::optional<std::uint8_t>(byte));
    }
    EXPECT_EQ(port.error, noError);
}

TEST(Uart, ReadWithNothingWaitingReturnsNothingAndStaysOpen) {
    PseudoTerminal pty;
    Uart port = open8N1(pty.name);
    ASSERT_TRUE(port.isOpen());
    for (int i = 0; i < 3; ++i) {
        // Having nothing to read is not a failure: the port stays open and error stays noError.
        EXPECT_FALSE(port.read().has_value());
    }
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.error, noError);
}

TEST(Uart, SecondOpenOfAHeldPortFails) {
    PseudoTerminal pty;
    Uart first = open8N1(pty.name);
    ASSERT_TRUE(first.isOpen());
    // The second open is refused while the first holds the device, and the failed Uart records the
    // reason.
    Uart second = open8N1(pty.name);
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.error, COULD_NOT_OPEN_DEVICE);

    // Released on close: the port can be opened again.
    first.close();
    Uart third = open8N1(pty.name);
    EXPECT_TRUE(third.isOpen()) << uartErrorName(third.error);
}

TEST(Uart, HangUpIsAReadFailureThatClosesThePort) {
    PseudoTerminal pty;
    Uart port = open8N1(pty.name);
    ASSERT_TRUE(port.isOpen());
    pty.closeMaster();
    // After the hang-up a read fails; readWithin stops as soon as the port has closed.
    EXPECT_FALSE(readWithin(port).has_value());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.error, READ_FAILED);
    // Closed now: further calls do nothing and keep the error.
    EXPECT_FALSE(port.read().has_value());
    EXPECT_FALSE(port.write(0x55));
    EXPECT_EQ(port.error, READ_FAILED);
}

TEST(Uart, SelectorErrorsComeFirstAndTouchNoDevice) {
    struct Case {
        std::uint8_t baud, dataBits, stopBits;
        std::uint8_t error;
    };
    // When selectors are wrong together, baud wins over data bits and data bits over stop bits, as
    // in the first and ninth rows; rows with baud 15, data bits 3 and stop bits 0 show those
    // selectors are valid.
    const Case cases[] = {
        {3, 4, 2, INVALID_BAUDRATE},   {0, 3, 0, INVALID_BAUDRATE},
        {1, 3, 0, INVALID_BAUDRATE},   {4, 3, 0, INVALID_BAUDRATE},
        {5, 3, 0, INVALID_BAUDRATE},   {9, 3, 0, INVALID_BAUDRATE},
        {17, 3, 0, INVALID_BAUDRATE},  {255, 3, 0, INVALID_BAUDRATE},
        {15, 4, 2, INVALID_DATA_BITS}, {15, 255, 0, INVALID_DATA_BITS},
        {15, 3, 2, INVALID_STOP_BITS},
    };
    // One pseudo-terminal serves all cases, so a refused open that left the device held would make
    // the final open fail.
    PseudoTerminal pty;
    for (const Case& c : cases) {
        Uart port = Uart::open(pty.name, c.baud, parityNone, c.dataBits, c.stopBits);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(port.error, c.error) << int(c.baud) << " " << int(c.dataBits);
    }
    // Nothing was left holding the device: it opens now.
    Uart port = open8N1(pty.name);
    EXPECT_TRUE(port.isOpen()) << uartErrorName(port.error);
}

TEST(Uart, PortsThatCannotBeUsed) {
    char folder[] = "/tmp/ondrix-uart-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string plainFile = std::string(folder) + "/plain";
    std::ofstream(plainFile) << "not a terminal";

    struct Case {
        std::string name;
        std::uint8_t error;
    };
    // A bare name is looked up under /dev/. The last two open, but reading their terminal settings
    // fails, so they give COULD_NOT_GET_COMM_STATE rather than COULD_NOT_OPEN_DEVICE.
    const Case cases[] = {
        {"/dev/ondrix-no-such-port", COULD_NOT_OPEN_DEVICE},
        {"ondrix-no-such-port", COULD_NOT_OPEN_DEVICE}, // looked up under /dev/
        {"COM999", COULD_NOT_OPEN_DEVICE},
        {"", COULD_NOT_OPEN_DEVICE},
        {plainFile, COULD_NOT_GET_COMM_STATE},
        {"/dev/null", COULD_NOT_GET_COMM_STATE},
    };
    for (const Case& c : cases) {
        Uart port = open8N1(c.name);
        EXPECT_FALSE(port.isOpen()) << c.name;
        // Every failure leaves nullHandle, whichever step it happened at.
        EXPECT_EQ(port.handle, nullHandle);
        EXPECT_EQ(port.error, c.error) << c.name << ": " << uartErrorName(port.error);
    }
    std::remove(plainFile.c_str());
    ::rmdir(folder);
}

TEST(Uart, ClosedPortDoesNothing) {
    // A default-built Uart holds no device.
    Uart port;
    EXPECT_FALSE(port.write(1));
    EXPECT_FALSE(port.read().has_value());
    EXPECT_EQ(port.error, noError);
    port.close();
    EXPECT_EQ(port.handle, nullHandle);
}

TEST(Uart, MoveHandsOverTheHandleAndDestructionCloses) {
    PseudoTerminal pty;
    int fd = -1;
    {
        Uart first = open8N1(pty.name);
        ASSERT_TRUE(first.isOpen());
        fd = first.handle;
        // Move construction leaves the source closed and hands over the same descriptor.
        Uart second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(second.handle, fd);
        Uart third;
        // Move assignment hands the descriptor on a second time, and the write shows it still
        // works.
        third = std::move(second);
        EXPECT_EQ(third.handle, fd);
        EXPECT_TRUE(third.write(0x42));
        EXPECT_EQ(pty.readByte(), 0x42);
    }
    // The descriptor was closed when the last owner went away.
    errno = 0;
    // The descriptor number no longer refers to an open file once the last owner is destroyed.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(Uart, ErrorNamesByCode) {
    EXPECT_STREQ(uartErrorName(INVALID_BAUDRATE), "INVALID_BAUDRATE");
    EXPECT_STREQ(uartErrorName(COULD_NOT_OPEN_DEVICE), "COULD_NOT_OPEN_DEVICE");
    EXPECT_STREQ(uartErrorName(COULD_NOT_SET_COMM_TIMEOUTS), "COULD_NOT_SET_COMM_TIMEOUTS");
    EXPECT_STREQ(uartErrorName(READ_FAILED), "READ_FAILED");
    EXPECT_STREQ(uartErrorName(CLOSED), "CLOSED");
    // noError has an empty name, not a placeholder.
    EXPECT_STREQ(uartErrorName(noError), "");
}

// wallNow counts in units of a thousandth of a microsecond but keeps only microsecond precision,
// so each value is a multiple of 1000.
TEST(Time, WallNowIsWallClockMicrosecondsTimesAThousand) {
    const std::int64_t before = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const std::int64_t now = Time::wallNow();
    EXPECT_EQ(now % 1000, 0);
    EXPECT_GE(now / 1000, before);
    // Allows up to 60,000,000 microseconds, one minute, between the two readings.
    EXPECT_LT(now / 1000 - before, 60'000'000);
}

TEST(Time, MonotonicNowFollowsTheSteadyClockFarFromZero) {
    using namespace std::chrono;
    const auto steadyBefore = steady_clock::now();
    const std::int64_t first = Time::monotonicNow();
    ::usleep(20000);
    const std::int64_t second = Time::monotonicNow();
    const auto steadyAfter = steady_clock::now();
    EXPECT_EQ(first % 1000, 0);
    EXPECT_EQ(second % 1000, 0);
    // Never near 0, so that 0 can stand for "none" in deadlines; far from the end of the range.
    EXPECT_GT(first / 1000, std::int64_t{365} * 24 * 3600 * 1'000'000);
    EXPECT_LT(first, std::numeric_limits<std::int64_t>::max() / 2);
    const std::int64_t elapsed = (second - first) / 1000;
    // The 20 ms sleep sets a lower bound of 20,000 microseconds.
    EXPECT_GE(elapsed, 20000);
    // Each reading is truncated to whole microseconds.
    EXPECT_LE(elapsed, duration_cast<microseconds>(steadyAfter - steadyBefore).count() + 1);
}
