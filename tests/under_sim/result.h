// SPDX-License-Identifier: GPL-2.0-or-later
// eurochip's JSON object as another parser reads it (result.py), held against doc/'s JSON
// Schema: each member whole as a string (None for null, positions separated by spaces, an object
// as compact JSON, "-" absent).
#pragma once

#include <string>

struct Json {
    std::string keys, format, version, bits, hex, reads, unstable, verdict, means, compared, different, error,
        message;
};

// A failure of the test where the object is not in the schema's form. Only where PYTHON3 is
// not empty.
Json read_back(const std::string& object);
