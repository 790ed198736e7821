#include "mistlane/os/os.hpp"
#include "startup.hpp"

int main() {
    mistlane::shell::run_desktop_shell();
    // The last window has closed; lines dropped as repeats are counted last.
    mistlane::os::diag_flush();
    return 0;
}
