// A baseline from standard input ("-"): its bytes as they are, to their end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "baseline/baseline.h"
#include "support/temp_dir.h"

namespace {

// This process's standard input is the file while the object lives.
class InputFrom {
  public:
    // Members are initialized in the order of their declaration, so the original input is
    // duplicated before dup2 replaces it. The other way round there would be nothing left to
    // restore.
    explicit InputFrom(const std::string& path)
        : saved_(dup(STDIN_FILENO)), file_(open(path.c_str(), O_RDONLY)) {
        dup2(file_, STDIN_FILENO);
    }
    ~InputFrom() {
        // Descriptor 0 has to be restored while saved_ is still open.
        dup2(saved_, STDIN_FILENO);
        close(saved_);
        close(file_);
    }
    // A copy would restore the input and close both descriptors a second time.
    InputFrom(const InputFrom&) = delete;
    InputFrom& operator=(const InputFrom&) = delete;

  private:
    int saved_;
    int file_;
};

TEST(BaselineSource, StandardInputIsReadWholeAndCheckedAsAFileIs) {
    TempDir dir;
    const struct {
        std::string bytes;
        bool holds;
        std::string place;
    } cases[] = {
        {"\xEF\xBB\xBF{\"baseline\": 1,\r\n \"keepalive\": \"defaults\"}\r\n", true, ""},
        {"{\"baseline\": 1, \"keepalive\": {\"frequency_s\": 0, \"start_s\": 1}}", false,
         "keepalive.frequency_s"},
        {"", false, "$"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("in.json");
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before InputFrom opens it. At the end of each pass input's destructor puts the real
        // standard input back.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        InputFrom input(path);
        Baseline baseline;
        BaselineProblem problem{};
        EXPECT_EQ(loadBaseline("-", runBaselineNames(), baseline, problem), c.holds) << c.bytes;
        if (!c.holds) {
            // Empty input counts as an invalid document placed at "$", not as an unreadable one.
            EXPECT_EQ(problem.id, ErrorId::InvalidBaseline) << c.bytes;
            EXPECT_EQ(problem.place, c.place) << c.bytes;
        } else {
            EXPECT_TRUE(baseline.keepalive && baseline.keepalive->defaults);
        }
    }
}

}  // namespace
