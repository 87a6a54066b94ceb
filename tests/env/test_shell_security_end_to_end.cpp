// `kav secure` and `kav restore` from the shell: the secured file is the one the Image
// Security dialog writes for the same picture (the same header and, deciphered, the same
// stream; only the key drawn from the clock differs), a round trip gives the picture back
// byte for byte, the password comes from a file, standard input or a terminal without
// echo and shows up in no output, and the dialog's questions are refusals without --force.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "common/secured_format.h"
#include "shell_run.h"
#include "tools/make_demo/tiff_writer.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

using test::kQuitKeys;
using test::ShellResult;

// An RGB TIFF of 64 x 48 whose pixels compress badly: larger than one block.
void writePicture(const fs::path& path) {
    demo::RgbPicture picture{64, 48, {}};
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                picture.rgb.push_back(uint8_t((x * 37 + y * 91 + c * 53) ^ (x * y)));
    ASSERT_TRUE(demo::writeTiffRgb(path.string(), picture, demo::TiffCompression::None, 8));
}

// A secured file with its key bytes cleared and its blocks deciphered: what two files
// secured from the same picture with the same password share.
std::string plainStream(const std::string& file) {
    if (file.size() < secured::securedHeaderSize + secured::securedBlockSize)
        return "too short: " + std::to_string(file.size());
    std::string header = file.substr(0, secured::securedHeaderSize);
    uint8_t key[secured::keyBytes];
    std::memcpy(key, header.data() + 7, sizeof key);
    std::memset(header.data() + 7, 0, sizeof key);
    std::string stream = header;
    for (size_t at = secured::securedHeaderSize; at < file.size();
         at += secured::securedBlockSize) {
        std::string block = file.substr(at, secured::securedBlockSize);
        secured::decipherBlock(reinterpret_cast<uint8_t*>(block.data()), uint16_t(block.size()),
                               at == secured::securedHeaderSize,
                               block.size() < secured::securedBlockSize, key);
        stream += block;
    }
    return stream;
}

struct ShellSecurity : test::ShellRun {
    // The texts a run printed and the logs a headless run left, none of which may hold
    // `password`.
    void expectNowhere(const std::string& password, const std::vector<std::string>& texts) {
        for (const std::string& text : texts)
            EXPECT_EQ(text.find(password), std::string::npos) << text;
        for (const fs::path& log : {work / "kav.log", out / "chain.log", out / "speaker.log"})
            if (fs::exists(log)) {
                EXPECT_EQ(bytes(log).find(password), std::string::npos) << log;
            }
    }

