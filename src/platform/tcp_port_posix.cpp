// TcpPort over POSIX sockets: a non-blocking socket with TCP_NODELAY and keepalive (first
// probe after 10 s idle, then every 5 s, three unanswered probes drop the connection), so that
// a device server that vanished without a word is seen as a failed port.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_port.hpp"

namespace quarn::platform {
namespace {

// The setsockopt result is not checked; the socket is used with whichever options took.
void setOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// Up to four of the addresses getaddrinfo found, or why there are none.
HostAddresses lookUp(const NetworkAddress& address, int flags) {
    // AF_UNSPEC asks for IPv4 and IPv6 alike. Addresses are kept in getaddrinfo's order, which is
    // the order the connects are tried in.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is always the port in digits, so AI_NUMERICSERV skips any service-name lookup.
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    HostAddresses out;
    const int result = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    switch (result) {
    case 0:
        break;
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_FAMILY:
        out.problem = "host name not found";
        return out;
    case EAI_AGAIN:
        out.problem = "the name server did not answer";
        return out;
    default:
        out.problem = "the host name lookup failed";
        return out;
    }
    // Keeps at most found.size() addresses and skips any sockaddr longer than the 32 bytes a
    // SocketAddress holds. When none fits, the host counts as not found.
    for (const addrinfo* a = found; a != nullptr && out.count < out.found.size(); a = a->ai_next) {
        SocketAddress& to = out.found[out.count];
        if (a->ai_addrlen <= to.bytes.size()) {
            std::memcpy(to.bytes.data(), a->ai_addr, a->ai_addrlen);
            to.size = static_cast<std::uint32_t>(a->ai_addrlen);
            ++out.count;
        }
    }
    ::freeaddrinfo(found);
    if (out.count == 0) {
        out.problem = "host name not found";
    }
    return out;
}

// Why a connect failed, from its errno.
const char* connectProblem(int code) {
    switch (code) {
    case ECONNREFUSED:
        return "connection refused";
    case ETIMEDOUT:
        return "no answer from the host";
    case EHOSTUNREACH:
        return "host unreachable";
    case ENETUNREACH:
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
    // With AI_NUMERICHOST the host is read only as an address, so a host name yields no addresses.
    // Clearing problem leaves open to decide by count alone.
    HostAddresses digits = lookUp(address, AI_NUMERICHOST);
    digits.problem = nullptr;
    return digits;
}

bool TcpPort::startLookupThread(void* lookup) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        return false;
    }
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = ::pthread_create(
                             &thread, &attributes,
                             [](void* argument) -> void* {
                                 runLookup(argument);
                                 return nullptr;
                             },
                             lookup) == 0;
    ::pthread_attr_destroy(&attributes);
    return started;
}

TcpPort::Socket TcpPort::startConnect(const SocketAddress& address, const char*& problem) {
    sockaddr_storage target{};
    // Copying into sockaddr_storage gives the bytes the alignment and family field that socket()
    // and connect() read.
    std::memcpy(&target, address.bytes.data(), address.size);
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = "no socket for the connection";
        return noSocket;
    }
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
    // A non-blocking socket answers connect with EINPROGRESS while the connection is being made.
    // connectState reads the outcome later.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), address.size) != 0 &&
        errno != EINPROGRESS) {
        problem = connectProblem(errno);
        ::close(fd);
        return noSocket;
    }
    return fd;
}

int TcpPort::connectState(const char*& problem) {
    pollfd watch{static_cast<int>(socket_), POLLOUT, 0};
    // The zero timeout makes this a check, not a wait. POLLOUT is reported once the connect has
    // finished, whether it succeeded or failed.
    if (::poll(&watch, 1, 0) <= 0) {
        return 0;
    }
    int code = 0;
    socklen_t size = sizeof code;
    // SO_ERROR holds the connect's result; if reading it fails, errno is taken as the cause.
    if (::getsockopt(static_cast<int>(socket_), SOL_SOCKET, SO_ERROR, &code, &size) != 0) {
        code = errno;
    }
    // An error or hangup with no code recorded still counts as a failed connect, reported as
    // refused.
    if (code == 0 && (watch.revents & (POLLERR | POLLHUP)) != 0) {
        code = ECONNREFUSED;
    }
    if (code != 0) {
        problem = connectProblem(code);
        return -1;
    }
    return 1;
}

long TcpPort::sendSome(const std::uint8_t* bytes, std::size_t n) {
    // MSG_NOSIGNAL makes a send on a connection the other end closed return EPIPE instead of
    // raising SIGPIPE.
    const ssize_t sent = ::send(static_cast<int>(socket_), bytes, n, MSG_NOSIGNAL);
    if (sent >= 0) {
        return static_cast<long>(sent);
    }
    // An interrupted or full send counts as nothing sent, so the bytes stay for a later progress()
    // call.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

long TcpPort::receiveSome(std::uint8_t* bytes, std::size_t n) {
    const ssize_t count = ::recv(static_cast<int>(socket_), bytes, n, 0);
    if (count > 0) {
        return static_cast<long>(count);
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    return -1; // 0: the other end closed the connection
}

void TcpPort::closeSocket(Socket s) {
    ::close(static_cast<int>(s));
}

std::int64_t TcpPort::steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// noSocket is -1, so a port without a socket gives -1.
int TcpPort::readableDescriptor() const {
    return static_cast<int>(socket_);
}

} // namespace quarn::platform
