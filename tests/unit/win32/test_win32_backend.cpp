// The Win32 back end's parts that run without the WebView2 runtime, under
// wine: WebView2 events translated into backend_events calls (with fake COM
// objects built on our own declarations), the missing-runtime dialog and its
// link opener, the environment options object, the settings, the page-bridge
// envelope, the icon pixels, geometry, theme, and the message loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <optional>
#include <vector>

#include "win32_backend.hpp"
#include "win32_bridge.hpp"
#include "win32_content.hpp"
#include "win32_process_failure.hpp"
#include "win32_environment_options.hpp"
#include "win32_geometry.hpp"
#include "win32_icon.hpp"
#include "win32_runtime_dialog.hpp"
#include "win32_settings.hpp"
#include "win32_text.hpp"
#include "win32_theme.hpp"
#include "win32_navigation.hpp"

namespace wv = mistlane::shell::webview2;
namespace w32 = mistlane::shell::win32;
using mistlane::shell::bridge_answer;
using mistlane::shell::bridge_call;
using mistlane::shell::local_response;
using mistlane::shell::new_window_response;
using mistlane::shell::page_load_kind;
using mistlane::shell::theme;
using mistlane::shell::window_features;
using mistlane::shell::window_id;

// Fakes implement our interface declarations; placeholder slots must never be
// called, so they record the call and fail.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

#define FAKE_SLOT(name)                                                                                                \
    HRESULT STDMETHODCALLTYPE name(void*, void*) override {                                                            \
        unexpected.push_back(#name);                                                                                   \
        return E_NOTIMPL;                                                                                              \
    }

// Base of the fake COM objects, which live on the test's stack. The count starts at 1 for the
// test's own reference, and Release does not delete at zero. A test can therefore check at the end
// that refs is back to 1, which proves that the back end released as often as it took references.
template <class I>
struct fake_unknown : I {
    ULONG refs = 1;
    // Names of the placeholder slots that were called, in order. The tests expect it to stay
    // empty.
    std::vector<std::string> unexpected;
    // The one interface answered besides IUnknown. Left null, the object answers for IUnknown
    // alone.
    const GUID* iid = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (IsEqualIID(riid, IID_IUnknown) || (iid != nullptr && IsEqualIID(riid, *iid))) {
            *out = static_cast<I*>(this);
            // A successful query hands out a reference that the caller must release. Leaving this
            // out would make a correct caller drive the count below 1.
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // stack objects: counted, never deleted
};

struct fake_deferral : fake_unknown<wv::ICoreWebView2Deferral> {
    // A count and not a flag, so that completing twice can be told from completing once.
    int completed = 0;
    HRESULT STDMETHODCALLTYPE Complete() override {
        ++completed;
        return S_OK;
    }
};

struct fake_features : fake_unknown<wv::ICoreWebView2WindowFeatures> {
    // Position and size each have a flag of their own. The number getters answer whatever the
    // flags say, so it is up to the caller to ask the flag first.
    BOOL has_position = FALSE, has_size = FALSE;
    UINT32 left = 0, top = 0, width = 0, height = 0;
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* v) override {
        *v = has_position;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* v) override {
        *v = has_size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* v) override {
        *v = left;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* v) override {
        *v = top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* v) override {
        *v = height;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* v) override {
        *v = width;
        return S_OK;
    }
};

// COM strings handed out through an out parameter belong to the receiver, which frees them with
// CoTaskMemFree. The copy therefore has to come from CoTaskMemAlloc, not from new, and includes
// the terminating zero.
LPWSTR co_copy(const std::wstring& s) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(wchar_t));
    return p;
}

struct fake_new_window_args : fake_unknown<wv::ICoreWebView2NewWindowRequestedEventArgs> {
    std::wstring uri;
    fake_deferral* deferral = nullptr;  // null: GetDeferral fails
    // Null makes get_WindowFeatures fail, as an engine that gives no features would.
    fake_features* features = nullptr;
    std::vector<BOOL> handled;  // every put_Handled, in order
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
        *v = co_copy(uri);
        return S_OK;
    }
    FAKE_SLOT(put_NewWindow)
    FAKE_SLOT(get_NewWindow)
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
        handled.push_back(v);
        return S_OK;
    }
    FAKE_SLOT(get_Handled)
    HRESULT user_initiated_result = S_OK;
    BOOL user_initiated = FALSE;
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        *v = user_initiated;
        // The flag is written even when the result is a failure. A caller that ignores the HRESULT
        // would then take the flag for an answer, and the row with TRUE and E_FAIL exists to
        // notice that.
        return user_initiated_result;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(wv::ICoreWebView2Deferral** out) override {
        if (deferral == nullptr) return E_FAIL;
        // The pointer handed out carries a reference of its own, which the receiver must release.
        // The test later expects the deferral's count to be 1 again.
        deferral->AddRef();
        *out = deferral;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(wv::ICoreWebView2WindowFeatures** out) override {
        if (features == nullptr) return E_NOINTERFACE;
        features->AddRef();
        *out = features;
        return S_OK;
    }
};

struct fake_navigation_args : fake_unknown<wv::ICoreWebView2NavigationStartingEventArgs> {
    std::wstring uri;
    bool uri_fails = false;
    // Each put_Cancel in order. An empty list means that it was not called at all, which is not
    // the same as a call with FALSE.
    std::vector<BOOL> cancels;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
        if (uri_fails) return E_FAIL;
        *v = co_copy(uri);
        return S_OK;
    }
    FAKE_SLOT(get_IsUserInitiated)
    FAKE_SLOT(get_IsRedirected)
    FAKE_SLOT(get_RequestHeaders)
    FAKE_SLOT(get_Cancel)
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancels.push_back(v);
        return S_OK;
    }
    // A fixed id, which the navigation tests expect to find in the started_navigation they get
    // back.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
        *v = 42;
        return S_OK;
    }
};

// Stands for the event the runtime raises before it launches another program for an address. The
// address and the gesture can each be made to fail on their own, as the handler treats the two
// failures differently.
struct fake_launching_args : fake_unknown<wv::ICoreWebView2LaunchingExternalUriSchemeEventArgs> {
    std::wstring uri;
    bool uri_fails = false;
    BOOL user_initiated = FALSE;
    HRESULT user_initiated_result = S_OK;
    std::vector<BOOL> cancels;
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override {
        if (uri_fails) return E_FAIL;
        *v = co_copy(uri);
        return S_OK;
    }
    FAKE_SLOT(get_InitiatingOrigin)
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
        *v = user_initiated;
        return user_initiated_result;
    }
    FAKE_SLOT(get_Cancel)
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
        cancels.push_back(v);
        return S_OK;
    }
};

// Records every put_ of the settings we change; later interfaces answer
// QueryInterface only when `version` is at least theirs.
struct fake_settings : fake_unknown<wv::ICoreWebView2Settings9> {
    // The highest settings interface this fake runtime knows. At 5, queries for 3, 4 and 5 succeed
    // and those for 6 and 9 fail.
    int version = 9;
    std::vector<std::pair<std::string, BOOL>> puts;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        const std::pair<const GUID*, int> known[] = {{&wv::iid_settings3, 3},
                                                     {&wv::iid_settings4, 4},
                                                     {&wv::iid_settings5, 5},
                                                     {&wv::iid_settings6, 6},
                                                     {&wv::iid_settings9, 9}};
        for (const auto& [g, v] : known) {
            if (IsEqualIID(riid, *g)) {
                // Leaves the loop for the base class's answer, which clears the out pointer and
                // returns E_NOINTERFACE.
                if (version < v) break;
                *out = static_cast<wv::ICoreWebView2Settings9*>(this);
                // One pointer serves each version, because a later settings interface continues
                // the earlier one: the method table of the ninth begins with those of the others.
                ++refs;
                return S_OK;
            }
        }
        return fake_unknown::QueryInterface(riid, out);
    }
