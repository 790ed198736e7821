// Runtime discovery without the loader DLL, on a registry, an environment and
// a disk of the test's own: which registered runtimes count, in what order,
// and which documented overrides change the choice. (The same on a real
// registry, with the program and a stand-in runtime: tests/wine.)
#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "win32_runtime.hpp"
#include "win32_text.hpp"

namespace w32 = mistlane::shell::win32;

namespace {

// The four ids serve as the last part of the Clients and ClientState keys that install writes.
// Their letter case has no effect here, since keys are lower-cased both when stored and when
// looked up.
constexpr const wchar_t* stable = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* beta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const wchar_t* dev = L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
constexpr const wchar_t* canary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

// machine_wow and machine share the HKEY_LOCAL_MACHINE root and differ only in the WOW6432Node
// part of the key, so one channel can be registered in all three places at once without one entry
// replacing another.
enum class place { machine_wow, machine, user };

// Works on its own copy, so the caller's spelling survives. The same folding has to be applied on
// storing and on lookup, or a key or path is never found again.
std::wstring lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// A registry (names compare without case, as the system's do), an
// environment and a set of files.
struct fake_system {
    // Keyed by root, lower-case key and lower-case value name. The stored value keeps its
    // spelling, so paths read back from it compare equal to what a test expects.
    std::map<std::tuple<HKEY, std::wstring, std::wstring>, std::wstring> values;
    // Tests write to this map directly. Unlike registry names, a variable name has to match in
    // exact case to be found.
    std::map<std::wstring, std::wstring> environment;
    // Holds lower-case paths only. A test that inserts a file itself must call lower first,
    // because file_exists folds the path it is asked about and would miss any other spelling.
    std::set<std::wstring> files;