    // kav with `arguments` on a pseudo-terminal: each of `typed` is typed once the output
    // so far ends with `prompt`. Returns the exit code (-1 when kav died of a signal);
    // `screen` gets what the terminal showed and `settings` the terminal's settings once kav
    // has ended.
    int onTerminal(const std::vector<std::string>& arguments, const std::string& prompt,
                   const std::vector<std::string>& typed, std::string& screen,
                   termios* settings = nullptr) {
        int master = -1;
        pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child < 0)
            return -2;
        if (child == 0) {
            std::vector<std::string> all = {kav.string()};
            all.insert(all.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& argument : all)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(kav.c_str(), argv.data());
            _exit(127);
        }
        size_t next = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (next < typed.size() && screen.size() >= prompt.size() &&
                screen.compare(screen.size() - prompt.size(), prompt.size(), prompt) == 0) {
                const std::string& keys = typed[next++];
                if (::write(master, keys.data(), keys.size()) != ssize_t(keys.size()))
                    break;
            }
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) > 0) {
                char piece[256];
                ssize_t got = read(master, piece, sizeof piece);
                if (got <= 0)
                    break; // the terminal closed: kav ended
                screen.append(piece, size_t(got));
            }
            if (std::chrono::steady_clock::now() > end) {
                kill(child, SIGKILL);
                break;
            }
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (settings)
            tcgetattr(master, settings); // the terminal's side, as the shell gets it back
        close(master);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ShellSecurity, SecureWritesTheDialogsFileAndRestoreGivesThePictureBack) {
    writePicture(pictures / "a.tif");
    fs::copy_file(pictures / "a.tif", pictures / "b.tif");
    const std::string source = bytes(pictures / "a.tif");
    const std::string password = "Zq7#kP9x";
    // The dialog secures a.tif (the list: C:, a.tif, b.tif).
    ASSERT_EQ(runKav("wait 10 ticks\nkey Down\nwait 5 ticks\nkey Alt+M\nwait 30 ticks\ntype \"" +
                         password + "\"\nwait 5 ticks\nkey Enter\nwait 3 ticks\nkey Enter\n" +
                         "wait 40 ticks\n" + kQuitKeys,
                     ""),
              0)
        << bytes(work / "kav.log");
    ASSERT_TRUE(fs::exists(pictures / "a.sec"));

    write(work / "password", password + "\n");
    ShellResult secured =
        shell({"secure", "--password-file", (work / "password").string(), picture("b.tif")});
    EXPECT_EQ(secured.exitCode, 0) << secured.errors;
    EXPECT_EQ(secured.output, picture("b.tif") + ": secured as " + picture("b.sec") + "\n");
    ASSERT_TRUE(fs::exists(pictures / "b.sec"));
    EXPECT_EQ(fs::file_size(pictures / "b.sec"), fs::file_size(pictures / "a.sec"));
    EXPECT_EQ(plainStream(bytes(pictures / "b.sec")), plainStream(bytes(pictures / "a.sec")));
    EXPECT_EQ(bytes(pictures / "b.tif"), source) << "the picture stays as it was";

    // Restored without the picture beside it: the picture as it was, from either file; the
    // password from standard input.
    fs::remove(pictures / "a.tif");
    fs::remove(pictures / "b.tif");
    ShellResult restored = shell({"restore", picture("a.sec"), picture("b.sec")}, password + "\n");
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    EXPECT_EQ(bytes(pictures / "a.tif"), source);
    EXPECT_EQ(bytes(pictures / "b.tif"), source);

    // A wrong password: "Invalid!", and nothing written.
    fs::remove(pictures / "b.tif");
    ShellResult wrong = shell({"restore", picture("b.sec")}, "Zq7#kP9y\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.errors.find("wrong password (Invalid!)"), std::string::npos) << wrong.errors;
    EXPECT_FALSE(fs::exists(pictures / "b.tif"));

    expectNowhere(password, {secured.output, secured.errors, restored.output, restored.errors,
                             wrong.output, wrong.errors});
    for (const auto& entry : fs::directory_iterator(pictures))
        EXPECT_NE(entry.path().extension(), ".TMP") << "left behind: " << entry.path();
}

TEST_F(ShellSecurity, APasswordTypedOnTheTerminalIsNotEchoedAndIsAskedTwiceWhenSecuring) {
    writePicture(pictures / "a.tif");
    const std::string source = bytes(pictures / "a.tif");
    const std::string password = "Tty!pass";

    std::string screen;
    int differ =
        onTerminal({"secure", picture("a.tif")}, ": ", {password + "\n", "Tty!pasz\n"}, screen);
    EXPECT_EQ(differ, 2) << screen;
    EXPECT_NE(screen.find("the two passwords differ"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(pictures / "a.sec"));
    expectNowhere(password, {screen});

    screen.clear();
    int secured =
        onTerminal({"secure", picture("a.tif")}, ": ", {password + "\n", password + "\n"}, screen);
    EXPECT_EQ(secured, 0) << screen;
    EXPECT_NE(screen.find("Password: "), std::string::npos) << screen;
    EXPECT_NE(screen.find("Password again: "), std::string::npos) << screen;
    ASSERT_TRUE(fs::exists(pictures / "a.sec")) << screen;
    expectNowhere(password, {screen});

    fs::remove(pictures / "a.tif");
    screen.clear();
    int restored = onTerminal({"restore", picture("a.sec")}, ": ", {password + "\n"}, screen);
    EXPECT_EQ(restored, 0) << screen;
    EXPECT_EQ(screen.find("again"), std::string::npos) << "restoring asks once: " << screen;
    EXPECT_EQ(bytes(pictures / "a.tif"), source);
    expectNowhere(password, {screen});
}

// Interrupted while the password is typed, kav gives the terminal its echo back and dies of
// the interrupt as a program does.
TEST_F(ShellSecurity, AnInterruptAtThePasswordPromptGivesTheTerminalItsEchoBack) {
    writePicture(pictures / "a.tif");
    std::string screen;
    termios settings{};
    // Half a password, then Ctrl+C.
    int code = onTerminal({"secure", picture("a.tif")}, ": ", {"half\x03"}, screen, &settings);
    EXPECT_EQ(code, -1) << screen;
    EXPECT_NE(settings.c_lflag & ECHO, 0u) << "echo is off after kav ended";
    EXPECT_EQ(screen.find("half"), std::string::npos) << screen;
    EXPECT_FALSE(fs::exists(pictures / "a.sec"));
}

// The dialog's questions, each a refusal that leaves the files as they were, and Yes with
// --force: a file of the secured name that is not a secured picture, an existing picture
// in the restored file's place, and a read-only secured file of the picture's format.
TEST_F(ShellSecurity, TheQuestionsRefuseWithoutForceAndAnswerYesWithIt) {
    writePicture(pictures / "a.tif");
    const std::string source = bytes(pictures / "a.tif");
    write(work / "password", "open sesame\n");
    write(work / "password", "sesame\n");
    const std::vector<std::string> withPassword = {"--password-file", (work / "password").string()};
    auto command = [&](const char* word, const std::string& file, bool force) {
        std::vector<std::string> arguments = {word};
        arguments.insert(arguments.end(), withPassword.begin(), withPassword.end());
        if (force)
            arguments.push_back("--force");
        arguments.push_back(file);
        return shell(arguments);
    };

    const std::string notes = "not a secured picture";
    write(pictures / "a.sec", notes);
    ShellResult refused = command("secure", picture("a.tif"), false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("is not an KAV Secured file Overwrite? answered No (--force "
                                  "answers Yes)"),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(bytes(pictures / "a.sec"), notes);
    ShellResult forced = command("secure", picture("a.tif"), true);
    EXPECT_EQ(forced.exitCode, 0) << forced.errors;
    const std::string securedFile = bytes(pictures / "a.sec");
    EXPECT_EQ(securedFile.substr(0, 5), "VZTIF");

    // Restoring over the picture that is there.
    write(pictures / "a.tif", "a newer picture");
    refused = command("restore", picture("a.sec"), false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("File already exists, Overwrite picture file? answered No"),
              std::string::npos)
        << refused.errors;
    EXPECT_EQ(bytes(pictures / "a.tif"), "a newer picture");
    forced = command("restore", picture("a.sec"), true);
    EXPECT_EQ(forced.exitCode, 0) << forced.errors;
    EXPECT_EQ(bytes(pictures / "a.tif"), source);

    // A read-only secured file of the picture's own format: only its own question.
    fs::permissions(pictures / "a.sec", fs::perms::owner_write, fs::perm_options::remove);
    refused = command("secure", picture("a.tif"), false);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.errors.find("Read Only"), std::string::npos) << refused.errors;
    EXPECT_EQ(bytes(pictures / "a.sec"), securedFile);
    forced = command("secure", picture("a.tif"), true);
    EXPECT_EQ(forced.exitCode, 0) << forced.errors;
    EXPECT_NE(bytes(pictures / "a.sec"), securedFile) << "a new key each time";
    EXPECT_EQ((fs::status(pictures / "a.sec").permissions() & fs::perms::owner_write),
              fs::perms::none)
        << "read-only again";
}

TEST_F(ShellSecurity, WhatIsRefusedBeforeThePasswordIsUsed) {
    writePicture(pictures / "a.tif");
    write(pictures / "small.gif", "GIF89a and little else");
    write(pictures / "page.eps", "%!PS-Adobe-3.0 EPSF-3.0\n");
    write(pictures / "b.sec", "VZTIF and the rest of a secured file");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string message;
    } cases[] = {
        {"an empty password", {"secure", picture("a.tif")}, "\n", 2, "empty password"},
        {"no password at all", {"secure", picture("a.tif")}, "", 2, "no password"},
        {"eleven characters", {"secure", picture("a.tif")}, "elevenchars\n", 2, "at most 10"},
        {"a picture of 4096 bytes or less",
         {"secure", picture("small.gif")},
         "pw\n",
         1,
         "File too small"},
        {"an EPS file",
         {"secure", picture("page.eps")},
         "pw\n",
         1,
         "not a picture that Image Security secures"},
        {"restoring a picture", {"restore", picture("a.tif")}, "pw\n", 1, "not a secured file"},
        {"securing a secured file",
         {"secure", picture("b.sec")},
         "pw\n",
         1,
         "a secured file already"},
        {"a picture that is not there", {"secure", picture("c.tif")}, "pw\n", 2, "not found"},
        {"a password as an argument",
         {"secure", "--password", "pw", picture("a.tif")},
         "",
         2,
         "unknown option '--password'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellResult result = shell(c.arguments, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(pictures / "a.sec"));
    }
}

// A picture whose host name is not a DOS name: DOS sees its alias, and the files made for
// it take its long stem.
TEST_F(ShellSecurity, APictureWithALongNameKeepsItsStem) {
    writePicture(pictures / "sunset over the bay.tif");
    const std::string source = bytes(pictures / "sunset over the bay.tif");
    ShellResult secured = shell({"secure", picture("sunset over the bay.tif")}, "long\n");
    EXPECT_EQ(secured.exitCode, 0) << secured.errors;
    EXPECT_EQ(secured.output, picture("sunset over the bay.tif") + ": secured as " +
                                  picture("sunset over the bay.sec") + "\n");
    ShellResult described =
        shell({"describe", picture("sunset over the bay.tif"), "--set", "-"}, "Long\n");
    EXPECT_EQ(described.exitCode, 0) << described.errors;
    EXPECT_TRUE(fs::exists(pictures / "sunset over the bay.tfd"));
    fs::remove(pictures / "sunset over the bay.tif");
    ShellResult restored = shell({"restore", picture("sunset over the bay.sec")}, "long\n");
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    EXPECT_EQ(bytes(pictures / "sunset over the bay.tif"), source);
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures), fs::directory_iterator()), 3)
        << "no alias-named file beside them";
}

