// The read-out's result for a script (--format hex or json): the digits the listing would show
// and the facts told on standard error, gathered as they come and written at the end instead.
#pragma once

#include <string>

// A character of the listing: its digits are kept, the heading and separators dropped.
void GarderCaractere(char c);

// Bit n (from 0) was not the same in every read.
void NoterInstable(int n);

// What standard output gets in the chosen format, once the read-out is over, or once the
// read-back check has ended it (sansPort): no bits then.
std::string Resultat(bool sansPort);
