// Parameter set files and the Apply plan without a window: the file survives a round trip for
// every device type, bad files are refused naming file and line, and Apply writes one row at a
// time, each only after the previous one was read back equal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "records/parameter_set.hpp"

using namespace quarn::polling;

namespace {

// Builds an editor whose register word is the value divided by scale, plus offset, and whose value
// is the word minus offset, times scale. For Ext10V_RED (scale 1, offset 100) the range −100…100
// maps to words 0…200. For UsolCor_KL, word 255 gives (255 − 127.5) × 0.062055, its maximum.
EditorDescription describe(std::string caption, std::uint8_t read, std::uint8_t write,
                           double minimum, double maximum, double step, double scale,
                           double offset) {
    EditorDescription d;
    d.caption = std::move(caption);
    d.readIndex = read;
    d.writeIndex = write;
    d.minimum = minimum;
    d.maximum = maximum;
    d.step = step;
    d.toRegister = [scale, offset](double v) {
        // The quotient goes through int32 to uint16, so it is cut toward zero, not rounded. A
        // quotient a hair below a whole number gives the word below, which is why the round-trip
        // check adds a tiny fraction of a step before converting.
        return static_cast<std::uint16_t>(static_cast<std::int32_t>(v / scale + offset));
    };
    // r is subtracted in double, so words below the offset give negative values: word 0 of
    // Ext10V_RED gives (0 − 100) × 1 = −100.
    d.fromRegister = [scale, offset](std::uint16_t r) { return (r - offset) * scale; };
    return d;
}

// A few editors of each device type, with the converters of their tabs.
const std::vector<EditorDescription>& battery() {
    // A function-local static is built once, on the first call. descriptionsOf hands out spans
    // over these vectors, and the spans stay valid for the rest of the run.
    static const std::vector<EditorDescription> editors = {
        describe("UDCLOW", 50, 120, 0.1, 6550.0, 0.1, 0.1, 0),
        describe("Z_usolbatfilt", 112, 112, 0, 0.5, 0.02, 0.02, 0),
        describe("Ext10V_RED    [0.5V  |  5.0V  |  9.5V] % from PMAX point 0", 151, 151, -100, 100,
                 1, 1, 100),
        describe("UsolCor_KL    Y 0…4 point 4", 145, 145, -127.5 * 0.062055, 127.5 * 0.062055,
                 0.062055, 0.062055, 127.5),
    };
    return editors;
}
const std::vector<EditorDescription>& solar() {
    static const std::vector<EditorDescription> editors = {
        describe("Tracking Concept", 52, 52, 0, 2, 1, 1, 0)};
    return editors;
}
const std::vector<EditorDescription>& wind() {
    static const std::vector<EditorDescription> editors = {
        describe("Z_PT1WINDUSOL", 79, 79, 0.16, 20.4, 0.08, 0.08, 0),
        describe("X 00…07 Power point 7", 87, 174, 1, 65500, 1, 1, 0),
    };
    return editors;
}
// Any other device type gets an empty span, and the bad-file test expects readSetText to refuse
// such a type as having no parameters.
std::span<const EditorDescription> descriptionsOf(std::uint16_t type) {
    switch (type) {
    case batteryDeviceType:
        return battery();
    case solarDeviceType:
        return solar();
    case windDeviceType:
        return wind();
    default:
        return {};
    }
}

// Turns an editor and a register word into a row as a saved set holds it. With no word, the value
// and its text stay empty; otherwise the text is made with the editor's step.
SetRow rowOf(const EditorDescription& e, std::optional<std::uint16_t> word) {
    SetRow row;
    row.caption = e.caption;
    row.readIndex = e.readIndex;
    row.writeIndex = e.writeIndex;
    row.word = word;
    if (word) {
        row.value = e.fromRegister(*word);
        row.valueText = valueText(*row.value, e.step);
    }
    return row;
}

} // namespace

