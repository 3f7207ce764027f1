// Files named by UTF-8 paths: the opener takes names beyond ASCII and the platform's code page,
// and the line writer goes through it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/files.hpp"

using quarn::platform::openFile;
using quarn::platform::writeLine;

namespace {

// Builds the path from a u8string so std::filesystem reads the bytes as UTF-8; a path built from a
// plain std::string takes them in the native narrow encoding, which on Windows is the code page.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Reads the whole file as raw bytes, with no newline translation, so checks compare exactly the
// bytes that were written; a file that cannot be opened gives an empty string.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Files, OpenerTakesUtf8NamesInEveryMode) {
    struct Case {
        const char* name;
        const char* mode;
        const char* written; // nullptr: read what is there
        const char* after;
    };
    // Latin-1 letters, Greek, CJK and a character beyond the BMP: no single code page has them.
    const std::string name = ::testing::TempDir() + "Ondrix-\xC3\xA4\xC3\xB6-\xCE\x94V-"
                                                    "\xE6\x97\xA5\xE5\xBF\x97-\xF0\x9F\x94\x8B.csv";
    // The cases run in order on one file, each acting on what the one before left: "a" adds
    // ";second" to "first", "r" reads "first;second" back, and the last "w" truncates the file to
    // nothing.
    const Case cases[] = {
        {"created", "w", "first", "first"},
        {"appended", "a", ";second", "first;second"},
        {"read", "r", nullptr, "first;second"},
        {"emptied", "w", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::FILE* file = openFile(name.c_str(), c.mode);
        ASSERT_NE(file, nullptr);
        if (c.written != nullptr) {
            std::fputs(c.written, file);
        } else {
            // fread may fill at most 31 of the 32 bytes, and its returned count, not a terminator,
            // bounds the string, so only the 12 bytes of "first;second" are compared.
            char text[32] = {};
            EXPECT_EQ(std::string(text, std::fread(text, 1, sizeof text - 1, file)), c.after);
        }
        ASSERT_EQ(std::fclose(file), 0);
        // Reading back through std::filesystem checks that openFile reached the file the UTF-8
        // name means, not one whose name was converted some other way.
        EXPECT_EQ(contentsOf(pathOf(name)), c.after) << "the file the name means";
    }
    std::error_code error;
    // The error_code overload keeps cleanup from throwing when removal fails.
    std::filesystem::remove(pathOf(name), error);
}

TEST(Files, OpenerGivesNullForWhatDoesNotOpen) {
    // The folder does not exist, so even "w", which would create a missing file, has to give null.
    const std::string missing = ::testing::TempDir() + "no-such-folder-\xC3\xA4/log.csv";
    EXPECT_EQ(openFile(missing.c_str(), "r"), nullptr);
    EXPECT_EQ(openFile(missing.c_str(), "w"), nullptr);
    EXPECT_EQ(openFile((::testing::TempDir() + "never-written-\xC3\xA4.csv").c_str(), "r"),
              nullptr);
}

TEST(Files, LineWriterWritesUtf8NamedFiles) {
    const std::string name = ::testing::TempDir() + "Ondrix-line-\xC3\xA4\xCE\x94.csv";
    // The first call, with false, starts the new file and the second, with true, adds after it;
    // each call ends its text with a newline.
    ASSERT_EQ(writeLine(name, false, "header"), 0);
    ASSERT_EQ(writeLine(name, true, "1;V;"), 0);
    EXPECT_EQ(contentsOf(pathOf(name)), "header\n1;V;\n");
    std::error_code error;
    std::filesystem::remove(pathOf(name), error);
}

// Removing, reading and taking the folder of a name beyond ASCII reach the file the name means.
TEST(Files, ReaderRemoverAndFoldersTakeUtf8Names) {
    const std::string folder = ::testing::TempDir() + "J\xC3\xBCrgen-files/WR_S\xC3\xBC"
                                                      "d_1";
    std::error_code error;
    std::filesystem::create_directories(pathOf(folder), error);
    ASSERT_FALSE(error) << error.message();
    const std::string name = folder + "/ondrix-WR_S\xC3\xBC"
                                      "d_1.par";
    ASSERT_EQ(writeLine(name, false, "end;0"), 0);

    // openForReading takes the UTF-8 name as a std::string and chooses no mode.
    std::FILE* file = quarn::platform::openForReading(name);
    ASSERT_NE(file, nullptr);
    char text[16] = {};
    // Unlike the loop above, all 16 bytes may be filled, but only the 6 bytes "end;0\n" come back,
    // so the newline writeLine added is part of the check.
    EXPECT_EQ(std::string(text, std::fread(text, 1, sizeof text, file)), "end;0\n");
    std::fclose(file);

    // folderOf drops the final slash and the file name; a bare name has no folder and gives an
    // empty string.
    EXPECT_EQ(quarn::platform::folderOf(name), folder);
    EXPECT_EQ(quarn::platform::folderOf("bare.par"), "");
    EXPECT_TRUE(quarn::platform::isFolder(folder));
    EXPECT_FALSE(quarn::platform::isFolder(name)) << "a file is no folder";
    EXPECT_FALSE(quarn::platform::isFolder(folder + "-gone"));
    // utf8Of turns the path back into the same UTF-8 bytes the test started from.
    EXPECT_EQ(quarn::platform::utf8Of(pathOf(name)), name);

    // removeFile refuses a folder, and the next line shows the folder is still there.
    EXPECT_FALSE(quarn::platform::removeFile(folder)) << "a folder is not removed as a file";
    EXPECT_TRUE(quarn::platform::isFolder(folder));
    EXPECT_TRUE(quarn::platform::removeFile(name));
    EXPECT_FALSE(std::filesystem::exists(pathOf(name)));
    EXPECT_FALSE(quarn::platform::removeFile(name)) << "nothing left to remove";
    EXPECT_EQ(quarn::platform::openForReading(name), nullptr);
    // remove_all deletes the top folder and the subfolder inside it in one call.
    std::filesystem::remove_all(pathOf(::testing::TempDir() + "J\xC3\xBCrgen-files"), error);
}

TEST(Files, WorkingFolderIsTheProcesssOwn) {
    // workingFolder must match the native string of the process's current directory exactly.
    EXPECT_EQ(quarn::platform::workingFolder(), std::filesystem::current_path().string());
}
