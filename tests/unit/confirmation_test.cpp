/*
 * Checks how readConfirmation turns a stream into a yes or no: it skips leading whitespace, reads
 * one word, and says yes when that word starts with y or Y. The tests feed it in-memory streams
 * and look at the result, at what is left unread, and at whether a tied prompt is flushed first.
 */
#include "cmdline/confirmation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct AnswerCase {
    std::string input;
    bool proceeds;
};

std::string binaryBytes() {
    std::string bytes;
    // The counter is an int because an 8-bit char never reaches 256, so the loop would not end.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(Confirmation, OnlyTheFirstCharacterOfTheWordDecides) {
    const std::string megabyte(1 << 20, 'y');
    const AnswerCase cases[] = {
        {"y\n", true},
        {"Y", true},
        {"yes\n", true},
        {"Yellow submarine\n", true},
        {"   \n\n\t  y\n", true},
        {"\r\nY\r\n", true},
        {megabyte + "\n", true},
        {"n" + megabyte, false},
        {"y" + binaryBytes(), true},
        {binaryBytes(), false},  // the NUL byte begins the word
        {"\xff\xfe", false},
        {"n\n", false},
        {"N\n", false},
        {"ok\n", false},
        {"1\n", false},
        {"no y\n", false},
        {"", false},
        {"   \n\n  ", false},
    };
    for (const AnswerCase& c : cases) {
        std::istringstream in(c.input);
        // The message keeps 20 characters, so a failing megabyte case stays readable.
        EXPECT_EQ(readConfirmation(in), c.proceeds) << c.input.substr(0, 20);
    }
}

TEST(Confirmation, ReadsOneWordAndLeavesWhatFollows) {
    std::istringstream in("  yes please\nmore");
    EXPECT_TRUE(readConfirmation(in));
    std::string rest;
    std::getline(in, rest);
    // The space that ended the word is still in the stream.
    EXPECT_EQ(rest, " please");
}

// Counts the flushes that reach it.
class FlushCounter : public std::stringbuf {
  public:
    int flushes = 0;

  protected:
    int sync() override {
        ++flushes;
        return 0;
    }
};

TEST(Confirmation, FlushesThePromptBeforeWaiting) {
    std::istringstream in("y");
    FlushCounter screen;
    std::ostream prompt(&screen);
    // Reading from a tied stream flushes its partner first; untied, the prompt could stay in its
    // buffer.
    in.tie(&prompt);
    prompt << "Proceed? ";
    EXPECT_TRUE(readConfirmation(in));
    EXPECT_EQ(screen.flushes, 1);
}

}  // namespace