// Records the method's own name with the value, so the order of the calls can be compared as well
// as their arguments.
#define PUT(name)                                                                                                      \
    HRESULT STDMETHODCALLTYPE name(BOOL v) override {                                                                  \
        puts.emplace_back(#name, v);                                                                                   \
        return S_OK;                                                                                                   \
    }
    FAKE_SLOT(get_IsScriptEnabled)
    PUT(put_IsScriptEnabled)
    FAKE_SLOT(get_IsWebMessageEnabled)
    PUT(put_IsWebMessageEnabled)
    FAKE_SLOT(get_AreDefaultScriptDialogsEnabled)
    FAKE_SLOT(put_AreDefaultScriptDialogsEnabled)
    FAKE_SLOT(get_IsStatusBarEnabled)
    PUT(put_IsStatusBarEnabled)
    FAKE_SLOT(get_AreDevToolsEnabled)
    PUT(put_AreDevToolsEnabled)
    FAKE_SLOT(get_AreDefaultContextMenusEnabled)
    PUT(put_AreDefaultContextMenusEnabled)
    FAKE_SLOT(get_AreHostObjectsAllowed)
    FAKE_SLOT(put_AreHostObjectsAllowed)
    FAKE_SLOT(get_IsZoomControlEnabled)
    PUT(put_IsZoomControlEnabled)
    FAKE_SLOT(get_IsBuiltInErrorPageEnabled)
    FAKE_SLOT(put_IsBuiltInErrorPageEnabled)
    FAKE_SLOT(get_UserAgent)
    FAKE_SLOT(put_UserAgent)
    FAKE_SLOT(get_AreBrowserAcceleratorKeysEnabled)
    PUT(put_AreBrowserAcceleratorKeysEnabled)
    FAKE_SLOT(get_IsPasswordAutosaveEnabled)
    FAKE_SLOT(put_IsPasswordAutosaveEnabled)
    FAKE_SLOT(get_IsGeneralAutofillEnabled)
    PUT(put_IsGeneralAutofillEnabled)
    FAKE_SLOT(get_IsPinchZoomEnabled)
    PUT(put_IsPinchZoomEnabled)
    FAKE_SLOT(get_IsSwipeNavigationEnabled)
    PUT(put_IsSwipeNavigationEnabled)
    FAKE_SLOT(get_HiddenPdfToolbarItems)
    FAKE_SLOT(put_HiddenPdfToolbarItems)
    FAKE_SLOT(get_IsReputationCheckingRequired)
    FAKE_SLOT(put_IsReputationCheckingRequired)
    FAKE_SLOT(get_IsNonClientRegionSupportEnabled)
    PUT(put_IsNonClientRegionSupportEnabled)
#undef PUT
};

#pragma GCC diagnostic pop

// backend_events that records what the back end delivered.
struct recording_events : mistlane::shell::backend_events {
    // One recorded request. The callback is kept so that a test can answer after the event handler
    // has returned, as the core does.
    struct new_window_call {
        window_id id;
        std::string address;
        window_features features;
        std::function<void(new_window_response)> complete;
    };
    std::vector<new_window_call> new_windows;
    std::vector<std::string> navigations;
    // What the next navigation is answered with; a test sets it before raising the event.
    mistlane::shell::navigation_answer answer = mistlane::shell::navigation_answer::proceed;

    mistlane::shell::navigation_answer navigation_starting(window_id, std::string_view address) override {
        navigations.emplace_back(address);
        return answer;
    }
    void new_window_requested(window_id id, std::string_view address, window_features features,
                              std::function<void(new_window_response)> complete) override {
        // The address arrives as a view whose text need not outlive the call, so it is copied. The
        // callback is moved, leaving this record as its holder.
        new_windows.push_back({id, std::string(address), features, std::move(complete)});
    }
    void page_load(window_id, page_load_kind, std::string_view) override {}
    void window_event(window_id, const mistlane::shell::window_event&) override {}
    void window_destroyed(window_id) override {}
    local_response local_request(window_id, std::string_view, std::string_view) override { return {}; }
    void bridge_invoke(window_id, bridge_call, std::function<void(bridge_answer)>) override {}
};

// ---- New-window requests ----------------------------------------------------------

struct new_window_row {
    const char* name;
    bool with_deferral;
    bool with_features;
    new_window_response answer;
    // An exact list, so a second put_Handled after the core's answer would fail the test even if
    // it repeated the same value.
    std::vector<BOOL> handled_after;  // every put_Handled once the core answered
};

// googletest finds this by argument lookup and uses it to print the parameter. Without it, a
// failing row would be shown as raw bytes.
void PrintTo(const new_window_row& row, std::ostream* os) { *os << row.name; }

class new_window_requests : public ::testing::TestWithParam<new_window_row> {};

// Follows one request through both of its phases. During the event the back end must mark it
// handled, take the deferral and pass the request on, without completing anything. Later, outside
// the event, the core's answer completes the deferral. At the end the reference counts show that
// nothing is still held.
TEST_P(new_window_requests, are_deferred_until_the_core_answers) {
    const new_window_row& row = GetParam();
    SCOPED_TRACE(row.name);
    fake_deferral deferral;
    fake_features features;
    features.has_position = TRUE;
    features.left = 10;
    features.top = 20;
    features.has_size = TRUE;
    features.width = 300;
    features.height = 200;
    fake_new_window_args args;
    // The non-ASCII letter checks the conversion on the way: U+00E4 must arrive as the two UTF-8
    // bytes C3 A4.
    args.uri = L"https://example.com/p\u00e4ge";
    args.deferral = row.with_deferral ? &deferral : nullptr;
    args.features = row.with_features ? &features : nullptr;
    recording_events events;

    ASSERT_EQ(w32::on_new_window_requested(events, 7, &args), S_OK);

    // Inside the engine's event: handled, deferred, not completed.
    ASSERT_EQ(events.new_windows.size(), 1u);
    // Refers into the recorded list, so it is valid only until that list is cleared below.
    const auto& call = events.new_windows[0];
    EXPECT_EQ(call.id, 7u);
    EXPECT_EQ(call.address, "https://example.com/p\xc3\xa4ge");
    if (row.with_features) {
        EXPECT_EQ(call.features.left, 10);
        EXPECT_EQ(call.features.top, 20);
        EXPECT_EQ(call.features.width, 300);
        EXPECT_EQ(call.features.height, 200);
    } else {
        EXPECT_FALSE(call.features.left || call.features.top || call.features.width || call.features.height);
    }
    // Handled is set during the event, before anyone has answered. An unhandled request would let
    // the engine open a window of its own.
    EXPECT_EQ(args.handled, std::vector<BOOL>{TRUE});
    EXPECT_EQ(deferral.completed, 0);

    // The core's posted hook answers later.
    auto complete = std::move(events.new_windows[0].complete);
    // The callback has been moved out, so the local copy is now its only holder, and dropping that
    // one later releases whatever it captured.
    events.new_windows.clear();
    complete(row.answer);
    // Without a deferral there is nothing to complete, but the callback must still be callable.
    EXPECT_EQ(deferral.completed, row.with_deferral ? 1 : 0);
    EXPECT_EQ(args.handled, row.handled_after);
    EXPECT_TRUE(args.unexpected.empty()) << "called " << args.unexpected.front();  // never put_NewWindow

    // Everything the back end held is released with the callback.
    complete = nullptr;
    // Each count is back to the single reference the test itself holds. A higher number would be a
    // leak, a lower one a release too many.
    EXPECT_EQ(args.refs, 1u);
    EXPECT_EQ(deferral.refs, 1u);
    EXPECT_EQ(features.refs, 1u);
}

TEST(new_window_gesture, is_what_the_runtime_says_and_none_when_it_cannot_say) {
    struct row {
        const char* name;
        BOOL user_initiated;
        HRESULT result;
        bool gesture;
    };
    // The last row reports TRUE together with a failure. The result code wins, so a gesture that
    // cannot be confirmed counts as none.
    const row rows[] = {
        {"user initiated", TRUE, S_OK, true},
        {"not user initiated", FALSE, S_OK, false},
        {"the query fails", TRUE, E_FAIL, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fake_new_window_args args;
        args.uri = L"https://example.com/";
        args.user_initiated = r.user_initiated;
        args.user_initiated_result = r.result;
        recording_events events;
        ASSERT_EQ(w32::on_new_window_requested(events, 7, &args), S_OK);
        ASSERT_EQ(events.new_windows.size(), 1u);
        EXPECT_EQ(events.new_windows[0].features.user_gesture, r.gesture);
        // Answers the request while its arguments still exist, since the callback may hold
        // references to them.
        events.new_windows[0].complete(new_window_response::deny);
    }
}

TEST(new_window_gesture, an_input_is_numbered_once_and_a_new_input_gets_the_next_number) {
    // One object sees all the steps, because it is the memory of the last tick that is being
    // tested.
    w32::input_activations numbers;
    struct step {
        std::uint32_t tick;
        std::uint64_t number;
    };
    // The number goes up by one when the tick differs from the one before and stays when it is
    // equal. The test is for difference, not for a larger value: 0 after 0xffffffff still counts
    // as a new input and gets 4. Counting starts at 1, which leaves 0 free for requests that name
    // no input.
    const step steps[] = {
        {5000, 1}, {5000, 1},        {5000, 1},  // one click's requests
        {5016, 2},                               // the next input
        {5016, 2}, {0xffffffffu, 3},             // the tick count wraps after 49.7 days
        {0, 4},                                  // and is a new input all the same
        {0, 4},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.tick);
        EXPECT_EQ(numbers.number(s.tick), s.number);
    }
}

