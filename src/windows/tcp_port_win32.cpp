// TcpPort over Winsock: a non-blocking socket (FIONBIO) with TCP_NODELAY and keepalive (first
// probe after 10 s idle, then every 5 s), so that a device server that vanished without a word
// is seen as a failed port. Winsock is started once, on the first open.
#include <chrono>
#include <string>

#include <winsock2.h> // first: the other two need its types

#include <mstcpip.h>
#include <ws2tcpip.h>

#include "tcp_port.hpp"

namespace quarn::windows {
namespace {

// The function-local static runs WSAStartup once, under the language's thread-safe initialisation,
// and keeps the result; a failed start is not tried again.
bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Socket holds the SOCKET value; this casts it back for the Winsock calls.
SOCKET native(TcpPort::Socket s) {
    return static_cast<SOCKET>(s);
}

// These codes mean "not yet" rather than failure. WSAEWOULDBLOCK is what a non-blocking connect,
// send or recv reports when it would have to wait.
bool isPending(int code) {
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS || code == WSAEINTR;
}

} // namespace

// Runs the same address loop as the POSIX version, but Winsock must be started first. Winsock
// sockets become non-blocking only through FIONBIO after they are created, and keepalive timing is
// set with SIO_KEEPALIVE_VALS instead of per-option calls.
TcpPort::Socket TcpPort::startConnect(const NetworkAddress& address) {
    if (!startWinsock()) {
        return noSocket;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0) {
        return noSocket;
    }
    SOCKET s = INVALID_SOCKET;
    for (const addrinfo* a = found; a != nullptr && s == INVALID_SOCKET; a = a->ai_next) {
        s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            continue;
        }
        u_long nonBlocking = 1;
        BOOL on = TRUE;
        // FIONBIO is set before connect, so connect returns at once with WSAEWOULDBLOCK instead of
        // waiting for the handshake.
        ioctlsocket(s, FIONBIO, &nonBlocking);
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
        // The fields are on/off, the idle time and the probe interval, both in milliseconds: 10000
        // ms and 5000 ms. This structure has no probe count, so the system's own count applies.
        tcp_keepalive keepalive{1, 10000, 5000};
        DWORD returned = 0;
        WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned,
                 nullptr, nullptr);
        // A connect that is merely pending is kept; any other error closes this socket and moves
        // on to the next address.
        if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 &&
            !isPending(WSAGetLastError())) {
            closesocket(s);
            s = INVALID_SOCKET;
        }
    }
    freeaddrinfo(found);
    // Turns INVALID_SOCKET into noSocket, so callers test a single value on both platforms.
    return s == INVALID_SOCKET ? noSocket : static_cast<Socket>(s);
}

// Uses select with a zero timeout: a completed connect makes the socket writable, and a failed one
// puts it in the except set. Winsock ignores select's first argument.
int TcpPort::connectState() {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(native(socket_), &writable);
    FD_SET(native(socket_), &failed);
    timeval none{0, 0};
    const int ready = select(0, nullptr, &writable, &failed, &none);
    if (ready <= 0) {
        // select returns -1 on error, which is reported as failure; 0 means nothing is ready, so
        // the connect is still pending.
        return ready < 0 ? -1 : 0;
    }
    return FD_ISSET(native(socket_), &failed) ? -1 : 1; // a refused connect is reported here
}

// n is narrowed to int for Winsock's send. A send that would block gives 0, meaning try later; any
// other error gives -1.
long TcpPort::sendSome(const std::uint8_t* bytes, std::size_t n) {
    const int sent =
        send(native(socket_), reinterpret_cast<const char*>(bytes), static_cast<int>(n), 0);
    if (sent != SOCKET_ERROR) {
        return sent;
    }
    return isPending(WSAGetLastError()) ? 0 : -1;
}

long TcpPort::receiveSome(std::uint8_t* bytes, std::size_t n) {
    const int count = recv(native(socket_), reinterpret_cast<char*>(bytes), static_cast<int>(n), 0);
    if (count > 0) {
        return count;
    }
    // A recv result of 0 falls through to -1, like an error that is not pending.
    if (count == SOCKET_ERROR && isPending(WSAGetLastError())) {
        return 0;
    }
    return -1; // 0: the other end closed the connection
}

void TcpPort::closeSocket(Socket s) {
    closesocket(native(s));
}

std::int64_t TcpPort::steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Returns -1: on this platform no descriptor is offered for waiting on input.
int TcpPort::readableDescriptor() const {
    return -1;
}

} // namespace quarn::windows
