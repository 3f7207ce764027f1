// The commands of ondrix-cli (device_work.hpp).

#include "cli/device_work.hpp"

namespace quarn::cli {

// Calls the method for the parsed command and returns its exit code. Command::count, or any value
// not listed here, gives ExitBadUsage.
int DeviceWork::run() {
    switch (options.command) {
    case Command::Identify:
        return identify();
    case Command::Read:
        return read();
    case Command::Log:
        return log();
    case Command::SaveSet:
        return saveSet();
    case Command::ApplySet:
        return applySet();
    case Command::Report:
        return report();
    case Command::count:
        break;
    }
    return ExitBadUsage;
}

// Writes one line to err with the program's name in front and flushes it, so the message is out
// before the code is returned. The code comes back unchanged, so callers can write `return
// fail(...)` in one step.
int DeviceWork::fail(int code, const std::string& line) {
    err << "ondrix-cli: " << line << "\n";
    err.flush();
    return code;
}

// With an address search the address is not fixed, so the port alone is named. Otherwise, for
// example, port "COM3" and address 5 give "COM3 (address 5)".
std::string DeviceWork::where() const {
    return options.searchAddress
               ? options.port
               : options.port + " (address " + std::to_string(options.address) + ")";
}

// Runs session passes until one ending holds and returns that ending. The checks after each pass
// come in a fixed order: done() wins over a failure seen in the same pass, and a port failure is
// named before silence, running out of addresses, the time limit or a stop. The limit counts from
// this call's start in clock units; noLimit turns it off. Between passes clock.between waits until
// the session's next due moment.
DeviceWork::Ended DeviceWork::runUntil(const std::function<bool()>& done, std::int64_t limit,
                                       bool silenceFails) {
    const std::int64_t start = clock.now();
    for (;;) {
        const std::int64_t now = clock.now();
        // Each pass goes to afterPass when one is set; applySet uses this hook to step its plan.
        const bool busy = session.pass(now, clock.wall(), [this](const polling::Pass& p) {
            if (afterPass) {
                afterPass(p);
            }
        });
        // addressMoves is not reset here, so address changes add up over every runUntil call of
        // this object. Once they reach addressCount, the run ends as NoDevice.
        addressMoves += session.lastStep.addressChanged ? 1 : 0;
        if (done()) {
            return Ended::Done;
        }
        if (session.state() == polling::SessionState::Failed) {
            return Ended::PortFailed;
        }
        // Silence ends the run only when the caller asks for it, and only after the session's
        // silenceShownAfter has passed.
        if (silenceFails && session.unansweredFor(now) > polling::Session::silenceShownAfter) {
            return Ended::Silent;
        }
        if (addressMoves >= addressCount) {
            return Ended::NoDevice;
        }
        // The comparison is strict. With a limit of 5 s, a pass at exactly 5 s still goes on, and
        // the first check after that ends TimedOut.
        if (limit != noLimit && now - start > limit) {
            return Ended::TimedOut;
        }
        if (clock.stop()) {
            return Ended::Stopped;
        }
        // A moment not later than now (the earliest moment of all included) means at once.
        const std::int64_t due = session.nextDue();
        // For example, a due moment 20 ms ahead waits 20 ms, and a due moment 3 µs in the past
        // waits 0.
        clock.between(session, busy, due <= now ? 0 : due - now);
    }
}

// Turns every ending but Done into one stderr line and ExitDeviceFailed. Done writes nothing and
// gives ExitDone, so callers may pass any ending. waitingFor is a phrase that fits after "while"
// and "did not finish".
int DeviceWork::linkFailure(Ended ended, const std::string& waitingFor) {
    switch (ended) {
    case Ended::PortFailed:
        return fail(ExitDeviceFailed, "the port " + options.port + " failed (" +
                                          platform::uartErrorName(session.status) + ")");
    case Ended::Silent:
        return fail(ExitDeviceFailed,
                    "no answer from the device on " + where() + " while " + waitingFor);
    case Ended::NoDevice:
        return fail(ExitDeviceFailed, "no device answered on " + options.port +
                                          " at any address from " +
                                          std::to_string(options.address));
    case Ended::TimedOut:
        return fail(ExitDeviceFailed,
                    "the device on " + where() + " did not finish " + waitingFor + " in time");
    case Ended::Stopped:
        return fail(ExitDeviceFailed, "stopped while " + waitingFor);
    case Ended::Done:
        break;
    }
    return ExitDone;
}

// Whether the register cache entry holds a value at present.
bool DeviceWork::holds(polling::CacheIndex entry) const {
    return session.registerCache[entry].holdsValue();
}

// The order is: check the network name, set the refresh periods, open the port, wait for the
// opening to finish, then wait for identification. Each failing step returns its exit code, and
// none of the later steps runs after it.
int DeviceWork::connectAndIdentify() {
    // A network address that cannot be one is bad usage, refused before anything is opened.
    if (platform::isNetworkPortName(options.port)) {
        if (const char* problem = platform::parseNetworkPortName(options.port).problem) {
            return fail(ExitBadUsage,
                        "the network address " + options.port + " is malformed: " + problem);
        }
    }
    // Until logging starts the third argument is neverDue; log() sets the periods again with the
    // logger's interval.
    polling::applyRefreshPeriods(session.registerCache, windowRefreshMicros, protocol::neverDue);
    // Reads statusCause and status when it is called, not when it is made. It therefore reports
    // the state after the failure, both straight after connectAt and after the opening passes. An
    // empty cause leaves out the ": cause" part.
    const auto couldNotOpen = [this] {
        const std::string cause = session.statusCause;
        return fail(ExitDeviceFailed, "could not open the port " + options.port +
                                          (cause.empty() ? "" : ": " + cause) + " (" +
                                          platform::uartErrorName(session.status) + ")");
    };
    if (!session.connectAt(options.port, options.address, options.searchAddress)) {
        return couldNotOpen();
    }
    // A network port looks its host up and connects in the passes (its own limits end it).
    const Ended opened = runUntil(
        [this] { return session.state() != polling::SessionState::Opening; }, noLimit, false);
    // Failed is checked before the ending, so a failure while opening is reported as "could not
    // open" rather than through linkFailure.
    if (session.state() == polling::SessionState::Failed) {
        return couldNotOpen();
    }
    if (opened != Ended::Done) {
        return linkFailure(opened, "connecting");
    }
    // The search passes through silent addresses: only a fixed address fails on silence.
    const Ended ended =
        runUntil([this] { return identified(); }, identifyLimit, !options.searchAddress);
    return ended == Ended::Done ? ExitDone : linkFailure(ended, "identifying the device");
}

// Silence always fails here, and valuesLimit bounds the wait; the message finishes with
// waitingFor.
int DeviceWork::waitFor(const std::function<bool()>& done, const std::string& waitingFor) {
    const Ended ended = runUntil(done, valuesLimit, true);
    return ended == Ended::Done ? ExitDone : linkFailure(ended, waitingFor);
}

// Built from the session's texts 0, 1 and 2, the register cache and the live values.
polling::DeviceIdentity DeviceWork::identity() const {
    return polling::identityOf({session.text(0), session.text(1), session.text(2)},
                               session.registerCache, session.device.liveValues);
}

std::string DeviceWork::localTime(const char* format) const {
    return platform::localTimeText(clock.wall(), format);
}

// Prints the texts numbered from 1, then the type with its name and then the software version. An
// unknown type prints as 0, and a missing version prints as an empty field.
int DeviceWork::identify() {
    if (const int code = connectAndIdentify(); code != ExitDone) {
        return code;
    }
    if (const int code = waitFor(
            [this] {
                return holds(polling::DeviceTypeEntry) && holds(polling::SoftwareVersionEntry);
            },
            "reading the device type and software version");
        code != ExitDone) {
        return code;
    }
    const polling::DeviceIdentity id = identity();
    for (std::size_t i = 0; i < id.texts.size(); ++i) {
        out << "text " << (i + 1) << ": " << id.texts[i] << "\n";
    }
    const std::uint16_t type = session.deviceType().value_or(0);
    out << "device type: " << type << " (" << polling::deviceTypeName(type) << ")\n";
    out << "software version: " << id.softwareVersion.value_or("") << "\n";
    return ExitDone;
}

// Dereferences q.readout, so q must come from readoutNamed or numericReadouts.
const polling::ReadoutText& DeviceWork::textOf(const ReadableQuantity& q) const {
    return session.device.liveValues.shown(*q.readout);
}

// A read-out shows something once its quantity holds a value or the device said it has none.
bool DeviceWork::shown(const ReadableQuantity& q) const {
    return !textOf(q).isBlank();
}

// Every name is checked before the port is opened, so an unknown name fails without touching the
// device. The message lists the captions of numericReadouts, separated by ", ". With no names
// given, every numeric read-out is read. Output is one "caption;value;unit" line each, after an
// optional header.
int DeviceWork::read() {
    std::vector<ReadableQuantity> chosen;
    for (const std::string& name : options.quantities) {
        const std::optional<ReadableQuantity> q = readoutNamed(name);
        if (!q) {
            std::string known;
            for (const ReadableQuantity& r : numericReadouts()) {
                known += (known.empty() ? "" : ", ") + std::string(r.caption);
            }
            return fail(ExitBadUsage,
                        "read: unknown quantity \"" + name + "\" (known: " + known + ")");
        }
        chosen.push_back(*q);
    }
    if (chosen.empty()) {
        chosen = numericReadouts();
    }
    if (const int code = connectAndIdentify(); code != ExitDone) {
        return code;
    }
    const int code = waitFor(
        [&] {
            return std::all_of(chosen.begin(), chosen.end(),
                               [this](const ReadableQuantity& q) { return shown(q); });
        },
        "reading the values");
    if (code != ExitDone) {
        return code;
    }
    if (options.header) {
        out << readHeader << "\n";
    }
    for (const ReadableQuantity& q : chosen) {
        const polling::ReadoutText& text = textOf(q);
        // The unit is shown only when the text is not blank and has a unit.
        const char* unit = text.isBlank() || text.unit == nullptr ? "" : text.unit;
        out << q.caption << ";" << trimmed(text.view()) << ";" << unit << "\n";
    }
    return ExitDone;
}

// With --replace nothing is checked. Otherwise the log file's name is worked out (today's day file
// with --daily), and it is checked together with the events file beside it. A file that is not
// there is skipped. Any file that exists is refused without --append, and with --append it is
// refused when its first line is not the expected header.
int DeviceWork::checkExistingFiles() {
    if (options.replace) {
        return ExitDone;
    }
    std::string logFile = options.csv;
    if (options.daily) {
        polling::putDayFileName(logFile, options.csv,
                                polling::localStampOf(clock.wall(), platform::localTimeWithOffset));
    }
    const std::string header = polling::csvHeaderOf(options.pcTime);
    const std::pair<std::string, std::string_view> files[] = {
        {logFile, header}, {polling::eventsFileOf(options.csv), polling::eventsHeader}};
    for (const auto& [file, expected] : files) {
        std::string first;
        const polling::FirstLineFound found =
            polling::firstLineFound(readFirstLine, file, expected, first);
        if (found == polling::FirstLineFound::Nothing) {
            continue;
        }
        if (!options.append) {
            return fail(ExitBadUsage, "log: " + file +
                                          " exists: --append adds the new lines to it, "
                                          "--replace replaces it; nothing written");
        }
        if (found == polling::FirstLineFound::Other) {
            // If the file's header is the one the other --pc-time choice would write, the message
            // says which way it differs. For example, a file with the PC Time column logged
            // without --pc-time gets the hint "--pc-time".
            const bool otherColumns = first == polling::csvHeaderOf(!options.pcTime);
            return fail(ExitBadUsage,
                        "log: " + file + " begins with another header than this log's" +
                            (!otherColumns    ? ""
                             : options.pcTime ? " (it has no PC Time column)"
                                              : " (it has the PC Time column: --pc-time)") +
                            "; nothing appended");
        }
    }
    return ExitDone;
}

// True only when each of the csvColumnCount columns shows something; one blank column gives false.
bool DeviceWork::everyColumnShown() const {
    for (std::size_t i = 0; i < polling::csvColumnCount; ++i) {
        if (session.device.liveValues.columnText(static_cast<polling::CsvColumn>(i)).isBlank()) {
            return false;
        }
    }
    return true;
}

// The steps are: check existing files, connect and identify, wait for every column, start the
// logger, run until --for or a stop, then stop the logger with the reason. Each early failure
// returns before anything is written.
int DeviceWork::log() {
    // Nothing is opened for writing before the device is identified: a wrong port or a
    // refused file leaves every file as it was.
    if (const int code = checkExistingFiles(); code != ExitDone) {
        return code;
    }
    // An unplugged adapter or a silent device is waited for as in the window.
    session.reconnect = true;
    if (const int code = connectAndIdentify(); code != ExitDone) {
        return code;
    }
    // The first line once every logged read-out shows a value, as a technician starts the
    // window's logging once the Values tab is filled; however long that takes (a lost link
    // is restored meanwhile), up to --for.
    const std::int64_t identifiedAt = clock.now();
    const Ended filled = runUntil(
        [&] {
            return everyColumnShown() ||
                   (options.forMicros && clock.now() - identifiedAt >= *options.forMicros);
        },
        noLimit, false);
    // everyColumnShown is asked again because done() also turns true when --for runs out before
    // every column was filled.
    if (filled != Ended::Done || !everyColumnShown()) {
        return fail(ExitDeviceFailed, std::string(filled == Ended::Stopped ? "stopped" : "ended") +
                                          " before every logged read-out showed a value (link " +
                                          linkStateText() + "); nothing written");
    }
    polling::CsvLogger& logger = session.device.csvLogger;
    polling::CsvLogStart how;
    how.path = options.csv;
    how.intervalMicros = options.intervalMicros;
    how.wallMicros = clock.wall();
    how.filesPerDay = options.daily;
    how.localTime = platform::localTimeWithOffset;
    how.pcTime = options.pcTime;
    // Without --replace no file is ever emptied: a day file begun at midnight that exists
    // already is appended to as well.
    how.existing = options.replace ? polling::ExistingFile::Replace : polling::ExistingFile::Append;
    how.firstLine = readFirstLine;
    // Only Started goes on; the other two results end the command with ExitBadUsage and the file
    // named.
    switch (logger.start(how)) {
    case polling::CsvStart::Started:
        break;
    case polling::CsvStart::HeaderNotWritten:
        return fail(ExitBadUsage, "log: could not write " + logger.path() + ": " +
                                      polling::writeFailureReason(logger.lastFailure()));
    case polling::CsvStart::HeaderDiffers:
        return fail(ExitBadUsage, "log: " + logger.differingFile() +
                                      " begins with another header than this log's; "
                                      "nothing appended");
    }
    // Reports a failing events file at most once: it is checked right after the start and again at
    // the end.
    bool eventsLossSaid = false;
    const auto sayEventsLoss = [&] {
        if (!eventsLossSaid && logger.eventsNotWritten() > 0) {
            eventsLossSaid = true;
            err << "ondrix-cli: could not write the events file " << logger.eventsPath() << ": "
                << polling::writeFailureReason(logger.lastEventsFailure()) << "\n";
            err.flush();
        }
    };
    sayEventsLoss();
    // From here on the refresh periods take the logger's interval in place of neverDue.
    polling::applyRefreshPeriods(session.registerCache, windowRefreshMicros,
                                 logger.intervalMicros());
    const std::int64_t start = clock.now();
    // A line is counted when lastLineAt changes. It counts as written when linesNotWritten() is
    // zero at that moment, and as lost otherwise.
    std::int64_t lastLine = logger.lastLineAt();
    std::uint64_t written = 0;
    std::uint64_t lost = 0;
    // Progress lines go to err every progressEvery, and only when clock.showsProgress().
    std::int64_t progressAt = start + progressEvery;
    const Ended ended = runUntil(
        [&] {
            if (logger.lastLineAt() != lastLine) {
                lastLine = logger.lastLineAt();
                if (logger.linesNotWritten() == 0) {
                    ++written;
                } else {
                    ++lost;
                }
            }
            const std::int64_t now = clock.now();
            if (clock.showsProgress() && now >= progressAt) {
                progressAt = now + progressEvery;
                err << "ondrix-cli: " << written << (written == 1 ? " line" : " lines")
                    << " written to " << options.csv << ", link " << linkStateText() << "\n";
                err.flush();
            }
            // Without --for this is never true, so the run ends only on a stop or a port failure
            // (no time limit, and silence does not end it).
            return options.forMicros && now - start >= *options.forMicros;
        },
        noLimit, false);
    // What went wrong in the run, said once on stderr and in the events file's last line.
    std::vector<std::string> faults;
    // Only the first of these link faults that holds is recorded; lost lines are added on top of
    // it.
    if (ended == Ended::PortFailed) {
        faults.push_back("the port " + options.port + " failed (" +
                         platform::uartErrorName(session.status) + ")");
    } else if (session.state() == polling::SessionState::OtherUnit) {
        faults.push_back("another unit on " + options.port + ", not logged");
    } else if (session.state() == polling::SessionState::Reconnecting) {
        faults.push_back("the link lost (reconnecting to " + where() + ")");
    } else if (!identified()) {
        faults.push_back("the link lost");
    } else if (session.unansweredFor(clock.now()) > polling::Session::silenceShownAfter) {
        faults.push_back("the link lost (no answer from the device on " + where() + ")");
    }
    if (lost > 0) {
        faults.push_back(std::to_string(lost) + (lost == 1 ? " line" : " lines") +
                         " not written to " + logger.path() + " (" +
                         polling::writeFailureReason(logger.lastFailure()) + ")");
    }
    // For example, a stop with a lost link gives "interrupted; the link lost". Any ending other
    // than Done or Stopped reads "the link failed".
    std::string why = ended == Ended::Done      ? "the end of the run"
                      : ended == Ended::Stopped ? "interrupted"
                                                : "the link failed";
    for (const std::string& fault : faults) {
        why += "; " + fault;
    }
    logger.stop(clock.wall(), why);
    for (const std::string& fault : faults) {
        err << "ondrix-cli: log: the run ended with " << fault << "\n";
    }
    sayEventsLoss();
    err.flush();
    // A run that reached --for still gives ExitDeviceFailed when a fault was recorded or any
    // events line was not written.
    return faults.empty() && logger.eventsNotWritten() == 0 ? ExitDone : ExitDeviceFailed;
}

// Checked in order: identified (silent or connected), reconnecting, another unit, and then
// identifying or lost depending on whether the link is active.
const char* DeviceWork::linkStateText() const {
    if (identified()) {
        return session.unansweredFor(clock.now()) > polling::Session::silenceShownAfter
                   ? "silent"
                   : "connected";
    }
    if (session.state() == polling::SessionState::Reconnecting) {
        return "lost, reconnecting";
    }
    if (session.state() == polling::SessionState::OtherUnit) {
        return "another unit found, not logged";
    }
    return session.linkActive() ? "identifying" : "lost";
}

// The parameters of the device's current tab, as parametersOf gives them.
polling::DeviceParameters* DeviceWork::tabParameters() {
    return session.device.parametersOf(session.device.tab());
}

// Waits until the current tab holds its values and the software version is known, with the limits
// of waitFor.
int DeviceWork::waitForTab() {
    if (const int code = waitFor(
            [this] {
                return session.device.tabHoldsValues() && holds(polling::SoftwareVersionEntry);
            },
            "reading the parameters");
        code != ExitDone) {
        return code;
    }
    return ExitDone;
}

// Waits first for every numeric read-out and then for the tab's parameters, so the report is built
// from filled values. --redact is passed on, and a write failure gives ExitBadUsage.
int DeviceWork::report() {
    if (const int code = connectAndIdentify(); code != ExitDone) {
        return code;
    }
    if (const int code = waitFor(
            [this] {
                const std::vector<ReadableQuantity> all = numericReadouts();
                return std::all_of(all.begin(), all.end(),
                                   [this](const ReadableQuantity& q) { return shown(q); });
            },
            "reading the values");
        code != ExitDone) {
        return code;
    }
    if (const int code = waitForTab(); code != ExitDone) {
        return code;
    }
    polling::ReportInputs in =
        polling::sessionReportInputs(session, options.port, platform::uartErrorName(session.status),
                                     clock.wall(), platform::localTimeWithOffset);
    in.redact = options.redact;
    const std::string html = polling::serviceReport(session, in);
    if (const polling::WriteResult written =
            polling::writeServiceReport(writeFileLine, options.html, html);
        !written) {
        return fail(ExitBadUsage, "report: could not write " + options.html + ": " +
                                      polling::writeFailureReason(written));
    }
    out << "Saved the service report to " << options.html << ".\n";
    return ExitDone;
}

// The set takes the tab's editors, the device identity and the local time as its stamp. A failed
// write gives ExitBadUsage, and the device is only read.
int DeviceWork::saveSet() {
    if (const int code = connectAndIdentify(); code != ExitDone) {
        return code;
    }
    if (const int code = waitForTab(); code != ExitDone) {
        return code;
    }
    const polling::DeviceEditors editors = polling::describeEditors(*tabParameters());
    const polling::ParameterSet set =
        polling::setOfEditors(editors, identity(), localTime("%Y-%m-%d %H:%M:%S"));
    if (const polling::WriteResult written =
            writeFileLine(options.file, false, polling::setFileLines(set));
        !written) {
        return fail(ExitBadUsage, "save-set: could not write " + options.file + ": " +
                                      polling::writeFailureReason(written));
    }
    out << "Saved " << set.rows.size() << " parameters to " << options.file << ".\n";
    return ExitDone;
}

// Describes the editors of all three parameter groups, so the file can be read before any device
// is known.
int DeviceWork::applySet() {
    const std::array<polling::DeviceEditors, 3> all = {
        polling::describeEditors(session.device.battery),
        polling::describeEditors(session.device.solar),
        polling::describeEditors(session.device.wind)};
    // Finds the editors whose device type matches, or nullptr when none does.
    const auto editorsOf = [&all](std::uint16_t type) -> const polling::DeviceEditors* {
        for (const polling::DeviceEditors& e : all) {
            if (e.deviceType == type) {
                return &e;
            }
        }
        return nullptr;
    };
    // The file first: a bad file fails before the port is opened.
    std::FILE* file = platform::openForReading(options.file);
    const polling::SetFileReading reading =
        polling::readSetFile(file, options.file, [&](std::uint16_t type) {
            const polling::DeviceEditors* e = editorsOf(type);
            return e != nullptr ? std::span<const polling::EditorDescription>(e->descriptions)
                                : std::span<const polling::EditorDescription>();
        });
    if (file != nullptr) {
        std::fclose(file);
    }
    if (reading.error) {
        return fail(ExitBadUsage, reading.error->message());
    }
    if (reading.valueError) {
        return fail(ExitBadUsage,
                    reading.valueError->message() + ". Nothing from this file is written.");
    }
    const polling::ParameterSet& set = reading.set;
    const polling::DeviceEditors* editors = editorsOf(set.deviceType);
    if (const int code = connectAndIdentify(); code != ExitDone) {
        return code;
    }
    if (const int code = waitForTab(); code != ExitDone) {
        return code;
    }
    const std::uint16_t type = session.deviceType().value_or(0);
    // The type check runs after connecting, because only the device can tell its type.
    if (type != set.deviceType) {
        return fail(ExitBadUsage, options.file + ": the file is for a " +
                                      polling::deviceTypeName(set.deviceType) + " device (type " +
                                      std::to_string(set.deviceType) + "), the device on " +
                                      where() + " is a " + polling::deviceTypeName(type) +
                                      " device (type " + std::to_string(type) +
                                      "): it cannot be applied");
    }
    // Each differing row prints as "caption;file value;device value;unit". Only rows whose file
    // value was read (fileRow.value) are ticked and chosen for writing.
    std::vector<polling::ComparedRow> rows = polling::compareSet(
        set, editors->descriptions, [editors](std::size_t e) { return editors->deviceValue(e); });
    std::vector<std::size_t> chosen;
    std::vector<std::size_t> chosenEditors;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const polling::SetRow& fileRow = set.rows[rows[i].setRow];
        if (!rows[i].differs) {
            continue;
        }
        out << fileRow.caption << ";" << fileRow.valueText << ";" << rows[i].deviceText << ";"
            << editors->descriptions[rows[i].editor].unit << "\n";
        if (fileRow.value) {
            rows[i].ticked = true;
            chosen.push_back(i);
            chosenEditors.push_back(rows[i].editor);
        }
    }
    out.flush();
    // When nothing differs, or when no differing row has a value, the command ends with ExitDone
    // and writes nothing.
    if (chosen.empty()) {
        err << "ondrix-cli: nothing to apply: the device holds every value of " << options.file
            << "\n";
        return ExitDone;
    }
    // Without --yes only the differences are shown, and the exit code is still ExitDone.
    if (!options.yes) {
        err << "ondrix-cli: " << chosen.size() << " of " << rows.size()
            << " parameters differ; nothing written (--yes applies them)\n";
        return ExitDone;
    }
    const polling::DeviceIdentity device = identity();
    // A different unit or software version only gives a note; it does not stop the apply.
    if (device.texts != set.texts || device.softwareVersion != set.softwareVersion) {
        err << "ondrix-cli: note: " << options.file
            << " was saved from another unit or software version; applying as --yes asks\n";
    }
    // The current values of every row to be written first, so that they can be applied back.
    const polling::ParameterSet backup =
        polling::setOfEditors(*editors, device, localTime("%Y-%m-%d %H:%M:%S"), chosenEditors);
    // The backup must be written before anything is applied: if it fails, nothing is sent and the
    // exit code is ExitBadUsage.
    const std::string backupPath =
        polling::backupPathFor(options.file, localTime(platform::fileNameTimeFormat));
    if (const polling::WriteResult written =
            writeFileLine(backupPath, false, polling::setFileLines(backup));
        !written) {
        return fail(ExitBadUsage, "apply-set: the backup " + backupPath +
                                      " could not be written (" +
                                      polling::writeFailureReason(written) + "): nothing applied");
    }
    err << "ondrix-cli: backup of the current values: " << backupPath << "\n";
    polling::SetApply apply;
    apply.write = writeFileLine;
    apply.recordTime = [this] { return localTime("%Y-%m-%d %H:%M:%S"); };
    apply.firstRecordLost = [this](const std::string& path, polling::WriteResult written) {
        err << "ondrix-cli: could not write the record " << path << ": "
            << polling::writeFailureReason(written) << "\n";
    };
    apply.start(chosen);
    // After each pass the plan steps while it runs. Without a connection it gets nullptr editors
    // and false. The hook captures locals by reference, so it is cleared right after the run,
    // before they go out of scope.
    afterPass = [&](const polling::Pass& p) {
        if (apply.plan.running()) {
            apply.step(p.connected ? editors : nullptr, p.connected, rows, set, options.file,
                       p.now);
        }
    };
    const Ended ended = runUntil([&] { return !apply.plan.running(); }, noLimit, false);
    afterPass = nullptr;
    if (ended != Ended::Done) {
        // Stopped from outside (a signal): the plan ends as a lost link ends it.
        apply.step(nullptr, false, rows, set, options.file, clock.now());
    }
    const std::string outcome = apply.outcome(rows, set, options.file);
    // Only the Done plan state counts as success; any other state gives ExitApplyStopped with the
    // outcome text.
    if (apply.plan.state == polling::ApplyPlan::Done) {
        out << outcome << "\n";
        return ExitDone;
    }
    return fail(ExitApplyStopped, "apply-set: " + outcome);
}

// Parses the arguments and handles help and parse errors before any port is opened. Only valid
// options build a DeviceWork, which then runs the command.
int runCommandLine(std::span<const std::string_view> arguments,
                   std::unique_ptr<platform::PortOpener> ports, Clock& clock, std::ostream& out,
                   std::ostream& err) {
    const ParseResult parsed = parseArguments(arguments);
    if (parsed.generalHelp) {
        out << usage();
        // General help asked for explicitly gives ExitDone; running with no arguments prints the
        // same usage but gives ExitBadUsage.
        return arguments.empty() ? ExitBadUsage : ExitDone;
    }
    if (!parsed.options) {
        err << "ondrix-cli: " << parsed.error << "\n";
        return ExitBadUsage;
    }
    // Help for one command prints its text and exits without opening a port.
    if (parsed.options->help) {
        out << commandHelp(parsed.options->command);
        return ExitDone;
    }
    DeviceWork work(std::move(ports), *parsed.options, clock, out, err);
    return work.run();
}

} // namespace quarn::cli
