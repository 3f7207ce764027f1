#pragma once
// One TCP connection to a serial device server in raw mode ("TCP server"), carrying the RTU
// frames unchanged: the same four operations as Uart, so that the link takes either.
//
// Opening never holds the caller: open reads the name (a malformed one fails at once with
// COULD_NOT_OPEN_DEVICE and what is wrong, `problem()`), looks a host name up on a thread of
// its own (an address in digits needs no lookup) and starts a non-blocking connect. The port
// is `stillOpening()` until the connection exists or the open failed; that call moves the open
// on, and a failed open leaves COULD_NOT_OPEN_DEVICE with its cause ("host name not found",
// "connection refused", "no answer from the host"). A connection the other end closes or
// resets fails the next read with READ_FAILED (or write with WRITE_FAILED), as a serial port
// that is pulled out does.
//
// Bytes written are gathered and go out as one segment at endOfFrame (TCP_NODELAY is on), so
// that the device server puts the request on its line without a gap inside it; bytes written
// while the connection is still being made wait for it, and only the last whole frame is kept.
// tcp_port_posix.cpp and tcp_port_win32.cpp implement this header; the build picks one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/uart.hpp"

namespace quarn::platform {

// "tcp://HOST:PORT" names a network port; HOST may be a name, an IPv4 address or an IPv6
// address in brackets ("tcp://[::1]:4001"). The scheme is taken in any case ("TCP://"), as
// URL schemes are, and blanks around the name (a pasted address) are left out.
inline constexpr std::string_view networkPortPrefix = "tcp://";
bool isNetworkPortName(std::string_view name);

struct NetworkAddress {
    std::string host;
    std::uint16_t port = 0;
};
// A network port name read: its host and port, or what is wrong with it in a few words for the
// status ("no port number after the host"); `problem` is null exactly when the address holds.
struct NetworkPortName {
    NetworkAddress address;
    const char* problem = nullptr;
};
NetworkPortName parseNetworkPortName(std::string_view name);

// One address a host name stands for, as the system's socket calls take it (a sockaddr of
// `size` bytes: IPv4 or IPv6).
struct SocketAddress {
    alignas(8) std::array<std::uint8_t, 32> bytes{};
    std::uint32_t size = 0;
};
// What a lookup found: up to four addresses, or why none (`problem`).
struct HostAddresses {
    std::array<SocketAddress, 4> found{};
    std::size_t count = 0;
    const char* problem = nullptr;
};
// Looks `address` up and waits for the answer; the port runs it on a thread of its own.
using HostLookup = HostAddresses (*)(const NetworkAddress& address);
// The system's lookup (getaddrinfo).
HostAddresses lookUpHost(const NetworkAddress& address);

class TcpPort : public DevicePort {
public:
    using Socket = std::intptr_t;
    static constexpr Socket noSocket = -1;
    // A host name not looked up within this time fails the open (µs of the steady clock): the
    // system's own lookup gives up sooner with a name server that does not answer.
    static constexpr std::int64_t lookupTimeLimit = 15'000'000;
    // A connection not made within this time (from the first attempt) fails the open.
    static constexpr std::int64_t connectTimeLimit = 5'000'000;

    TcpPort() = default;
    TcpPort(TcpPort&& other) noexcept;
    TcpPort& operator=(TcpPort&& other) noexcept;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;
    ~TcpPort() override;

    // Starts opening `name` ("tcp://HOST:PORT"), a host name looked up by `lookUp` on a thread
    // of its own. COULD_NOT_OPEN_DEVICE at once for a name that is not one; otherwise open,
    // with error 10, and stillOpening() until the connection exists or the open failed.
    static TcpPort open(std::string_view name, HostLookup lookUp = lookUpHost);

    // Moves the open on: true while the host is being looked up or the connection made; false
    // once connected, or failed (closed, COULD_NOT_OPEN_DEVICE, problem() says why).
    bool stillOpening() override;
    // Why the open failed, in a few words; "" when it did not.
    const char* problem() const override { return problem_ != nullptr ? problem_ : ""; }

    // Takes the byte into the frame being gathered; false only on a closed port or a full frame.
    bool write(std::uint8_t byte) override;
    // Sends the gathered frame as one segment (once connected).
    void endOfFrame() override;
    // Drops the bytes of a frame not yet ended: the link gave that request up.
    void abandonFrame() override;

    std::optional<std::uint8_t> read() override;
    void close() override;
    // Open from open() until closed or failed, the lookup and the connect included.
    bool isOpen() const override { return stage_ != Stage::Closed; }
    bool connected() const { return stage_ == Stage::Connected; }
    // The socket to watch for a byte to read (POSIX); -1 while there is none and on Windows.
    int readableDescriptor() const override;
    // Bytes received and not yet handed out by read (they are in no socket buffer any more).
    std::size_t buffered() const { return inEnd_ - inNext_; }
    // Bytes handed to the network and taken from it since open.
    std::uint64_t bytesSent() const { return sentTotal_; }
    std::uint64_t bytesReceived() const { return receivedTotal_; }

    // What the lookup's thread and the port share (tcp_port_common.cpp).
    struct PendingLookup;

private:
    enum class Stage : std::uint8_t { Closed, LookingUp, Connecting, Connected };

    Stage stage_ = Stage::Closed;
    Socket socket_ = noSocket;
    const char* problem_ = nullptr;
    std::int64_t stageStarted_ = 0; // steady µs: when the lookup or the first connect started
    std::shared_ptr<PendingLookup> lookup_;
    HostAddresses addresses_;
    std::size_t nextAddress_ = 0; // the address the next connect attempt goes to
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
    // The addresses of a host given in digits, found without asking anyone; none for a name.
    static HostAddresses addressesInDigits(const NetworkAddress& address);
    // Runs runLookup(lookup) on a thread of its own, not waited for; false when none started.
    static bool startLookupThread(void* lookup);
    // A non-blocking socket connecting to `address`; noSocket with `problem` when it failed.
    static Socket startConnect(const SocketAddress& address, const char*& problem);
    // 1 connected, 0 still connecting, -1 failed (`problem` says why).
    int connectState(const char*& problem);
    // Bytes sent, 0 when the socket takes none now, -1 failed.
    long sendSome(const std::uint8_t* bytes, std::size_t n);
    // Bytes received, 0 when none is waiting, -1 failed or closed by the other end.
    long receiveSome(std::uint8_t* bytes, std::size_t n);
    static void closeSocket(Socket s);
    static std::int64_t steadyMicros();

    // Common parts (tcp_port_common.cpp).
    // The lookup's thread: `lookup` is a std::shared_ptr<PendingLookup>* it deletes.
    static void runLookup(void* lookup);
    bool progress(); // moves the open on and sends what waits; false when the port failed
    bool moveOpen(); // the lookup and the connect; false when the open failed
    void connectNext(const char* problem);
    void fail(std::uint8_t code, const char* problem = nullptr);
};
} // namespace quarn::platform