TEST(new_window_gesture, requests_with_no_input_between_them_name_one_input) {
    // A click's loop of window.open calls and launches. The session's last
    // input is read around them: should an input arrive meanwhile (nothing
    // here makes one), the loop is run again.
    auto last_input = [] {
        LASTINPUTINFO info{};
        // GetLastInputInfo fails unless the size is filled in beforehand.
        info.cbSize = sizeof info;
        EXPECT_TRUE(GetLastInputInfo(&info));
        return info.dwTime;
    };
    recording_events events;
    // A real key press or mouse move during the loop would rightly give the later requests a new
    // number. The readings before and after detect that, and up to ten attempts make it unlikely
    // to spoil the test.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Requests recorded by a disturbed attempt are answered and dropped first, so the count
        // checked afterwards is that of the last attempt alone.
        for (auto& w : events.new_windows) w.complete(new_window_response::deny);
        events.new_windows.clear();
        const DWORD before = last_input();
        for (int i = 0; i < 2; ++i) {
            fake_new_window_args args;
            args.uri = L"https://example.com/";
            args.user_initiated = TRUE;
            ASSERT_EQ(w32::on_new_window_requested(events, 7, &args), S_OK);
        }
        // A launch goes through another handler than window.open. It is in the loop to show that
        // both handlers take their numbers from the same source.
        fake_launching_args launching;
        launching.uri = L"mailto:someone@example.test";
        launching.user_initiated = TRUE;
        ASSERT_EQ(w32::on_launching_external_uri_scheme(events, 7, &launching), S_OK);
        if (last_input() == before) break;
    }
    // Two window.open requests and one launch, all delivered through new_window_requested.
    ASSERT_EQ(events.new_windows.size(), 3u);
    const std::uint64_t first = events.new_windows[0].features.activation;
    EXPECT_NE(first, 0u) << "the input is not named";
    for (auto& w : events.new_windows) {
        EXPECT_TRUE(w.features.user_gesture);
        EXPECT_EQ(w.features.activation, first);
        w.complete(new_window_response::deny);
    }
}

