/*
 * Connects the WebView2 and Windows APIs with the shell's own types: text, sizes, icon, theme,
 * environment options, the missing-runtime dialog and the page bridge. Strings cross the border
 * through widen, narrow and take_co_string, which the other parts share. For the bridge, a script
 * in the page posts a numbered message, parse_bridge_envelope splits it, and bridge_reply builds
 * the answer that the script matches by number. The event functions turn WebView2 arguments into
 * backend_events calls and write the decision back.
 */
#include "win32_logic.hpp"

#include <shellapi.h>
#include <shlwapi.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <cwchar>

#include "mistlane/url/url.hpp"

namespace mistlane::shell::win32 {

// ---- Text ---------------------------------------------------------------------

std::wstring widen(std::string_view utf8) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // and the text need not have one: the two bytes of "é" give one unit.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    }
    return out;
}

std::string narrow(std::wstring_view utf16) {
    // As in widen, a zero length would be an error, and the conversion runs twice: once to
    // measure, once to write.
    if (utf16.empty()) return {};
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD.
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                            nullptr);
    }
    return out;
}

// Takes over a string that a COM getter allocated: it is freed here and must not be used by the
// caller again. Null gives an empty string.
std::string take_co_string(LPWSTR s) {
    if (s == nullptr) return {};
    std::string out = narrow(s);
    CoTaskMemFree(s);
    return out;
}

std::string hresult_text(HRESULT hr) {
    // With ALLOCATE_BUFFER the system allocates the text and stores its address here, which is why
    // the address of the pointer is passed. IGNORE_INSERTS leaves placeholders such as %1 alone,
    // as there are no arguments to fill them.
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0,
                                   nullptr);
    std::string text;
    if (n > 0 && buffer != nullptr) {
        text = narrow(std::wstring_view(buffer, n));
        // System messages end in a line break, which would otherwise stand between the text and
        // the code.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
            text.pop_back();
        }
    }
    // The buffer came from the system's local heap, so LocalFree has to release it.
    if (buffer != nullptr) LocalFree(buffer);
    char code[32];
    std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    // The code is kept in both cases: 0x80070005 gives "Access is denied. (HRESULT 0x80070005)" on
    // an English system, and a code without a message gives just the HRESULT part.
    return text.empty() ? std::string(code) : text + " (" + code + ")";
}

// ---- Geometry ---------------------------------------------------------------------

int to_physical(std::uint32_t logical, UINT dpi) {
    // 96 dpi is a scale of 1, so 700 logical pixels at 144 dpi are 700 * 144 / 96 = 1050.
    return MulDiv(static_cast<int>(logical), static_cast<int>(dpi), 96);
}

POINT centre_in(const RECT& area, int w, int h) {
    // The spare space is halved and may be negative: 1200 wide on an area from 0 to 1000 starts at
    // -100, so the excess is split between both sides.
    const LONG x = area.left + ((area.right - area.left) - w) / 2;
    const LONG y = area.top + ((area.bottom - area.top) - h) / 2;
    return POINT{x, y};
}

// ---- Window icon ---------------------------------------------------------------------

std::vector<std::uint8_t> rgba_to_bgra(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> out(rgba.size() - rgba.size() % 4);
    // Written as i + 3 < size because size - 3 would wrap around for an empty span.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

unique_icon make_window_icon(const manifest::rgba_image& image) {
    // The product is formed in size_t, so it is not limited to the width of the image's own
    // fields.
    const std::size_t expected = std::size_t{image.width} * image.height * 4;
    // A row of 32-bit pixels needs no padding, so this is also the exact size of the bitmap. A
    // shorter or longer buffer is refused before anything is copied.
    if (image.width == 0 || image.height == 0 || image.rgba.size() != expected) return {};
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // rows from the top
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // The masks apply to little-endian 32-bit values: red in bits 16 to 23 is the third byte in
    // memory, which matches the B, G, R, A order of rgba_to_bgra.
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    unique_bitmap colour(CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                          nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!colour || bits == nullptr) return {};
    const std::vector<std::uint8_t> bgra = rgba_to_bgra(image.rgba);
    std::memcpy(bits, bgra.data(), bgra.size());
    // An all-zero mask: the alpha channel decides what is transparent.
    unique_bitmap mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr));
    if (!mask) return {};
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = colour.get();
    // The system makes its own copies of both bitmaps, so colour and mask can go at the end of
    // this function while the icon lives on.
    return unique_icon(CreateIconIndirect(&info));
}

