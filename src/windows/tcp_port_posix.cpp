// TcpPort over POSIX sockets: a non-blocking socket with TCP_NODELAY and keepalive (first
// probe after 10 s idle, then every 5 s, three unanswered probes drop the connection), so that
// a device server that vanished without a word is seen as a failed port.
#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_port.hpp"

namespace quarn::windows {
namespace {

void setOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

} // namespace

// Resolves the host for IPv4 and IPv6 alike and tries the addresses in getaddrinfo's order. It
// stops at the first one whose socket was created and whose connect was not refused outright; that
// connect goes on in the background, and connectState reports how it ends. A name that does not
// resolve gives noSocket; when every address fails, the -1 left in fd is returned.
TcpPort::Socket TcpPort::startConnect(const NetworkAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The port goes in as decimal text, so getaddrinfo takes it as a number and not as a service
    // name: port 4001 becomes "4001".
    const std::string service = std::to_string(address.port);
    if (::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found) != 0) {
        return noSocket;
    }
    int fd = -1;
    // fd is >= 0 only after a socket was made and its connect was not refused, so the loop ends at
    // the first such address.
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        // SOCK_NONBLOCK makes connect return at once instead of waiting for the handshake;
        // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
        setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
        setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
        setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
        // On a non-blocking socket, connect normally fails with EINPROGRESS while the handshake
        // runs. Any other errno means this address refused, so its socket is closed and the next
        // address is tried.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

// Polls for writability with a zero timeout. It gives 0 while the connect is still under way, 1
// once it completed and -1 when it failed. Once the socket is writable, SO_ERROR holds the
// connect's result, for example ECONNREFUSED.
int TcpPort::connectState() {
    pollfd watch{static_cast<int>(socket_), POLLOUT, 0};
    // Nothing ready yet, or poll itself returned -1: both are reported as still connecting.
    if (::poll(&watch, 1, 0) <= 0) {
        return 0;
    }
    int problem = 0;
    socklen_t size = sizeof problem;
    if (::getsockopt(static_cast<int>(socket_), SOL_SOCKET, SO_ERROR, &problem, &size) != 0 ||
        problem != 0) {
        return -1;
    }
    // POLLERR or POLLHUP counts as a failure even when SO_ERROR reads 0.
    return (watch.revents & (POLLERR | POLLHUP)) != 0 ? -1 : 1;
}

// MSG_NOSIGNAL makes a write to a connection the peer has reset fail with EPIPE, instead of
// raising SIGPIPE, which would end the process. A full send buffer or an interrupt gives 0,
// meaning try later. The count returned may be less than n.
long TcpPort::sendSome(const std::uint8_t* bytes, std::size_t n) {
    const ssize_t sent = ::send(static_cast<int>(socket_), bytes, n, MSG_NOSIGNAL);
    if (sent >= 0) {
        return static_cast<long>(sent);
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
}

// recv returning 0 means the peer closed, so this function's 0 always means "nothing yet" and
// never end of stream.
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

// Takes the monotonic clock, which wall-clock changes do not move, so only differences between two
// readings mean anything.
std::int64_t TcpPort::steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Hands out the socket's own descriptor so it can be waited on for input together with others.
int TcpPort::readableDescriptor() const {
    return static_cast<int>(socket_);
}

} // namespace quarn::windows
