// Where a run's document comes from, and how this run's store and code page
// see its system names.
#include "baseline/baseline.h"
#include "os/document_file.h"
#include "os/run_text.h"
#include "ostrel/store_names.h"

namespace {

constexpr char kStandardInput[] = "-";

}  // namespace

bool loadBaseline(const std::string& path, const BaselineNames& names, Baseline& baseline,
                  BaselineProblem& problem) {
    baseline = Baseline{};
    // One byte beyond the largest document tells a larger one, without
    // holding more of it than that.
    const size_t most = kLargestBaselineBytes + 1;
    std::string bytes;
    std::string reason;
    const bool read = path == kStandardInput ? readDocumentStandardInput(most, bytes, reason)
                                             : readDocumentFile(path, most, bytes, reason);
    if (!read) {
        const std::string name = path == kStandardInput ? "standard input" : path;
        problem = {ErrorId::BaselineUnreadable, "$", name + " cannot be read: " + reason};
        return false;
    }
    return readBaseline(bytes, names, baseline, problem);
}

BaselineNames runBaselineNames() { return {runTextFromUtf8, isSameStoreSystem}; }