// ---- Theme --------------------------------------------------------------------------

result<theme> theme_from_apps_use_light_theme(std::optional<DWORD> value) {
    // A missing value is an error and not a default, so the caller decides which theme to use
    // then.
    if (!value) return fail("the system does not say whether apps use the light theme");
    return *value == 0 ? theme::dark : theme::light;
}

result<theme> read_system_theme() {
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type flag makes the call fail for a value that is not a DWORD, so after success the
    // variable holds a real one.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, personalize_key, L"AppsUseLightTheme",
                                        RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status != ERROR_SUCCESS) {
        // The status is a plain Win32 code and has to be wrapped first: 2, file not found, becomes
        // 0x80070002. An absent value is reported here too.
        return fail("could not read AppsUseLightTheme: " + hresult_text(HRESULT_FROM_WIN32(status)));
    }
    return theme_from_apps_use_light_theme(value);
}

// The lparam must be zero or point to a terminated wide string, as WM_SETTINGCHANGE delivers it;
// zero means that no area was named.
bool is_colour_set_change(LPARAM lparam) {
    const auto* name = reinterpret_cast<const wchar_t*>(lparam);
    return name != nullptr && std::wcscmp(name, L"ImmersiveColorSet") == 0;
}

// ---- Web view environment ---------------------------------------------------------------

std::wstring user_ui_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LANGID lang = GetUserDefaultUILanguage();
    const int n = LCIDToLocaleName(MAKELCID(lang, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH,
                                   LOCALE_ALLOW_NEUTRAL_NAMES);
    // The returned count covers the terminator, so "de" reports 3 and 2 characters are kept; 0
    // means failure and gives an empty string.
    return n > 1 ? std::wstring(name, static_cast<std::size_t>(n - 1)) : std::wstring();
}

namespace {

// Each call allocates a new copy that the receiver frees with CoTaskMemFree, so the stored value
// stays independent of what was handed out.
HRESULT co_string(const std::wstring& value, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    // The terminator is copied too: an empty value still allocates two bytes and yields a valid
    // empty string.
    const std::size_t bytes = (value.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy == nullptr) return E_OUTOFMEMORY;
    std::memcpy(copy, value.c_str(), bytes);
    *out = copy;
    return S_OK;
}

// The options the runtime reads when it creates the environment. One object
// answers both interfaces; the put_ methods are honoured so the runtime's own
// defaults can be written back, as the interface allows.
// Interfaces without virtual destructors (see webview2_abi.hpp); the object
// deletes itself in Release through its own type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class environment_options final : public webview2::ICoreWebView2EnvironmentOptions,
                                  public webview2::ICoreWebView2EnvironmentOptions6 {
public:
    explicit environment_options(std::wstring language)
        : m_arguments(browser_arguments), m_language(std::move(language)), m_version(target_browser_version) {}
    virtual ~environment_options() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // Both bases bring their own IUnknown. COM compares objects by that pointer, so it has to
        // be the same one each time, and the first base is the one chosen.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, webview2::iid_environment_options)) {
            *out = static_cast<webview2::ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(riid, webview2::iid_environment_options6)) {
            *out = static_cast<webview2::ICoreWebView2EnvironmentOptions6*>(this);
        } else {
            *out = nullptr;
            // The out pointer is null by now, as COM demands when an interface is refused.
            return E_NOINTERFACE;
        }
        // The pointer handed out carries a reference of its own, which the caller gives back with
        // Release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the member is gone after the delete. The atomic
        // decrement lets exactly one caller see zero.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return co_string(m_arguments, v); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return put(m_arguments, v); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return co_string(m_language, v); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return put(m_language, v); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return co_string(m_version, v); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return put(m_version, v); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
        if (v == nullptr) return E_POINTER;
        *v = m_single_sign_on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL v) override {
        m_single_sign_on = v;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* v) override {
        if (v == nullptr) return E_POINTER;
        *v = m_extensions;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL v) override {
        m_extensions = v;
        return S_OK;
    }

private:
    static HRESULT put(std::wstring& slot, LPCWSTR v) {
        // Null becomes an empty string, since a wstring cannot be assigned from a null pointer.
        slot = v != nullptr ? v : L"";
        return S_OK;
    }

    // The count starts at one for the creator. make_environment_options passes that reference on
    // with adopt, so no AddRef is needed there.
    std::atomic<ULONG> m_refs{1};
    std::wstring m_arguments, m_language, m_version;
    BOOL m_single_sign_on = FALSE;
    BOOL m_extensions = FALSE;
};
#pragma GCC diagnostic pop


}  // namespace

