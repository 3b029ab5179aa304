// Where a run's document comes from, and how this run's store and code page
// see its system names.
#include "baseline/baseline.h"
#include "os/document_file.h"
#include "os/run_text.h"
#include "ostrel/store_names.h"

namespace {

constexpr char kStandardInput[] = "-";

// What the error names as the document: its path, so that a run over many
// hosts, or one of several documents, says which one could not be read.
std::string documentName(const std::string& path) {
    return path == kStandardInput ? "standard input" : path;
}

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
        problem = {ErrorId::BaselineUnreadable, "$",
                   documentName(path) + " cannot be read: " + reason};
        return false;
    }
    return readBaseline(bytes, names, baseline, problem);
}

BaselineNames runBaselineNames() { return {runTextFromUtf8, isSameStoreSystem}; }