// The test names are built from the index because googletest accepts only letters, digits and
// underscores in them, and the rows' own names hold spaces and commas.
INSTANTIATE_TEST_SUITE_P(
    win32, new_window_requests,
    ::testing::Values(
        new_window_row{"deny completes the deferral, still handled", true, true, new_window_response::deny, {TRUE}},
        new_window_row{"no features given", true, false, new_window_response::deny, {TRUE}},
        new_window_row{"no deferral available", false, true, new_window_response::deny, {TRUE}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

// ---- Navigation starting --------------------------------------------------------------

TEST(win32_navigation, cancels_only_when_the_core_says_no) {
    using enum mistlane::shell::navigation_answer;
    struct row {
        const char* name;
        bool uri_fails;
        mistlane::shell::navigation_answer answer;
        // A list, because an event without a readable address must not reach the core at all: that
        // row expects it to be empty.
        std::vector<std::string> delivered;
        std::vector<BOOL> cancels;
        bool started;  // the address, the answer and the id are passed back
    };
    // Refusing is the only answer that calls put_Cancel; proceeding and handing over both leave
    // the event untouched. When the address cannot be read, the navigation is cancelled without
    // asking, although the core's answer is set to cancel in that row too; the empty delivered
    // list shows that it was not consulted.
    const row rows[] = {
        {"proceed", false, proceed, {"mailto:a@example.test"}, {}, true},
        {"refused", false, cancel, {"mailto:a@example.test"}, {TRUE}, true},
        // Left to go on to the runtime's launch event, where it is handed
        // over.
        {"handed over", false, hand_over, {"mailto:a@example.test"}, {}, true},
        {"no address from the engine", true, cancel, {}, {}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_navigation_args args;
        args.uri = L"mailto:a@example.test";
        args.uri_fails = r.uri_fails;
        recording_events events;
        events.answer = r.answer;
        // The last argument is left out here and given further down, so both ways of calling the
        // handler are checked for the same result.
        EXPECT_EQ(w32::on_navigation_starting(events, 1, &args), S_OK);
        EXPECT_EQ(events.navigations, r.delivered);
        EXPECT_EQ(args.cancels, r.cancels);
        EXPECT_TRUE(args.unexpected.empty());

        // The same navigation again, with what it came to passed back.
        fake_navigation_args again;
        again.uri = args.uri;
        again.uri_fails = r.uri_fails;
        w32::started_navigation started;
        EXPECT_EQ(w32::on_navigation_starting(events, 1, &again, &started), S_OK);
        EXPECT_EQ(again.cancels, r.cancels);
        EXPECT_EQ(started.address, r.started ? "mailto:a@example.test" : "");
        // Without an address the record keeps its initial values, and its answer reads proceed
        // although the navigation was cancelled. The missing id, checked next, is what tells this
        // case from a real proceed.
        EXPECT_EQ(started.answer, r.started ? r.answer : proceed);
        EXPECT_EQ(started.id, r.started ? std::optional<std::uint64_t>(42) : std::nullopt);
    }
}

TEST(win32_navigation, the_runtimes_own_launch_is_cancelled_and_the_address_handed_over_with_its_gesture) {
    struct row {
        const char* name;
        bool uri_fails;
        BOOL user_initiated;
        HRESULT user_initiated_result;
        bool handed_over;
        bool gesture;
    };
    // Whether the address can be read decides if anything is handed over; the gesture only travels
    // along with it. A gesture that cannot be read is passed on as none, and the launch is still
    // handed over.
    const row rows[] = {
        {"a click", false, TRUE, S_OK, true, true},
        {"a script without a gesture", false, FALSE, S_OK, true, false},
        {"the gesture cannot be read: counts as none", false, TRUE, E_FAIL, true, false},
        {"no address from the runtime: still cancelled, nothing handed over", true, TRUE, S_OK, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_launching_args args;
        args.uri = L"mailto:someone@example.test?subject=h\u00e9";
        args.uri_fails = r.uri_fails;
        args.user_initiated = r.user_initiated;
        args.user_initiated_result = r.user_initiated_result;
        recording_events events;
        EXPECT_EQ(w32::on_launching_external_uri_scheme(events, 3, &args), S_OK);
        // The same in each row: the runtime's own launch is cancelled exactly once, even when its
        // address is unreadable. Otherwise the runtime would go on to its own prompt or launch
        // beside the one the core decides about.
        EXPECT_EQ(args.cancels, std::vector<BOOL>{TRUE});
        EXPECT_TRUE(events.navigations.empty());  // the watch saw it at NavigationStarting
        EXPECT_TRUE(args.unexpected.empty());
        ASSERT_EQ(events.new_windows.size(), r.handed_over ? 1u : 0u);
        // Nothing was recorded for this row, so there is no first element to look at.
        if (!r.handed_over) continue;
        EXPECT_EQ(events.new_windows[0].id, 3u);
        EXPECT_EQ(events.new_windows[0].address, "mailto:someone@example.test?subject=h\xc3\xa9");
        EXPECT_EQ(events.new_windows[0].features.user_gesture, r.gesture);
        events.new_windows[0].complete(new_window_response::deny);
    }
    recording_events none;
    // A null argument pointer is refused before anything is delivered.
    EXPECT_EQ(w32::on_launching_external_uri_scheme(none, 3, nullptr), E_POINTER);
    EXPECT_TRUE(none.new_windows.empty());
}

// ---- A page process that failed ----------------------------------------------------------

// Reports of a renderer that does not answer, at the times given (ms): the
// one after which it counts as exited, if any.
TEST(win32_process_failed, a_renderer_that_stays_unresponsive_counts_as_exited) {
    struct row {
        const char* name;
        std::vector<std::uint64_t> reports;
        std::optional<std::size_t> exited_at;  // index into reports
    };
    // Two limits are at work. A run counts as exited 15000 ms after its first report, and a pause
    // of more than 10000 ms between two reports begins a new run. In the fifth row 10000 to 20001
    // is 10001, so the run restarts at 20001 and ends at 35001, index 6. A pause of exactly 10000
    // continues the run. A time earlier than the last one also restarts it.
    const row rows[] = {
        {"one report: it may come back", {1000}, std::nullopt},
        {"every 5 s for 15 s", {1000, 6000, 11000, 16000}, 3},
        {"every 2 s: just short of the limit", {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000}, std::nullopt},
        {"every 2 s: at the limit", {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 15000}, 8},
        {"a pause longer than the gap starts afresh", {0, 5000, 10000, 20001, 25000, 30000, 35001}, 6},
        {"a pause of exactly the gap does not", {0, 10000, 15000}, 2},
        {"a clock that went back starts afresh", {20000, 5000, 10000, 15000, 20000}, 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh watch for each row. It carries the state from one report to the next, so sharing
        // it would let one row's times run into the next.
        w32::unresponsive_watch watch;
        std::optional<std::size_t> exited;
        for (std::size_t i = 0; i < r.reports.size(); ++i) {
            if (w32::unresponsive_counts_as_exited(watch, r.reports[i])) {
                EXPECT_FALSE(exited.has_value()) << "exited twice";
                exited = i;
                // Counting as exited has to reset the watch to its initial state, or the very next
                // report would count as another exit at once.
                EXPECT_EQ(watch, w32::unresponsive_watch{}) << "the watch starts afresh";
            }
        }
        EXPECT_EQ(exited, r.exited_at);
    }
    // After it counted as exited, the next report is the first of a new run.
    w32::unresponsive_watch watch;
    for (std::uint64_t t : {0u, 5000u, 10000u}) EXPECT_FALSE(w32::unresponsive_counts_as_exited(watch, t));
    EXPECT_TRUE(w32::unresponsive_counts_as_exited(watch, 15000));
    // Shows that the new run starts at 20000 and not at 15000: measured from 15000, the report at
    // 30000 would already be at the limit. Measured from 20000, the limit is reached at 35000.
    for (std::uint64_t t : {20000u, 25000u, 30000u}) EXPECT_FALSE(w32::unresponsive_counts_as_exited(watch, t));
    EXPECT_TRUE(w32::unresponsive_counts_as_exited(watch, 35000));
}

TEST(win32_process_failed, only_the_main_frames_renderer_exit_reloads) {
    namespace kind = wv::process_failed_kind;
    struct row {
        const char* name;
        // A plain number, as the runtime reports it, so values that match no constant can be tried
        // as well. 42 and -1 must both fall on the side of not reloading.
        int kind;
        bool reloads;
    };
    const row rows[] = {
        {"render process exited", kind::render_process_exited, true},
        {"browser process exited: built again, not reloaded", kind::browser_process_exited, false},
        {"renderer unresponsive: it may recover", kind::render_process_unresponsive, false},
        {"a sub-frame's renderer exited: the page stays", kind::frame_render_process_exited, false},
        {"utility process", kind::utility_process_exited, false},
        {"sandbox helper", kind::sandbox_helper_process_exited, false},
        {"GPU process", kind::gpu_process_exited, false},
        {"plug-in process", kind::ppapi_plugin_process_exited, false},
        {"plug-in broker", kind::ppapi_broker_process_exited, false},
        {"unknown process", kind::unknown_process_exited, false},
        {"a kind this build does not know", 42, false},
        {"negative", -1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(w32::reloads_after_process_failure(r.kind), r.reloads);
    }
    // The documented values of the kinds the decision names.
    EXPECT_EQ(kind::browser_process_exited, 0);
    // The rows above use the constants on both sides and would pass even with wrong values.
    // Pinning the numbers ties the decision to what the runtime really sends.
    EXPECT_EQ(kind::render_process_exited, 1);
    EXPECT_EQ(kind::render_process_unresponsive, 2);
    EXPECT_EQ(kind::frame_render_process_exited, 3);
}

// ---- Missing-runtime dialog ---------------------------------------------------------------

struct shell_execute_call {
    HWND owner;
    std::wstring verb, file;
    // Tells a null argument from an empty string, which the copied texts alone would no longer
    // show.
    bool has_verb, has_params, has_dir;
    INT show;
};
// Global because the fake below is a plain function pointer and cannot capture anything. It must
// be cleared before each use.
std::vector<shell_execute_call> g_opened;

HINSTANCE WINAPI fake_shell_execute(HWND owner, LPCWSTR verb, LPCWSTR file, LPCWSTR params, LPCWSTR dir, INT show) {
    g_opened.push_back(
        {owner, verb ? verb : L"", file ? file : L"", verb != nullptr, params != nullptr, dir != nullptr, show});
    // ShellExecute reports success with a value above 32, so 42 reads as success.
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

// Checks the prepared configuration without showing a dialog: preparing fills the structure, and
// nothing here passes it to the system.
TEST(win32_runtime_dialog, has_the_fixed_title_text_and_buttons) {
    w32::runtime_dialog dialog;
    w32::prepare_runtime_dialog(dialog, fake_shell_execute);
    const TASKDIALOGCONFIG& c = dialog.config;
    EXPECT_EQ(c.cbSize, sizeof(TASKDIALOGCONFIG));
    EXPECT_EQ(c.hwndParent, nullptr);
    EXPECT_STREQ(c.pszWindowTitle, L"Error");
    EXPECT_EQ(c.pszMainIcon, TD_ERROR_ICON);
    EXPECT_EQ(c.dwCommonButtons, static_cast<TASKDIALOG_COMMON_BUTTON_FLAGS>(TDCBF_OK_BUTTON));
    // The content holds a link in markup, which is shown as plain text unless hyperlinks are
    // enabled, and no click would be reported. Allowing cancellation lets Escape and the close
    // button dismiss the dialog.
    EXPECT_EQ(c.dwFlags, static_cast<TASKDIALOG_FLAGS>(TDF_ALLOW_DIALOG_CANCELLATION | TDF_ENABLE_HYPERLINKS));
    EXPECT_EQ(c.cButtons, 0u);
    EXPECT_STREQ(c.pszContent,
                 L"Could not find the WebView2 Runtime.\n\n"
                 L"Make sure it is installed or download it from "
                 L"<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
                 L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</a>\n\n"
                 L"You may have it installed on another user account, but it is not available for this one.");
    EXPECT_EQ(w32::runtime_missing_error, "Could not find the webview runtime, make sure it is installed");
}

TEST(win32_runtime_dialog, a_clicked_link_opens_in_the_default_handler_and_keeps_the_dialog) {
    struct row {
        const char* name;
        UINT notification;
        bool opens;
    };
    const row rows[] = {
        {"hyperlink", TDN_HYPERLINK_CLICKED, true},
        {"button", TDN_BUTTON_CLICKED, false},
        {"created", TDN_CREATED, false},
    };
    w32::runtime_dialog dialog;
    w32::prepare_runtime_dialog(dialog, fake_shell_execute);
    const wchar_t* link = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Emptied for each row, so an opener call left from the hyperlink row cannot be mistaken
        // for one made by a later notification.
        g_opened.clear();
        // Calls the callback as the dialog would. For a clicked link the last parameter points to
        // the link's text; the other rows pass the same pointer, so only the kind of notification
        // can decide whether something opens.
        const HRESULT hr = dialog.config.pfCallback(nullptr, r.notification, IDOK, reinterpret_cast<LPARAM>(link),
                                                    dialog.config.lpCallbackData);
        EXPECT_EQ(hr, S_OK);  // S_FALSE on a button would keep it open; S_OK lets OK close it
        if (!r.opens) {
            EXPECT_TRUE(g_opened.empty());
            continue;
        }
        ASSERT_EQ(g_opened.size(), 1u);
        const auto& call = g_opened[0];
        EXPECT_EQ(call.owner, nullptr);
        // No verb means the default action of the address's handler, which for a web address is to
        // open it in the user's browser.
        EXPECT_FALSE(call.has_verb);
        EXPECT_EQ(call.file, link);
        EXPECT_FALSE(call.has_params);
        EXPECT_FALSE(call.has_dir);
        EXPECT_EQ(call.show, SW_SHOWNORMAL);
    }
}

// ---- COM objects of our own ----------------------------------------------------------------

// An object answers for its interfaces and each interface they continue,
// and for nothing else.
TEST(win32_com, query_interface_walks_the_interfaces_an_object_continues) {
    struct row {
        const char* name;
        const GUID* iid;
        // What each of three objects is expected to answer. The rows cover the first, middle and
        // last interface of a chain as well as interfaces from another chain.
        bool settings9, controller4, options;
    };
    const row rows[] = {
        {"IUnknown", &IID_IUnknown, true, true, true},
        {"ICoreWebView2Settings", &wv::iid_settings, true, false, false},
        {"ICoreWebView2Settings2", &wv::iid_settings2, true, false, false},
        {"ICoreWebView2Settings6", &wv::iid_settings6, true, false, false},
        {"ICoreWebView2Settings8", &wv::iid_settings8, true, false, false},
        {"ICoreWebView2Settings9", &wv::iid_settings9, true, false, false},
        {"ICoreWebView2Controller", &wv::iid_controller, false, true, false},
        {"ICoreWebView2Controller3", &wv::iid_controller3, false, true, false},
        {"ICoreWebView2Controller4", &wv::iid_controller4, false, true, false},
        {"ICoreWebView2EnvironmentOptions", &wv::iid_environment_options, false, false, true},
        {"ICoreWebView2_4", &wv::iid_webview_4, false, false, false},
        {"a handler", &wv::iid_navigation_starting_handler, false, false, false},
    };
    auto options = w32::make_environment_options(L"en");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // answers_for looks only at the interfaces above IUnknown, so IUnknown itself is expected
        // to be false here and is left to QueryInterface. The comparison is by address, which
        // works because the row holds the address of that same constant.
        EXPECT_EQ(w32::detail::answers_for<wv::ICoreWebView2Settings9>(*r.iid), r.settings9 && r.iid != &IID_IUnknown);
        EXPECT_EQ(w32::detail::answers_for<wv::ICoreWebView2Controller4>(*r.iid),
                  r.controller4 && r.iid != &IID_IUnknown);
        // Starts as a value that is not null, so that a refused query visibly has to clear it.
        void* out = reinterpret_cast<void*>(1);
        const HRESULT hr = options->QueryInterface(*r.iid, &out);
        EXPECT_EQ(hr, r.options ? S_OK : E_NOINTERFACE);
        if (r.options) {
            EXPECT_EQ(out, static_cast<void*>(options.get()));
            // Gives back the reference the query added. The same options object serves all the
            // rows, so its count would otherwise grow with each success.
            static_cast<IUnknown*>(out)->Release();
        } else {
            EXPECT_EQ(out, nullptr);
        }
    }
}

// make_handler<I>(fn): Invoke calls fn with the runtime's arguments and hands
// back its result; the handler answers for I and IUnknown only, and goes
// (with what fn captured) when the last reference is released.
TEST(win32_com, a_handler_calls_its_function_and_lives_as_long_as_its_references) {
    // The shared object is a probe for the handler's lifetime: the function captures it, and the
    // weak pointer tells whether the function still exists.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    HRESULT seen_hr = S_OK;
    wv::ICoreWebView2Environment* seen_env = nullptr;
    auto handler = w32::make_handler<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [alive, &seen_hr, &seen_env](HRESULT hr, auto* env) {
            seen_hr = hr;
            seen_env = env;
            return E_ABORT;
        });
    // From here on the handler's captured copy is the only owner, so the weak pointer expires
    // exactly when the handler is destroyed.
    alive.reset();
    // An invented address, used only to be compared. Neither the handler nor its function may look
    // behind it.
    auto* fake_env = reinterpret_cast<wv::ICoreWebView2Environment*>(0x1234);
    // Three different error codes or pointers would hide no mix-up: the code passed in, the one
    // returned and the pointer are each checked separately.
    EXPECT_EQ(handler->Invoke(E_ACCESSDENIED, fake_env), E_ABORT);
    EXPECT_EQ(seen_hr, E_ACCESSDENIED);
    EXPECT_EQ(seen_env, fake_env);

    void* out = nullptr;
    ASSERT_EQ(handler->QueryInterface(wv::iid_environment_completed_handler, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(handler.get()));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(handler->QueryInterface(wv::iid_controller_completed_handler, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The query has already added a reference, and adopt takes it over without adding another.
    // Counting it twice would keep the handler alive after both pointers are reset, and the last
    // check would fail.
    auto second = w32::com_ptr<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::adopt(
        static_cast<wv::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>([&] {
            void* p = nullptr;
            // Asks for IUnknown, so this also shows that a reference gained through that interface
            // keeps the handler alive like one gained through its own.
            handler->QueryInterface(IID_IUnknown, &p);
            return p;
        }()));
    handler.reset();
    EXPECT_FALSE(watch.expired());  // the second reference keeps it
    second.reset();
    EXPECT_TRUE(watch.expired());
}

// ---- Environment options -----------------------------------------------------------------

TEST(win32_environment_options, answer_the_fixed_values) {
    // A language other than the user's own is passed in, so finding it again shows that the
    // argument was used.
    auto options = w32::make_environment_options(L"de-CH");
    LPWSTR text = nullptr;
    ASSERT_EQ(options->get_AdditionalBrowserArguments(&text), S_OK);
    // The same pointer variable serves three getters. Each string is taken over before the next
    // getter overwrites the pointer, or it would be lost.
    EXPECT_EQ(w32::take_co_string(text), "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                                         "--autoplay-policy=no-user-gesture-required");
    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&text), S_OK);
    EXPECT_EQ(w32::take_co_string(text), "143.0.3650.58");
    ASSERT_EQ(options->get_Language(&text), S_OK);
    EXPECT_EQ(w32::take_co_string(text), "de-CH");
    // Starts as TRUE, so reading FALSE proves that the getter wrote it. The extensions flag below
    // is set up the same way.
    BOOL sso = TRUE;
    ASSERT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
    EXPECT_FALSE(sso);

    // The sixth options interface does not continue the first one but starts again from IUnknown,
    // so the object carries two separate method tables. Querying from one to the other and back
    // must lead to the same object.
    auto six = options.query<wv::ICoreWebView2EnvironmentOptions6>();
    ASSERT_TRUE(six);
    BOOL extensions = TRUE;
    ASSERT_EQ(six->get_AreBrowserExtensionsEnabled(&extensions), S_OK);
    EXPECT_FALSE(extensions);
    auto base_again = six.query<wv::ICoreWebView2EnvironmentOptions>();
    EXPECT_EQ(base_again.get(), options.get());

    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(options->QueryInterface(wv::iid_controller2, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST(win32_environment_options, language_is_a_locale_name) {
    const std::wstring language = w32::user_ui_language();
    ASSERT_FALSE(language.empty());
    // Locale names separate language and region with a hyphen, as in de-CH. An underscore would be
    // the form used by other systems.
    EXPECT_EQ(language.find(L'_'), std::wstring::npos);
    // Windows functions that return the length of such a name count the terminating zero. Kept in
    // the string, it would be an invisible last character.
    EXPECT_NE(language.back(), L'\0');
}

// ---- Settings -------------------------------------------------------------------------------

TEST(win32_settings, every_web_view_gets_the_fixed_table) {
    struct row {
        const char* name;
        int version;
        std::vector<std::pair<std::string, BOOL>> puts;
    };
    // These six belong to the first settings interface, which each runtime has, so they are
    // expected whatever the version. Their order matters, because the lists are compared element
    // by element.
    const std::vector<std::pair<std::string, BOOL>> base = {
        {"put_AreDevToolsEnabled", FALSE}, {"put_AreDefaultContextMenusEnabled", TRUE},
        {"put_IsStatusBarEnabled", FALSE}, {"put_IsZoomControlEnabled", FALSE},
        {"put_IsScriptEnabled", TRUE},     {"put_IsWebMessageEnabled", TRUE}};
    auto with = [&](std::vector<std::pair<std::string, BOOL>> more) {
        auto all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // At version 5 the settings from interfaces 3, 4 and 5 are applied, while swipe navigation
    // from 6 and the non-client regions from 9 are skipped. An older runtime therefore loses only
    // the settings it does not know, and the rest still apply.
    const row rows[] = {
        {"current runtime", 9,
         with({{"put_AreBrowserAcceleratorKeysEnabled", TRUE},
               {"put_IsGeneralAutofillEnabled", TRUE},
               {"put_IsPinchZoomEnabled", FALSE},
               {"put_IsSwipeNavigationEnabled", FALSE},
               {"put_IsNonClientRegionSupportEnabled", TRUE}})},
        {"runtime without the later settings", 1, base},
        {"runtime with settings up to 5", 5,
         with({{"put_AreBrowserAcceleratorKeysEnabled", TRUE},
               {"put_IsGeneralAutofillEnabled", TRUE},
               {"put_IsPinchZoomEnabled", FALSE}})},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_settings settings;
        settings.version = r.version;
        w32::apply_settings(&settings);
        EXPECT_EQ(settings.puts, r.puts);
        EXPECT_TRUE(settings.unexpected.empty());
        // Each later interface is obtained by a query that adds a reference. The count shows that
        // all of them were released again.
        EXPECT_EQ(settings.refs, 1u);
    }
}

// ---- Page bridge envelope ---------------------------------------------------------------------

TEST(win32_bridge, envelope_from_the_page) {
    struct row {
        const char* name;
        std::string text;
        bool ok;
        std::uint64_t id;
        std::string message;
    };
    // The text is split at the first new line: digits before it are the id and all that follows is
    // the message, further new lines included, so "3\na\nb" gives 3 and "a\nb". An id of 0 is
    // refused like no id at all. The long id has 21 digits, one more than the largest 64-bit
    // number.
    const row rows[] = {
        {"plain", "12\n{\"cmd\":\"x\"}", true, 12, "{\"cmd\":\"x\"}"},
        {"message with new lines", "3\na\nb", true, 3, "a\nb"},
        {"empty message", "1\n", true, 1, ""},
        {"no separator", "12{\"cmd\":1}", false, 0, ""},
        {"no id", "\n{}", false, 0, ""},
        {"id zero", "0\n{}", false, 0, ""},
        {"not a number", "1a\n{}", false, 0, ""},
        {"negative", "-1\n{}", false, 0, ""},
        {"too long", "123456789012345678901\n{}", false, 0, ""},
        {"a page's own message", "hello", false, 0, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto parsed = w32::parse_bridge_envelope(r.text);
        // An ASSERT, because the next lines read the parsed envelope, which exists only on
        // success.
        ASSERT_EQ(parsed.has_value(), r.ok);
        if (r.ok) {
            EXPECT_EQ(parsed->id, r.id);
            EXPECT_EQ(parsed->message, r.message);
        }
    }
}

TEST(win32_bridge, reply_to_the_page) {
    // A reply is a marker between two bytes of value 1, then the id, another such byte and a JSON
    // object. The value is put in as it comes, so it must already be JSON, and an empty one
    // becomes null to keep the object valid. The expected text is split before the id because a
    // hex escape would otherwise swallow the digit.
    EXPECT_EQ(w32::bridge_reply(5, bridge_answer{true, "{\"a\":1}"}), "\x01mistlane-bridge\x01"
                                                                      "5\x01{\"ok\":true,\"value\":{\"a\":1}}");
    // The error, too, is inserted as it is: the quotes around it come from the answer, not from
    // the reply function.
    EXPECT_EQ(w32::bridge_reply(9, bridge_answer{false, "\"Command x not allowed by ACL\""}),
              "\x01mistlane-bridge\x01"
              "9\x01{\"ok\":false,\"error\":\"Command x not allowed by ACL\"}");
    EXPECT_EQ(w32::bridge_reply(1, bridge_answer{true, ""}), "\x01mistlane-bridge\x01"
                                                             "1\x01{\"ok\":true,\"value\":null}");
    const std::string script = w32::bridge_transport_source();
    EXPECT_NE(script.find("__MISTLANE_TRANSPORT__"), std::string::npos);
    EXPECT_NE(script.find("chrome.webview"), std::string::npos);
}

// ---- Local content ------------------------------------------------------------------------------

TEST(win32_local_content, headers) {
    local_response r;
    r.headers = {{"access-control-allow-origin", "http://mistlane.localhost"}, {"content-type", "text/html"}};
    // Lines are joined with a carriage return and line feed between them and none after the last.
    // No headers give an empty string, not a lone line end.
    EXPECT_EQ(w32::response_header_block(r),
              L"access-control-allow-origin: http://mistlane.localhost\r\ncontent-type: text/html");
    EXPECT_EQ(w32::response_header_block(local_response{}), L"");
}

// ---- Icon, geometry, theme, text ------------------------------------------------------------------

TEST(win32_icon, rgba_becomes_bgra_with_straight_alpha) {
    // Only the first and third byte of each pixel change places. The pixel 1, 2, 3 with alpha 4
    // shows that the colours are not multiplied by alpha: that would turn them all to 0.
    const std::uint8_t rgba[] = {1, 2, 3, 4, 250, 240, 232, 255, 0, 0, 0, 0};
    const std::vector<std::uint8_t> expected = {3, 2, 1, 4, 232, 240, 250, 255, 0, 0, 0, 0};
    EXPECT_EQ(w32::rgba_to_bgra(rgba), expected);

    // 32 x 32 pixels of 4 bytes are 4096 bytes. The refused image below claims the same size with
    // one pixel less, 4092 bytes.
    std::vector<std::uint8_t> pixels(32 * 32 * 4, 0x80);
    EXPECT_TRUE(w32::make_window_icon(mistlane::manifest::rgba_image{32, 32, pixels}));
    // A buffer of the wrong size is refused, not read past its end.
    EXPECT_FALSE(w32::make_window_icon(
        mistlane::manifest::rgba_image{32, 32, std::span<const std::uint8_t>(pixels.data(), pixels.size() - 4)}));
    EXPECT_FALSE(w32::make_window_icon(mistlane::manifest::rgba_image{}));
}

TEST(win32_geometry, logical_sizes_scale_and_centre) {
    struct row {
        const char* name;
        std::uint32_t logical;
        UINT dpi;
        int physical;
    };
    // The size is multiplied by the DPI and divided by 96, then rounded to the nearest pixel: 301
    // x 168 / 96 is 526.75 and gives 527, where cutting off would give 526.
    const row rows[] = {
        {"100 %", 1440, 96, 1440},       {"125 %", 1440, 120, 1800}, {"150 %", 420, 144, 630},
        {"175 % rounds", 301, 168, 527}, {"200 %", 900, 192, 1800},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(w32::to_physical(r.logical, r.dpi), r.physical);
    }
    const RECT work{0, 0, 1920, 1040};
    // Half of the space left over goes on each side: (1920 - 420) / 2 is 750 and (1040 - 300) / 2
    // is 370.
    const POINT p = w32::centre_in(work, 420, 300);
    EXPECT_EQ(p.x, 750);
    EXPECT_EQ(p.y, 370);
    const RECT second{1920, 100, 3840, 1180};
    // A second monitor's area does not start at 0, so its origin has to be added: 1920 + (1920 -
    // 1440) / 2 is 2160, and 100 + (1080 - 900) / 2 is 190.
    const POINT q = w32::centre_in(second, 1440, 900);
    EXPECT_EQ(q.x, 2160);
    EXPECT_EQ(q.y, 190);
}

// A centred frame stays inside the work area: it shrinks to it, down to the
// minimum size, which is itself limited to the area.
TEST(win32_geometry, a_centred_frame_is_kept_inside_the_work_area) {
    struct row {
        const char* name;
        RECT work;
        SIZE outer, min_outer;
        RECT expected;
    };
    // Width and height are treated separately. In the first row (1920 - 1454) / 2 is 233, and
    // (1040 - 939) / 2 is 50.5, cut to 50. In the row that is only too tall, the height shrinks to
    // 700 while the width stays 1454. Where the minimum is larger than the area, the area wins, so
    // the frame does not reach beyond it.
    const row rows[] = {
        {"fits: centred", {0, 0, 1920, 1040}, {1454, 939}, {814, 539}, {233, 50, 1687, 989}},
        {"1366 x 768 with a taskbar: shrinks to the area",
         {0, 0, 1366, 728},
         {1454, 939},
         {814, 539},
         {0, 0, 1366, 728}},
        {"1920 x 1080 at 150 %: shrinks to the area",
         {0, 0, 1920, 1032},
         {2174, 1396},
         {1214, 800},
         {0, 0, 1920, 1032}},
        {"only too tall: keeps its width, centred across",
         {0, 0, 1920, 700},
         {1454, 939},
         {814, 539},
         {233, 0, 1687, 700}},
        {"the minimum size is larger than the area: limited to it",
         {0, 0, 700, 500},
         {1454, 939},
         {814, 539},
         {0, 0, 700, 500}},
        {"1366 x 768 at 150 %: taller minimum, limited to the area",
         {0, 0, 1366, 728},
         {2174, 1396},
         {1550, 1089},
         {0, 0, 1366, 728}},
        {"1920 x 1080 at 150 % with a taskbar: only the height limited",
         {0, 0, 1920, 1032},
         {1600, 1396},
         {1550, 1089},
         {160, 0, 1760, 1032}},
        {"a work area that does not start at 0", {-1366, 40, 0, 768}, {1454, 939}, {814, 539}, {-1366, 40, 0, 768}},
        {"no minimum size", {0, 0, 1000, 600}, {1454, 939}, {0, 0}, {0, 0, 1000, 600}},
        {"a small window stays as it is", {0, 0, 1366, 728}, {436, 316}, {0, 0}, {465, 206, 901, 522}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const RECT got = w32::frame_in_work_area(r.work, r.outer, r.min_outer);
        // Compared edge by edge, because RECT has no comparison operator; a failure then also says
        // which edge is wrong.
        EXPECT_EQ(got.left, r.expected.left);
        EXPECT_EQ(got.top, r.expected.top);
        EXPECT_EQ(got.right, r.expected.right);
        EXPECT_EQ(got.bottom, r.expected.bottom);
    }
}

// What the user can drag the window down to (WM_GETMINMAXINFO): its minimum,
// but never more than the work area of its monitor.
TEST(win32_geometry, the_minimum_frame_is_limited_to_the_work_area) {
    struct row {
        const char* name;
        SIZE min_outer;
        RECT work;
        SIZE expected;
    };
    // Each direction takes the smaller of the minimum and the area's extent. With a minimum of
    // 1550 x 1089 in 1920 x 1032, the width stays 1550 and the height becomes 1032. The extent is
    // the difference of the edges, so an area from -1366 to 0 is 1366 wide. A minimum of 0 stays 0
    // and does not grow to the area.
    const row rows[] = {
        {"fits", {1038, 739}, {0, 0, 1920, 1040}, {1038, 739}},
        {"1366 x 768 at 150 %", {1550, 1089}, {0, 0, 1366, 728}, {1366, 728}},
        {"1920 x 1080 at 150 % with a taskbar", {1550, 1089}, {0, 0, 1920, 1032}, {1550, 1032}},
        {"a work area that does not start at 0", {1550, 1089}, {-1366, 40, 0, 768}, {1366, 728}},
        {"no minimum", {0, 0}, {0, 0, 1366, 728}, {0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const SIZE got = w32::min_frame_in_work_area(r.min_outer, r.work);
        EXPECT_EQ(got.cx, r.expected.cx);
        EXPECT_EQ(got.cy, r.expected.cy);
    }
}

TEST(win32_theme, apps_use_light_theme_value) {
    struct row {
        const char* name;
        // Nothing stands for a registry value that is not there. The result is then empty too,
        // rather than a guess, and the row's expected theme is not read.
        std::optional<DWORD> value;
        bool ok;
        theme expected;
    };
    // Only 0 means dark; any other number counts as light, as the row with 2 shows.
    const row rows[] = {
        {"dark", DWORD{0}, true, theme::dark},
        {"light", DWORD{1}, true, theme::light},
        {"other non-zero", DWORD{2}, true, theme::light},
        {"no value", std::nullopt, false, theme::light},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto t = w32::theme_from_apps_use_light_theme(r.value);
        ASSERT_EQ(t.has_value(), r.ok);
        if (r.ok) {
            EXPECT_EQ(*t, r.expected);
        }
    }
    EXPECT_TRUE(w32::is_colour_set_change(reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
    EXPECT_FALSE(w32::is_colour_set_change(reinterpret_cast<LPARAM>(L"WindowMetrics")));
    // The system may send a settings change without a name, and the parameter is then 0. It must
    // not be read as a string.
    EXPECT_FALSE(w32::is_colour_set_change(0));
}

TEST(win32_text, utf8_and_utf16_round_trip) {
    // Covers the lengths that differ between the encodings: U+2026 is three bytes and one UTF-16
    // unit, while U+1F30A is four bytes and two units. Both directions have to keep such a pair
    // together.
    EXPECT_EQ(w32::widen("Mistlane \xe2\x80\xa6 \xf0\x9f\x8c\x8a"), L"Mistlane \u2026 \U0001F30A");
    EXPECT_EQ(w32::narrow(L"Mistlane \u2026 \U0001F30A"), "Mistlane \xe2\x80\xa6 \xf0\x9f\x8c\x8a");
    const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    // Half of a surrogate pair has no UTF-8 form. It becomes U+FFFD, the bytes EF BF BD, and the
    // letters around it are kept.
    EXPECT_EQ(w32::narrow(lone), "a\xef\xbf\xbd"
                                 "b");
    const std::string described = w32::hresult_text(E_ACCESSDENIED);
    // Looks only for the code, since the system's own message for it depends on the language of
    // the installation.
    EXPECT_NE(described.find("(HRESULT 0x80070005)"), std::string::npos) << described;
}

// ---- Vtable slots ----------------------------------------------------------------------------------
// The slot of each method we call, counted from IUnknown's three, in the
// published order. A method inserted or dropped by mistake moves these.

template <class M>
std::size_t slot_of(M member) {
    // Itanium C++ ABI (mingw-w64): a pointer to a virtual member function
    // holds 1 + the byte offset of its vtable entry.
    static_assert(sizeof(M) == 2 * sizeof(void*));
    // A member pointer is two words: the first holds the slot as described above, the second an
    // adjustment of the object pointer that is not used here. With 8-byte pointers, slot 5 lies at
    // offset 40 and is stored as 41, and (41 - 1) / 8 gives 5 again.
    std::uintptr_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    return (raw[0] - 1) / sizeof(void*);
}

TEST(win32_abi, called_methods_sit_in_their_published_slots) {
    struct row {
        const char* name;
        std::size_t actual;
        std::size_t expected;
    };
    // The first method after IUnknown's three is slot 3. An interface that continues another goes
    // on counting, which is why ICoreWebView2_4 is already at 75. ICoreWebView2EnvironmentOptions6
    // begins again from IUnknown, so its setter is at 4. Adding or dropping one declaration shifts
    // each slot after it, in the interfaces that continue it as well, and a call would then reach
    // another method.
    const row rows[] = {
        {"ICoreWebView2::get_Settings", slot_of(&wv::ICoreWebView2::get_Settings), 3},
        {"ICoreWebView2::get_Source", slot_of(&wv::ICoreWebView2::get_Source), 4},
        {"ICoreWebView2::Navigate", slot_of(&wv::ICoreWebView2::Navigate), 5},
        {"ICoreWebView2::add_NavigationStarting", slot_of(&wv::ICoreWebView2::add_NavigationStarting), 7},
        {"ICoreWebView2::add_ContentLoading", slot_of(&wv::ICoreWebView2::add_ContentLoading), 9},
        {"ICoreWebView2::add_NavigationCompleted", slot_of(&wv::ICoreWebView2::add_NavigationCompleted), 15},
        {"ICoreWebView2::add_ProcessFailed", slot_of(&wv::ICoreWebView2::add_ProcessFailed), 25},
        {"ICoreWebView2::remove_ProcessFailed", slot_of(&wv::ICoreWebView2::remove_ProcessFailed), 26},
        {"ICoreWebView2::AddScriptToExecuteOnDocumentCreated",
         slot_of(&wv::ICoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
        {"ICoreWebView2::Reload", slot_of(&wv::ICoreWebView2::Reload), 31},
        {"ICoreWebView2::PostWebMessageAsString", slot_of(&wv::ICoreWebView2::PostWebMessageAsString), 33},
        {"ICoreWebView2::add_WebMessageReceived", slot_of(&wv::ICoreWebView2::add_WebMessageReceived), 34},
        {"ICoreWebView2::add_NewWindowRequested", slot_of(&wv::ICoreWebView2::add_NewWindowRequested), 44},
        {"ICoreWebView2::add_WebResourceRequested", slot_of(&wv::ICoreWebView2::add_WebResourceRequested), 55},
        {"ICoreWebView2::AddWebResourceRequestedFilter", slot_of(&wv::ICoreWebView2::AddWebResourceRequestedFilter),
         57},
        {"ICoreWebView2_4::add_DownloadStarting", slot_of(&wv::ICoreWebView2_4::add_DownloadStarting), 75},
        {"ICoreWebView2_4::remove_DownloadStarting", slot_of(&wv::ICoreWebView2_4::remove_DownloadStarting), 76},
        {"ICoreWebView2_18::add_LaunchingExternalUriScheme",
         slot_of(&wv::ICoreWebView2_18::add_LaunchingExternalUriScheme), 117},
        {"ICoreWebView2_18::remove_LaunchingExternalUriScheme",
         slot_of(&wv::ICoreWebView2_18::remove_LaunchingExternalUriScheme), 118},
        {"ICoreWebView2Controller::put_IsVisible", slot_of(&wv::ICoreWebView2Controller::put_IsVisible), 4},
        {"ICoreWebView2Controller::put_Bounds", slot_of(&wv::ICoreWebView2Controller::put_Bounds), 6},
        {"ICoreWebView2Controller::MoveFocus", slot_of(&wv::ICoreWebView2Controller::MoveFocus), 12},
        {"ICoreWebView2Controller::NotifyParentWindowPositionChanged",
         slot_of(&wv::ICoreWebView2Controller::NotifyParentWindowPositionChanged), 23},
        {"ICoreWebView2Controller::Close", slot_of(&wv::ICoreWebView2Controller::Close), 24},
        {"ICoreWebView2Controller::get_CoreWebView2", slot_of(&wv::ICoreWebView2Controller::get_CoreWebView2), 25},
        {"ICoreWebView2Controller2::put_DefaultBackgroundColor",
         slot_of(&wv::ICoreWebView2Controller2::put_DefaultBackgroundColor), 27},
        {"ICoreWebView2Controller4::put_AllowExternalDrop",
         slot_of(&wv::ICoreWebView2Controller4::put_AllowExternalDrop), 37},
        {"ICoreWebView2Settings::put_IsZoomControlEnabled",
         slot_of(&wv::ICoreWebView2Settings::put_IsZoomControlEnabled), 18},
        {"ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled",
         slot_of(&wv::ICoreWebView2Settings3::put_AreBrowserAcceleratorKeysEnabled), 24},
        {"ICoreWebView2Settings4::put_IsGeneralAutofillEnabled",
         slot_of(&wv::ICoreWebView2Settings4::put_IsGeneralAutofillEnabled), 28},
        {"ICoreWebView2Settings5::put_IsPinchZoomEnabled", slot_of(&wv::ICoreWebView2Settings5::put_IsPinchZoomEnabled),
         30},
        {"ICoreWebView2Settings6::put_IsSwipeNavigationEnabled",
         slot_of(&wv::ICoreWebView2Settings6::put_IsSwipeNavigationEnabled), 32},
        {"ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled",
         slot_of(&wv::ICoreWebView2Settings9::put_IsNonClientRegionSupportEnabled), 38},
        {"ICoreWebView2Environment::CreateWebResourceResponse",
         slot_of(&wv::ICoreWebView2Environment::CreateWebResourceResponse), 4},
        {"ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess",
         slot_of(&wv::ICoreWebView2NavigationCompletedEventArgs::get_IsSuccess), 3},
        {"ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind",
         slot_of(&wv::ICoreWebView2ProcessFailedEventArgs::get_ProcessFailedKind), 3},
        {"ICoreWebView2ProcessFailedEventHandler::Invoke", slot_of(&wv::ICoreWebView2ProcessFailedEventHandler::Invoke),
         3},
        {"ICoreWebView2NavigationStartingEventArgs::put_Cancel",
         slot_of(&wv::ICoreWebView2NavigationStartingEventArgs::put_Cancel), 8},
        {"ICoreWebView2NavigationStartingEventArgs::get_NavigationId",
         slot_of(&wv::ICoreWebView2NavigationStartingEventArgs::get_NavigationId), 9},
        {"ICoreWebView2ContentLoadingEventArgs::get_NavigationId",
         slot_of(&wv::ICoreWebView2ContentLoadingEventArgs::get_NavigationId), 4},
        {"ICoreWebView2NavigationCompletedEventArgs::get_NavigationId",
         slot_of(&wv::ICoreWebView2NavigationCompletedEventArgs::get_NavigationId), 5},
        {"ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_Uri",
         slot_of(&wv::ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_Uri), 3},
        {"ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_IsUserInitiated",
         slot_of(&wv::ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_IsUserInitiated), 5},
        {"ICoreWebView2LaunchingExternalUriSchemeEventArgs::put_Cancel",
         slot_of(&wv::ICoreWebView2LaunchingExternalUriSchemeEventArgs::put_Cancel), 7},
        {"ICoreWebView2LaunchingExternalUriSchemeEventHandler::Invoke",
         slot_of(&wv::ICoreWebView2LaunchingExternalUriSchemeEventHandler::Invoke), 3},
        {"ICoreWebView2NewWindowRequestedEventArgs::put_Handled",
         slot_of(&wv::ICoreWebView2NewWindowRequestedEventArgs::put_Handled), 6},
        {"ICoreWebView2NewWindowRequestedEventArgs::GetDeferral",
         slot_of(&wv::ICoreWebView2NewWindowRequestedEventArgs::GetDeferral), 9},
        {"ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures",
         slot_of(&wv::ICoreWebView2NewWindowRequestedEventArgs::get_WindowFeatures), 10},
        {"ICoreWebView2WindowFeatures::get_Width", slot_of(&wv::ICoreWebView2WindowFeatures::get_Width), 8},
        {"ICoreWebView2WebResourceRequestedEventArgs::put_Response",
         slot_of(&wv::ICoreWebView2WebResourceRequestedEventArgs::put_Response), 5},
        {"ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString",
         slot_of(&wv::ICoreWebView2WebMessageReceivedEventArgs::TryGetWebMessageAsString), 5},
        {"ICoreWebView2DownloadStartingEventArgs::put_Handled",
         slot_of(&wv::ICoreWebView2DownloadStartingEventArgs::put_Handled), 9},
        {"ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount",
         slot_of(&wv::ICoreWebView2EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
        {"ICoreWebView2EnvironmentOptions6::put_AreBrowserExtensionsEnabled",
         slot_of(&wv::ICoreWebView2EnvironmentOptions6::put_AreBrowserExtensionsEnabled), 4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.actual, r.expected);
    }
}

// ---- Message loop ------------------------------------------------------------------------------------

TEST(win32_loop, runs_posted_tasks_in_order_from_any_thread_and_refuses_them_after_the_end) {
    // The test goes through the back end's whole life on one thread: init, run, quit, and then
    // calls made after the end. The checks depend on this order.
    mistlane::manifest::manifest m;
    m.identifier = "app.mistlane.desktop.test";
    recording_events events;
    w32::win32_backend backend;
    // No window is built: the profile folder is never made.
    ASSERT_TRUE(backend.init(m, std::string("C:\\unused\\") + m.identifier, events));
    EXPECT_TRUE(backend.is_loop_thread());
    EXPECT_EQ(backend.local_origin(false), "http://mistlane.localhost");
    EXPECT_EQ(backend.local_origin(true), "https://mistlane.localhost");

    // Needs no lock: it is written by the start function and the posted tasks, all on the loop
    // thread, and read after the loop has ended. The counter below is atomic because the worker
    // thread changes it.
    std::vector<int> order;
    std::atomic<int> from_other{0};
    auto ran = backend.run([&] {
        order.push_back(0);
        EXPECT_TRUE(backend.is_loop_thread());
        std::thread worker([&] {
            EXPECT_FALSE(backend.is_loop_thread());
            for (int i = 1; i <= 100; ++i) {
                // The number is captured by value, since the worker's loop has moved on by the
                // time the task runs. Only accepted posts are counted.
                if (backend.post([&, i] { order.push_back(i); })) ++from_other;
            }
            // Posted last, so by the rule of order it runs after the hundred tasks before it.
            // Calling quit straight from the worker could end the loop while tasks are still
            // waiting.
            backend.post([&] { backend.quit(); });
        });
        // Waits while still inside the start function, so all the posts are made before the loop
        // can run one of them. This works only as long as post does not wait for its task; if it
        // did, both threads would wait for each other.
        worker.join();
    });
    ASSERT_TRUE(ran) << ran.error().description;
    EXPECT_EQ(from_other.load(), 100);
    // The start function's 0 and the numbers 1 to 100. The size is asserted first because the loop
    // below indexes up to 100.
    ASSERT_EQ(order.size(), 101u);
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    // The loop is gone: posting fails, from this thread and from another.
    EXPECT_FALSE(backend.post([] {}));
    // Starts as true, so a false afterwards must come from post. The thread is joined in the same
    // statement, and the variable can be read right away.
    bool posted_elsewhere = true;
    std::thread([&] { posted_elsewhere = backend.post([] {}); }).join();
    EXPECT_FALSE(posted_elsewhere);
    // Unknown windows are reported, not crashed on: every call is refused
    // with the same error.
    auto error_of = [](const auto& r) { return r ? std::string("(done)") : r.error().description; };
    // No window was built, so 99 is unknown to each of these calls. They must return an error
    // value with the same text and not touch a window.
    EXPECT_EQ(error_of(backend.show(99)), "no such window");
    EXPECT_EQ(error_of(backend.focus(99)), "no such window");
    EXPECT_EQ(error_of(backend.close(99)), "no such window");
    EXPECT_EQ(error_of(backend.current_theme(99)), "no such window");
    EXPECT_EQ(error_of(backend.set_window_background(99, mistlane::shell::rgba{1, 2, 3, 255})), "no such window");
    EXPECT_EQ(error_of(backend.set_webview_background(99, mistlane::shell::rgba{1, 2, 3, 255})), "no such window");
    EXPECT_EQ(error_of(backend.facts(99)), "no such window");
    EXPECT_EQ(error_of(backend.toggle_maximize(99)), "no such window");
}

TEST(win32_process_failed, a_failed_controller_creation_is_tried_again_unless_it_cannot_work) {
    struct row {
        const char* name;
        HRESULT failure;
        bool retried;
    };
    // A failure is retried unless it is one of two that would come back: options that conflict
    // with a running instance, and a parent window that is gone. Even access denied is retried.
    // S_FALSE is a success code although it is not zero, so there is nothing to try again.
    const row rows[] = {
        {"a generic failure (the browser process exited meanwhile)", E_FAIL, true},
        {"the runtime could not reach the data folder", E_UNEXPECTED, true},
        {"access denied", E_ACCESSDENIED, true},
        {"a running instance with other options: fails again", HRESULT_FROM_WIN32(ERROR_INVALID_STATE), false},
        {"the parent window went", E_ABORT, false},
        {"no failure", S_OK, false},
        {"a success code", S_FALSE, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(w32::retries_controller_creation(r.failure), r.retried);
    }
}

TEST(win32_process_failed, the_line_for_a_view_that_could_not_be_built_says_why_and_when_it_is_tried_again) {
    struct row {
        std::uint32_t retry_in_ms;
        const char* expected;
    };
    // A delay of 0 is worded as "now" instead of "in 0 s". 1500 ms is told as 2 s, so the part of
    // a second is not simply cut off.
    const row rows[] = {
        {0, "could not build the web view of the window \"main\": could not create the web view: E_FAIL; "
            "trying again now"},
        {1000, "could not build the web view of the window \"main\": could not create the web view: E_FAIL; "
               "trying again in 1 s"},
        {30000, "could not build the web view of the window \"main\": could not create the web view: E_FAIL; "
                "trying again in 30 s"},
        {1500, "could not build the web view of the window \"main\": could not create the web view: E_FAIL; "
               "trying again in 2 s"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.retry_in_ms);
        EXPECT_EQ(w32::view_build_failed_line("main", "could not create the web view: E_FAIL", r.retry_in_ms),
                  r.expected);
    }
    // The back-off's own delays, one line each: at most one a second, and
    // one every 30 s once it has grown.
    for (std::uint32_t crashes = 1; crashes < 10; ++crashes) {
        // Takes the delays from the function that computes the back-off, so this checks that the
        // two fit together and not just the wording.
        const std::uint32_t delay = mistlane::shell::reload_delay_after_crash_ms(crashes);
        EXPECT_GE(delay, 1000u);
        // The expected seconds come from a whole-number division, so this also requires the delays
        // for these crash counts to be whole seconds; a delay of 1500 would be expected as 1 but
        // written as 2.
        EXPECT_TRUE(w32::view_build_failed_line("splash", "x", delay)
                        .ends_with("; trying again in " + std::to_string(delay / 1000) + " s"));
    }
}