com_ptr<webview2::ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring language) {
    return com_ptr<webview2::ICoreWebView2EnvironmentOptions>::adopt(
        static_cast<webview2::ICoreWebView2EnvironmentOptions*>(new environment_options(std::move(language))));
}

// ---- Missing runtime -----------------------------------------------------------------------

namespace {

// The ref argument is the runtime_dialog that prepare_runtime_dialog stored as callback data, and
// lparam is the address from the clicked link's href.
HRESULT CALLBACK runtime_dialog_callback(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR ref) {
    if (notification == TDN_HYPERLINK_CLICKED && lparam != 0 && ref != 0) {
        const auto* dialog = reinterpret_cast<const runtime_dialog*>(ref);
        if (dialog->open_link != nullptr) {
            // No verb, no owner: the handler's default action, in a normal window.
            dialog->open_link(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
        }
    }
    return S_OK;  // the dialog stays open after a link
}

}  // namespace

// Fills the dialog in place. The config afterwards holds pointers into the same object, so it must
// not be moved or copied and has to outlive the dialog on screen.
void prepare_runtime_dialog(runtime_dialog& dialog, shell_execute_w_fn open_link) {
    const std::wstring url = runtime_download_url;
    // The address goes in twice, once as the link's target and once as its visible text.
    dialog.content = L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <a href=\"" +
                     url + L"\">" + url +
                     L"</a>\n\nYou may have it installed on another user account, but it is not available for this one.";
    // The opener is passed in, so a caller can substitute its own function; with null, a click on
    // the link does nothing.
    dialog.open_link = open_link;
    dialog.config = TASKDIALOGCONFIG{};
    dialog.config.cbSize = sizeof(TASKDIALOGCONFIG);
    dialog.config.hwndParent = nullptr;
    // Cancellation lets Esc and the close button end the dialog. Without the hyperlink flag, the
    // anchor markup would be shown as plain text.
    dialog.config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_ENABLE_HYPERLINKS;
    dialog.config.dwCommonButtons = TDCBF_OK_BUTTON;
    dialog.config.pszWindowTitle = L"Error";
    dialog.config.pszMainIcon = TD_ERROR_ICON;
    // This points into content, which must therefore be complete before this line and unchanged
    // after it.
    dialog.config.pszContent = dialog.content.c_str();
    dialog.config.pfCallback = runtime_dialog_callback;
    dialog.config.lpCallbackData = reinterpret_cast<LONG_PTR>(&dialog);
}

void show_runtime_dialog() {
    runtime_dialog dialog;
    prepare_runtime_dialog(dialog, ShellExecuteW);
    using task_dialog_fn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    // comctl32 v6 (bound by the side-by-side manifest) exports TaskDialogIndirect;
    // version 5 does not, so it is looked up rather than linked.
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    auto* task_dialog = comctl != nullptr
                            ? reinterpret_cast<task_dialog_fn>(
                                  reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")))
                            : nullptr;
    int button = 0;
    // The call blocks until the dialog closes, so the local runtime_dialog lives long enough. If
    // the function is absent or fails, a message box carries the same words without markup, as it
    // cannot show links.
    if (task_dialog == nullptr || FAILED(task_dialog(&dialog.config, &button, nullptr, nullptr))) {
        const std::wstring plain =
            std::wstring(L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from ") +
            runtime_download_url +
            L"\n\nYou may have it installed on another user account, but it is not available for this one.";
        MessageBoxW(nullptr, plain.c_str(), L"Error", MB_OK | MB_ICONERROR);
    }
    // Released only now, because the code of the task dialog lives in this library.
    if (comctl != nullptr) FreeLibrary(comctl);
}

// ---- Local-content origin ------------------------------------------------------------------

std::wstring response_header_block(const local_response& response) {
    std::string block;
    for (const auto& [name, value] : response.headers) {
        if (!block.empty()) block += "\r\n";
        block += name;
        block += ": ";
        block += value;
    }
    return widen(block);
}

std::string origin_of(std::string_view address) {
    auto parsed = url::parse(address);
    // An address that cannot be parsed gets "null", the text browsers use for an opaque origin.
    if (!parsed) return "null";
    return parsed->origin();
}

// ---- Page bridge transport ------------------------------------------------------------------

namespace {

// Has to stay equal to the prefix constant in the script below, which ignores messages that do not
// start with it.
constexpr std::string_view reply_prefix = "\x01mistlane-bridge\x01";

// chrome.webview exists in the top-level document only; frames get no
// transport and so cannot invoke the bridge.
constexpr const char* transport_js = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MISTLANE_TRANSPORT__')) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top) return;
  const prefix = '\u0001mistlane-bridge\u0001';
  const pending = new Map();
  let next = 0;
  webview.addEventListener('message', function (event) {
    const data = event.data;
    if (typeof data !== 'string' || data.slice(0, prefix.length) !== prefix) return;
    const rest = data.slice(prefix.length);
    const cut = rest.indexOf('\u0001');
    if (cut < 0) return;
    const id = Number(rest.slice(0, cut));
    const resolve = pending.get(id);
    if (!resolve) return;
    pending.delete(id);
    resolve(rest.slice(cut + 1));
  });
  const send = function (text) {
    return new Promise(function (resolve) {
      const id = ++next;
      pending.set(id, resolve);
      webview.postMessage(id + '\n' + String(text));
    });
  };
  Object.defineProperty(window, '__MISTLANE_TRANSPORT__', { value: send });
})();)js";

}  // namespace

