#pragma once

// A read-out cut short: ends the line of a listing that a terminal already shows in part, so
// that the message after it starts on a line of its own. Returns whether any of it was shown.
bool CouperListage();
