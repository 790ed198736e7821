// Removing a test's profile folder after the GTK back end has gone.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace mistlane::test {

// The engine's network process may still write its cache into the folder for
// a moment after the back end has gone (it ends on its own, shortly after):
// a removal that finds the folder refilled is tried again, for up to 5 s.
inline bool remove_profile_folder(const std::string& path) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!error && !std::filesystem::exists(path, error) && !error) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace mistlane::test