// The script gives the page one function that sends text and returns a promise. It numbers calls
// from 1, posts the number, a line feed and the text, and keeps the resolver until a reply with
// that number arrives. Running it twice in one document is harmless, as the second run finds the
// property and stops.
std::string bridge_transport_source() { return transport_js; }

// Splits what the script posted: "5\nhello" gives id 5 and the message "hello". Text without a
// proper number in front gives no envelope.
std::optional<bridge_envelope> parse_bridge_envelope(std::string_view text) {
    const auto cut = text.find('\n');
    // At most 19 digits are accepted, and these fit into 64 unsigned bits without overflow. A line
    // feed at position 0 means that the number is missing.
    if (cut == std::string_view::npos || cut == 0 || cut > 19) return std::nullopt;
    bridge_envelope out;
    const char* first = text.data();
    const char* last = text.data() + cut;
    const auto [ptr, ec] = std::from_chars(first, last, out.id);
    // The number has to fill the whole first line, so "12x" is refused. Zero is refused too,
    // because the script counts from 1.
    if (ec != std::errc{} || ptr != last || out.id == 0) return std::nullopt;
    // Only the first line feed separates, so the message may contain more of them.
    out.message = std::string(text.substr(cut + 1));
    return out;
}

// The reply is the prefix, the id, a \x01 and a JSON object. For id 5 and the value 42 the object
// is {"ok":true,"value":42}; the script cuts at the \x01 after the id and resolves the promise
// with the rest.
std::string bridge_reply(std::uint64_t id, const bridge_answer& answer) {
    std::string out(reply_prefix);
    out += std::to_string(id);
    out += '\x01';
    out += answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    // The answer is inserted as it stands, so it must already be valid JSON. Empty stands for
    // null, which keeps the object well formed.
    out += answer.json.empty() ? std::string("null") : answer.json;
    out += '}';
    return out;
}

// ---- WebView2 events into backend_events ----------------------------------------------------

HRESULT on_navigation_starting(backend_events& events, window_id id,
                               webview2::ICoreWebView2NavigationStartingEventArgs* args, std::string* proceeding) {
    if (args == nullptr) return E_POINTER;
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Uri(&raw))) return S_OK;
    std::string address = take_co_string(raw);
    // The hook decides: false cancels the navigation and leaves proceeding untouched, so the
    // caller receives an address only for a navigation that goes ahead.
    if (!events.navigation_starting(id, address)) {
        args->put_Cancel(TRUE);
    } else if (proceeding != nullptr) {
        *proceeding = std::move(address);
    }
    return S_OK;
}

