// `kav describe` from the shell: the description printed as text, written from standard
// input byte for byte as the Editor's F10 writes it, text that does not fit and the
// environment's questions refused with the file untouched, and a description on a floppy
// image.
#include <gtest/gtest.h>

#include <filesystem>

#include "description_file.h"
#include "shell_run.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

using test::descriptionFile;
using test::kQuitKeys;
using test::ShellResult;

struct ShellDescription : test::ShellRun {};

TEST_F(ShellDescription, SetWritesTheEditorsBytesAndDescribePrintsTheLines) {
    write(pictures / "a.tif", "picture");
    write(pictures / "b.tif", "picture");
    // The Editor on a.tif: two lines typed, the second after two spaces, then F10.
    ASSERT_EQ(runKav(std::string("wait 10 ticks\nkey Down\nwait 5 ticks\nkey Alt+E\n"
                                 "wait 20 ticks\ntype \"Sunset over the bay\"\nkey Enter\n"
                                 "type \"  two spaces first\"\nkey F10\nwait 20 ticks\n") +
                         kQuitKeys,
                     ""),
              0)
        << bytes(work / "kav.log");
    ASSERT_EQ(
        bytes(pictures / "a.tfd"),
        descriptionFile("Sunset over the bay" + std::string(47 - 19, '\0') + "  two spaces first"));

    ShellResult nothing = shell({"describe", picture("b.tif")});
    EXPECT_EQ(nothing.exitCode, 0) << nothing.errors;
    EXPECT_EQ(nothing.output, "") << "a picture without a description prints nothing";

    ShellResult set = shell({"describe", picture("b.tif"), "--set", "-"},
                            "Sunset over the bay\n  two spaces first\n");
    EXPECT_EQ(set.exitCode, 0) << set.errors;
    EXPECT_EQ(set.errors, "");
    EXPECT_EQ(bytes(pictures / "b.tfd"), bytes(pictures / "a.tfd"));

    ShellResult printed = shell({"describe", picture("a.tif")});
    EXPECT_EQ(printed.exitCode, 0) << printed.errors;
    EXPECT_EQ(printed.output, "Sunset over the bay\n  two spaces first\n");

    // What describe prints, set again, gives the same file; a file as the source too.
    write(work / "text.txt", printed.output);
    ShellResult again =
        shell({"describe", "--set", (work / "text.txt").string(), picture("b.tif")});
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(bytes(pictures / "b.tfd"), bytes(pictures / "a.tfd"));

    // Empty text empties the description: a file of 287 bytes with every cell empty.
    ShellResult emptied = shell({"describe", picture("b.tif"), "--set", "-"}, "");
    EXPECT_EQ(emptied.exitCode, 0) << emptied.errors;
    EXPECT_EQ(bytes(pictures / "b.tfd"), descriptionFile(""));
}

// Each refusal leaves the description file as it was, byte for byte, and says why.
TEST_F(ShellDescription, RefusalsLeaveTheFileUntouched) {
    const std::string old = descriptionFile("The old text");
    const std::string fortySeven(47, 'x');
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> extra; // options before the picture
        std::string message;
    } cases[] = {
        {"a line of 48 characters", fortySeven + "y\n", {}, "line 1 has 48 characters"},
        {"a seventh line", "1\n2\n3\n4\n5\n6\n7\n", {}, "line 7: a description has 6 lines"},
        {"a tab", "a\tb\n", {}, "line 1, column 2: a tab"},
        {"a character outside ASCII", "caf\xC3\xA9\n", {}, "the byte C3h"},
        // A fixed disk passes the write-protect check; its write fails through the
        // critical-error handler instead.
        {"a write-protected drive", "new\n", {"--write-protect", "C"}, "Disk Write-Protected"},
        {"a full disk", "new\n", {"--quota", "C=320"}, "space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(pictures / "a.tif", "picture");
        write(pictures / "a.tfd", old);
        std::vector<std::string> arguments = {"describe"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        arguments.insert(arguments.end(), {picture("a.tif"), "--set", "-"});
        ShellResult result = shell(arguments, c.text);
        EXPECT_EQ(result.exitCode, 1) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find("nothing was written"), std::string::npos) << result.errors;
        EXPECT_EQ(bytes(pictures / "a.tfd"), old);
        for (const auto& entry : fs::directory_iterator(pictures))
            EXPECT_TRUE(entry.path().filename() == "a.tif" || entry.path().filename() == "a.tfd")
                << "left behind: " << entry.path();
    }
}

