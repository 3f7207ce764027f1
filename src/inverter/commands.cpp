/*
 * Turns each device command into its protocol request: commandRequest switches on the command and
 * hands the choice's switch and set point to the builder that uses them. The set point travels as
 * tenths of a volt through registerWord.
 */
#include "commands.hpp"

#include "inverter/converters.hpp"

namespace quarn::polling {

using protocol::Request;
using protocol::RequestType;

std::uint16_t tenthsOfVolt(double volts) {
    return registerWord(10 * volts);
}

Request cvModeCommand(bool on, double volts) {
    return on ? Request(RequestType::Command38, tenthsOfVolt(volts))
              : Request(RequestType::Command39, 0);
}

Request inverterCommand(bool on) {
    return Request(on ? RequestType::Command35 : RequestType::Command34, 0);
}

Request resetCommand() {
    return Request::write(55, 1);
}

Request eepromCommand() {
    return Request::write(54, 1);
}

Request commandRequest(DeviceCommand command, const CommandChoice& choice) {
    switch (command) {
    case DeviceCommand::CvMode:
        return cvModeCommand(choice.on, choice.volts);
    case DeviceCommand::Inverter:
        return inverterCommand(choice.on);
    case DeviceCommand::Reset:
        return resetCommand();
    case DeviceCommand::Eeprom:
        return eepromCommand();
    }
    // Only a value outside the four enumerators gets here, and it yields an empty request.
    return Request::empty();
}

} // namespace quarn::polling
