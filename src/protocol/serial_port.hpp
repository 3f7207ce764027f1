#pragma once
// What the link needs of a serial port: single bytes each way without waiting, and the state
// of the port. The program's port (platform::Uart) and every test's fake provide it.

#include <concepts>
#include <cstdint>
#include <optional>

namespace quarn::protocol {

// The port's `error` while nothing has gone wrong; 0 to 9 are the port's error codes.
inline constexpr std::uint8_t noPortError = 10;

// `write(byte)` is true only when the port took the byte; `read()` gives one byte when one was
// waiting; a failure of either closes the port (`isOpen()` false) and keeps its code in `error`.
template <class Port>
concept SerialPort = requires(Port& port, const Port& constPort, std::uint8_t byte) {
    { port.write(byte) } -> std::same_as<bool>;
    { port.read() } -> std::same_as<std::optional<std::uint8_t>>;
    { constPort.isOpen() } -> std::same_as<bool>;
    { constPort.error } -> std::convertible_to<std::uint8_t>;
    requires std::same_as<decltype(Port::error), std::uint8_t>;
};

// A port that carries frames over a network gathers the bytes of a request and sends them
// together: the link tells it where a request ends (`endOfFrame`) and when it gives one up
// before its end (`abandonFrame`). A serial port has neither; for it these do nothing.
template <class Port>
void endOfFrame(Port& port) {
    if constexpr (requires { port.endOfFrame(); }) {
        port.endOfFrame();
    }
}
template <class Port>
void abandonFrame(Port& port) {
    if constexpr (requires { port.abandonFrame(); }) {
        port.abandonFrame();
    }
}
// Whether the port reaches the device over a network (its answers then get the network
// allowance on top of the line's deadline).
template <class Port>
bool isNetworkPort(const Port& port) {
    if constexpr (requires { port.isNetwork(); }) {
        return port.isNetwork();
    } else {
        return false;
    }
}

// A port whose open takes a while (a network port looks its host up and connects) tells in
// `stillOpening()`, which moves the open on, whether it is still at it; once not, it is open,
// or closed with its error and `problem()` names the cause ("host name not found"). Any other
// port is open, or not, as soon as its open returns.
template <class Port>
bool stillOpening(Port& port) {
    if constexpr (requires { port.stillOpening(); }) {
        return port.stillOpening();
    } else {
        return false;
    }
}
// Why the port could not be opened, in a few words; "" when the port does not say.
template <class Port>
const char* openProblem(const Port& port) {
    if constexpr (requires { port.problem(); }) {
        return port.problem();
    } else {
        return "";
    }
}

// The time an answer over the network may take beyond the line's deadline, µs, until set.
inline constexpr std::int64_t defaultNetworkAllowance = 500000;

} // namespace quarn::protocol
