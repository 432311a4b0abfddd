// The Debian package as a user gets it, unpacked into a scratch root: its eurochip-sim runs its
// eurochip and its EUROCHIP.COM, and the documents are where Debian wants them.
#include "runner.h"
#include "readout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The read-out cases are instantiated by the suites of the build tree's programs.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReadOut);

namespace {

TEST(Package, InstalledSimulatorReadsTheInstalledPrograms)
{
    runner::TempDir root;
    const runner::Result unpack = runner::run({DPKG, "-x", PACKAGE_FILE, root.path});
    ASSERT_EQ(unpack.status, 0) << unpack.err;

    for (const char* file : {"/usr/share/man/man1/eurochip.1.gz", "/usr/share/man/man1/eurochip-sim.1.gz",
                             "/usr/share/doc/eurochip/copyright", "/usr/share/doc/eurochip/changelog.gz"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root.path + file)) << file;

    // The DOS program goes through the installed backend, found from the installed eurochip-sim.
    struct {
        const char* program;
        const char* newline;
    } programs[] = {{"/usr/bin/eurochip", "\n"}, {"/usr/share/eurochip/EUROCHIP.COM", "\r\n"}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.program);
        const runner::Result run = runner::run({root.path + "/usr/bin/eurochip-sim", root.path + program.program});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected_listing(sample_card(), program.newline));
    }
}

// The package, both programs and both man pages give project()'s version.
TEST(Package, OneVersion)
{
    runner::TempDir root;
    ASSERT_EQ(runner::run({DPKG, "-x", PACKAGE_FILE, root.path}).status, 0);
    const std::string sim = root.path + "/usr/bin/eurochip-sim";

    const runner::Result field = runner::run({DPKG, "--field", PACKAGE_FILE, "Version"});
    EXPECT_EQ(field.out, EUROCHIP_VERSION "\n") << field.err;
    EXPECT_EQ(runner::run({sim, "--version"}).out, "eurochip-sim " EUROCHIP_VERSION "\n");
    EXPECT_EQ(runner::run({sim, root.path + "/usr/bin/eurochip", "--version"}).out,
              "eurochip " EUROCHIP_VERSION "\n");
    for (const char* page : {"eurochip.1.gz", "eurochip-sim.1.gz"}) {
        const runner::Result man = runner::run({"/bin/gzip", "-dc", root.path + "/usr/share/man/man1/" + page});
        EXPECT_NE(man.out.find("\"eurochip " EUROCHIP_VERSION "\""), std::string::npos) << page;
    }
}

} // namespace
