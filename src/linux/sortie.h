#pragma once

// The read-back check has ended the read-out: with --format json the object still goes out,
// its verdict "no port" and no bits.
void SortieSansPort();
