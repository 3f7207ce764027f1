#pragma once
// The master side of a pseudo-terminal pair; the code under test opens the slave by its name.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quarn::test {

class PseudoTerminal {
public:
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            name = ::ptsname(master);
        }
    }
    ~PseudoTerminal() { closeMaster(); }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    void closeMaster() {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }
    // Waits (bounded, about two seconds) for one byte from the other side; -1 when none came.
    int readByte() const {
        for (int tries = 0; tries < 2000; ++tries) {
            unsigned char byte = 0;
            if (::read(master, &byte, 1) == 1) {
                return byte;
            }
            ::usleep(1000);
        }
        return -1;
    }

    int master = -1;
    std::string name;
};

} // namespace quarn::test
