// The one-word Y/N answer that the two confirming actions wait for.
#pragma once

#include <istream>

// Reads one word: leading blanks and line ends are skipped, and the word ends
// at the next blank, line end or end of input. However long the word, only
// its first character is kept. True when that character is "Y" or "y"; false
// for any other word and when input ends before a word begins.
bool readConfirmation(std::istream& in);
