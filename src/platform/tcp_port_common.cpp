// The parts of TcpPort that do not touch the platform: the name, the open's stages, the frame
// gathering, the receive buffer.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <utility>

#include "tcp_port.hpp"

namespace quarn::platform {
namespace {

// Blanks are the four characters a pasted address may carry around it; parseNetworkPortName also
// turns away any of them inside the address.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view withoutBlanksAround(std::string_view name) {
    while (!name.empty() && isBlank(name.front())) {
        name.remove_prefix(1);
    }
    while (!name.empty() && isBlank(name.back())) {
        name.remove_suffix(1);
    }
    return name;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool isNetworkPortName(std::string_view name) {
    name = withoutBlanksAround(name);
    return name.size() >= networkPortPrefix.size() &&
           std::equal(
               networkPortPrefix.begin(), networkPortPrefix.end(), name.begin(),
               [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Checks the prefix, then the shape of the rest, then the host and the port. The first problem
// found is the one reported, and address stays empty whenever problem is set.
NetworkPortName parseNetworkPortName(std::string_view name) {
    NetworkPortName out;
    name = withoutBlanksAround(name);
    if (!isNetworkPortName(name)) {
        out.problem = "not a tcp:// address";
        return out;
    }
    const std::string_view rest = name.substr(networkPortPrefix.size());
    std::string_view host;
    std::string_view port;
    if (rest.empty()) {
        out.problem = "no host and port after tcp://";
    } else if (std::any_of(rest.begin(), rest.end(), isBlank)) {
        out.problem = "a blank inside the address";
    } else if (rest.find('/') != std::string_view::npos) {
        out.problem = "no path allowed after the address";
    } else if (rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            out.problem = "no ] after the IPv6 address";
        } else if (close + 1 < rest.size() && rest[close + 1] != ':') {
            out.problem = "no : between the host and port";
        } else {
            host = rest.substr(1, close - 1);
            port = rest.substr(std::min(close + 2, rest.size()));
        }
    } else {
        const std::size_t colon = rest.find(':');
        if (colon != std::string_view::npos && rest.rfind(':') != colon) {
            out.problem = "an IPv6 address goes in [ ]";
        } else {
            host = rest.substr(0, colon);
            port = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    if (out.problem != nullptr) {
        return out;
    }
    unsigned number = 0;
    // from_chars runs even on an empty port. Its answer there is never looked at, because the
    // empty case is caught before the range test.
    const auto [end, problem] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty()) {
        out.problem = "no host before the port";
    } else if (port.empty()) {
        out.problem = "no port number after the host";
    } else if (!std::all_of(port.begin(), port.end(), isDigit)) {
        out.problem = "the port is not a number";
    } else if (problem != std::errc{} || end != port.data() + port.size() || number == 0 ||
               number > 65535) {
        out.problem = "port number not in 1..65535";
    } else {
        out.address = NetworkAddress{std::string(host), static_cast<std::uint16_t>(number)};
    }
    return out;
}

// The lookup's result is written by its thread, then `done` is set; the port reads the result
// only after it sees `done`. Either side may let go first.
struct TcpPort::PendingLookup {
    NetworkAddress address;
    HostLookup lookUp = nullptr;
    HostAddresses result;
    // Set with release by the lookup's thread once result is written. moveOpen loads it with
    // acquire, so result is complete whenever done reads true.
    std::atomic<bool> done{false};
};

void TcpPort::runLookup(void* lookup) {
    // This heap-held shared_ptr keeps the PendingLookup alive while the thread uses it, even after
    // the port has reset lookup_. Deleting it drops the thread's share, and whichever side lets go
    // last frees the object.
    auto* shared = static_cast<std::shared_ptr<PendingLookup>*>(lookup);
    PendingLookup& pending = **shared;
    pending.result = pending.lookUp(pending.address);
    pending.done.store(true, std::memory_order_release);
    delete shared;
}

// The members start at their declared defaults (Closed, noSocket), so the close() that the
// assignment begins with has nothing to release.
TcpPort::TcpPort(TcpPort&& other) noexcept {
    *this = std::move(other);
}

TcpPort& TcpPort::operator=(TcpPort&& other) noexcept {
    if (this != &other) {
        // Releases this port's own socket and lookup before they are overwritten.
        close();
        // exchange leaves other Closed, with noSocket and empty buffers, so its destructor's
        // close() cannot close the socket that now belongs to this port.
        stage_ = std::exchange(other.stage_, Stage::Closed);
        socket_ = std::exchange(other.socket_, noSocket);
        error = other.error;
        problem_ = other.problem_;
        stageStarted_ = other.stageStarted_;
        lookup_ = std::move(other.lookup_);
        addresses_ = other.addresses_;
        nextAddress_ = other.nextAddress_;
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

TcpPort TcpPort::open(std::string_view name, HostLookup lookUp) {
    TcpPort port;
    const NetworkPortName parsed = parseNetworkPortName(name);
    if (parsed.problem != nullptr) {
        port.fail(COULD_NOT_OPEN_DEVICE, parsed.problem);
        return port;
    }
    // The clock starts before the first connect, so connectTimeLimit counts from the first
    // attempt. For a host name, moveOpen restarts it when the lookup ends.
    port.stageStarted_ = steadyMicros();
    port.addresses_ = addressesInDigits(parsed.address);
    if (port.addresses_.count > 0) {
        // connectNext leaves the port Connecting, or fails it when no address gets a socket.
        port.connectNext(nullptr);
        return port;
    }
    // A name: looked up on a thread of its own, which the port never waits for.
    auto lookup = std::make_shared<PendingLookup>();
    lookup->address = parsed.address;
    lookup->lookUp = lookUp;
    // The thread takes this heap copy and deletes it in runLookup. Only when no thread starts is
    // it deleted here.
    auto* shared = new std::shared_ptr<PendingLookup>(lookup);
    if (!startLookupThread(shared)) {
        delete shared;
        port.fail(COULD_NOT_OPEN_DEVICE, "no thread for the host name lookup");
        return port;
    }
    port.lookup_ = std::move(lookup);
    port.stage_ = Stage::LookingUp;
    return port;
}

bool TcpPort::stillOpening() {
    // Only an open in progress is moved on; on a connected or closed port this call changes
    // nothing.
    if (stage_ == Stage::LookingUp || stage_ == Stage::Connecting) {
        progress();
    }
    return stage_ == Stage::LookingUp || stage_ == Stage::Connecting;
}

bool TcpPort::write(std::uint8_t byte) {
    // progress() also moves a pending open on and sends ended frames. A write can therefore fail
    // because the open or an earlier send failed.
    if (!isOpen() || !progress()) {
        return false;
    }
    // Compacts only once every ended byte is sent. For example, frameEnd_ 8, outSent_ 8 and
    // outSize_ 11 move the 3 gathered bytes to the front, leaving outSize_ 3 and frameEnd_ 0.
    if (outSent_ == frameEnd_ && outSent_ > 0) {
        // Every ended frame is out: the frame being gathered moves to the front.
        std::copy(out_.begin() + static_cast<std::ptrdiff_t>(frameEnd_),
                  out_.begin() + static_cast<std::ptrdiff_t>(outSize_), out_.begin());
        outSize_ -= frameEnd_;
        frameEnd_ = 0;
        outSent_ = 0;
    }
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
    // Before the connection exists nothing has been sent, so bytes 0 to frameEnd_ are a whole
    // older frame. With frameEnd_ 8 and outSize_ 20, the newer 12 bytes move to the front and
    // frameEnd_ becomes 12.
    if (stage_ != Stage::Connected && frameEnd_ > 0) {
        // Not yet connected: an older frame waiting is given up for this one.
        std::copy(out_.begin() + static_cast<std::ptrdiff_t>(frameEnd_),
                  out_.begin() + static_cast<std::ptrdiff_t>(outSize_), out_.begin());
        outSize_ -= frameEnd_;
    }
    frameEnd_ = outSize_;
    // Sends at once when connected. Otherwise the frame waits for a later write, read or
    // stillOpening to call progress().
    progress();
}

void TcpPort::abandonFrame() {
    // Keeps ended frames, even half-sent ones, and drops only the bytes gathered after the last
    // endOfFrame.
    outSize_ = frameEnd_;
}

std::optional<std::uint8_t> TcpPort::read() {
    if (!isOpen()) {
        return std::nullopt;
    }
    // Bytes already received are handed out before the socket is asked again.
    if (inNext_ < inEnd_) {
        return in_[inNext_++];
    }
    // While the port is still opening, read gives nothing without failing. A failed open has
    // already set its error inside progress().
    if (!progress() || stage_ != Stage::Connected) {
        return std::nullopt;
    }
    // The buffer is refilled only when it is empty, so all 512 bytes are free and both indexes
    // restart at 0.
    const long count = receiveSome(in_.data(), in_.size());
    if (count < 0) {
        fail(READ_FAILED);
        return std::nullopt;
    }
    inNext_ = 0;
    inEnd_ = static_cast<std::size_t>(count);
    receivedTotal_ += inEnd_;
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
    lookup_.reset(); // a lookup still running ends on its own; nobody reads its answer
    stage_ = Stage::Closed;
    // Drops gathered and received bytes. error and problem_ are left as they are, for fail() to
    // set afterwards.
    outSize_ = frameEnd_ = outSent_ = 0;
    inNext_ = inEnd_ = 0;
}

bool TcpPort::progress() {
    if (stage_ != Stage::Connected && !moveOpen()) {
        return false;
    }
    while (stage_ == Stage::Connected && outSent_ < frameEnd_) {
        const long sent = sendSome(out_.data() + outSent_, frameEnd_ - outSent_);
        if (sent < 0) {
            fail(WRITE_FAILED);
            return false;
        }
        // When the socket takes nothing now, the rest waits at outSent_ for the next call. After a
        // partial send the loop goes on, since sendSome may take fewer bytes than asked.
        if (sent == 0) {
            break;
        }
        outSent_ += static_cast<std::size_t>(sent);
        sentTotal_ += static_cast<std::uint64_t>(sent);
    }
    return true;
}

bool TcpPort::moveOpen() {
    if (stage_ == Stage::LookingUp) {
        // Until done is seen, result belongs to the lookup's thread. Only the time limit can end
        // this stage.
        if (!lookup_->done.load(std::memory_order_acquire)) {
            if (steadyMicros() - stageStarted_ > lookupTimeLimit) {
                fail(COULD_NOT_OPEN_DEVICE, "the name server did not answer");
                return false;
            }
            return true;
        }
        addresses_ = lookup_->result;
        lookup_.reset();
        if (addresses_.count == 0) {
            fail(COULD_NOT_OPEN_DEVICE,
                 addresses_.problem != nullptr ? addresses_.problem : "host name not found");
            return false;
        }
        stageStarted_ = steadyMicros();
        nextAddress_ = 0;
        connectNext(nullptr);
    }
    // Loops so that a failed address moves straight to the next one within the same call.
    // connectNext leaves the stage Connecting or Closed, and a connect still pending breaks out.
    while (stage_ == Stage::Connecting) {
        const char* problem = nullptr;
        const int state = connectState(problem);
        if (state > 0) {
            stage_ = Stage::Connected;
        } else if (state == 0) {
            // stageStarted_ is not reset for each address, so all the addresses together share
            // connectTimeLimit.
            if (steadyMicros() - stageStarted_ > connectTimeLimit) {
                fail(COULD_NOT_OPEN_DEVICE, "no answer from the host");
            }
            break;
        } else {
            closeSocket(socket_); // this address failed: the next one, if any
            socket_ = noSocket;
            connectNext(problem);
        }
    }
    return stage_ != Stage::Closed;
}

// Starts a connect to the next address that takes one; with none left the open fails with the
// last address's problem.
void TcpPort::connectNext(const char* problem) {
    // An address whose socket cannot even be started is skipped at once. Each such failure
    // overwrites problem, so the last one is the one kept.
    while (nextAddress_ < addresses_.count) {
        socket_ = startConnect(addresses_.found[nextAddress_++], problem);
        if (socket_ != noSocket) {
            stage_ = Stage::Connecting;
            return;
        }
    }
    fail(COULD_NOT_OPEN_DEVICE, problem != nullptr ? problem : "could not connect");
}

void TcpPort::fail(std::uint8_t code, const char* problem) {
    // close() leaves error and problem_ untouched, so the code and cause set here stay readable on
    // the closed port.
    close();
    error = code;
    problem_ = problem;
}

} // namespace quarn::platform
