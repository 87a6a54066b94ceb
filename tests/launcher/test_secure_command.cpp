// How `kav secure` and `kav restore` hand the password to the batch program: on its host
// standard input, never in the command tail that the virtual PC's programs and logs see.
// The stand-in takes kavbatch's place and records both.
#include <fstream>

#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

class SecureCommand : public KavFixture {};

TEST_F(SecureCommand, ThePasswordGoesOnStandardInputAndNotInTheCommandTail) {
    std::ofstream(root / "c" / "photo.tif") << "picture";
    std::ofstream(root / "password") << "Pw!secret\nsecond line\n";
    const struct {
        const char* command;
        bool force;
        const char* tail;
    } cases[] = {
        {"secure", false, " secure PHOTO.TIF"},
        {"secure", true, " secure /force PHOTO.TIF"},
        {"restore", false, " restore PHOTO.TIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        fs::remove(root / "plan" / "record");
        fs::remove(root / "plan" / "count");
        plan("1 input\n");
        std::vector<std::string> arguments = {c.command,
                                              "--program=kavbatch=" + binary("kav_stand_in"),
                                              "--password-file", (root / "password").string()};
        if (c.force)
            arguments.push_back("--force");
        arguments.push_back((root / "c" / "photo.tif").string());
        KavResult result = run(arguments);
        // The stand-in reports nothing, which kav takes for a failed run.
        EXPECT_EQ(result.exitCode, 1);
        std::vector<std::string> lines = record();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind(std::string("run=1 tail=\"") + c.tail + "\" ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], "input=Pw!secret") << "the first line only, without its end";
        EXPECT_EQ(result.errors.find("Pw!secret"), std::string::npos) << result.errors;
        EXPECT_EQ(result.output.find("Pw!secret"), std::string::npos) << result.output;
    }
}

} // namespace