HRESULT on_new_window_requested(backend_events& events, window_id id,
                                webview2::ICoreWebView2NewWindowRequestedEventArgs* raw_args) {
    if (raw_args == nullptr) return E_POINTER;
    // This reference is shared with the callback below, which may run after the event handler has
    // returned.
    auto args = com_ptr<webview2::ICoreWebView2NewWindowRequestedEventArgs>::ref(raw_args);
    LPWSTR raw_uri = nullptr;
    // If the address cannot be read, the hook is still asked, with an empty one.
    const std::string address = SUCCEEDED(args->get_Uri(&raw_uri)) ? take_co_string(raw_uri) : std::string();

    window_features features;
    com_ptr<webview2::ICoreWebView2WindowFeatures> wf;
    if (SUCCEEDED(args->get_WindowFeatures(wf.put())) && wf) {
        BOOL has = FALSE;
        UINT32 a = 0, b = 0;
        // Left and top are taken over only when both can be read, so features never holds half a
        // position.
        if (SUCCEEDED(wf->get_HasPosition(&has)) && has && SUCCEEDED(wf->get_Left(&a)) &&
            SUCCEEDED(wf->get_Top(&b))) {
            // The interface reports unsigned numbers. The cast brings back positions left of the
            // primary monitor: 4294967196 becomes -100.
            features.left = static_cast<std::int32_t>(a);
            features.top = static_cast<std::int32_t>(b);
        }
        has = FALSE;
        if (SUCCEEDED(wf->get_HasSize(&has)) && has && SUCCEEDED(wf->get_Width(&a)) &&
            SUCCEEDED(wf->get_Height(&b))) {
            features.width = static_cast<std::int32_t>(a);
            features.height = static_cast<std::int32_t>(b);
        }
    }

    // Handled with no NewWindow: the runtime opens nothing. Set now, while the
    // event runs; the deferral holds the request open until the hook answered.
    args->put_Handled(TRUE);
    com_ptr<webview2::ICoreWebView2Deferral> deferral;
    // Without a deferral the pointer is empty, which the callback tests before it completes
    // anything.
    if (FAILED(args->GetDeferral(deferral.put()))) deferral.reset();

    // The callback holds copies of both pointers, so the hook can answer at once or keep it for
    // later.
    events.new_window_requested(id, address, features, [args, deferral](new_window_response response) {
        // allow: the runtime opens a popup of its own. create is not offered
        // by this back end (no window is supplied), so it is a refusal.
        if (response == new_window_response::allow) args->put_Handled(FALSE);
        // Completing comes last, because the runtime then acts on the Handled value as it stands.
        if (deferral) deferral->Complete();
    });
    return S_OK;
}

bool reloads_after_process_failure(int kind) {
    // BROWSER_PROCESS_EXITED would need a new environment and new controllers
    // for every window (the old ones are closed for good); that is not done
    // here, so the windows stay as the runtime leaves them.
    return kind == webview2::process_failed_kind::render_process_exited;
}

crash_recovery recovery_after_crash(bool committed, bool under_way, std::string_view loading_address) {
    // A navigation under way comes before a committed page: if page A is shown and B was loading,
    // a reload would bring back A, so B is opened instead.
    if (under_way && !loading_address.empty()) return {crash_recovery::step::navigate, std::string(loading_address)};
    // Nothing else was loading, or its address is unknown, so the page that was shown is loaded
    // again.
    if (committed) return {crash_recovery::step::reload, {}};
    // With no page and no address there is nothing to go back to, and the default result is
    // returned.
    if (loading_address.empty()) return {};
    // Reached when no page was committed and nothing is under way but an address is known, such as
    // after a first load that ended early.
    return {crash_recovery::step::navigate, std::string(loading_address)};
}

// Null is accepted and changes nothing. The base interface carries the first settings; the rest
// sit on later interfaces and are each applied independently of the others.
void apply_settings(webview2::ICoreWebView2Settings* raw) {
    if (raw == nullptr) return;
    auto settings = com_ptr<webview2::ICoreWebView2Settings>::ref(raw);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);  // the page bridge's transport
    // An older runtime does not know the later interfaces. The query then gives an empty pointer,
    // and that setting keeps the runtime's default.
    if (auto s3 = settings.query<webview2::ICoreWebView2Settings3>(webview2::iid_settings3)) {
        s3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
    }
    if (auto s4 = settings.query<webview2::ICoreWebView2Settings4>(webview2::iid_settings4)) {
        s4->put_IsGeneralAutofillEnabled(TRUE);
    }
    if (auto s5 = settings.query<webview2::ICoreWebView2Settings5>(webview2::iid_settings5)) {
        s5->put_IsPinchZoomEnabled(FALSE);
    }
    if (auto s6 = settings.query<webview2::ICoreWebView2Settings6>(webview2::iid_settings6)) {
        s6->put_IsSwipeNavigationEnabled(FALSE);
    }
    if (auto s9 = settings.query<webview2::ICoreWebView2Settings9>(webview2::iid_settings9)) {
        // Lets a page mark its own areas as a title bar with the CSS property app-region, so that
        // the window can be dragged by them.
        s9->put_IsNonClientRegionSupportEnabled(TRUE);
    }
}

}  // namespace mistlane::shell::win32
