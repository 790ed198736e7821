// Finding the WebView2 runtime at start-up and creating the one environment
// all web views share.
#include "win32_runtime.hpp"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwctype>
#include <utility>

#include "win32_backend.hpp"
#include "win32_environment_options.hpp"
#include "win32_geometry.hpp"
#include "win32_text.hpp"

namespace mistlane::shell::win32 {

namespace {

constexpr const wchar_t* policy_key = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

// The EdgeUpdate keys, in the order they are searched: per machine (the
// 32-bit view first, where the installer writes), then per user.
struct update_root {
    HKEY root;
    const wchar_t* key;
};
const update_root update_roots[] = {
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate"},
    {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate"},
};

std::wstring joined(std::wstring_view folder, std::wstring_view tail) {
    std::wstring out(folder);
    while (!out.empty() && (out.back() == L'\\' || out.back() == L'/')) out.pop_back();
    out += L'\\';
    out += tail;
    return out;
}

bool is_relative(const std::wstring& path) {
    if (path.size() >= 2 && path[1] == L':') return false;                     // C:\...
    if (!path.empty() && (path[0] == L'\\' || path[0] == L'/')) return false;  // \\server\..., \...
    return true;
}

std::wstring absolute(const std::wstring& path, const std::wstring& exe_folder) {
    return is_relative(path) ? joined(exe_folder, path) : path;
}

// A policy value for this application: HKLM before HKCU; by the application's
// ids in order, then by "*" where the setting allows it.
std::optional<std::wstring> policy(const runtime_sources& s, const wchar_t* setting, bool wildcard) {
    if (!s.read_value) return std::nullopt;
    const std::wstring key = std::wstring(policy_key) + setting;
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const auto& id : s.app_ids) {
            if (auto v = s.read_value(root, key, id)) return v;
        }
        if (wildcard) {
            if (auto v = s.read_value(root, key, L"*")) return v;
        }
    }
    return std::nullopt;
}

// The environment variable when set, else the policy value.
std::optional<std::wstring> overridden(const runtime_sources& s, const wchar_t* variable, const wchar_t* setting,
                                       bool wildcard = true) {
    if (s.environment) {
        if (auto v = s.environment(variable)) return v;
    }
    return policy(s, setting, wildcard);
}

std::wstring trimmed(std::wstring v) {
    while (!v.empty() && std::iswspace(v.back())) v.pop_back();
    std::size_t from = 0;
    while (from < v.size() && std::iswspace(v[from])) ++from;
    return v.substr(from);
}

std::optional<std::wstring> read_registry_value(HKEY root, const std::wstring& key, const std::wstring& value) {
    // The 64-bit view: the WOW6432Node path is named explicitly.
    constexpr DWORD view = RRF_SUBKEY_WOW6464KEY;
    DWORD size = 0;
    if (RegGetValueW(root, key.c_str(), value.c_str(), RRF_RT_REG_SZ | view, nullptr, nullptr, &size) ==
            ERROR_SUCCESS &&
        size > sizeof(wchar_t)) {
        std::wstring text(size / sizeof(wchar_t), L'\0');
        if (RegGetValueW(root, key.c_str(), value.c_str(), RRF_RT_REG_SZ | view, nullptr, text.data(), &size) ==
            ERROR_SUCCESS) {
            text.resize(wcsnlen(text.c_str(), text.size()));
            if (!text.empty()) return text;
        }
        return std::nullopt;
    }
    DWORD number = 0;
    size = sizeof number;
    if (RegGetValueW(root, key.c_str(), value.c_str(), RRF_RT_REG_DWORD | view, nullptr, &number, &size) ==
        ERROR_SUCCESS) {
        return std::to_wstring(number);
    }
    return std::nullopt;
}

std::optional<std::wstring> read_environment(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n <= 1) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    if (got == 0 || got >= n) return std::nullopt;
    value.resize(got);
    return value;
}

std::wstring exe_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::optional<std::array<unsigned, 4>> parse_runtime_version(std::wstring_view text) {
    std::array<unsigned, 4> parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != L'.') return std::nullopt;
            ++at;
        }
        const std::size_t from = at;
        unsigned long value = 0;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && at - from < 9) {
            value = value * 10 + static_cast<unsigned long>(text[at] - L'0');
            ++at;
        }
        if (at == from) return std::nullopt;
        parts[i] = static_cast<unsigned>(value);
    }
    if (at != text.size()) return std::nullopt;
    return parts;
}

