// `kav --version`: the version and the commit the build was made from.
#include <cstdio>
#include <regex>

#include "tests/launcher/kav_runner.h"

using namespace kavtest;

namespace {

class Version : public KavFixture {};

TEST_F(Version, TheVersionAndTheBuildsCommit) {
    KavResult result = run({"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.output, match,
                                 std::regex("kav [0-9]+\\.[0-9]+\\.[0-9]+ \\(commit "
                                            "(([0-9a-f]{12})(-modified)?|unknown)\\)\n")))
        << result.output;
    // In a checkout the commit is the checkout's.
    std::string command =
        "git -C " + quote(KAV_SOURCE_DIR) + " rev-parse --short=12 HEAD 2>/dev/null";
    FILE* git = popen(command.c_str(), "r");
    ASSERT_NE(git, nullptr);
    char head[64] = {};
    bool known = std::fgets(head, sizeof head, git) != nullptr;
    pclose(git);
    if (known) {
        EXPECT_EQ(match[2].str() + "\n", head);
    }
}

} // namespace
