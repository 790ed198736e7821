// Hands one address to the real system opener (ShellExecuteExW) and says
// what came back. The address is given as the hex digits of its UTF-8 bytes,
// so the test can pass any character through wine's command line unchanged.
//
// Usage: open_probe.exe HEX
// Prints "opened" or "failed <text> (code N)"; exit status 0, 1 on a
// failure, 2 on bad usage.
#include <cstdio>
#include <string>

#include "mistlane/os/opener.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string hex = argv[1];
    if (hex.size() % 2 != 0) return 2;
    std::string address;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        address.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    auto opened = mistlane::os::make_system_opener()->open(address);
    if (opened) {
        std::printf("opened\n");
        return 0;
    }
    std::printf("failed %s (code %lld)\n", opened.error().text.c_str(), static_cast<long long>(opened.error().os_code));
    return 1;
}