// The environment's two questions are refusals without --force and Yes with it: a
// read-only description (read-only again afterwards) and a file of the name that is not a
// description.
TEST_F(ShellDescription, TheQuestionsRefuseWithoutForceAndAnswerYesWithIt) {
    const std::string old = descriptionFile("The old text");
    const std::string foreign = "my own notes, not a description\n";
    const struct {
        const char* what;
        std::string contents;
        bool readOnly;
        std::string question;
    } cases[] = {
        {"a read-only description", old, true, "Read Only"},
        {"a file that is not a description", foreign, false, "is not an KAV Text file Overwrite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(pictures / "a.tif", "picture");
        fs::path file = pictures / "a.tfd";
        if (fs::exists(file))
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        write(file, c.contents);
        if (c.readOnly)
            fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);

        ShellResult refused = shell({"describe", picture("a.tif"), "--set", "-"}, "new text\n");
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.errors.find(c.question), std::string::npos) << refused.errors;
        EXPECT_NE(refused.errors.find("answered No (--force answers Yes)"), std::string::npos)
            << refused.errors;
        EXPECT_EQ(bytes(file), c.contents);

        ShellResult forced =
            shell({"describe", "--force", picture("a.tif"), "--set", "-"}, "new text\n");
        EXPECT_EQ(forced.exitCode, 0) << forced.errors;
        EXPECT_EQ(bytes(file), descriptionFile("new text"));
        EXPECT_EQ((fs::status(file).permissions() & fs::perms::owner_write) == fs::perms::none,
                  c.readOnly)
            << "the attributes are put back";
    }
}

// A file without the description header is printed only after the panel's question.
TEST_F(ShellDescription, AFileWithoutTheHeaderIsPrintedOnlyWithForce) {
    write(pictures / "a.tif", "picture");
    write(pictures / "a.tfd", "Notes typed elsewhere\tand a tab");
    ShellResult refused = shell({"describe", picture("a.tif")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_NE(refused.errors.find("header missing use file anyway? answered No"), std::string::npos)
        << refused.errors;
    ShellResult forced = shell({"describe", "--force", picture("a.tif")});
    EXPECT_EQ(forced.exitCode, 0) << forced.errors;
    // The bytes as cells from the file's start; the tab an empty cell.
    EXPECT_EQ(forced.output, "Notes typed elsewhere and a tab\n");

    ShellResult notPicture = shell({"describe", (work / "stdin").string()});
    EXPECT_EQ(notPicture.exitCode, 1);
    EXPECT_NE(notPicture.errors.find("not a picture that has a description"), std::string::npos)
        << notPicture.errors;
}

TEST_F(ShellDescription, ADescriptionOnAFloppyImageWrittenThroughItsFileSystem) {
    if (!haveImageTools())
        GTEST_SKIP() << "dosfstools or mtools are not installed";
    const std::string image = (work / "disk.img").string();
    write(work / "photo.gif", "GIF89a");
    ASSERT_EQ(tool("mkfs.fat -C '" + image + "' 1440 >/dev/null"), 0);
    ASSERT_EQ(tool("mcopy -i '" + image + "' '" + (work / "photo.gif").string() + "' ::/PHOTO.GIF"),
              0);

    ShellResult set =
        shell({"describe", "--floppy", "A=" + image, "A:PHOTO.GIF", "--set", "-"}, "On a floppy\n");
    EXPECT_EQ(set.exitCode, 0) << set.errors;
    ASSERT_EQ(tool("mcopy -i '" + image + "' ::/PHOTO.GFD '" + (work / "read.gfd").string() + "'"),
              0);
    EXPECT_EQ(bytes(work / "read.gfd"), descriptionFile("On a floppy"));
    EXPECT_EQ(tool("fsck.fat -n '" + image + "' >/dev/null 2>&1"), 0) << "the disk is consistent";

    ShellResult printed = shell({"describe", "--floppy", "A=" + image, "a:\\photo.gif"});
    EXPECT_EQ(printed.exitCode, 0) << printed.errors;
    EXPECT_EQ(printed.output, "On a floppy\n");

    ShellResult whole = shell({"describe", image});
    EXPECT_EQ(whole.exitCode, 2);
    EXPECT_NE(whole.errors.find("takes a picture, not a folder or a disk"), std::string::npos)
        << whole.errors;
}

} // namespace
} // namespace kav
