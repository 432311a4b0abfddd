// SPDX-License-Identifier: GPL-2.0-or-later
// A fuzz target's checks on given inputs, without libFuzzer: its seed corpus in every build's
// tests. A file named refused_* must be refused, any other accepted.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// The target's parser, on its own: whether it takes text.
bool accepts(std::string_view text);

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
        if (accepts(text) == refused) {
            fprintf(stderr, "%s: %s\n", argv[i], refused ? "accepted" : "refused");
            failures++;
        }
    }
    return failures ? 1 : 0;
}
