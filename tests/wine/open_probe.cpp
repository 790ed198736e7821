// Hands addresses to the real system opener (ShellExecuteExW), one after the
// other, and says what came back for each. Each address is given as the hex
// digits of its UTF-8 bytes, so the test can pass any character through
// wine's command line unchanged.
//
// Usage: open_probe.exe HEX...
// Prints one line per address, in order: "opened" or "failed <text> (code N)";
// exit status 0, 1 when any failed, 2 on bad usage.
#include <cstdio>
#include <string>

#include "mistlane/os/opener.hpp"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const auto opener = mistlane::os::make_system_opener();
    int status = 0;
    for (int a = 1; a < argc; ++a) {
        const std::string hex = argv[a];
        if (hex.size() % 2 != 0) return 2;
        std::string address;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            address.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
        auto opened = opener->open(address);
        if (opened) {
            std::printf("opened\n");
        } else {
            std::printf("failed %s (code %lld)\n", opened.error().text.c_str(),
                        static_cast<long long>(opened.error().os_code));
            status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
