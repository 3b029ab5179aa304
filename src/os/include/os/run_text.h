// Text from a UTF-8 document in the run's single-byte code page (Windows:
// the ANSI code page; POSIX: the locale's character set), as the store and
// the command line hold names.
#pragma once

#include <string>

// False when a character of `utf8` has no form of its own in the code page:
// no best-fit stand-in, no default character.
bool runTextFromUtf8(const std::string& utf8, std::string& runText);
