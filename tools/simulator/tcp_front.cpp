#include "simulator/tcp_front.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::simulator {

int serveTcp(Device& device, const TcpShape& shape, std::uint16_t port,
             const volatile std::sig_atomic_t& stop, const sigset_t& waitMask,
             const std::function<void(std::int64_t, const char*)>& note,
             const std::function<std::int64_t()>& steadyMicros,
             const std::function<void()>& afterWait) {
    const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int off = 0;
    const int on = 1;
    ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0) {
        std::fprintf(stderr, "ondrix-sim: cannot listen on TCP port %u: %s\n", port,
                     std::strerror(errno));
        if (listener >= 0) {
            ::close(listener);
        }
        return 1;
    }
    std::printf("tcp://localhost:%u\n", port); // as the terminal's path is printed
    std::fflush(stdout);
    TcpShaper shaper(shape);
    int client = -1;
    // The answer leaving the device, gathered until it is whole: with paced bytes it leaves a
    // byte at a time, and the shaper (its cuts, its join, its count of answers for a drop)
    // takes whole answers, as a device server that sends what the line brought once it falls
    // quiet.
    std::vector<std::uint8_t> answer;
    while (stop == 0) {
        const std::int64_t now = steadyMicros();
        const std::int64_t due = std::min(device.nextEventTime(), shaper.nextDue());
        const std::int64_t wait = std::clamp<std::int64_t>(due - now, 0, 50'000);
        const timespec timeout{0, static_cast<long>(wait * 1000)};
        pollfd watch{client >= 0 ? client : listener, POLLIN, 0};
        const int ready = ::ppoll(&watch, 1, &timeout, &waitMask);
        if (ready < 0 && errno != EINTR) {
            std::perror("ondrix-sim: poll");
            break;
        }
        afterWait();
        if (ready > 0 && client < 0) {
            client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0) {
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                device.restoreLine();
                device.discardDue(steadyMicros());
                note(steadyMicros(), "client connected");
            }
        } else if (ready > 0) {
            std::uint8_t bytes[256];
            const ssize_t count = ::recv(client, bytes, sizeof bytes, 0);
            const std::int64_t at = steadyMicros();
            for (ssize_t i = 0; i < count; ++i) {
                device.receive(bytes[i], at);
            }
            if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(client);
                client = -1;
                shaper.clear();
                note(at, "port closed"); // as the terminal front end notes it
            }
        }
        const std::int64_t at = steadyMicros();
        device.advance(at);
        while (const auto byte = device.transmit(at)) {
            answer.push_back(*byte);
        }
        if (client < 0) {
            answer.clear();
            continue; // nobody listening: the answer is lost, as on a line
        }
        // Whole once no byte follows right after the last one taken.
        if (!answer.empty() && device.nextByteDue() > at + device.config().byteMicros) {
            shaper.answer(answer, at);
            answer.clear();
        }
        while (const Segment* segment = shaper.next(at)) {
            [[maybe_unused]] const ssize_t sent =
                ::send(client, segment->bytes.data(), segment->size, MSG_NOSIGNAL);
        }
        if (device.hungUp() || shaper.dropDue()) {
            ::close(client);
            client = -1;
            shaper.clear();
            device.restoreLine();
            note(at, "connection dropped");
        }
    }
    if (client >= 0) {
        ::close(client);
    }
    ::close(listener);
    return 0;
}

} // namespace quarn::simulator
