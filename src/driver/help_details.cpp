// The /HELPDETAILS action: after a confirmation, the HTML help page beside
// the executable goes to the user's viewer.
#include "driver/help_details.h"

#include <cstdint>
#include <cstring>
#include <ostream>

#include "cmdline/confirmation.h"
#include "os/desktop.h"
#include "services/run_context.h"

namespace {

constexpr uint32_t kPathBufferSize = 1024;
constexpr char kModuleName[] = "dravolin.exe";
constexpr char kHelpFileName[] = "dravolin.htm";

// Length of the folder part of the executable's path in `path`: up to its
// last separator. With no separator in it (or no path at all), the current
// directory is put into `path` instead and all of it is the folder.
size_t helpFolderIn(Desktop& desktop, char (&path)[kPathBufferSize]) {
    desktop.getModulePath(kModuleName, path, kPathBufferSize);
    if (const char* last = std::strrchr(path, pathSeparator()))
        return static_cast<size_t>(last - path);
    desktop.getCurrentDirectory(path, kPathBufferSize);
    return std::strlen(path);
}

// Puts the separator and the file name behind the folder when the whole
// path fits the buffer; false leaves the buffer's folder as it was.
bool appendHelpFileName(char (&path)[kPathBufferSize], size_t folderLength) {
    const size_t nameLength = std::strlen(kHelpFileName);
    if (folderLength + 1 + nameLength >= kPathBufferSize) return false;
    path[folderLength] = pathSeparator();
    std::memcpy(path + folderLength + 1, kHelpFileName, nameLength + 1);
    return true;
}

void reportMissingHelpFile(std::ostream& out, const char* folder, size_t folderLength) {
    out.write(folder, static_cast<std::streamsize>(folderLength));
    out << pathSeparator() << kHelpFileName << " could not be found!" << std::endl;
}

}  // namespace

void openHelpDetails(RunContext& context) {
    context.out << "This will launch the help file in your default web browser.  Proceed? (Y/N) "
                << std::endl;
    if (!readConfirmation(context.in)) return;

    char path[kPathBufferSize] = {};
    const size_t folderLength = helpFolderIn(context.desktop, path);
    // A path too long for the buffer cannot be handed on; it is reported as
    // not found, naming the whole path that would have been tried.
    if (appendHelpFileName(path, folderLength) && context.desktop.fileExists(path)) {
        context.desktop.openDocument(path);
        return;
    }
    reportMissingHelpFile(context.out, path, folderLength);
}
