// The viewer started by the launcher on a picture that is not there: the "Can't open : "
// screen with the name, the wait for a key, exit code 10 in the chain log.
#include "tests/launcher/kav_runner.h"

namespace {

using namespace kavtest;

class ViewerStart : public KavFixture {};

TEST_F(ViewerStart, MissingPictureShowsCantOpenAndEndsWithTen) {
    plan("1 program C:\\TIF.EXE\n1 tail \" missing.tif / /R 4 \"\n1 return\n2 quit\n");
    std::ofstream(root / "script.txt") << "wait 5 ticks\nshot cantopen\nkey Enter\n";
    const KavResult result = run({"--headless", "--script", (root / "script.txt").string(), "--out",
                                  (root / "out").string(), "--program",
                                  "kavenv=" + binary("kav_stand_in"), (root / "c").string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;

    const std::vector<std::string> screen = readLines(root / "out" / "cantopen.txt");
    ASSERT_GE(screen.size(), 3u);
    EXPECT_EQ(screen[0].find_first_not_of(' '), std::string::npos);
    EXPECT_EQ(screen[2].substr(0, 24), "Can't open : missing.tif");

    const std::vector<std::string> chain = chainLog();
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[1], "C:\\TIF.EXE tail=\" missing.tif / /R 4 \" dir=C:\\ exit 10 launchError=0");
}

} // namespace
