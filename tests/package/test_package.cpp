// SPDX-License-Identifier: GPL-2.0-or-later
// The Debian packages as a user gets them: what each holds and needs, and, unpacked into a
// scratch root, its eurochip-sim running its eurochip and its EUROCHIP.COM.
#include "runner.h"
#include "readout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The read-out and fault cases are instantiated by the suites of the build tree's programs.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReadOut);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ProgramFault);

namespace {

const char* const kPackages[] = {"eurochip", "eurochip-sim", "eurochip-sim-dos"};

std::string deb(const std::string& package)
{
    return PACKAGE_DIR "/" + package + "_" EUROCHIP_VERSION "_amd64.deb";
}

std::string field(const std::string& package, const char* name)
{
    const runner::Result run = runner::run({DPKG, "--field", deb(package), name});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The three packages unpacked into one root, as installed together.
struct Unpacked {
    Unpacked()
    {
        for (const char* package : kPackages) {
            const runner::Result unpack = runner::run({DPKG, "-x", deb(package), root.path});
            EXPECT_EQ(unpack.status, 0) << package << ": " << unpack.err;
        }
    }
    runner::TempDir root;
};

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The reader needs the C library alone; only the DOS backend pulls the CPU emulator; the
// simulator takes the shared C++ runtime, as Debian links it, and no other library.
TEST(Package, EachPackageHoldsItsFilesAndNeedsOnlyItsLibraries)
{
    struct {
        const char* package;
        std::vector<std::string> files;
        std::vector<std::string> depends;    // parts of its Depends
        std::vector<std::string> not_depends;
    } cases[] = {
        {"eurochip",
         {"/usr/bin/eurochip", "/usr/share/eurochip/EUROCHIP.COM", "/usr/share/man/man1/eurochip.1.gz",
          "/usr/share/man/fr/man1/eurochip.1.gz",
          "/usr/share/bash-completion/completions/eurochip", "/usr/share/zsh/vendor-completions/_eurochip",
          "/usr/share/fish/vendor_completions.d/eurochip.fish", "/usr/share/locale/fr/LC_MESSAGES/eurochip.mo",
          // The README and the guides uncompressed, so that their links to each other hold.
          "/usr/share/doc/eurochip/README.md", "/usr/share/doc/eurochip/adapter.md",
          "/usr/share/doc/eurochip/simulator.md", "/usr/share/doc/eurochip/dos.md",
          "/usr/share/doc/eurochip/hacking.md", "/usr/share/doc/eurochip/internals.md",
          "/usr/share/doc/eurochip/adapter.svg", "/usr/share/doc/eurochip/adapter-gpio.svg",
          "/usr/share/doc/eurochip/waveform.png",
          "/usr/share/doc/eurochip/eurochip-result.schema.json", "/usr/share/doc/eurochip/examples/card.json",
          "/usr/share/doc/eurochip/examples/keep-and-check.sh"},
         {"libc6 ", "libstdc++6 "},
         {"libcap", "libseccomp", "unicorn"}},
        {"eurochip-sim",
         {"/usr/bin/eurochip-sim", "/usr/share/man/man1/eurochip-sim.1.gz",
          "/usr/share/man/fr/man1/eurochip-sim.1.gz",
          "/usr/share/bash-completion/completions/eurochip-sim", "/usr/share/zsh/vendor-completions/_eurochip-sim",
          "/usr/share/fish/vendor_completions.d/eurochip-sim.fish",
          "/usr/share/locale/fr/LC_MESSAGES/eurochip-sim.mo"},
         {"libc6 ", "libstdc++6 "},
         {"libcap", "libseccomp", "unicorn", "eurochip-sim-dos"}},
        {"eurochip-sim-dos",
         {"/usr/libexec/eurochip/eurochip-sim-dos"},
         {"libunicorn2 ", "eurochip-sim (= " EUROCHIP_VERSION ")"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        const runner::Result contents = runner::run({DPKG, "--contents", deb(c.package)});
        ASSERT_EQ(contents.status, 0) << contents.err;
        std::vector<std::string> files = c.files;
        files.push_back("/usr/share/doc/" + std::string(c.package) + "/copyright");
        files.push_back("/usr/share/doc/" + std::string(c.package) + "/changelog.gz");
        for (const std::string& file : files)
            EXPECT_TRUE(has(contents.out, " ." + file + "\n")) << file << " not in\n" << contents.out;
        const std::string depends = field(c.package, "Depends");
        for (const std::string& part : c.depends)
            EXPECT_TRUE(has(depends, part)) << part << " not in " << depends;
        for (const std::string& part : c.not_depends)
            EXPECT_FALSE(has(depends, part)) << part << " in " << depends;
    }
}

TEST(Package, InstalledSimulatorReadsTheInstalledPrograms)
{
    Unpacked unpacked;
    const std::string& root = unpacked.root.path;
    // The DOS program goes through the installed backend, found from the installed eurochip-sim.
    struct {
        const char* program;
        const char* newline;
    } programs[] = {{"/usr/bin/eurochip", "\n"}, {"/usr/share/eurochip/EUROCHIP.COM", "\r\n"}};
    for (const auto& program : programs) {
        SCOPED_TRACE(program.program);
        const runner::Result run = runner::run({root + "/usr/bin/eurochip-sim", root + program.program});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected_listing(sample_card(), program.newline));
    }
    // Each program speaks French from its own installed catalogue.
    const std::vector<std::string> french = {"LC_ALL=C.UTF-8", "LANGUAGE=fr",
                                             "EUROCHIP_LOCALEDIR=" + root + "/usr/share/locale"};
    const runner::Result run = runner::run(
        {root + "/usr/bin/eurochip-sim", "--busy", "3600", root + "/usr/bin/eurochip", "--wait", "0"}, runner::Output::Pipe,
        french);
    EXPECT_TRUE(has(run.err, "eurochip : le port de /dev/parport0 est toujours occupé par")) << run.err;
    EXPECT_TRUE(has(run.err, "eurochip-sim : 0 accès au port")) << run.err;
}

// The package's own test (debian/tests), run on the unpacked packages.
TEST(Package, AutopkgtestPassesOnTheUnpackedPackages)
{
    Unpacked unpacked;
    const runner::Result run = runner::run({"/usr/bin/env", "EUROCHIP_ROOT=" + unpacked.root.path, "/bin/sh", AUTOPKGTEST});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "ok: " + unpacked.root.path + "/usr/bin/eurochip\nok: " + unpacked.root.path +
                           "/usr/share/eurochip/EUROCHIP.COM\n");
}

// Without /proc, eurochip-sim cannot know its own place: it runs the backend from where the
// package installs it. Here that place is the unpacked backend's, mounted there in a mount
// namespace of the test's own, where /proc is hidden too.
TEST(Package, WithoutProcTheSimulatorRunsTheInstalledBackend)
{
    if (runner::run({UNSHARE, "--mount", "true"}).status != 0)
        GTEST_SKIP() << "no mount namespace here (unshare --mount needs root)";
    Unpacked unpacked;
    const std::string& root = unpacked.root.path;
    const runner::Result run = runner::run(
        {UNSHARE, "--mount", "/bin/sh", "-c",
         "mount -t tmpfs none /usr/libexec && mkdir /usr/libexec/eurochip && "
         "mount --bind \"$0/usr/libexec/eurochip\" /usr/libexec/eurochip && mount -t tmpfs none /proc && "
         "exec \"$0/usr/bin/eurochip-sim\" \"$0/usr/share/eurochip/EUROCHIP.COM\"",
         root});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected_listing(sample_card(), "\r\n"));
}

// The packages, both programs and both man pages give project()'s version.
TEST(Package, OneVersion)
{
    Unpacked unpacked;
    const std::string& root = unpacked.root.path;
    const std::string sim = root + "/usr/bin/eurochip-sim";

    for (const char* package : kPackages)
        EXPECT_EQ(field(package, "Version"), EUROCHIP_VERSION "\n") << package;
    const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    EXPECT_EQ(first_line(runner::run({sim, "--version"}).out), "eurochip-sim " EUROCHIP_VERSION);
    EXPECT_EQ(first_line(runner::run({sim, root + "/usr/bin/eurochip", "--version"}).out),
              "eurochip " EUROCHIP_VERSION);
    // The French pages, made from the English ones, carry the same version, and are French.
    for (const char* dir : {"man1/", "fr/man1/"})
        for (const char* page : {"eurochip.1.gz", "eurochip-sim.1.gz"}) {
            const std::string path = root + "/usr/share/man/" + dir + page;
            const runner::Result man = runner::run({"/bin/gzip", "-dc", path});
            EXPECT_TRUE(has(man.out, "\"eurochip " EUROCHIP_VERSION "\"")) << path;
            EXPECT_EQ(has(man.out, "\n.SH NOM\n"), std::string(dir) == "fr/man1/") << path;
        }
}

} // namespace
