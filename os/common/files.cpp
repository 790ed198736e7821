// The parts of the profile-file helpers that are the same on every system.
#include <random>

#include "mistlane/os/files.hpp"

namespace mistlane::os {

file_lock& file_lock::operator=(file_lock&& other) noexcept {
    if (this != &other) {
        release();
        m_handle = other.m_handle;
        other.m_handle = invalid;
    }
    return *this;
}

file_lock::~file_lock() { release(); }

namespace detail {

// 16 random hexadecimal digits: the temporary file's name cannot be guessed
// ahead, so nobody can plant something there for it.
std::string random_suffix() {
    std::random_device device;
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 2; ++i) {
        const unsigned v = device();
        for (int j = 0; j < 8; ++j) out += digits[(v >> (4 * j)) & 0xf];
    }
    return out;
}

}  // namespace detail

}  // namespace mistlane::os
