// SPDX-License-Identifier: GPL-2.0-or-later
// eurochip's JSON object as another parser reads it (result.py), held against the JSON Schema
// of doc/: each member as a string (None for null, the positions separated by spaces, "-" when
// absent), whole.
#pragma once

#include <string>

struct Json {
    std::string keys, format, version, bits, hex, reads, unstable, verdict, compared, different, error, message;
};

// A failure of the test where the object is not in the schema's form. Only where PYTHON3 is
// not empty.
Json read_back(const std::string& object);
