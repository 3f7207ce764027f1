#pragma once
// The program's port: the serial port, or a connection to a serial device server when the name
// starts with "tcp://" (tcp_port.hpp). The link, the session and the window take it as they
// take a Uart; the link asks `endOfFrame`/`abandonFrame` (device_port.hpp) so that a request
// crosses the network as one segment.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/device_port.hpp"
#include "platform/tcp_port.hpp"
#include "platform/uart.hpp"

namespace quarn::platform {

class Port : public DevicePort {
public:
    // The serial port `name` on the given line, opened at once, or the network port
    // "tcp://HOST:PORT" (whose line the device server sets; the line settings are then not
    // used), stillOpening() until connected, its host looked up by `lookUp`.
    static Port open(std::string_view name, std::uint8_t baud, std::uint8_t parity,
                     std::uint8_t dataBits, std::uint8_t stopBits, HostLookup lookUp = lookUpHost) {
        Port port;
        port.network_ = isNetworkPortName(name);
        if (port.network_) {
            port.tcp_ = TcpPort::open(name, lookUp);
            port.error = port.tcp_.error;
        } else {
            port.uart_ = Uart::open(name, baud, parity, dataBits, stopBits);
            port.error = port.uart_.error;
        }
        return port;
    }

    // True while a network port's connection is still being made (moves it on); a failed open
    // leaves the port closed with its error, and problem() says why.
    bool stillOpening() override { return network_ && track(tcp_.stillOpening()); }
    // Why the network port could not be opened, in a few words; "" for none or a serial port.
    const char* problem() const override { return network_ ? tcp_.problem() : ""; }

    bool write(std::uint8_t byte) override {
        return track(network_ ? tcp_.write(byte) : uart_.write(byte));
    }
    std::optional<std::uint8_t> read() override {
        return track(network_ ? tcp_.read() : uart_.read());
    }
    void endOfFrame() override {
        if (network_) {
            tcp_.endOfFrame();
            track(0);
        }
    }
    void abandonFrame() override {
        if (network_) {
            tcp_.abandonFrame();
        }
    }
    void close() override {
        tcp_.close();
        uart_.close();
    }
    bool isOpen() const override { return network_ ? tcp_.isOpen() : uart_.isOpen(); }
    bool isNetwork() const override { return network_; }
    // The network connection, for its counters; meaningful only while isNetwork().
    const TcpPort& network() const { return tcp_; }
    int readableDescriptor() const override {
        return network_ ? tcp_.readableDescriptor() : uart_.readableDescriptor();
    }

private:
    Uart uart_;
    TcpPort tcp_;
    bool network_ = false;

    // An operation that closed the port leaves its error here; one on a closed port changes
    // nothing (the owner may have cleared `error` since).
    template <class T>
    T track(T result) {
        const std::uint8_t inner = network_ ? tcp_.error : uart_.error;
        if (!isOpen() && inner != noError) {
            error = inner;
            (network_ ? tcp_.error : uart_.error) = noError;
        }
        return result;
    }
};
} // namespace quarn::platform
