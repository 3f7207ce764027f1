// The port listing over made-up device trees and registry answers, and over this machine's own
// device tree with a pseudo-terminal link where a simulated device leaves one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/serial_ports.hpp"
#include "platform/uart.hpp"
#include "support/pseudo_terminal.hpp"

using namespace quarn::platform;

namespace {

// A device tree written as tables: directory entries, where each symbolic link leads (already
// resolved), the nodes with a UART, the pseudo-terminal nodes.
struct Tree {
    // Each directory maps to the names a listing of it returns, in the order given, so the cases
    // can feed names unsorted.
    std::map<std::string, std::vector<std::string>> directories;
    // Maps link paths to targets that are already resolved; a path absent here counts as no link
    // or a dangling one.
    std::map<std::string, std::string> links;
    // Device paths that report a UART; in the cases only ttyS nodes depend on it.
    std::set<std::string> uarts;
    // Paths that count as pseudo-terminals; the simulator case shows they are looked up by a
    // link's target, not by the link path itself.
    std::set<std::string> pseudoTerminals;
};

class FakeFiles final : public DeviceFiles {
public:
    // Keeps a reference, so the Tree has to outlive this object; in the loop below both last for
    // one full expression.
    explicit FakeFiles(const Tree& tree) : tree_(tree) {}
    // An unknown directory gives an empty list, just as a missing folder does.
    std::vector<std::string> names(const std::string& directory) const override {
        const auto found = tree_.directories.find(directory);
        return found == tree_.directories.end() ? std::vector<std::string>{} : found->second;
    }
    // An empty string stands for both "not a link" and a dangling link, and the system
    // implementation gives the same for /dev/null.
    std::string linkTarget(const std::string& path) const override {
        const auto found = tree_.links.find(path);
        return found == tree_.links.end() ? "" : found->second;
    }
    bool hasUart(const std::string& path) const override { return tree_.uarts.count(path) != 0; }
    bool isPseudoTerminal(const std::string& path) const override {
        return tree_.pseudoTerminals.count(path) != 0;
    }

private:
    const Tree& tree_;
};

// Renders each port as one "[name | label]" line, so a difference in order, name or label shows up
// as one readable string mismatch.
std::string shown(const std::vector<SerialPort>& ports) {
    std::string text;
    for (const SerialPort& port : ports) {
        text += "[" + port.name + " | " + port.label + "]\n";
    }
    return text;
}

// Link names placed under /dev/serial/by-id in the cases; the expected listing puts the second
// before the first because by-id links are sorted by name.
const std::string ftdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const std::string arduino = "usb-Arduino__www.arduino.cc__0043_7523230313535161C0E1-if00";

} // namespace