TEST_F(ShellSecurity, APictureOnAFloppyImageSecuredAndRestoredThroughItsFileSystem) {
    if (!haveImageTools())
        GTEST_SKIP() << "dosfstools or mtools are not installed";
    writePicture(work / "photo.tif");
    const std::string image = (work / "disk.img").string();
    ASSERT_EQ(tool("mkfs.fat -C '" + image + "' 1440 >/dev/null"), 0);
    ASSERT_EQ(tool("mcopy -i '" + image + "' '" + (work / "photo.tif").string() + "' ::/PHOTO.TIF"),
              0);
    ShellResult secured = shell({"secure", image}, "floppy\n");
    EXPECT_EQ(secured.exitCode, 0) << secured.errors;
    EXPECT_EQ(secured.output, "A:\\PHOTO.TIF: secured as A:\\PHOTO.SEC\n");
    ASSERT_EQ(tool("mdel -i '" + image + "' ::/PHOTO.TIF"), 0);
    ShellResult restored = shell({"restore", "--floppy", "B=" + image, "B:PHOTO.SEC"}, "floppy\n");
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    ASSERT_EQ(tool("mcopy -i '" + image + "' ::/PHOTO.TIF '" + (work / "back.tif").string() + "'"),
              0);
    EXPECT_EQ(bytes(work / "back.tif"), bytes(work / "photo.tif"));
    EXPECT_EQ(tool("fsck.fat -n '" + image + "' >/dev/null 2>&1"), 0) << "the disk is consistent";
}

} // namespace
} // namespace kav
