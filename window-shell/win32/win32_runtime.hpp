// Finding the WebView2 runtime without Microsoft's loader DLL.
//
// The installer of the Evergreen runtime (and of the browser's Beta, Dev and
// Canary channels, which carry the same client DLL) registers each channel
// under its EdgeUpdate client id:
//   <root>\<EdgeUpdate>\Clients\{id}      "pv" the version, "location" the install folder
//   <root>\<EdgeUpdate>\ClientState\{id}  "EBWebView" the version folder
// with <root>\<EdgeUpdate> one of HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate,
// HKLM\SOFTWARE\Microsoft\EdgeUpdate (per-machine installs) and
// HKCU\Software\Microsoft\EdgeUpdate (per-user installs). The client DLL is
// <version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
//
// The loader's documented overrides are honoured the same way: environment
// variables first, then the group-policy values under
// <HKLM, then HKCU>\Software\Policies\Microsoft\Edge\WebView2\<setting>, whose
// value name is the process's Application User Model ID, else the executable's
// file name, else "*" (not for the user data folder).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mistlane::shell::win32 {

// A release channel: its EdgeUpdate client id and the name the loader gives
// its versions ("" for the WebView2 Runtime itself).
struct runtime_channel {
    const wchar_t* client_id;
    const wchar_t* name;
};
// The default search order, most stable first.
inline constexpr std::array<runtime_channel, 4> runtime_channels{{
    {L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L""},  // WebView2 Runtime (Evergreen)
    {L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", L"beta"},
    {L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"dev"},
    {L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", L"canary"},
}};

// Older runtimes count as missing.
inline constexpr std::array<unsigned, 4> oldest_runtime_version{86, 0, 616, 0};

inline constexpr const wchar_t* runtime_client_dll = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
inline constexpr const wchar_t* loader_dll = L"WebView2Loader.dll";

// "a.b.c.d" (four decimal numbers); nothing for anything else.
std::optional<std::array<unsigned, 4>> parse_runtime_version(std::wstring_view text);
// A registered "pv" that names a usable runtime: a version, not 0.0.0.0, and
// not older than oldest_runtime_version.
bool is_usable_runtime_version(std::wstring_view pv);

// What discovery reads from the system. The real one reads the registry's
// 64-bit view, the process environment and the disk; tests hand in their own.
struct runtime_sources {
    // A string value (a DWORD value as its decimal text); nothing when the key
    // or value is absent or empty.
    std::function<std::optional<std::wstring>(HKEY root, const std::wstring& key, const std::wstring& value)>
        read_value;
    // An environment variable; nothing when it is unset or empty.
    std::function<std::optional<std::wstring>(const wchar_t* name)> environment;
    std::function<bool(const std::wstring& path)> file_exists;
    // The executable's folder (relative override paths are taken from it).
    std::wstring exe_folder;
    // The names policy values are looked up by, in order: the Application
    // User Model ID (when the process has one), the executable's file name.
    std::vector<std::wstring> app_ids;
};
runtime_sources system_runtime_sources();

inline constexpr unsigned all_runtime_channels = (1u << runtime_channels.size()) - 1;

// A channel list as the documented override spells it: comma-separated
// numbers, 0 the WebView2 Runtime, 1 Beta, 2 Dev, 3 Canary. An entry that is
// none of these counts as the WebView2 Runtime, as the loader treats it; a
// list with no entries at all names every channel.
unsigned parse_release_channels(std::wstring_view text);

// The documented overrides in force (each empty when none is set).
struct runtime_overrides {
    std::wstring browser_folder;        // a fixed-version runtime folder, absolute
    std::wstring user_data_folder;      // replaces ours, absolute
    std::wstring additional_arguments;  // appended to ours
    bool least_stable_first = false;    // the channel order reversed
    // The channels searched, one bit per entry of runtime_channels (bit 0 the
    // WebView2 Runtime, bit 3 Canary): all unless an override names some.
    unsigned channels = all_runtime_channels;
};
runtime_overrides read_runtime_overrides(const runtime_sources& sources);

// A runtime whose client DLL is on disk, in the order to try.
struct runtime_candidate {
    std::wstring client_dll;
    std::wstring version;  // the registered version; empty for a fixed-version folder
    std::wstring channel;  // runtime_channel::name
    int runtime_type = 0;  // 0 installed, 1 fixed-version folder
};
std::vector<runtime_candidate> find_runtime_candidates(const runtime_sources& sources,
                                                       const runtime_overrides& overrides);

// Our browser arguments with the override's appended.
std::wstring browser_arguments_with(std::wstring_view additional);

}  // namespace mistlane::shell::win32
