// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO room against a kernel played by a wrapped ioctl (linked with --wrap=ioctl), its
// "chips" plain files in a folder standing in for /dev: no GPIO chip of this machine is opened.
// The chip and its lines found, the one request as gpiolib reads it, each access one request.
#include "linux/acces/gpio.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Line {
    std::string name, consumer; // consumer: "" while free
};

struct Chip {
    std::string label;
    std::vector<Line> lines;
    bool notAChip = false; // answers no GPIO request (ENOTTY)
};

// What the played kernel holds: the chips by file name, the requests made.
std::map<std::string, Chip> chips;
std::vector<gpio_v2_line_request> requests;
int lineInfos;         // GPIO_V2_GET_LINEINFO_IOCTL requests seen
int busyRequests;      // the next line requests that fail with EBUSY, the lines free all the same
int releaseAfterInfos; // a held line is let go after that many line info requests, 0: never
int requestFd = -1;    // the last request's descriptor
std::vector<gpio_v2_line_values> sets, gets;
__u64 levels;          // the request's lines' levels, bit n: its line n, active 1
bool ioHigh;

std::string Name(int fd)
{
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return "";
    target[n] = '\0';
    return strrchr(target, '/') + 1;
}

// As gpiolib reads a request's configuration: line i's flags and initial value from the first
// attribute whose mask has it, else the defaults.
__u64 FlagsOf(const gpio_v2_line_config& c, int i)
{
    for (unsigned a = 0; a < c.num_attrs; a++)
        if (c.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (c.attrs[a].mask >> i & 1))
            return c.attrs[a].attr.flags;
    return c.flags;
}

int ValueOf(const gpio_v2_line_config& c, int i)
{
    for (unsigned a = 0; a < c.num_attrs; a++)
        if (c.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (c.attrs[a].mask >> i & 1))
            return c.attrs[a].attr.values >> i & 1;
    return 0;
}

int Refuse(int error)
{
    errno = error;
    return -1;
}

} // namespace

extern "C" int __wrap_ioctl(int fd, unsigned long request, ...)
{
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (fd == requestFd) {
        auto* values = static_cast<gpio_v2_line_values*>(argument);
        if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
            sets.push_back(*values);
            levels = (levels & ~values->mask) | (values->bits & values->mask);
            return 0;
        }
        if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
            gets.push_back(*values);
            values->bits = (levels | (ioHigh ? 1u << Io : 0)) & values->mask;
            return 0;
        }
        return Refuse(EINVAL);
    }
    auto found = chips.find(Name(fd));
    if (found == chips.end() || found->second.notAChip)
        return Refuse(ENOTTY);
    Chip& chip = found->second;
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
        auto* info = static_cast<gpiochip_info*>(argument);
        snprintf(info->name, sizeof info->name, "%s", found->first.c_str());
        snprintf(info->label, sizeof info->label, "%s", chip.label.c_str());
        info->lines = chip.lines.size();
        return 0;
    }
    if (request == GPIO_V2_GET_LINEINFO_IOCTL) {
        auto* info = static_cast<gpio_v2_line_info*>(argument);
        if (info->offset >= chip.lines.size())
            return Refuse(EINVAL);
        if (++lineInfos == releaseAfterInfos)
            for (Line& l : chip.lines)
                l.consumer.clear();
        const Line& l = chip.lines[info->offset];
        snprintf(info->name, sizeof info->name, "%s", l.name.c_str());
        snprintf(info->consumer, sizeof info->consumer, "%s", l.consumer.c_str());
        info->flags = l.consumer.empty() ? 0 : GPIO_V2_LINE_FLAG_USED;
        return 0;
    }
    if (request == GPIO_V2_GET_LINE_IOCTL) {
        auto* r = static_cast<gpio_v2_line_request*>(argument);
        requests.push_back(*r);
        if (busyRequests > 0) {
            busyRequests--;
            return Refuse(EBUSY);
        }
        for (unsigned i = 0; i < r->num_lines; i++)
            if (!chip.lines[r->offsets[i]].consumer.empty())
                return Refuse(EBUSY);
        levels = 0;
        for (unsigned i = 0; i < r->num_lines; i++)
            levels |= __u64(ValueOf(r->config, i)) << i;
        r->fd = requestFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        return 0;
    }
    return Refuse(EINVAL);
}

