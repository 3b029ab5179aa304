// Text in the run's character set made UTF-16: ASCII as it is, the locale's
// multibyte characters decoded (beyond the BMP as a surrogate pair), and
// bytes that do not decode kept as Latin-1 so that nothing is lost.
#include <gtest/gtest.h>

#include <clocale>

#include "os/text_encoding.h"

namespace {

// This process in a UTF-8 locale while the object lives, then back in C.
class InUtf8Locale {
  public:
    InUtf8Locale() : selected_(std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {}
    ~InUtf8Locale() { std::setlocale(LC_ALL, "C"); }
    InUtf8Locale(const InUtf8Locale&) = delete;
    InUtf8Locale& operator=(const InUtf8Locale&) = delete;
    bool selected() const { return selected_; }

  private:
    bool selected_;
};

TEST(WidenFromAnsi, DecodesTheWholeTextInTheRunsCharacterSet) {
    InUtf8Locale utf8;
    if (!utf8.selected()) GTEST_SKIP() << "no C.UTF-8 locale";
    const struct {
        const char* what;
        const char* text;
        std::u16string wide;
    } cases[] = {
        {"no text is the empty text", nullptr, u""},
        {"ASCII is kept as it is", "Communication power tool", u"Communication power tool"},
        {"a character after an ASCII start is decoded with the rest", "Power \xC3\xA4 tool",
         u"Power \u00E4 tool"},
        {"a character beyond the BMP is a surrogate pair", "x\xF0\x9F\x98\x80y", u"x\U0001F600y"},
        {"a byte that does not decode is kept as Latin-1",
         "ab\xFF"
         "cd",
         u"ab\u00FFcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(widenFromAnsi(c.text), c.wide);
    }
}

}  // namespace
