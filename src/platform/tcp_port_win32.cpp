// TcpPort over Winsock: a non-blocking socket (FIONBIO) with TCP_NODELAY and keepalive (first
// probe after 10 s idle, then every 5 s), so that a device server that vanished without a word
// is seen as a failed port. Winsock is started once, on the first open.
#include <chrono>
#include <cstring>
#include <string>

#include <winsock2.h> // first: the other two need its types

#include <mstcpip.h>
#include <ws2tcpip.h>

#include "tcp_port.hpp"

namespace quarn::platform {
namespace {

// The function-local static runs WSAStartup only once, even when the lookup's thread and the port
// call this together. A failed start is remembered, so every later call fails too.
bool startWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

SOCKET native(TcpPort::Socket s) {
    return static_cast<SOCKET>(s);
}

// Each of these codes means the operation did not fail but did not complete now. A non-blocking
// connect reports WSAEWOULDBLOCK.
bool isPending(int code) {
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS || code == WSAEINTR;
}

// Up to four of the addresses getaddrinfo found, or why there are none.
HostAddresses lookUp(const NetworkAddress& address, int flags) {
    HostAddresses out;
    // The lookup can run on its own thread before any socket exists, so Winsock is started here as
    // well.
    if (!startWinsock()) {
        out.problem = "the network is not available";
        return out;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    // The switch reads getaddrinfo's return value directly as one of the WSA codes listed.
    switch (getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found)) {
    case 0:
        break;
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
        out.problem = "host name not found";
        return out;
    case WSATRY_AGAIN:
        out.problem = "the name server did not answer";
        return out;
    default:
        out.problem = "the host name lookup failed";
        return out;
    }
    // Keeps at most found.size() addresses and skips any sockaddr longer than a SocketAddress's 32
    // bytes. When none fits, the host counts as not found.
    for (const addrinfo* a = found; a != nullptr && out.count < out.found.size(); a = a->ai_next) {
        SocketAddress& to = out.found[out.count];
        if (a->ai_addrlen <= to.bytes.size()) {
            std::memcpy(to.bytes.data(), a->ai_addr, a->ai_addrlen);
            to.size = static_cast<std::uint32_t>(a->ai_addrlen);
            ++out.count;
        }
    }
    freeaddrinfo(found);
    if (out.count == 0) {
        out.problem = "host name not found";
    }
    return out;
}

// Why a connect failed, from its Winsock error.
const char* connectProblem(int code) {
    switch (code) {
    case WSAECONNREFUSED:
        return "connection refused";
    case WSAETIMEDOUT:
        return "no answer from the host";
    case WSAEHOSTUNREACH:
        return "host unreachable";
    case WSAENETUNREACH:
        return "network unreachable";
    default:
        return "could not connect";
    }
}

} // namespace

HostAddresses lookUpHost(const NetworkAddress& address) {
    return lookUp(address, 0);
}

HostAddresses TcpPort::addressesInDigits(const NetworkAddress& address) {
    // AI_NUMERICHOST reads the host only as an address, so a host name gives a count of 0. problem
    // is cleared so that open decides by count alone.
    HostAddresses digits = lookUp(address, AI_NUMERICHOST);
    digits.problem = nullptr;
    return digits;
}

bool TcpPort::startLookupThread(void* lookup) {
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* argument) -> DWORD {
            runLookup(argument);
            return 0;
        },
        lookup, 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    // Closing the handle does not stop the thread. The thread runs to its end and deletes its
    // share of the lookup itself.
    CloseHandle(thread); // not waited for
    return true;
}

TcpPort::Socket TcpPort::startConnect(const SocketAddress& address, const char*& problem) {
    if (!startWinsock()) {
        problem = "the network is not available";
        return noSocket;
    }
    sockaddr_storage target{};
    std::memcpy(&target, address.bytes.data(), address.size);
    SOCKET s = socket(target.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        problem = "no socket for the connection";
        return noSocket;
    }
    // Without FIONBIO, connect would wait for the host. With it, connect returns WSAEWOULDBLOCK at
    // once and connectState reads the outcome.
    u_long nonBlocking = 1;
    BOOL on = TRUE;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // The fields are on, then 10000 ms of idle time before the first probe, then 5000 ms between
    // probes; the probe count is not set here.
    tcp_keepalive keepalive{1, 10000, 5000};
    DWORD returned = 0;
    // The ioctl's result is not checked; the connection goes ahead with the system's keepalive
    // timing if it fails.
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr,
             nullptr);
    if (connect(s, reinterpret_cast<const sockaddr*>(&target), static_cast<int>(address.size)) !=
        0) {
        const int code = WSAGetLastError();
        if (!isPending(code)) {
            problem = connectProblem(code);
            closesocket(s);
            return noSocket;
        }
    }
    return static_cast<Socket>(s);
}

int TcpPort::connectState(const char*& problem) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(native(socket_), &writable);
    FD_SET(native(socket_), &failed);
    timeval none{0, 0};
    // Winsock ignores select's first argument, and the zero timeout makes this a check. A finished
    // connect marks the socket writable, and a failed one puts it in the exception set.
    const int ready = select(0, nullptr, &writable, &failed, &none);
    if (ready == 0) {
        return 0;
    }
    if (ready < 0 || FD_ISSET(native(socket_), &failed)) {
        // A refused connect is reported here, its cause in SO_ERROR.
        int code = 0;
        int size = sizeof code;
        getsockopt(native(socket_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size);
        // A code that connectProblem does not list, 0 among them, becomes "could not connect".
        problem = connectProblem(code);
        return -1;
    }
    return 1;
}

long TcpPort::sendSome(const std::uint8_t* bytes, std::size_t n) {
    // n is a part of the 256-byte frame buffer, so the cast to int holds.
    const int sent =
        send(native(socket_), reinterpret_cast<const char*>(bytes), static_cast<int>(n), 0);
    if (sent != SOCKET_ERROR) {
        return sent;
    }
    return isPending(WSAGetLastError()) ? 0 : -1;
}

long TcpPort::receiveSome(std::uint8_t* bytes, std::size_t n) {
    // n is the 512-byte receive buffer, so the cast to int holds.
    const int count = recv(native(socket_), reinterpret_cast<char*>(bytes), static_cast<int>(n), 0);
    if (count > 0) {
        return count;
    }
    if (count == SOCKET_ERROR && isPending(WSAGetLastError())) {
        return 0;
    }
    // The other end closing shows as a read of 0. It is reported like an error, so read() fails
    // the port with READ_FAILED.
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

int TcpPort::readableDescriptor() const {
    // A Winsock SOCKET is not a file descriptor, so none is offered here, not even while
    // connected.
    return -1;
}

} // namespace quarn::platform
