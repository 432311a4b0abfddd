// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz target's checks on given inputs, without libFuzzer: the seed corpus in every build's
// tests. A file named refused_* must be refused, any other accepted.
#include "card_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 1; i < argc; i++) {
        std::ifstream in(argv[i], std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());

        const std::string path = argv[i];
        const bool refused = path.substr(path.find_last_of('/') + 1).starts_with("refused_");
        std::vector<uint8_t> bits;
        std::string error;
        if (sim::parse_card_text(argv[i], text, bits, error) == refused) {
            fprintf(stderr, "%s: %s\n", argv[i], refused ? "accepted" : error.c_str());
            failures++;
        }
    }
    return failures ? 1 : 0;
}
