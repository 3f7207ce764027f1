// The parts of TcpPort that do not touch the platform: the name, the frame gathering, the
// receive buffer.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "tcp_port.hpp"

namespace quarn::windows {

// substr clamps to the name's length, so a name shorter than the prefix, such as "tcp:/", compares
// unequal.
bool isNetworkPortName(std::string_view name) {
    return name.substr(0, networkPortPrefix.size()) == networkPortPrefix;
}

std::optional<NetworkAddress> parseNetworkPortName(std::string_view name) {
    if (!isNetworkPortName(name)) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(networkPortPrefix.size());
    while (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    std::string_view host;
    std::string_view port;
    // A bracketed host needs ':' right after ']': "[::1]:4001" gives host "::1" and port "4001";
    // "[::1]" alone is refused.
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.rfind(':');
        // An unbracketed name with more than one colon, such as a bare IPv6 address, is refused.
        if (colon == std::string_view::npos || rest.find(':') != colon) {
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    unsigned number = 0;
    // from_chars takes no sign or blanks; the end check refuses trailing text such as "4001x", and
    // a number too large for unsigned sets `problem`.
    const auto [end, problem] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty() || port.empty() || problem != std::errc{} ||
        end != port.data() + port.size() || number == 0 || number > 65535) {
        return std::nullopt;
    }
    return NetworkAddress{std::string(host), static_cast<std::uint16_t>(number)};
}

TcpPort::TcpPort(TcpPort&& other) noexcept {
    *this = std::move(other);
}

// Closes this port's own socket first, then takes over the other's; the other is left closed with
// empty buffers but keeps its error.
TcpPort& TcpPort::operator=(TcpPort&& other) noexcept {
    if (this != &other) {
        close();
        socket_ = std::exchange(other.socket_, noSocket);
        error = other.error;
        connected_ = std::exchange(other.connected_, false);
        connectStarted_ = other.connectStarted_;
        out_ = other.out_;
        outSize_ = std::exchange(other.outSize_, 0);
        frameEnd_ = std::exchange(other.frameEnd_, 0);
        outSent_ = std::exchange(other.outSent_, 0);
        in_ = other.in_;
        inNext_ = std::exchange(other.inNext_, 0);
        inEnd_ = std::exchange(other.inEnd_, 0);
        sentTotal_ = std::exchange(other.sentTotal_, 0);
        receivedTotal_ = std::exchange(other.receivedTotal_, 0);
    }
    return *this;
}

TcpPort::~TcpPort() {
    close();
}

TcpPort TcpPort::open(std::string_view name) {
    TcpPort port;
    const std::optional<NetworkAddress> address = parseNetworkPortName(name);
    // A name that does not parse or a connect that does not start leaves the port closed with
    // COULD_NOT_OPEN_DEVICE.
    port.socket_ = address ? startConnect(*address) : noSocket;
    port.error = port.socket_ == noSocket ? std::uint8_t{COULD_NOT_OPEN_DEVICE} : noError;
    // Stamped in every case; progress measures the connect time limit from here.
    port.connectStarted_ = steadyMicros();
    return port;
}

bool TcpPort::write(std::uint8_t byte) {
    if (!isOpen() || !progress()) {
        return false;
    }
    // Example: frameEnd_ 8, all 8 sent, outSize_ 11: the 3 gathered bytes move to the front and
    // outSize_ becomes 3.
    if (outSent_ == frameEnd_ && outSent_ > 0) {
        // Every ended frame is out: the frame being gathered moves to the front.
        std::copy(out_.begin() + static_cast<std::ptrdiff_t>(frameEnd_),
                  out_.begin() + static_cast<std::ptrdiff_t>(outSize_), out_.begin());
        outSize_ -= frameEnd_;
        frameEnd_ = 0;
        outSent_ = 0;
    }
    // The 256 bytes are taken up by frames not yet sent.
    if (outSize_ == out_.size()) {
        return false; // the device server takes nothing: the link sends the request again
    }
    out_[outSize_++] = byte;
    return true;
}

void TcpPort::endOfFrame() {
    if (!isOpen()) {
        return;
    }
    // Before the connection nothing is sent, so outSent_ is 0; frameEnd_ 8 and outSize_ 16 leave
    // only the newest 8-byte frame.
    if (!connected_ && frameEnd_ > 0) {
        // Not yet connected: an older frame waiting is given up for this one.
        std::copy(out_.begin() + static_cast<std::ptrdiff_t>(frameEnd_),
                  out_.begin() + static_cast<std::ptrdiff_t>(outSize_), out_.begin());
        outSize_ -= frameEnd_;
    }
    frameEnd_ = outSize_;
    progress();
}

void TcpPort::abandonFrame() {
    // Only bytes after the last ended frame go; ended frames are still sent.
    outSize_ = frameEnd_;
}

std::optional<std::uint8_t> TcpPort::read() {
    if (!isOpen()) {
        return std::nullopt;
    }
    // Buffered bytes are handed out before the socket is asked, so a closed connection shows only
    // once they are drained.
    if (inNext_ < inEnd_) {
        return in_[inNext_++];
    }
    if (!progress() || !connected_) {
        return std::nullopt;
    }
    const long count = receiveSome(in_.data(), in_.size());
    if (count < 0) {
        fail(READ_FAILED);
        return std::nullopt;
    }
    inNext_ = 0;
    inEnd_ = static_cast<std::size_t>(count);
    receivedTotal_ += inEnd_;
    // receiveSome gave 0: nothing is waiting, and the buffer stays empty.
    if (inEnd_ == 0) {
        return std::nullopt;
    }
    return in_[inNext_++];
}

void TcpPort::close() {
    if (socket_ != noSocket) {
        closeSocket(socket_);
        socket_ = noSocket;
    }
    // The error is left as it is, so the reason a port failed stays readable after close.
    connected_ = false;
    outSize_ = frameEnd_ = outSent_ = 0;
    inNext_ = inEnd_ = 0;
}

bool TcpPort::progress() {
    if (!connected_) {
        const int state = connectState();
        // Still connecting after connectTimeLimit (5 s) counts as failed.
        if (state < 0 || (state == 0 && steadyMicros() - connectStarted_ > connectTimeLimit)) {
            fail(COULD_NOT_OPEN_DEVICE);
            return false;
        }
        connected_ = state > 0;
        if (!connected_) {
            return true;
        }
    }
    while (outSent_ < frameEnd_) {
        const long sent = sendSome(out_.data() + outSent_, frameEnd_ - outSent_);
        if (sent < 0) {
            fail(WRITE_FAILED);
            return false;
        }
        // The socket takes nothing now; the rest goes out on a later write, endOfFrame or read.
        if (sent == 0) {
            break;
        }
        outSent_ += static_cast<std::size_t>(sent);
        sentTotal_ += static_cast<std::uint64_t>(sent);
    }
    return true;
}

void TcpPort::fail(std::uint8_t code) {
    // Closing makes isOpen false, so every later call returns at once.
    close();
    error = code;
}

} // namespace quarn::windows