bool is_usable_runtime_version(std::wstring_view pv) {
    const auto v = parse_runtime_version(pv);
    if (!v) return false;
    if (*v == std::array<unsigned, 4>{0, 0, 0, 0}) return false;  // what an uninstall leaves behind
    return *v >= oldest_runtime_version;
}

unsigned parse_release_channels(std::wstring_view text) {
    if (trimmed(std::wstring(text)).empty()) return all_runtime_channels;
    unsigned channels = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(L',', from);
        const std::wstring entry = trimmed(std::wstring(text.substr(from, comma - from)));
        const bool known = entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3';
        channels |= 1u << (known ? static_cast<unsigned>(entry[0] - L'0') : 0u);
        if (comma == std::wstring_view::npos) return channels;
        from = comma + 1;
    }
}

runtime_sources system_runtime_sources() {
    runtime_sources s;
    s.read_value = read_registry_value;
    s.environment = read_environment;
    s.file_exists = [](const std::wstring& path) {
        const DWORD a = GetFileAttributesW(path.c_str());
        return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
    };
    const std::wstring exe = exe_path();
    const std::size_t cut = exe.find_last_of(L"\\/");
    if (cut != std::wstring::npos) {
        s.exe_folder = exe.substr(0, cut);
        using aumid_fn = HRESULT(WINAPI*)(PWSTR*);
        if (auto f = system_function<aumid_fn>(L"shell32.dll", "GetCurrentProcessExplicitAppUserModelID")) {
            PWSTR id = nullptr;
            if (SUCCEEDED(f(&id)) && id != nullptr) {
                if (*id != L'\0') s.app_ids.emplace_back(id);
                CoTaskMemFree(id);
            }
        }
        s.app_ids.push_back(exe.substr(cut + 1));
    }
    return s;
}