TEST(ParameterSetFile, RoundTripKeepsEveryFieldForEachDeviceType) {
    struct Case {
        const char* name;
        std::uint16_t type;
        std::array<std::string, 3> texts;
        std::optional<std::string> software;
        std::vector<std::optional<std::uint16_t>> words; // one per editor, nothing: absent
    };
    // The texts hold semicolons, a backslash, a control byte, a line feed, a tab and non-ASCII
    // bytes, and two software versions hold a semicolon or a backslash. Each must come back from
    // the file text unchanged, and an unset software version must come back unset.
    const Case cases[] = {
        {"battery with curves and an absent point",
         batteryDeviceType,
         {"WR-Süd 4711", "Büro;Halle\\2", "ÄÖÜ\x01\n"},
         "V2.17;b",
         {480, 25, 0, std::nullopt}},
        {"battery, a correction point between the ends (printed rounded)",
         batteryDeviceType,
         {"a", "b", "c"},
         "",
         {481, 7, 150, 120}},
        {"battery at the curve ends",
         batteryDeviceType,
         {"", "", ""},
         std::nullopt,
         {1, 0, 200, 255}},
        {"solar", solarDeviceType, {"Solar\t1", "x", "Latin-1 \xE4"}, "3", {2}},
        {"wind, all absent", windDeviceType, {"Wind", "", ""}, "0", {std::nullopt, std::nullopt}},
        {"wind", windDeviceType, {"Wind", "…", "ΔV"}, "x\\y", {255, 65500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParameterSet set;
        set.program = programVersion;
        set.date = "2026-12-14 06:10:42";
        set.deviceType = c.type;
        set.texts = c.texts;
        set.softwareVersion = c.software;
        const auto editors = descriptionsOf(c.type);
        // Each case gives one word per editor of its type; without this check, the loop below
        // would index past the words.
        ASSERT_EQ(editors.size(), c.words.size());
        for (std::size_t i = 0; i < editors.size(); ++i) {
            set.rows.push_back(rowOf(editors[i], c.words[i]));
        }
        const std::string text = setFileText(set);
        // a.par is only the name that messages carry; readSetText gets the text itself and finds
        // the editors through descriptionsOf.
        const SetFileReading back = readSetText(text, "a.par", descriptionsOf);
        // The streamed message is built only when the assertion fails, so error (and valueError
        // below) is dereferenced only when it is set.
        ASSERT_FALSE(back.error) << back.error->message() << "\n" << text;
        EXPECT_FALSE(back.valueError) << back.valueError->message();
        EXPECT_EQ(back.set.program, set.program);
        EXPECT_EQ(back.set.date, set.date);
        EXPECT_EQ(back.set.deviceType, c.type);
        EXPECT_EQ(back.set.texts, c.texts);
        EXPECT_EQ(back.set.softwareVersion, c.software);
        ASSERT_EQ(back.set.rows.size(), set.rows.size());
        for (std::size_t i = 0; i < set.rows.size(); ++i) {
            EXPECT_EQ(back.set.rows[i].caption, set.rows[i].caption);
            EXPECT_EQ(back.set.rows[i].word, set.rows[i].word);
            // An absent word reads back with the text absent, while the saved row had no text; the
            // final check then needs both to print the same file text.
            EXPECT_EQ(back.set.rows[i].valueText,
                      set.rows[i].word ? set.rows[i].valueText : std::string("absent"));
            ASSERT_EQ(back.set.rows[i].value.has_value(), set.rows[i].value.has_value());
            if (set.rows[i].value) {
                // The value read back converts to the very word that was saved.
                EXPECT_EQ(editors[i].toRegister(*back.set.rows[i].value + 1e-9 * editors[i].step),
                          *set.rows[i].word);
            }
        }
        // Written again, the text is the same: the file is stable under a round trip.
        EXPECT_EQ(setFileText(back.set), text);
    }
}

TEST(ParameterSetFile, BadFilesAreRefusedNamingTheLine) {
    ParameterSet set;
    set.program = "0.1";
    set.date = "d";
    set.deviceType = batteryDeviceType;
    for (const auto& e : battery()) {
        set.rows.push_back(rowOf(e, 1));
    }
    // Words 100 and 128 put the two curve rows at 0 and (128 − 127.5) × 0.062055 = 0.0310275.
    // UDCLOW keeps word 1, that is 0.1, which is the row text the cases below search for.
    set.rows[2] = rowOf(battery()[2], 100);
    set.rows[3] = rowOf(battery()[3], 128);
    const std::string good = setFileText(set);
    ASSERT_FALSE(readSetText(good, "g.par", descriptionsOf).error);
    // Only the first occurrence of from is replaced. from must occur in good, since find would
    // otherwise give npos and replace would throw std::out_of_range.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t line;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"empty", "", 0, "not a parameter set"},
        {"a CSV log", "Time;;AC Power;;\n1;2\n", 1, "not a parameter set"},
        {"cut in the header", good.substr(0, good.find("text 2")), 5, "cut short"},
        {"cut in the rows", good.substr(0, good.find("Z_usol")), 10, "cut short"},
        {"end count wrong", replaced("end;4", "end;5"), 14, "the end line counts 5"},
        {"unknown caption", replaced("UDCLOW", "UDCLOWER"), 10, "unknown parameter \"UDCLOWER\""},
        {"wrong index", replaced("UDCLOW;50;120", "UDCLOW;50;121"), 10, "written at index 120"},
        {"word not fitting", replaced("UDCLOW;50;120;1;0.1", "UDCLOW;50;120;1;0.2"), 10,
         "register word 1 stands for 0.1"},
        {"unknown device type", replaced("device type;82", "device type;7"), 4,
         "device type 7 has no parameters"},
        {"five fields", replaced("UDCLOW;50;120;1;0.1", "UDCLOW;50;120;1"), 10, "five fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SetFileReading reading = readSetText(c.text, "bad.par", descriptionsOf);
        ASSERT_TRUE(reading.error);
        EXPECT_EQ(reading.error->line, c.line) << reading.error->message();
        EXPECT_NE(reading.error->message().find(c.reasonPart), std::string::npos)
            << reading.error->message();
        // rfind from position 0 matches only at the start, so every message must begin with the
        // file name handed in.
        EXPECT_EQ(reading.error->message().rfind("bad.par", 0), 0U);
    }
}

// Saved again by another editor (Notepad before 2019, Excel's "CSV UTF-8"): a byte-order mark
// before the first line and CR LF line ends read as the file was written, and a fault is still
// named by its line.
TEST(ParameterSetFile, ByteOrderMarkAndCrLfLineEndsAreRead) {
    ParameterSet set;
    set.program = "0.1";
    set.date = "2026-12-14 06:10:42";
    set.deviceType = batteryDeviceType;
    set.texts = {"WR-Süd 4711", "Halle 3", "ΔV"};
    set.softwareVersion = "V2.17";
    for (const auto& e : battery()) {
        set.rows.push_back(rowOf(e, 1));
    }
    set.rows[2] = rowOf(battery()[2], 100);
    set.rows[3] = rowOf(battery()[3], 128);
    const std::string lf = setFileText(set);
    // Every LF of the written text becomes CR LF, so lf and crlf differ only in their line ends.
    std::string crlf;
    for (const char c : lf) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const std::string mark = "\xEF\xBB\xBF";
    const auto misnamed = [](std::string text) {
        return text.replace(text.find("UDCLOW"), 6, "UDCLOWER");
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t errorLine; // 0: read whole
    };
    const Case cases[] = {
        {"LF", lf, 0},
        {"CR LF", crlf, 0},
        {"mark, LF", mark + lf, 0},
        {"mark, CR LF", mark + crlf, 0},
        {"mark, CR LF, an unknown caption", mark + misnamed(crlf), 10},
        {"two marks", mark + mark + lf, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SetFileReading reading = readSetText(c.text, "edited.par", descriptionsOf);
        if (c.errorLine != 0) {
            ASSERT_TRUE(reading.error);
            EXPECT_EQ(reading.error->line, c.errorLine) << reading.error->message();
            continue;
        }
        ASSERT_FALSE(reading.error) << reading.error->message();
        EXPECT_FALSE(reading.valueError);
        EXPECT_EQ(reading.set.texts, set.texts);
        EXPECT_EQ(reading.set.softwareVersion, set.softwareVersion);
        // Written again from what was read, the text must equal the LF form without a mark, so no
        // CR or mark byte stayed in any field.
        EXPECT_EQ(setFileText(reading.set), lf) << "every field as written";
    }
}

TEST(ParameterSetFile, ValuesOutsideTheLimitsOrOffTheGridAreKeptAsValueErrors) {
    struct Case {
        const char* name;
        const char* row; // replaces the UDCLOW line
        bool refused;
        const char* reasonPart;
    };
    // UDCLOW has limits 0.1 to 6550.0 and step 0.1 at scale 0.1, so word 473 is 47.3 and word
    // 65500 is 6550.0. Rows outside the limits or off the grid still read without error; the fault
    // comes only as valueError, naming the row's line.
    const Case cases[] = {
        {"on the grid", "UDCLOW;50;120;473;47.3", false, ""},
        {"at the maximum", "UDCLOW;50;120;65500;6550.0", false, ""},
        {"above the maximum", "UDCLOW;50;120;65510;6551.0", true, "outside its limits"},
        {"below the minimum (0 read from a device)", "UDCLOW;50;120;0;0.0", true,
         "outside its limits 0.1 to 6550.0"},
        {"off the grid", "UDCLOW;50;120;473;47.33", true, "off its step grid of 0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("ondrix parameter set;1\nprogram;0.1\ndate;d\n"
                                             "device type;82\ntext 1;\ntext 2;\ntext 3;\n"
                                             "software version;absent\n"
                                             "caption;read index;write index;register word;"
                                             "value\n") +
                                 c.row + "\nend;1\n";
        const SetFileReading reading = readSetText(text, "v.par", descriptionsOf);
        ASSERT_FALSE(reading.error) << reading.error->message();
        ASSERT_EQ(reading.valueError.has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(reading.valueError->line, 10U);
            EXPECT_NE(reading.valueError->message().find(c.reasonPart), std::string::npos)
                << reading.valueError->message();
        }
    }
}

// Seeking to one byte below the limit and writing there gives a file of exactly
// maximumSetFileBytes bytes, the gap reading as zero bytes, without writing them all.
TEST(ParameterSetFile, FileOfFiftyMegabytesIsNotRead) {
    const std::string path = ::testing::TempDir() + "ondrix-large.par";
    {
        std::ofstream file(path, std::ios::binary);
        file << "ondrix parameter set;1\n";
        file.seekp(static_cast<std::streamoff>(maximumSetFileBytes - 1));
        file.put('\n');
    }
    // The handle is opened here and closed here after the reading.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const SetFileReading reading = readSetFile(file, path, descriptionsOf);
    std::fclose(file);
    ASSERT_TRUE(reading.error);
    // The expected message is the path, a colon and the reason, with no line.
    EXPECT_EQ(reading.error->message(), path + ": is 50 MB or larger; a parameter set is a few kB");
    std::remove(path.c_str());
}

// The file is read in pieces up to the limit: one byte below it is read whole (and then found
// not to be a set), the limit itself is refused; a file that did not open or cannot be read
// (a folder) says so.
TEST(ParameterSetFile, TheLimitIsExactAndUnreadableFilesSayWhy) {
    const std::string folder = ::testing::TempDir();
    const std::string path = folder + "ondrix-limit.par";
    // Rewrites the file to exactly bytes bytes after its first line. The stream closes at the end
    // of the lambda, before the file is opened again for reading.
    const auto sized = [&](std::uint64_t bytes) {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << "ondrix parameter set;1\n";
        file.seekp(static_cast<std::streamoff>(bytes - 1));
        file.put('\n');
    };
    struct Case {
        const char* name;
        std::function<std::FILE*()> open; // the file handed over (null: it did not open)
        std::string reason;               // "": the reading ends with another fault
    };
    // Below the limit, the whole file is read and then refused with a line number, because zero
    // bytes follow the first line. At the limit, it is refused by size, with the path and the
    // reason only.
    const Case cases[] = {
        {"one byte below the limit",
         [&] {
             sized(maximumSetFileBytes - 1);
             return std::fopen(path.c_str(), "rb");
         },
         ""},
        {"at the limit",
         [&] {
             sized(maximumSetFileBytes);
             return std::fopen(path.c_str(), "rb");
         },
         "is 50 MB or larger; a parameter set is a few kB"},
        {"not opened", [] { return static_cast<std::FILE*>(nullptr); }, "could not be opened"},
        {"a folder", [&] { return std::fopen(folder.c_str(), "rb"); }, "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = c.open();
        const SetFileReading reading = readSetFile(file, path, descriptionsOf);
        // A null handle stands for a file that did not open; it is passed as it is and must not be
        // closed.
        if (file != nullptr) {
            std::fclose(file);
        }
        ASSERT_TRUE(reading.error);
        if (c.reason.empty()) {
            EXPECT_NE(reading.error->line, 0U) << reading.error->message();
        } else {
            EXPECT_EQ(reading.error->message(), path + ": " + c.reason);
        }
    }
    std::remove(path.c_str());
}

TEST(ParameterSetCompare, ExactlyTheChangedRowsDifferAndOnlyTheyMayBeTicked) {
    ParameterSet set;
    set.deviceType = batteryDeviceType;
    const std::vector<std::uint16_t> words = {480, 25, 100, 128};
    for (std::size_t i = 0; i < words.size(); ++i) {
        set.rows.push_back(rowOf(battery()[i], words[i]));
    }
    // The set's words 480, 25, 100 and 128 stand for 48.0, 0.5, 0 and 0.0310275. The device reads
    // equal on the first three and nothing on the last, which counts as differing.
    std::vector<std::optional<double>> device = {48.0, 0.5, 0.0, std::nullopt};
    auto rows = compareSet(set, battery(), [&](std::size_t e) { return device[e]; });
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_FALSE(rows[0].differs);
    EXPECT_FALSE(rows[1].differs);
    EXPECT_FALSE(rows[2].differs);
    EXPECT_TRUE(rows[3].differs); // not read from the device
    EXPECT_EQ(rows[0].deviceText, "48.0");
    EXPECT_EQ(rows[1].deviceText, "0.50");

    // The first row now moves to 48.1, the third to −1, and the last reads its saved value.
    // Refreshing keeps a tick on a row that still differs and drops it from one now equal; it
    // ticks nothing itself, so row 2 differs unticked.
    device = {48.1, 0.5, -1.0, (128 - 127.5) * 0.062055};
    rows[0].ticked = rows[3].ticked = true;
    refreshComparison(rows, set, battery(), [&](std::size_t e) { return device[e]; });
    EXPECT_TRUE(rows[0].differs);
    EXPECT_TRUE(rows[0].ticked);
    EXPECT_FALSE(rows[1].differs);
    EXPECT_TRUE(rows[2].differs);
    EXPECT_FALSE(rows[3].differs);
    EXPECT_FALSE(rows[3].ticked); // equal now: the tick goes
}

TEST(ParameterSetFiles, BackupAndRecordSitBesideTheAppliedFile) {
    // The stamp goes between the stem and the .par ending. The record name takes .record.txt in
    // place of .par, or after a name that has no ending.
    EXPECT_EQ(backupPathFor("/a/b/unit.par", "2026-12-14_06h_10m_00s"),
              "/a/b/unit.backup-2026-12-14_06h_10m_00s.par");
    EXPECT_EQ(recordPathFor("/a/b/unit.par"), "/a/b/unit.record.txt");
    EXPECT_EQ(recordPathFor("/a/b/unit"), "/a/b/unit.record.txt");
    EXPECT_EQ(recordLine("06:10:00", "UDCLOW", "48.0", "47.3", "read back equal"),
              "06:10:00;UDCLOW;48.0;47.3;read back equal");
}

TEST(ApplyPlan, WritesOneRowAfterTheOtherOnlyAfterAnEqualReadBack) {
    ApplyPlan plan;
    // current counts positions in the list handed over, so after the first row it is 1, whatever
    // the second entry is.
    plan.start({0, 2});
    std::int64_t now = 0;
    // The editor is still reading its own value: no write yet.
    EXPECT_EQ(plan.step(EditorPhase::Busy, std::nullopt, 47.3, 0.1, now), ApplyPlan::Nothing);
    // As used here, step takes the editor's phase, the value it shows, the value wanted, the
    // editor's step and the time. 48.0 shown against 47.3 wanted calls for a write.
    EXPECT_EQ(plan.step(EditorPhase::Ready, 48.0, 47.3, 0.1, now), ApplyPlan::Write);
    plan.written(true, now);
    // Still showing the old value before the write has left: not finished.
    EXPECT_EQ(plan.step(EditorPhase::Ready, 48.0, 47.3, 0.1, ++now), ApplyPlan::Nothing);
    EXPECT_EQ(plan.state, ApplyPlan::Waiting);
    // The write goes through busy, acknowledged and busy phases; the Ready showing 47.3 that
    // follows finishes the row as equal and moves on to the next.
    plan.step(EditorPhase::Busy, std::nullopt, 47.3, 0.1, ++now);
    plan.step(EditorPhase::Acknowledged, std::nullopt, 47.3, 0.1, ++now);
    plan.step(EditorPhase::Busy, std::nullopt, 47.3, 0.1, ++now);
    EXPECT_EQ(plan.state, ApplyPlan::Waiting);
    plan.step(EditorPhase::Ready, 47.3, 47.3, 0.1, ++now);
    EXPECT_TRUE(plan.rowFinished);
    EXPECT_EQ(plan.lastResult, "read back equal");
    EXPECT_EQ(plan.state, ApplyPlan::WriteDue);
    EXPECT_EQ(plan.current, 1U);
    // The second row runs with its own values, 3.0 shown and 2.0 wanted at step 1. Once it reads
    // back equal, the plan is Done with both rows counted.
    EXPECT_EQ(plan.step(EditorPhase::Ready, 3.0, 2.0, 1.0, ++now), ApplyPlan::Write);
    plan.written(true, now);
    plan.step(EditorPhase::Acknowledged, std::nullopt, 2.0, 1.0, ++now);
    plan.step(EditorPhase::Ready, 2.0, 2.0, 1.0, ++now);
    EXPECT_EQ(plan.state, ApplyPlan::Done);
    EXPECT_EQ(plan.doneCount(), 2U);
}

TEST(ApplyPlan, StopsAtTheFirstFailureDifferenceSilenceOrLostLink) {
    struct Case {
        const char* name;
        std::vector<EditorPhase> phases; // after the write
        double readBack;
        std::int64_t wait;
        const char* reason;
    };
    // Each case writes the first of three rows and then feeds its phases. A Failed phase, an
    // unequal read-back, no read-back past rowTimeoutMicros, or a Disabled phase each stop the
    // plan at row 0 with its own reason.
    const Case cases[] = {
        {"red",
         {EditorPhase::Failed, EditorPhase::Busy, EditorPhase::Ready},
         47.3,
         0,
         "write failed (the device did not acknowledge it)"},
        {"different read-back",
         {EditorPhase::Acknowledged, EditorPhase::Ready},
         47.2,
         0,
         "read back a different value"},
        {"silence",
         {EditorPhase::Busy},
         0,
         ApplyPlan::rowTimeoutMicros + 1,
         "no read-back within 30 s"},
        {"link lost", {EditorPhase::Busy, EditorPhase::Disabled}, 0, 0, "the link was lost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyPlan plan;
        plan.start({4, 5, 6});
        ASSERT_EQ(plan.step(EditorPhase::Ready, 48.0, 47.3, 0.1, 0), ApplyPlan::Write);
        plan.written(true, 0);
        std::int64_t now = 0;
        for (const EditorPhase phase : c.phases) {
            plan.step(phase, c.readBack, 47.3, 0.1, ++now);
        }
        // The write was sent at time 0, so a step at c.wait + 1 lies past rowTimeoutMicros with no
        // read-back.
        if (c.wait > 0) {
            plan.step(EditorPhase::Busy, std::nullopt, 47.3, 0.1, c.wait + 1);
        }
        EXPECT_EQ(plan.state, ApplyPlan::Stopped);
        EXPECT_EQ(plan.reason, c.reason);
        EXPECT_EQ(plan.current, 0U); // the row it stopped at; none of the rest is written
        // Once stopped, even a matching Ready gets Nothing, so no later row is written.
        EXPECT_EQ(plan.step(EditorPhase::Ready, 47.3, 47.3, 0.1, now + 100), ApplyPlan::Nothing);
    }
}

// What is known of the row under way when the plan stops without a read-back: a write the
// device acknowledged is written, not read back; one never acknowledged is only stopped.
TEST(ApplyPlan, AnAcknowledgedWriteWithoutItsReadBackIsWrittenNotReadBack) {
    struct Case {
        const char* name;
        std::vector<EditorPhase> phases; // after the write, before the stop
        bool timeout;                    // else the link is lost
        bool writtenNotReadBack;
        const char* result;
    };
    // Only an Acknowledged phase after the write makes the row written but not read back; a write
    // never acknowledged, or one that failed first, is only stopped.
    const Case cases[] = {
        {"link lost after the acknowledgement",
         {EditorPhase::Busy, EditorPhase::Acknowledged, EditorPhase::Busy},
         false,
         true,
         "written, not read back: the link was lost"},
        {"link lost with the write on its way",
         {EditorPhase::Busy},
         false,
         false,
         "stopped: the link was lost"},
        {"link lost after a failed write",
         {EditorPhase::Failed, EditorPhase::Busy},
         false,
         false,
         "stopped: the link was lost"},
        {"silence after the acknowledgement",
         {EditorPhase::Acknowledged, EditorPhase::Busy},
         true,
         true,
         "written, not read back within 30 s"},
        {"silence with no acknowledgement",
         {EditorPhase::Busy},
         true,
         false,
         "no read-back within 30 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyPlan plan;
        plan.start({4, 5});
        ASSERT_EQ(plan.step(EditorPhase::Ready, 48.0, 47.3, 0.1, 0), ApplyPlan::Write);
        plan.written(true, 0);
        std::int64_t now = 0;
        for (const EditorPhase phase : c.phases) {
            plan.step(phase, std::nullopt, 47.3, 0.1, ++now);
        }
        if (c.timeout) {
            // A step past rowTimeoutMicros since the write at time 0, with no read-back seen.
            plan.step(EditorPhase::Busy, std::nullopt, 47.3, 0.1, ApplyPlan::rowTimeoutMicros + 1);
        } else {
            plan.linkLost();
        }
        EXPECT_EQ(plan.state, ApplyPlan::Stopped);
        EXPECT_EQ(plan.current, 0U);
        EXPECT_EQ(plan.writtenNotReadBack, c.writtenNotReadBack);
        EXPECT_TRUE(plan.rowFinished) << "the row under way goes into the record";
        EXPECT_EQ(plan.finishedRow, 0U);
        EXPECT_EQ(plan.lastResult, c.result);
    }
    // Stopped before the next row's write: nothing under way, nothing to record.
    ApplyPlan plan;
    // linkLost straight after start, before any write is sent, stops the plan but leaves no row to
    // record.
    plan.start({4, 5});
    plan.linkLost();
    EXPECT_EQ(plan.state, ApplyPlan::Stopped);
    EXPECT_FALSE(plan.rowFinished);
    EXPECT_FALSE(plan.writtenNotReadBack);
}
