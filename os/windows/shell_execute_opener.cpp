#include "shell_execute_opener.hpp"

#include <string>

#include "mistlane/os/handler_address.hpp"
#include "win_text.hpp"

namespace mistlane::os {
namespace detail {
namespace {

class shell_execute_opener final : public opener {
public:
    explicit shell_execute_opener(shell_execute_fn call) : m_call(call) {}

    result<void, open_error> open(std::string_view address) override {
        auto safe = handler_address(address);
        if (!safe) return unexpected{std::move(safe).error()};
        const std::wstring file = widen(*safe);
        if (file.size() > max_handed_over_address) {
            return unexpected{open_error{"the address is " + std::to_string(file.size()) +
                                             " characters long, and Windows hands at most " +
                                             std::to_string(max_handed_over_address) + " to another program",
                                         0}};
        }
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = 0;
        info.hwnd = nullptr;
        info.lpVerb = nullptr;  // the handler's default action
        info.lpFile = file.c_str();
        info.lpParameters = nullptr;
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOWNORMAL;
        if (m_call(&info)) return {};
        const DWORD code = GetLastError();
        return unexpected{open_error{describe_os_error(code), static_cast<std::int64_t>(code)}};
    }

private:
    shell_execute_fn m_call;
};

}  // namespace

std::unique_ptr<opener> make_shell_execute_opener(shell_execute_fn call) {
    return std::make_unique<shell_execute_opener>(call);
}

}  // namespace detail

std::unique_ptr<opener> make_system_opener() { return detail::make_shell_execute_opener(&ShellExecuteExW); }

}  // namespace mistlane::os