runtime_overrides read_runtime_overrides(const runtime_sources& s) {
    runtime_overrides o;
    if (auto v = overridden(s, L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder")) {
        if (auto t = trimmed(*v); !t.empty()) o.browser_folder = absolute(t, s.exe_folder);
    }
    // A user data folder for every application at once makes no sense: no "*".
    if (auto v = overridden(s, L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false)) {
        if (auto t = trimmed(*v); !t.empty()) o.user_data_folder = absolute(t, s.exe_folder);
    }
    if (auto v = overridden(s, L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments")) {
        o.additional_arguments = trimmed(*v);
    }
    // The older and the newer name of the same choice; 1 reverses the order.
    for (auto [variable, setting] : {std::pair{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference"},
                                     std::pair{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind"}}) {
        if (auto v = overridden(s, variable, setting); v && trimmed(*v) == L"1") o.least_stable_first = true;
    }
    if (auto v = overridden(s, L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels")) {
        o.channels = parse_release_channels(*v);
    }
    return o;
}

std::vector<runtime_candidate> find_runtime_candidates(const runtime_sources& s, const runtime_overrides& o) {
    std::vector<runtime_candidate> out;
    auto exists = [&s](const std::wstring& path) { return s.file_exists && s.file_exists(path); };
    if (!o.browser_folder.empty()) {
        // A fixed-version folder chosen by the operator: that one or none.
        // The browser's own install folder is no runtime folder (the
        // loader refuses it with ERROR_NOT_SUPPORTED).
        std::wstring folded = o.browser_folder + L"\\";
        for (auto& c : folded) c = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
        if (folded.find(L"\\edge\\application\\") != std::wstring::npos) return out;
        const std::wstring dll = joined(o.browser_folder, runtime_client_dll);
        if (exists(dll)) out.push_back({dll, L"", L"", 1});
        return out;
    }
    if (!s.read_value) return out;
    // The channels named by the override, in the chosen order.
    std::vector<runtime_channel> order;
    for (std::size_t i = 0; i < runtime_channels.size(); ++i) {
        if (o.channels & (1u << i)) order.push_back(runtime_channels[i]);
    }
    if (o.least_stable_first) std::reverse(order.begin(), order.end());
    for (const auto& channel : order) {
        for (const auto& place : update_roots) {
            const std::wstring base(place.key);
            const auto pv = s.read_value(place.root, base + L"\\Clients\\" + channel.client_id, L"pv");
            if (!pv || !is_usable_runtime_version(*pv)) continue;
            // The version folder as the installer records it, else the
            // install folder with the version appended.
            std::vector<std::wstring> folders;
            if (auto f = s.read_value(place.root, base + L"\\ClientState\\" + channel.client_id, L"EBWebView")) {
                folders.push_back(*f);
            }
            if (auto l = s.read_value(place.root, base + L"\\Clients\\" + channel.client_id, L"location")) {
                folders.push_back(joined(*l, *pv));
            }
            for (const auto& folder : folders) {
                const std::wstring dll = joined(folder, runtime_client_dll);
                if (exists(dll)) {
                    out.push_back({dll, *pv, channel.name, 0});
                    break;
                }
            }
        }
    }
    return out;
}

std::wstring browser_arguments_with(std::wstring_view additional) {
    std::wstring out(browser_arguments);
    if (!additional.empty()) {
        out += L' ';
        out += additional;
    }
    return out;
}

void win32_backend::find_runtime() {
    m_runtime_missing = true;
    const runtime_sources sources = system_runtime_sources();
    if (sources.exe_folder.empty()) return;

    // Microsoft's loader placed beside the executable by whoever deployed the
    // program is used through its documented exports; it applies the
    // overrides itself. Only that folder: never the current folder or PATH,
    // where a planted DLL could be picked up.
    const std::wstring loader = joined(sources.exe_folder, loader_dll);
    if (sources.file_exists(loader)) {
        m_runtime_module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (m_runtime_module == nullptr) return;
        auto version = reinterpret_cast<webview2::get_available_browser_version_fn>(
            reinterpret_cast<void*>(GetProcAddress(m_runtime_module, "GetAvailableCoreWebView2BrowserVersionString")));
        m_loader_create = reinterpret_cast<webview2::create_environment_with_options_fn>(
            reinterpret_cast<void*>(GetProcAddress(m_runtime_module, "CreateCoreWebView2EnvironmentWithOptions")));
        // A loader that finds no runtime: missing for the process.
        LPWSTR found = nullptr;
        m_runtime_missing = version == nullptr || m_loader_create == nullptr || FAILED(version(nullptr, &found)) ||
                            found == nullptr;
        if (found != nullptr) CoTaskMemFree(found);
        return;
    }

    // Our own search: the first registered runtime whose client DLL loads
    // and creates environments.
    m_overrides = read_runtime_overrides(sources);
    for (const auto& candidate : find_runtime_candidates(sources, m_overrides)) {
        // Its own folder first for what it loads in turn.
        HMODULE dll = LoadLibraryExW(candidate.client_dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (dll == nullptr) continue;
        auto create = reinterpret_cast<webview2::create_environment_internal_fn>(
            reinterpret_cast<void*>(GetProcAddress(dll, "CreateWebViewEnvironmentWithOptionsInternal")));
        if (create == nullptr) {
            FreeLibrary(dll);
            continue;
        }
        m_runtime_module = dll;
        m_runtime_create = create;
        m_runtime_type = candidate.runtime_type;
        m_runtime_missing = false;
        return;
    }
}

result<void> win32_backend::ensure_environment() {
    if (m_environment && !environment_exited()) return {};
    // None yet, or its browser process has exited (its views move to the
    // closed state, and so does it): a new one.
    m_environment.reset();
    bool done = false;
    HRESULT outcome = E_FAIL;
    auto handler = make_handler<webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this, &done, &outcome](HRESULT hr, auto* env) {
            outcome = hr;
            if (SUCCEEDED(hr) && env != nullptr) m_environment = com_ptr<webview2::ICoreWebView2Environment>::ref(env);
            done = true;
            return S_OK;
        });
    HRESULT started = E_FAIL;
    if (m_loader_create != nullptr) {
        auto options = make_environment_options(user_ui_language());
        started = m_loader_create(nullptr, m_data_folder->c_str(), options.get(), handler.get());
    } else if (m_runtime_create != nullptr) {
        // The overrides the loader would apply: the user data folder
        // replaced, the browser arguments appended to ours.
        const std::wstring& folder = m_overrides.user_data_folder.empty() ? *m_data_folder
                                                                          : m_overrides.user_data_folder;
        auto options = make_environment_options(user_ui_language(),
                                                browser_arguments_with(m_overrides.additional_arguments));
        started = m_runtime_create(true, m_runtime_type, folder.c_str(), options.get(), handler.get());
    }
    if (FAILED(started)) return fail("could not create the WebView2 environment: " + hresult_text(started));
    if (!wait_for(done, webview_timeout_ms)) {
        return fail("the WebView2 environment was not created within 60 seconds");
    }
    if (FAILED(outcome) || !m_environment) {
        return fail("could not create the WebView2 environment: " + hresult_text(FAILED(outcome) ? outcome : E_FAIL));
    }
    ++m_environment_generation;
    return {};
}

bool win32_backend::environment_exited() const {
    return m_exited_generation != 0 && m_exited_generation == m_environment_generation;
}

}  // namespace mistlane::shell::win32
