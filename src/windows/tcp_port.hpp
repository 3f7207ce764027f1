#pragma once
// One TCP connection to a serial device server in raw mode ("TCP server"), carrying the RTU
// frames unchanged: the same four operations as Uart, so that the link takes either. Opening
// never waits for the network: open starts a non-blocking connect, and the first write or read
// that finds it refused or unreachable fails the port with COULD_NOT_OPEN_DEVICE. A connection
// the other end closes or resets fails the next read with READ_FAILED (or write with
// WRITE_FAILED), as a serial port that is pulled out does.
//
// Bytes written are gathered and go out as one segment at endOfFrame (TCP_NODELAY is on), so
// that the device server puts the request on its line without a gap inside it; bytes written
// while the connection is still being made wait for it, and only the last whole frame is kept.
// tcp_port_posix.cpp and tcp_port_win32.cpp implement this header; the build picks one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/serial_port.hpp"
#include "windows/uart.hpp"

namespace quarn::windows {

// "tcp://HOST:PORT" names a network port; HOST may be a name, an IPv4 address or an IPv6
// address in brackets ("tcp://[::1]:4001").
inline constexpr std::string_view networkPortPrefix = "tcp://";
bool isNetworkPortName(std::string_view name);

// The host and port of a network port name; nullopt when the name is not one or its port is
// not a number 1..65535.
struct NetworkAddress {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<NetworkAddress> parseNetworkPortName(std::string_view name);

class TcpPort {
public:
    using Socket = std::intptr_t;
    static constexpr Socket noSocket = -1;
    // A connection not made within this time fails the port (µs of the steady clock).
    static constexpr std::int64_t connectTimeLimit = 5'000'000;

    std::uint8_t error = noError;

    TcpPort() = default;
    TcpPort(TcpPort&& other) noexcept;
    TcpPort& operator=(TcpPort&& other) noexcept;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;
    ~TcpPort();

    // Starts connecting to `name` ("tcp://HOST:PORT"). COULD_NOT_OPEN_DEVICE at once for a name
    // that is not one or a host that cannot be resolved; otherwise open with error 10.
    static TcpPort open(std::string_view name);

    // Takes the byte into the frame being gathered; false only on a closed port or a full frame.
    bool write(std::uint8_t byte);
    // Sends the gathered frame as one segment (once connected).
    void endOfFrame();
    // Drops the bytes of a frame not yet ended: the link gave that request up.
    void abandonFrame();

    std::optional<std::uint8_t> read();
    void close();
    bool isOpen() const { return socket_ != noSocket; }
    bool connected() const { return connected_; }
    // The socket to watch for a byte to read (POSIX); -1 while closed and on Windows.
    int readableDescriptor() const;
    // Bytes received and not yet handed out by read (they are in no socket buffer any more).
    std::size_t buffered() const { return inEnd_ - inNext_; }
    // Bytes handed to the network and taken from it since open.
    std::uint64_t bytesSent() const { return sentTotal_; }
    std::uint64_t bytesReceived() const { return receivedTotal_; }

private:
    Socket socket_ = noSocket;
    bool connected_ = false;
    std::int64_t connectStarted_ = 0;
    std::array<std::uint8_t, 256> out_{};
    std::size_t outSize_ = 0;  // bytes gathered
    std::size_t frameEnd_ = 0; // of them, bytes of ended frames waiting to be sent
    std::size_t outSent_ = 0;  // of those, bytes already sent
    std::array<std::uint8_t, 512> in_{};
    std::size_t inNext_ = 0;
    std::size_t inEnd_ = 0;
    std::uint64_t sentTotal_ = 0;
    std::uint64_t receivedTotal_ = 0;

    // Platform parts.
    static Socket startConnect(const NetworkAddress& address);
    // 1 connected, 0 still connecting, -1 failed.
    int connectState();
    // Bytes sent, 0 when the socket takes none now, -1 failed.
    long sendSome(const std::uint8_t* bytes, std::size_t n);
    // Bytes received, 0 when none is waiting, -1 failed or closed by the other end.
    long receiveSome(std::uint8_t* bytes, std::size_t n);
    static void closeSocket(Socket s);
    static std::int64_t steadyMicros();

    // Common parts (tcp_port_common.cpp).
    bool progress(); // moves the connect on and sends what waits; false when the port failed
    void fail(std::uint8_t code);
};
static_assert(protocol::SerialPort<TcpPort>);

} // namespace quarn::windows