    // A second call with the same root, key and name, in whatever case, replaces the earlier
    // value.
    void set(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
        values[{root, lower(key), lower(name)}] = value;
    }
    static std::pair<HKEY, std::wstring> base(place p) {
        switch (p) {
        case place::machine_wow: return {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate"};
        case place::machine: return {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\EdgeUpdate"};
        case place::user: return {HKEY_CURRENT_USER, L"Software\\Microsoft\\EdgeUpdate"};
        }
        // Reached only for a value outside the three enumerators; the switch returns for each of
        // them.
        return {};
    }
    // As the installer registers a channel: version, install folder, version
    // folder; the client DLL on disk unless told otherwise.
    std::wstring install(place p, const wchar_t* id, const std::wstring& pv, const std::wstring& folder,
                         bool with_dll = true, bool with_state = true) {
        // Every value of one installation goes below this key. The DLL path is returned even if
        // with_dll is false, so a row can build its expected list straight from the call.
        const auto [root, key] = base(p);
        set(root, key + L"\\Clients\\" + id, L"pv", pv);
        set(root, key + L"\\Clients\\" + id, L"location", folder);
        if (with_state) set(root, key + L"\\ClientState\\" + id, L"EBWebView", folder + L"\\" + pv);
        const std::wstring dll = folder + L"\\" + pv + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
        // Without this entry the registry still describes a complete installation and only
        // file_exists tells that the DLL is missing.
        if (with_dll) files.insert(lower(dll));
        return dll;
    }
    // The setting is the last part of the key, and the value name says whom it applies to: an
    // executable name or * for every program. Numbers are passed as text too, such as 1 for a
    // reversed order.
    void policy(HKEY root, const std::wstring& setting, const std::wstring& name, const std::wstring& value) {
        set(root, L"Software\\Policies\\Microsoft\\Edge\\WebView2\\" + setting, name, value);
    }

    // The three functions capture this, so the fake_system must outlive the returned object and
    // stay where it is. They look at the maps when called, so entries added after sources() are
    // seen as well.
    w32::runtime_sources sources() const {
        w32::runtime_sources s;
        s.read_value = [this](HKEY root, const std::wstring& key,
                              const std::wstring& name) -> std::optional<std::wstring> {
            const auto it = values.find({root, lower(key), lower(name)});
            // A value that is present but empty is reported just like a missing one, so the code
            // under test never receives an empty string from here. The environment lookup below
            // keeps the same rule.
            if (it == values.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        s.environment = [this](const wchar_t* name) -> std::optional<std::wstring> {
            const auto it = environment.find(name);
            if (it == environment.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        s.file_exists = [this](const std::wstring& path) { return files.count(lower(path)) > 0; };
        // Base for relative folders: an override of runtime is expected to become
        // C:\Programs\Mistlane\runtime.
        s.exe_folder = L"C:\\Programs\\Mistlane";
        // The value name under which a policy counts as meant for this program. Rows that use
        // other.exe rely on it not being in this list.
        s.app_ids = {L"mistlane-desktop.exe"};
        return s;
    }
    // Runs the overrides and the search on the same sources and flattens each candidate into one
    // string, so a single vector comparison checks path, type, channel and order together. A beta
    // candidate ends in " type=0 channel=beta".
    std::vector<std::wstring> found() const {
        const auto s = sources();
        std::vector<std::wstring> out;
        for (const auto& c : w32::find_runtime_candidates(s, w32::read_runtime_overrides(s))) {
            out.push_back(c.client_dll + L" type=" + std::to_wstring(c.runtime_type) + L" channel=" + c.channel);
        }
        return out;
    }
};

// Must build exactly the same text as found, or every comparison fails. The defaults describe a
// registered stable runtime, type 0 with an empty channel name; fixed-version folders are expected
// with type 1.
std::wstring at(const std::wstring& dll, int type = 0, const std::wstring& channel = L"") {
    return dll + L" type=" + std::to_wstring(type) + L" channel=" + channel;
}

}  // namespace

TEST(win32_runtime, registered_versions_that_count) {
    struct row {
        const wchar_t* pv;
        bool usable;
    };
    const row rows[] = {
        {L"143.0.3650.58", true}, {L"86.0.616.0", true},   {L"86.0.616.1", true},      {L"87.0.0.0", true},
        {L"86.0.615.99", false},  {L"85.9.9999.0", false}, {L"0.0.0.0", false},        {L"", false},
        {L"143.0.3650", false},   {L"1.2.3.4.5", false},   {L"143.0.3650.58 ", false}, {L"a.b.c.d", false},
        {L"143..3650.58", false}, {L"-1.0.0.0", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(w32::narrow(r.pv));
        EXPECT_EQ(w32::is_usable_runtime_version(r.pv), r.usable);
    }
    // Checks the parsed numbers and their order, which the usable flag alone would not show.
    EXPECT_EQ(w32::parse_runtime_version(L"143.0.3650.58"), (std::array<unsigned, 4>{143, 0, 3650, 58}));
}

TEST(win32_runtime, registered_runtimes_in_search_order) {
    // These folders are captured by reference in the rows below, which is sound because the rows
    // are run before this function returns.
    const std::wstring a = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
    const std::wstring b = L"C:\\Program Files\\Microsoft\\EdgeWebView\\Application";
    const std::wstring u = L"C:\\Users\\me\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";
    const std::wstring e = L"C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application";
    const std::wstring c = L"C:\\Users\\me\\AppData\\Local\\Microsoft\\Edge SxS\\Application";
    const std::wstring d = L"C:\\Program Files (x86)\\Microsoft\\Edge Dev\\Application";
    struct row {
        const char* name;
        // Fills the system and returns the expected candidates in order. Most rows take the paths
        // from install's return value, so the expectation follows the arranged folders.
        std::function<std::vector<std::wstring>(fake_system&)> arrange;  // returns the expected list
    };
    const row rows[] = {
        {"nothing registered", [](fake_system&) { return std::vector<std::wstring>{}; }},
        {"per machine",
         [&](fake_system& f) { return std::vector{at(f.install(place::machine_wow, stable, L"143.0.3650.58", a))}; }},
        {"per machine, 64-bit key",
         [&](fake_system& f) { return std::vector{at(f.install(place::machine, stable, L"120.0.2210.91", b))}; }},
        {"per user", [&](fake_system& f) { return std::vector{at(f.install(place::user, stable, L"131.0.1.2", u))}; }},
        {"machine before user",
         [&](fake_system& f) {
             // Registered as user, wow, machine but expected as wow, machine, user. The versions
             // play no part either: 120 in the machine key comes before 131 in the user key.
             const auto user = f.install(place::user, stable, L"131.0.1.2", u);
             const auto wow = f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             const auto machine = f.install(place::machine, stable, L"120.0.2210.91", b);
             return std::vector{at(wow), at(machine), at(user)};
         }},
        {"stable before beta before dev before canary",
         [&](fake_system& f) {
             // The channel outranks both place and version: stable comes first although it is per
             // user and the lowest version, and canary comes last although 145 is the highest.
             const auto c1 = f.install(place::user, canary, L"145.0.1.0", c);
             const auto d1 = f.install(place::machine_wow, dev, L"144.0.3.0", d);
             const auto b1 = f.install(place::machine_wow, beta, L"144.0.1.0", e);
             const auto s1 = f.install(place::user, stable, L"143.0.3650.58", u);
             return std::vector{at(s1), at(b1, 0, L"beta"), at(d1, 0, L"dev"), at(c1, 0, L"canary")};
         }},
        {"the channel list keeps only the channels it names",
         [&](fake_system& f) {
             f.install(place::user, canary, L"145.0.1.0", c);
             const auto d1 = f.install(place::machine_wow, dev, L"144.0.3.0", d);
             f.install(place::machine_wow, beta, L"144.0.1.0", e);
             const auto s1 = f.install(place::user, stable, L"143.0.3650.58", u);
             // The list selects but does not sort. Dev is named before stable here, yet stable is
             // still expected first.
             f.environment[L"WEBVIEW2_RELEASE_CHANNELS"] = L"2,0";
             return std::vector{at(s1), at(d1, 0, L"dev")};
         }},
        {"the channel list with the order reversed",
         [&](fake_system& f) {
             const auto c1 = f.install(place::user, canary, L"145.0.1.0", c);
             f.install(place::machine_wow, dev, L"144.0.3.0", d);
             const auto b1 = f.install(place::machine_wow, beta, L"144.0.1.0", e);
             f.install(place::user, stable, L"143.0.3650.58", u);
             // Selects beta and canary, with the blank after the comma ignored. The search kind
             // then turns their usual order round, so canary leads.
             f.environment[L"WEBVIEW2_RELEASE_CHANNELS"] = L"1, 3";
             f.environment[L"WEBVIEW2_CHANNEL_SEARCH_KIND"] = L"1";
             return std::vector{at(c1, 0, L"canary"), at(b1, 0, L"beta")};
         }},
        {"the channel list by policy; none of its channels installed",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             // Only canary is allowed and only stable is installed. The result is empty, as the
             // search does not fall back to a channel outside the list.
             f.policy(HKEY_CURRENT_USER, L"ReleaseChannels", L"*", L"3");
             return std::vector<std::wstring>{};
         }},
        {"the channel list from the environment before policy",
         [&](fake_system& f) {
             const auto s1 = f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             f.install(place::machine_wow, beta, L"144.0.1.0", e);
             // The policy asks for beta and the environment for stable. Only stable is expected,
             // so the environment replaces the policy's list; merging the two would have returned
             // both.
             f.policy(HKEY_LOCAL_MACHINE, L"ReleaseChannels", L"mistlane-desktop.exe", L"1");
             f.environment[L"WEBVIEW2_RELEASE_CHANNELS"] = L"0";
             return std::vector{at(s1)};
         }},
        {"a fixed-version folder is used whatever the channel list",
         [&](fake_system& f) {
             f.environment[L"WEBVIEW2_RELEASE_CHANNELS"] = L"3";
             f.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"D:\\fixed";
             // A fixed-version folder holds EBWebView directly, with no version folder in between
             // as in a registered installation.
             f.files.insert(lower(L"D:\\fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
             return std::vector{at(L"D:\\fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", 1)};
         }},
        {"the channel preference reverses the order",
         [&](fake_system& f) {
             const auto s1 = f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             const auto c1 = f.install(place::user, canary, L"145.0.1.0", c);
             // Reverses the order without a channel list, so all channels stay in the result.
             f.environment[L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = L"1";
             return std::vector{at(c1, 0, L"canary"), at(s1)};
         }},
        {"a preference of 0 keeps the order",
         [&](fake_system& f) {
             const auto s1 = f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             const auto c1 = f.install(place::user, canary, L"145.0.1.0", c);
             f.environment[L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"] = L"0";
             return std::vector{at(s1), at(c1, 0, L"canary")};
         }},
        {"too old",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"85.0.564.44", a);
             return std::vector<std::wstring>{};
         }},
        {"too old stable, usable beta",
         [&](fake_system& f) {
             // Just below the minimum. Rejecting stable must not end the search, which goes on to
             // beta.
             f.install(place::machine_wow, stable, L"86.0.615.0", a);
             return std::vector{at(f.install(place::machine_wow, beta, L"144.0.1.0", e), 0, L"beta")};
         }},
        {"uninstalled (pv 0.0.0.0)",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"0.0.0.0", a);
             return std::vector<std::wstring>{};
         }},
        {"version folder without the DLL",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"143.0.3650.58", a, false);
             return std::vector<std::wstring>{};
         }},
        {"no ClientState: the install folder with the version",
         [&](fake_system& f) {
             // The last argument leaves out the ClientState value, so the path can only come from
             // location and pv in the Clients key.
             return std::vector{at(f.install(place::machine_wow, stable, L"143.0.3650.58", a, true, false))};
         }},
        {"a fixed-version folder replaces the search",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             f.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"D:\\fixed\\143";
             f.files.insert(lower(L"D:\\fixed\\143\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
             return std::vector{at(L"D:\\fixed\\143\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", 1)};
         }},
        {"a fixed-version folder without the DLL: none",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             f.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"D:\\empty";
             // The registered stable runtime would be usable, but once the override names a folder
             // the search does not return to the registry.
             return std::vector<std::wstring>{};
         }},
        {"the browser's own install folder is no fixed-version folder",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             const std::wstring edge = L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\143.0.3650.58";
             f.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = edge;
             // The DLL is placed there so that a missing file cannot explain the empty result: the
             // folder itself is refused. The registered runtime is not used in its stead either.
             f.files.insert(lower(edge + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
             return std::vector<std::wstring>{};
         }},
        {"a relative fixed-version folder is beside the executable",
         [&](fake_system& f) {
             f.environment[L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = L"runtime";
             const std::wstring dll = L"C:\\Programs\\Mistlane\\runtime\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
             f.files.insert(lower(dll));
             return std::vector{at(dll, 1)};
         }},
        {"the fixed-version folder by policy, for this program",
         [&](fake_system& f) {
             f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             // The value name equals the entry in app_ids, which is what makes the policy apply.
             // It then replaces the registry search just as the environment variable does.
             f.policy(HKEY_CURRENT_USER, L"BrowserExecutableFolder", L"mistlane-desktop.exe", L"D:\\fixed");
             f.files.insert(lower(L"D:\\fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
             return std::vector{at(L"D:\\fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll", 1)};
         }},
        {"a policy for another program does not apply",
         [&](fake_system& f) {
             const auto s1 = f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             f.policy(HKEY_LOCAL_MACHINE, L"BrowserExecutableFolder", L"other.exe", L"D:\\fixed");
             f.policy(HKEY_LOCAL_MACHINE, L"ReleaseChannelPreference", L"other.exe", L"1");
             // With the DLL present, the fixed folder would show up if the policy for other.exe
             // were applied. Likewise beta would come first if its preference counted.
             f.files.insert(lower(L"D:\\fixed\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
             const auto b1 = f.install(place::machine_wow, beta, L"144.0.1.0", e);
             return std::vector{at(s1), at(b1, 0, L"beta")};
         }},
        {"the channel preference by policy for every program",
         [&](fake_system& f) {
             const auto s1 = f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             const auto b1 = f.install(place::machine_wow, beta, L"144.0.1.0", e);
             // The name * applies to this program too, and policy reverses the order just as the
             // environment variable does.
             f.policy(HKEY_LOCAL_MACHINE, L"ReleaseChannelPreference", L"*", L"1");
             return std::vector{at(b1, 0, L"beta"), at(s1)};
         }},
        {"the newer name of the channel order",
         [&](fake_system& f) {
             const auto s1 = f.install(place::machine_wow, stable, L"143.0.3650.58", a);
             const auto b1 = f.install(place::machine_wow, beta, L"144.0.1.0", e);
             // Set alone, without a channel list, this gives the same reversal as
             // WEBVIEW2_RELEASE_CHANNEL_PREFERENCE.
             f.environment[L"WEBVIEW2_CHANNEL_SEARCH_KIND"] = L"1";
             return std::vector{at(b1, 0, L"beta"), at(s1)};
         }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A new system for each row keeps registry values, variables and files from leaking into
        // the next. arrange must run before found, which reads what it stored.
        fake_system f;
        const auto expected = r.arrange(f);
        EXPECT_EQ(f.found(), expected);
    }
}

TEST(win32_runtime, channel_lists_as_the_override_spells_them) {
    // The digit n in a list stands for the bit 1 << n, so 3 gives 8.
    constexpr unsigned runtime = 1, beta_bit = 2, dev_bit = 4, canary_bit = 8;
    struct row {
        const wchar_t* text;
        unsigned channels;
    };
    // Bits are combined, so order and repeats make no difference: 0,2 and 2,0 both give 5, and 3,3
    // stays 8. Blanks around an entry are dropped. An entry must be exactly one of the four
    // digits, so 03 is not read as 3, and the empty entries in 2,, add the runtime bit to dev,
    // giving 4 | 1 = 5.
    const row rows[] = {
        {L"0", runtime},
        {L"1", beta_bit},
        {L"2", dev_bit},
        {L"3", canary_bit},
        {L"0,2", runtime | dev_bit},
        {L"2,0", runtime | dev_bit},
        {L" 1 , 3 ", beta_bit | canary_bit},
        {L"3,3", canary_bit},
        {L"0,1,2,3", runtime | beta_bit | dev_bit | canary_bit},
        // Entries that are no channel count as the WebView2 Runtime.
        {L"4", runtime},
        {L"x", runtime},
        {L"-1", runtime},
        {L"03", runtime},
        {L"3,x", canary_bit | runtime},
        {L"2,,", dev_bit | runtime},
        // No entries at all: every channel.
        {L"", w32::all_runtime_channels},
        {L"  ", w32::all_runtime_channels},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(w32::narrow(r.text));
        EXPECT_EQ(w32::parse_release_channels(r.text), r.channels);
    }
    // Ties the constant to the four bits above, 15 in all, so that the rows without entries are
    // known to mean every channel.
    EXPECT_EQ(w32::all_runtime_channels, runtime | beta_bit | dev_bit | canary_bit);
}

TEST(win32_runtime, overrides_from_the_environment_before_policy) {
    struct row {
        const char* name;
        std::function<void(fake_system&)> arrange;
        // Expected results; an override that is not set is expected as an empty string.
        std::wstring user_data, arguments;
    };
    const row rows[] = {
        {"none", [](fake_system&) {}, L"", L""},
        {"environment",
         [](fake_system& f) {
             f.environment[L"WEBVIEW2_USER_DATA_FOLDER"] = L"D:\\profile";
             f.environment[L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"] = L"--remote-debugging-port=9222";
         },
         L"D:\\profile", L"--remote-debugging-port=9222"},
        {"a relative user data folder is beside the executable",
         [](fake_system& f) { f.environment[L"WEBVIEW2_USER_DATA_FOLDER"] = L"data"; }, L"C:\\Programs\\Mistlane\\data",
         L""},
        {"policy for this program",
         [](fake_system& f) {
             f.policy(HKEY_CURRENT_USER, L"UserDataFolder", L"mistlane-desktop.exe", L"E:\\policy-profile");
             // The name * is honoured for browser arguments. For UserDataFolder the next row
             // expects it to be ignored, so only a policy naming the program can set that folder.
             f.policy(HKEY_CURRENT_USER, L"AdditionalBrowserArguments", L"*", L"--lang=de");
         },
         L"E:\\policy-profile", L"--lang=de"},
        {"no user data folder for every program",
         [](fake_system& f) { f.policy(HKEY_LOCAL_MACHINE, L"UserDataFolder", L"*", L"E:\\shared"); }, L"", L""},
        {"the machine's policy before the user's",
         [](fake_system& f) {
             // Both policies name this program, so only the root decides. Just one of them is
             // used; the arguments are not joined.
             f.policy(HKEY_CURRENT_USER, L"AdditionalBrowserArguments", L"mistlane-desktop.exe", L"--user");
             f.policy(HKEY_LOCAL_MACHINE, L"AdditionalBrowserArguments", L"mistlane-desktop.exe", L"--machine");
         },
         L"", L"--machine"},
        {"the environment before policy",
         [](fake_system& f) {
             // A policy naming this program in the machine root still gives way to the variable.
             f.policy(HKEY_LOCAL_MACHINE, L"UserDataFolder", L"mistlane-desktop.exe", L"E:\\policy-profile");
             f.environment[L"WEBVIEW2_USER_DATA_FOLDER"] = L"D:\\profile";
         },
         L"D:\\profile", L""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake_system f;
        r.arrange(f);
        // The temporary sources object refers to f, which lives until the end of this pass.
        const auto o = w32::read_runtime_overrides(f.sources());
        EXPECT_EQ(w32::narrow(o.user_data_folder), w32::narrow(r.user_data));
        EXPECT_EQ(w32::narrow(o.additional_arguments), w32::narrow(r.arguments));
    }
    // With nothing to add, the result is the built-in switches alone, with no trailing blank.
    EXPECT_EQ(w32::narrow(w32::browser_arguments_with(L"")),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required");
    // Extra arguments go after the built-in ones, separated by one blank, and do not replace them.
    EXPECT_EQ(w32::narrow(w32::browser_arguments_with(L"--lang=de")),
              "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
              "--autoplay-policy=no-user-gesture-required --lang=de");
}
