// The Windows serial-port list for the port listing: the values of
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, whose data are the port names ("COM3").
// Each serial driver adds its ports there while they are present.
#include "serial_ports.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace quarn::platform {
namespace {

std::vector<std::string> registeredPortNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD index = 0;; ++index) {
        char valueName[256];
        DWORD valueNameSize = sizeof valueName;
        BYTE data[256];
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, index, valueName, &valueNameSize, nullptr, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result == ERROR_SUCCESS && type == REG_SZ) {
            names.emplace_back(reinterpret_cast<const char*>(data), dataSize);
        }
        // A value too long for the buffers (ERROR_MORE_DATA) names no port we could show.
    }
    RegCloseKey(key);
    return names;
}

} // namespace

std::vector<SerialPort> presentSerialPorts() {
    return listWindowsPorts(registeredPortNames());
}

} // namespace quarn::platform