TEST(PosixPorts, ListsStableNamesThenUsbAcmAndRealUartsThenSimulatorLinks) {
    struct Case {
        const char* what;
        Tree tree;
        std::vector<SerialPort> expected;
    };
    // Folder and name prefix for simulator links: in the last case the -sim and -sim2 links are
    // listed, other-sim lacks the prefix, -sim-null leads to /dev/null, and -simfile is itself in
    // the pseudo-terminal set but is not a link.
    const SimulatorLinks sim{"/tmp", "ondrix-sim"};
    // Expected order: by-id links sorted by name, labelled "link -> device"; then ttyUSB and
    // ttyACM nodes, each by number; then ttyS nodes that have a UART, by number; then simulator
    // links. Names that only begin like ttyUSB or ttyACM, such as ttyUSBx or ttyACM1a, are left
    // out.
    const Case cases[] = {
        {"nothing present", Tree{}, {}},
        {"only terminals and ttyS nodes without a UART",
         Tree{{{"/dev", {"console", "tty0", "ptmx", "null", "ttyS", "ttyS0", "ttyS1", "ttyS31"}}},
              {},
              {},
              {}},
         {}},
        {"ttyS nodes: only those with a UART, in numeric order",
         Tree{{{"/dev", {"ttyS10", "ttyS0", "ttyS1", "ttyS2", "ttyS4"}}},
              {},
              {"/dev/ttyS4", "/dev/ttyS10", "/dev/ttyS0"},
              {}},
         {{"/dev/ttyS0", "/dev/ttyS0"},
          {"/dev/ttyS4", "/dev/ttyS4"},
          {"/dev/ttyS10", "/dev/ttyS10"}}},
        {"USB and ACM nodes: numbers in numeric order, look-alike names left out",
         Tree{{{"/dev",
                {"ttyACM1", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyUSB0", "ttyUSBx", "ttyACM1a",
                 "ttyUSB", "usbmon0", "ttyAMA0"}}},
              {},
              {},
              {}},
         {{"/dev/ttyUSB0", "/dev/ttyUSB0"},
          {"/dev/ttyUSB2", "/dev/ttyUSB2"},
          {"/dev/ttyUSB10", "/dev/ttyUSB10"},
          {"/dev/ttyACM0", "/dev/ttyACM0"},
          {"/dev/ttyACM1", "/dev/ttyACM1"}}},
        {"by-id links first, shown with their device; a dangling one left out",
         Tree{{{"/dev/serial/by-id", {ftdi, "usb-gone-if00", arduino}},
               {"/dev", {"ttyS0", "ttyACM0", "ttyUSB0", "ttyS1"}}},
              {{"/dev/serial/by-id/" + ftdi, "/dev/ttyUSB0"},
               {"/dev/serial/by-id/" + arduino, "/dev/ttyACM0"}},
              {"/dev/ttyS0"},
              {}},
         {{"/dev/serial/by-id/" + arduino, "/dev/serial/by-id/" + arduino + " -> /dev/ttyACM0"},
          {"/dev/serial/by-id/" + ftdi, "/dev/serial/by-id/" + ftdi + " -> /dev/ttyUSB0"},
          {"/dev/ttyUSB0", "/dev/ttyUSB0"},
          {"/dev/ttyACM0", "/dev/ttyACM0"},
          {"/dev/ttyS0", "/dev/ttyS0"}}},
        {"simulator links: only those that lead to a pseudo-terminal, after the hardware",
         Tree{{{"/tmp",
                {"ondrix-sim2", "ondrix-sim", "ondrix-sim-null", "ondrix-simfile", "other-sim",
                 "ondrix-log-1"}},
               {"/dev", {"ttyUSB0"}}},
              {{"/tmp/ondrix-sim", "/dev/pts/3"},
               {"/tmp/ondrix-sim2", "/dev/pts/7"},
               {"/tmp/ondrix-sim-null", "/dev/null"},
               {"/tmp/other-sim", "/dev/pts/4"}},
              {},
              {"/dev/pts/3", "/dev/pts/4", "/dev/pts/7", "/tmp/ondrix-simfile"}},
         {{"/dev/ttyUSB0", "/dev/ttyUSB0"},
          {"/tmp/ondrix-sim", "/tmp/ondrix-sim -> /dev/pts/3"},
          {"/tmp/ondrix-sim2", "/tmp/ondrix-sim2 -> /dev/pts/7"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(listPosixPorts(FakeFiles(c.tree), sim)), shown(c.expected)) << c.what;
    }
}

TEST(WindowsPorts, ComPortsByNumberWithNamesUartOpenTakes) {
    struct Case {
        const char* what;
        std::vector<std::string> registry;
        std::vector<SerialPort> expected;
    };
    const Case cases[] = {
        {"nothing present", {}, {}},
        {"one on-board port", {"COM1"}, {{"COM1", "COM1"}}},
        {"by number, not by text; two-digit numbers keep their plain names; each once",
         {"COM12", "COM3", "COM10", "COM1", "COM3", "COM9", "com12", "COM256"},
         {{"COM1", "COM1"},
          {"COM3", "COM3"},
          {"COM9", "COM9"},
          {"COM10", "COM10"},
          {"COM12", "COM12"},
          {"COM256", "COM256"}}},
        {"registry strings with their closing NUL, lower case",
         {std::string("COM5\0", 5), "com2", std::string("\0", 1), ""},
         {{"COM2", "COM2"}, {"COM5", "COM5"}}},
        {"names of other drivers after the COM ports",
         {"CNCB0", "COM4", "CNCA0", "COM0"},
         {{"COM4", "COM4"},
          {"\\\\.\\CNCA0", "CNCA0"},
          {"\\\\.\\CNCB0", "CNCB0"},
          {"\\\\.\\COM0", "COM0"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(listWindowsPorts(c.registry)), shown(c.expected)) << c.what;
    }
}

namespace {

// Each test gets a fresh mkdtemp folder as the simulator's link folder, so the real system listing
// can be narrowed to the links this test made.
class SimulatorLinkFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/ondrix-ports-XXXXXX";
        // mkdtemp replaces the X's in place, so afterwards name holds the path of the created
        // folder.
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
    }
    // The links are unlinked first because rmdir only removes an empty folder.
    void TearDown() override {
        for (const std::string& link : made) {
            ::unlink(link.c_str());
        }
        ::rmdir(folder.c_str());
    }
    std::string link(const std::string& name, const std::string& target) {
        const std::string path = folder + "/" + name;
        // symlink does not need its target to exist, which lets a dangling link be made; the path
        // is recorded even when creation fails, so cleanup still tries it.
        EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
        made.push_back(path);
        return path;
    }
    // Lists through the real device files but keeps only ports whose name starts with this test's
    // folder, so ports present on the machine cannot disturb the comparison.
    std::vector<SerialPort> listedHere() const {
        std::vector<SerialPort> here;
        for (const SerialPort& port :
             listPosixPorts(systemDeviceFiles(), SimulatorLinks{folder, "ondrix-sim"})) {
            if (port.name.compare(0, folder.size(), folder) == 0) {
                here.push_back(port);
            }
        }
        return here;
    }

    std::string folder;
    std::vector<std::string> made;
};

} // namespace

TEST_F(SimulatorLinkFolder, LinkToALivePseudoTerminalIsListedAndOpens) {
    quarn::test::PseudoTerminal pty;
    ASSERT_FALSE(pty.name.empty());
    const std::string simulator = link("ondrix-sim", pty.name);
    link("ondrix-sim-null", "/dev/null");     // a terminal-less device
    link("ondrix-sim-gone", folder + "/nix"); // leads nowhere
    link("other", pty.name);                  // not where the simulator puts its link

    const std::vector<SerialPort> listed = listedHere();
    // Exactly one port must be listed, labelled with its link target, before listed[0] is used
    // below.
    ASSERT_EQ(shown(listed), shown({{simulator, simulator + " -> " + pty.name}}));
    // Opening by the link name shows that Uart reaches the pseudo-terminal through the link.
    Uart port = Uart::open(listed[0].name, baud57600, parityNone, dataBits8, stopBits1);
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.error, noError);
    port.close();

    // The terminal goes away with its master side: the link is no longer offered.
    pty.closeMaster();
    EXPECT_EQ(shown(listedHere()), "");
}

// For each ttyS node that publishes a type, a type of zero must go with hasUart false and any
// other value with true.
TEST(SystemDeviceFiles, DriverAnswerAgreesWithTheTypeTheKernelPublishes) {
    int compared = 0;
    for (const std::string& name : systemDeviceFiles().names("/dev")) {
        if (name.compare(0, 4, "ttyS") != 0) {
            continue;
        }
        std::ifstream published("/sys/class/tty/" + name + "/type");
        int type = -1;
        // A node without a readable type file is skipped and not counted.
        if (!(published >> type)) {
            continue;
        }
        EXPECT_EQ(systemDeviceFiles().hasUart("/dev/" + name), type != 0) << name;
        ++compared;
    }
    // With no comparable node the test is reported as skipped rather than passing with nothing
    // checked.
    if (compared == 0) {
        GTEST_SKIP() << "no ttyS node with a published type on this machine";
    }
}

TEST(SystemDeviceFiles, PseudoTerminalsAreToldFromOtherNodes) {
    quarn::test::PseudoTerminal pty;
    ASSERT_FALSE(pty.name.empty());
    EXPECT_TRUE(systemDeviceFiles().isPseudoTerminal(pty.name));
    EXPECT_FALSE(systemDeviceFiles().isPseudoTerminal("/dev/null"));
    // A folder is not a pseudo-terminal.
    EXPECT_FALSE(systemDeviceFiles().isPseudoTerminal("/tmp"));
    // A node that does not exist gives false.
    EXPECT_FALSE(systemDeviceFiles().isPseudoTerminal("/dev/ondrix-no-such-node"));
    // linkTarget gives an empty string for a path that exists but is not a link.
    EXPECT_EQ(systemDeviceFiles().linkTarget("/dev/null"), ""); // a node, not a link
}
