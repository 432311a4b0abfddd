// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's messages in the user's language.
#include "program.h"
#include "runner.h"
#include "tool.h"

#include <cerrno>
#include <gtest/gtest.h>

// The simulator's messages in the user's language, the system's reasons and the summary's plurals
// included; in English in the C locale, whatever LANGUAGE says, and in C.UTF-8 without it.
TEST(Language, TheSimulatorSpeaksTheUsersLanguage)
{
    struct {
        std::vector<std::string> environment;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, {"--busy", "0,5", PROBE}, "eurochip-sim: invalid argument '0,5' for '--busy' (SECONDS: more than 0 and up "
                                      "to 3600)\nTry 'eurochip-sim --help' for more information.\n"},
        {runner::kFrench, {"--busy", "0,5", PROBE},
         "eurochip-sim : argument « 0,5 » invalide pour « --busy » (SECONDES : plus de 0 et jusqu'à 3600)\n"
         "Essayez « eurochip-sim --help » pour plus d'informations.\n"},
        {runner::kFrench, {"--no", PROBE},
         "eurochip-sim : l'option « --no » est ambiguë ; possibilités : '--no-card' '--no-device' '--no-adapter' "
         "'--no-port'\nEssayez « eurochip-sim --help » pour plus d'informations.\n"},
        {runner::kFrench, {"--card", "/nonexistent", PROBE},
         "eurochip-sim : ouverture de /nonexistent impossible (Aucun fichier ou dossier de ce type)\n"},
        {runner::kFrench, {"--busy", "0.5", EUROCHIP},
         "eurochip-sim : 652 accès au port, 129 impulsions d'horloge, 128 bits présentés, carte laissée hors "
         "tension\n"},
        {runner::kFrench, {"--help"}, "Statut de sortie : celui du programme"},
        {{}, {"/nonexistent/program"}, "eurochip-sim: /nonexistent/program: program not found\n"},
        {runner::kFrench, {"/nonexistent/program"}, "eurochip-sim : /nonexistent/program : programme introuvable\n"},
        {{"LANGUAGE=fr"}, {"/nonexistent/program"}, "eurochip-sim: /nonexistent/program: program not found\n"},
        {{"LC_ALL=C.UTF-8"}, {"--card", "/nonexistent", PROBE},
         "eurochip-sim: cannot open /nonexistent (No such file or directory)\n"},
    };
    for (const auto& c : cases) {
        std::string environment;
        for (const std::string& variable : c.environment)
            environment += " " + variable;
        SCOPED_TRACE(c.args[0] + " with LC_ALL=C" + environment);
        std::vector<std::string> argv = {simulator()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const runner::Result run = runner::run(argv, runner::Output::Pipe, c.environment);
        EXPECT_TRUE(contains(run.out + run.err, c.says)) << run.out << run.err;
    }
}
