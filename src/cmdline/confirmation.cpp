#include "cmdline/confirmation.h"

#include <istream>
#include <ostream>

namespace {

bool isSeparator(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips separators; returns the first character of the word, or EOF.
int skipToWord(std::streambuf& source) {
    int c = source.sbumpc();
    while (c != std::char_traits<char>::eof() && isSeparator(c)) c = source.sbumpc();
    return c;
}

// Consumes the rest of the word without keeping it, so a word of any length
// or content costs no storage.
void skipRestOfWord(std::streambuf& source) {
    for (int c = source.sgetc(); c != std::char_traits<char>::eof() && !isSeparator(c);
         c = source.snextc()) {
    }
}

}  // namespace

bool readConfirmation(std::istream& in) {
    std::streambuf* source = in.rdbuf();
    if (source == nullptr) return false;
    // The prompt must be on screen before the wait; the buffer is read
    // directly, so the stream's own flush of its tie does not happen.
    if (in.tie() != nullptr) in.tie()->flush();
    const int first = skipToWord(*source);
    if (first == std::char_traits<char>::eof()) return false;
    skipRestOfWord(*source);
    return first == 'Y' || first == 'y';
}
