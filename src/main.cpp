#include "startup.hpp"

int main() {
    mistlane::shell::run_desktop_shell();
    // The last window has closed.
    return 0;
}
