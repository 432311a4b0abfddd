// SPDX-License-Identifier: GPL-2.0-or-later
// The saved read-outs --compare reads: the three forms eurochip writes, and what is refused.
#include "linux/sauvegarde.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kBits = "1100101001110001101101000010111100011001111001100101101010000011"
                          "1111000001001101001110001010011001101011100101001100011100011101";

std::string Listing(const std::string& bits, const std::string& end)
{
    std::string text = end + end + "  Contenu de la telecarte Eurochip :";
    for (size_t n = 0; n < bits.size(); n++)
        text += std::string(n % 32 == 0 ? end : "") + (n % 4 == 0 ? " " : "") + (n % 8 == 0 ? " " : "") + bits[n];
    return text + end + end;
}

TEST(SavedReadOut, TheThreeFormsAreRead)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a listing", Listing(kBits, "\n")},
        {"a DOS listing", Listing(kBits, "\r\n")},
        {"a hex dump", "ca71b42f19e65a83f04d38a66b94c71d\n"},
        {"a hex dump in capitals, no line end", "CA71B42F19E65A83F04D38A66B94C71D"},
        {"a JSON object", "{\"format\":\"eurochip-result\",\"version\":1,\"bits\":\"" + kBits + "\"}\n"},
        {"a JSON object of eurochip 1.1 by its hex", "{\"hex\":\"ca71b42f19e65a83f04d38a66b94c71d\",\"verdict\":\"no card\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char garde[128];
        const char* raison = nullptr;
        ASSERT_TRUE(LireTexteSauvegarde(c.text.data(), c.text.size(), garde, &raison)) << raison;
        EXPECT_EQ(std::string(garde, 128), kBits);
    }
    // 32 digits 0 and 1 on their own are a hex dump, as the simulator reads them too.
    char garde[128];
    const char* raison;
    const std::string ones(32, '1');
    ASSERT_TRUE(LireTexteSauvegarde(ones.data(), ones.size(), garde, &raison));
    std::string hex_ones;
    for (int i = 0; i < 32; i++)
        hex_ones += "0001";
    EXPECT_EQ(std::string(garde, 128), hex_ones);
}

TEST(SavedReadOut, AnythingElseIsRefusedWithWhy)
{
    // The reasons in French, as the unit tests run (french_locale.cpp).
    const std::string other = "pas une lecture d'eurochip";
    const std::string no_bits = "une lecture JSON sans ses 128 bits";
    const struct {
        const char* name;
        std::string text;
        std::string why;
    } cases[] = {
        {"nothing", "", other},
        {"127 bits", Listing(kBits.substr(1), "\n"), other},
        {"129 bits", Listing(kBits + "1", "\n"), other},
        {"another character", Listing(kBits.substr(0, 127) + "2", "\n"), other},
        {"31 hex digits", "ca71b42f19e65a83f04d38a66b94c71", other},
        {"33 hex digits", "ca71b42f19e65a83f04d38a66b94c71d0", other},
        {"a g among the hex digits", "ca71b42f19e65a83f04d38a66b94c71g", other},
        // Far more digits than garde has room for: none written past its 128 (ASan watches).
        {"a listing of 65,536 digits", Listing(std::string(65536, '1'), "\n"), other},
        {"65,536 digits on one line", std::string(65536, '0'), other},
        {"two hex dumps", "ca71b42f19e65a83f04d38a66b94c71d\nca71b42f19e65a83f04d38a66b94c71d\n", other},
        {"a binary file", std::string("\0", 1) + kBits, other},
        {"broken JSON", "{\"bits\": ", "pas du JSON"},
        {"a JSON array", "[1, 2]", other},
        {"the error object of a run that read nothing",
         "{\"format\":\"eurochip-result\",\"version\":1,\"bits\":null,\"hex\":null,\"verdict\":\"error\"}", no_bits},
        {"a JSON card of 5 bits", "{\"bits\":\"10110\"}", no_bits},
        {"129 JSON bits", "{\"bits\":\"" + kBits + "1\"}", no_bits},
        {"a JSON hex of 33 digits", "{\"hex\":\"ca71b42f19e65a83f04d38a66b94c71d0\"}", no_bits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char garde[128];
        const char* raison = "";
        EXPECT_FALSE(LireTexteSauvegarde(c.text.data(), c.text.size(), garde, &raison));
        EXPECT_EQ(std::string(raison).rfind(c.why, 0), 0u) << raison;
    }
}

// A file is read whole, up to 64 KiB: a listing with blanks that fill it to the byte is read,
// one byte more is refused, whatever it holds.
TEST(SavedReadOut, AFileOfAtMost64KiB)
{
    char folder[] = "/tmp/eurochip-saved-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/saved";
    const std::string listing = Listing(kBits, "\n");
    for (const size_t size : {size_t(65536), size_t(65537)}) {
        SCOPED_TRACE(size);
        std::string text = listing + std::string(size - listing.size() - 1, ' ') + "\n";
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
        char garde[128];
        const char* raison = "";
        const Sauvegarde read = LireSauvegarde(path.c_str(), garde, &raison);
        EXPECT_EQ(read, size == 65536 ? Sauvegarde::Lue : Sauvegarde::Refusee) << raison;
        if (read == Sauvegarde::Lue) {
            EXPECT_EQ(std::string(garde, 128), kBits);
        } else {
            EXPECT_STREQ(raison, "trop grand pour une lecture enregistrée");
        }
    }
    unlink(path.c_str());
    rmdir(folder);
}

// Started setuid root by another user, --compare reads what that user may read, no more.
TEST(SavedReadOut, ASetuidRootStartReadsOnlyWhatItsUserMay)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to play a setuid-root start";
    char folder[] = "/tmp/eurochip-saved-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chmod(folder, 0755), 0);
    const std::string open_to_all = std::string(folder) + "/all", roots = std::string(folder) + "/root";
    for (const auto& [path, mode] : {std::pair{open_to_all, 0644}, std::pair{roots, 0600}}) {
        FILE* file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(kBits.c_str(), file);
        fclose(file);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    const pid_t child = fork();
    if (child == 0) {
        // As after exec of a setuid-root file by user 65534.
        if (setresgid(65534, 0, 0) || setresuid(65534, 0, 0))
            _exit(2);
        char garde[128];
        const char* raison = "";
        const bool theirs = LireSauvegarde(open_to_all.c_str(), garde, &raison) == Sauvegarde::Lue;
        const bool not_theirs = LireSauvegarde(roots.c_str(), garde, &raison) == Sauvegarde::Lue;
        _exit(theirs && !not_theirs && geteuid() == 0 && setfsuid(uid_t(-1)) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unlink(open_to_all.c_str());
    unlink(roots.c_str());
    rmdir(folder);
}

} // namespace