namespace {

// A Raspberry Pi's header lines, as its chip names them.
std::vector<Line> Header(int count = 28)
{
    std::vector<Line> lines;
    for (int n = 0; n < count; n++)
        lines.push_back({"GPIO" + std::to_string(n), ""});
    return lines;
}

// A folder in place of /dev, its "nodes" plain files named as the chips.
class Gpio : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        racineGpio = dir;
        chips.clear();
        requests.clear();
        sets.clear();
        gets.clear();
        lineInfos = busyRequests = releaseAfterInfos = 0;
        requestFd = -1;
        ioHigh = false;
    }
    void TearDown() override
    {
        if (requestFd >= 0)
            close(requestFd);
        for (const auto& [name, chip] : chips) {
            const std::string path = Path(name);
            if (unlink(path.c_str()) != 0)
                rmdir(path.c_str());
        }
        rmdir(dir);
        racineGpio = "/dev";
    }

    std::string Path(const std::string& name) const { return std::string(dir) + "/" + name; }

    void Add(const std::string& name, Chip chip)
    {
        close(open(Path(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        chips[name] = std::move(chip);
    }

    struct Taken {
        int fd;
        EssaiGpio essai;
        CablageGpio wiring;
        std::string errors;
        bool leftOpen; // refused, it kept a descriptor open all the same
    };

    Taken Take(const char* text, int wait = 0)
    {
        Taken t;
        char chip[4096], reason[256];
        EXPECT_TRUE(LireGpio(text, chip, sizeof chip, &t.wiring, reason, sizeof reason)) << reason;
        const int lowest = dup(0);
        close(lowest);
        testing::internal::CaptureStderr();
        t.fd = PrendreGpio(chip, &t.wiring, wait, &t.essai);
        t.errors = testing::internal::GetCapturedStderr();
        const int now = dup(0);
        t.leftOpen = t.fd < 0 && now != lowest;
        close(now);
        return t;
    }

    char dir[64] = "/tmp/eurochip-gpio-XXXXXX";
};

// One request: the four lines in the wiring's order, as "eurochip", the outputs driven inactive
// from the start (the card never powered by the taking), io an input, ~ as the kernel's own
// active-low flag. Each line asked once: a name at its own number first, else the chip's lines
// up to the last the wiring needs.
TEST_F(Gpio, OneRequestOutputsInactiveFromTheStart)
{
    Add("gpiochip0", {"pinctrl-bcm2711", Header(58)});
    // Named two beyond their offsets: line 2 is GPIO4.
    std::vector<Line> shifted = Header(58);
    for (size_t n = 0; n < shifted.size(); n++)
        shifted[n].name = "GPIO" + std::to_string(n + 2);
    Add("gpiochip1", {"other", shifted});
    struct {
        const char* text;
        unsigned offsets[4];
        bool activeLow[4];
        int infos;
    } cases[] = {
        {"gpiochip0", {17, 27, 22, 23}, {}, 4},
        {"gpiochip0:io=~GPIO4,vcc=~5,clk=GPIO6,rst=13", {5, 6, 13, 4}, {true, false, false, true}, 4},
        // Not at their numbers: every line while a name is unfound, then only those given by offset.
        {"gpiochip1:io=~GPIO4,vcc=~5,clk=GPIO6,rst=13", {5, 4, 13, 2}, {true, false, false, true}, 2 + 6 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        requests.clear();
        lineInfos = 0;
        Taken t = Take(c.text);
        ASSERT_GE(t.fd, 0) << t.errors;
        EXPECT_EQ(t.fd, requestFd);
        EXPECT_EQ(t.errors, "");
        EXPECT_EQ(lineInfos, c.infos);
        ASSERT_EQ(requests.size(), 1u);
        const gpio_v2_line_request& r = requests[0];
        EXPECT_STREQ(r.consumer, "eurochip");
        ASSERT_EQ(r.num_lines, 4u);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(NOMS_ROLES[i]);
            EXPECT_EQ(r.offsets[i], c.offsets[i]);
            EXPECT_EQ(t.wiring.lignes[i].decalage, int(c.offsets[i]));
            EXPECT_EQ(t.wiring.lignes[i].nom, chips[t.essai.puce.nom].lines[c.offsets[i]].name) << "named from the chip";
            const __u64 flags = FlagsOf(r.config, i);
            EXPECT_EQ(flags & ~__u64(GPIO_V2_LINE_FLAG_ACTIVE_LOW),
                      i == Io ? GPIO_V2_LINE_FLAG_INPUT : GPIO_V2_LINE_FLAG_OUTPUT);
            EXPECT_EQ((flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0, c.activeLow[i]);
            if (i != Io) {
                EXPECT_EQ(ValueOf(r.config, i), 0) << "driven active when taken";
            }
        }
        close(t.fd);
        requestFd = -1;
    }
}

// Each access one request on the request's descriptor: the three outputs set together, read
// back together, io read alone.
TEST_F(Gpio, EachAccessOneRequest)
{
    Add("gpiochip0", {"pinctrl-bcm2835", Header()});
    Taken t = Take("gpiochip0");
    ASSERT_GE(t.fd, 0) << t.errors;
    EXPECT_TRUE(EcrireLignes(t.fd, 1u << Vcc | 1u << Rst | 1u << Io));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].bits, 1u << Vcc | 1u << Rst) << "io is not an output";
    EXPECT_EQ(sets[0].mask, 1u << Vcc | 1u << Clk | 1u << Rst);
    unsigned lines = 0;
    EXPECT_TRUE(LireLignes(t.fd, &lines));
    EXPECT_EQ(lines, 1u << Vcc | 1u << Rst);
    levels &= ~(1u << Rst); // a line that does not follow: the kernel's levels, not those set
    EXPECT_TRUE(LireLignes(t.fd, &lines));
    EXPECT_EQ(lines, 1u << Vcc);
    ioHigh = true;
    bool high = false;
    EXPECT_TRUE(LireEntree(t.fd, &high));
    EXPECT_TRUE(high);
    ioHigh = false;
    EXPECT_TRUE(LireEntree(t.fd, &high));
    EXPECT_FALSE(high);
    ASSERT_EQ(gets.size(), 4u);
    EXPECT_EQ(gets[0].mask, 1u << Vcc | 1u << Clk | 1u << Rst);
    EXPECT_EQ(gets[2].mask, 1u << Io);
    // A request the kernel refuses is said, not taken for levels.
    EXPECT_FALSE(EcrireLignes(-1, 0));
    EXPECT_FALSE(LireEntree(-1, &high));
}

// The chip by its node, its name, its number or its label; a chip that cannot be asked its
// label is the refusal when no other has it, since it may be the one.
TEST_F(Gpio, TheChipByPathNameNumberOrLabel)
{
    Add("gpiochip0", {"gpio-mockup-A", Header()});
    Add("gpiochip3", {"pinctrl-bcm2835", Header()});
    const struct {
        std::string text;
        PriseGpio state;
        const char* found; // the chip's name, or the errno's
    } cases[] = {
        {Path("gpiochip3"), PriseGpio::Prise, "gpiochip3"},
        {"gpiochip3", PriseGpio::Prise, "gpiochip3"},
        {"3", PriseGpio::Prise, "gpiochip3"},
        {"pinctrl-bcm2835", PriseGpio::Prise, "gpiochip3"},
        {"gpiochip1", PriseGpio::SansPuce, "ENOENT"},
        {Path("nothing"), PriseGpio::SansPuce, "ENOENT"},
        {"no-such-label", PriseGpio::SansPuce, "ENOENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Taken t = Take(c.text.c_str());
        EXPECT_EQ(t.essai.etat, c.state) << t.errors;
        EXPECT_FALSE(t.leftOpen);
        if (t.fd >= 0) {
            EXPECT_STREQ(t.essai.puce.nom, c.found);
            close(t.fd);
            requestFd = -1;
        } else {
            EXPECT_EQ(t.essai.erreur, ENOENT);
        }
    }
    // A node that cannot be opened (a folder here), and a file that is no chip.
    ASSERT_EQ(mkdir(Path("gpiochip1").c_str(), 0700), 0);
    chips["gpiochip1"] = {};
    Add("gpiochip2", {"", {}, true});
    Taken t = Take("no-such-label");
    EXPECT_EQ(t.essai.etat, PriseGpio::Ouverture);
    EXPECT_EQ(t.essai.erreur, EISDIR);
    EXPECT_EQ(t.essai.puce.chemin, Path("gpiochip1"));
    t = Take("pinctrl-bcm2835");
    EXPECT_EQ(t.essai.etat, PriseGpio::Prise) << "the refused chip was not the one";
    close(t.fd);
    requestFd = -1;
    t = Take("gpiochip2");
    EXPECT_EQ(t.essai.etat, PriseGpio::PasUnePuce);
    EXPECT_EQ(t.essai.erreur, ENOTTY);
    EXPECT_FALSE(t.leftOpen);
}

// A line the chip does not have, by name or offset, and two roles on one line found only on the
// chip: refused before any request.
TEST_F(Gpio, LinesTheChipDoesNotHave)
{
    Add("gpiochip0", {"pinctrl-bcm2835", Header()});
    const struct {
        const char* text;
        PriseGpio state;
        int role, other;
    } cases[] = {
        {"gpiochip0:vcc=17,clk=27,rst=22,io=GPIO40", PriseGpio::SansLigne, Io, -1},
        {"gpiochip0:vcc=17,clk=28,rst=22,io=23", PriseGpio::SansLigne, Clk, -1},
        {"gpiochip0:vcc=17,clk=GPIO5,rst=5,io=23", PriseGpio::EnDouble, Clk, Rst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Taken t = Take(c.text);
        EXPECT_LT(t.fd, 0);
        EXPECT_EQ(t.essai.etat, c.state);
        EXPECT_EQ(t.essai.role, c.role);
        EXPECT_EQ(t.essai.autre, c.other);
        EXPECT_TRUE(requests.empty());
        EXPECT_FALSE(t.leftOpen);
    }
}

// A held line: looked at first, so that no request drives the lines before it; its holder
// named; waited for until it is let go (after so many looks, not so long: the test keeps to
// no clock), or refused at once without a wait.
TEST_F(Gpio, AHeldLineIsWaitedForAndNoLineDriven)
{
    std::vector<Line> lines = Header();
    lines[22].consumer = "pigpio";
    Add("gpiochip0", {"pinctrl-bcm2835", lines});

    Taken t = Take("gpiochip0", 0);
    EXPECT_LT(t.fd, 0);
    EXPECT_EQ(t.essai.etat, PriseGpio::Occupee);
    EXPECT_EQ(t.essai.role, Rst);
    EXPECT_STREQ(t.essai.detenteur, "pigpio");
    EXPECT_TRUE(requests.empty()) << "a request was made over a held line";
    EXPECT_FALSE(t.leftOpen);
    EXPECT_EQ(t.errors, "");

    // The four lines once, the first look; each look after stops at rst: let go at the third.
    releaseAfterInfos = lineInfos + 4 + 3 + 1;
    t = Take("gpiochip0", 3600);
    EXPECT_GE(t.fd, 0);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(t.errors, "eurochip : la ligne rst (ligne 22, GPIO22) de " + Path("gpiochip0") +
                            " est occupée par « pigpio » : attente de sa libération (au plus 3600 s)\n");
}

// Taken by another between the look and the request: the request's EBUSY waited for as well.
TEST_F(Gpio, ALineTakenBetweenTheLookAndTheRequest)
{
    Add("gpiochip0", {"pinctrl-bcm2835", Header()});
    busyRequests = 2;
    Taken t = Take("gpiochip0", 3600);
    EXPECT_GE(t.fd, 0);
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(t.errors, "eurochip : une ligne de " + Path("gpiochip0") +
                            " vient d'être prise par un autre programme : attente de sa libération (au plus 3600 s)\n");
    busyRequests = 1;
    t = Take("gpiochip0", 0);
    EXPECT_EQ(t.essai.etat, PriseGpio::Occupee);
    EXPECT_EQ(t.essai.role, -1);
}

} // namespace
