/*
 * Gives tests folders and names of their own and reads files that other programs write. TempDir
 * takes its folder name from uniqueName and removes the folder in its destructor, so paths from
 * file() are good only while the object lives.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

std::string uniqueName(const std::string& prefix) {
    // The counter separates names made within one process; the clock and the random number
    // separate processes.
    static std::atomic<unsigned> counter{0};
    std::random_device device;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return prefix + std::to_string(ticks % 1000000007) + "-" + std::to_string(device() % 100000) +
           "-" + std::to_string(counter++);
}

TempDir::TempDir() {
    const fs::path dir = fs::temp_directory_path() / uniqueName("dravolin-test-");
    fs::create_directories(dir);
    path_ = dir.string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken rights away from the folder, which would stop the removal. Errors are
    // dropped, as a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
    return (fs::path(path_) / name).string();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool waitForFileText(const std::string& path, const std::string& text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < giveUp) {
        // A file that is not there yet reads as empty, so the wait goes on.
        if (readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
