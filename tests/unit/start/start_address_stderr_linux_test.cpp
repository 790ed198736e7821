// The start address read from the real environment, with its line on the
// real stderr (fd 2 pointed at a pipe).
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "env_helper.hpp"
#include "mistlane/build_settings.hpp"
#include "start_address.hpp"

namespace mistlane::shell {
namespace {

std::string resolve_capturing_stderr(start_address& got) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return "<pipe failed>";
    const int saved = dup(2);
    dup2(fds[1], 2);
    got = resolve_start_address_from_environment();
    dup2(saved, 2);
    close(saved);
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    return out;
}

TEST(start_address_from_environment, reads_the_variable_and_writes_the_tagged_line) {
    struct row_t {
        const char* name;
        const char* value;
        std::string href;
        std::string stderr_text;
    };
    const std::string def(build::default_start_url);
    const row_t rows[] = {
        {"unset", nullptr, def, ""},
        {"not_utf8", "http://caf\xE9.example/", def, ""},
        {"valid", "http://localhost:3000/", "http://localhost:3000/", ""},
        {"bad_port", "http://example.com:99999/", def,
         "[mistlane-desktop] MISTLANE_DESKTOP_URL is not a URL (invalid port number); opening " + def + " instead\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::set_env("MISTLANE_DESKTOP_URL", row.value);
        start_address got;
        EXPECT_EQ(resolve_capturing_stderr(got), row.stderr_text);
        EXPECT_EQ(got.address.href(), row.href);
    }
    testing::set_env("MISTLANE_DESKTOP_URL", nullptr);
}

}  // namespace
}  // namespace mistlane::shell
