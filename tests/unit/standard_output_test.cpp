// Standard output's record of its first failed write, against a sink that
// answers as a runtime's buffer may but the machine's own seldom does: one
// that takes part of what it is handed without a reason, and one that fails
// again, for another reason, once its stream is made good again. The built
// tool's failures, as the kernel gives them, are the fault tests'.
#include "os/standard_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

namespace {

// How the sink answers one handing-on: the most it takes, and the errno it
// leaves (kUntouched: it leaves errno as it finds it).
struct Answer {
    std::streamsize most;
    int error;
};
constexpr int kUntouched = -1;

// Answers each handing-on from its list; past the list it takes all.
class ScriptedSink : public std::streambuf {
  public:
    explicit ScriptedSink(std::vector<Answer> answers) : answers_(std::move(answers)) {}

  protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        if (next_ == answers_.size()) return n;
        const Answer& answer = answers_[next_++];
        if (answer.error != kUntouched) errno = answer.error;
        return std::min(n, answer.most);
    }

  private:
    std::vector<Answer> answers_;
    size_t next_ = 0;
};

struct OutputCase {
    const char* what;
    std::vector<Answer> answers;
    int pieces;  // of 5000 bytes each, every one flushed
    const char* failure;
};

const OutputCase kCases[] = {
    {"A piece taken in part without a reason is a failure in words of its own, not Success",
     {{10, kUntouched}},
     1,
     "cannot be written"},
    {"A refusal without a reason says so, whatever errno an earlier call left",
     {{0, kUntouched}},
     1,
     "cannot be written"},
    {"A later refusal with another reason leaves the first one's",
     {{0, ENOSPC}, {0, EIO}, {0, EIO}},
     2,
     "No space left on device"},
    {"A reader that went away is no failure to say", {{0, EPIPE}}, 1, ""},
};

TEST(StandardOutput, KeepsTheReasonOfTheFirstWriteThatFailed) {
    for (const OutputCase& c : kCases) {
        SCOPED_TRACE(c.what);
        ScriptedSink sink(c.answers);
        StandardOutput output(sink);
        std::ostream stream(&output);
        const std::string piece(5000, 'x');
        errno = EACCES;  // left by some earlier call of the run
        for (int i = 0; i < c.pieces; ++i) {
            stream << piece << std::flush;
            stream.clear();
        }
        EXPECT_EQ(output.failure(), c.failure);
    }
}

}  // namespace
