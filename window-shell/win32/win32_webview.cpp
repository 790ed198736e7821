// One web view per window: its build, its settings and events, its
// background and bounds, and the reload after its renderer exited.
#include "mistlane/os/os.hpp"
#include "win32_backend.hpp"
#include "win32_settings.hpp"
#include "win32_text.hpp"
#include "win32_navigation.hpp"

namespace mistlane::shell::win32 {

namespace {

// COREWEBVIEW2_COLOR of a colour: the runtime takes alpha 0 or 255 only, so
// anything but 0 counts as opaque.
webview2::colour runtime_colour(rgba c) { return webview2::colour{c.a == 0 ? BYTE{0} : BYTE{255}, c.r, c.g, c.b}; }

}  // namespace

result<void> win32_backend::create_webview(native_window& w, const native_window_spec& spec,
                                           HRESULT* controller_failure) {
    // Set while the build waits for the runtime (see native_window::building).
    struct building_flag {
        native_window& w;
        explicit building_flag(native_window& window) : w(window) { w.building = true; }
        ~building_flag() { w.building = false; }
        building_flag(const building_flag&) = delete;
        building_flag& operator=(const building_flag&) = delete;
    } flag(w);
    const auto closed = [] { return fail("the window was closed while its web view was being built"); };
    if (auto env = ensure_environment(); !env) return env;
    if (w.hwnd == nullptr) return closed();
    w.environment_generation = m_environment_generation;
    bool done = false;
    HRESULT outcome = E_FAIL;
    auto handler = make_handler<webview2::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [&w, &done, &outcome](HRESULT hr, auto* controller) {
            outcome = hr;
            if (SUCCEEDED(hr) && controller != nullptr) {
                w.controller = com_ptr<webview2::ICoreWebView2Controller>::ref(controller);
            }
            done = true;
            return S_OK;
        });
    // The colour behind the page, given from the start where the runtime
    // takes controller options (ICoreWebView2ControllerOptions3): a view made
    // first and coloured after shows the runtime's default, white, until then.
    if (w.transparent) w.webview_colour = rgba{0, 0, 0, 0};
    bool colour_given = false;
    com_ptr<webview2::ICoreWebView2ControllerOptions> options;
    auto env10 = m_environment.query<webview2::ICoreWebView2Environment10>();
    if (env10 && FAILED(env10->CreateCoreWebView2ControllerOptions(options.put()))) options.reset();
    if (auto o3 = options.query<webview2::ICoreWebView2ControllerOptions3>(); o3 && w.webview_colour) {
        colour_given = SUCCEEDED(o3->put_DefaultBackgroundColor(runtime_colour(*w.webview_colour)));
    }
    const HRESULT started = options
                                ? env10->CreateCoreWebView2ControllerWithOptions(w.hwnd, options.get(), handler.get())
                                : m_environment->CreateCoreWebView2Controller(w.hwnd, handler.get());
    if (FAILED(started)) {
        if (controller_failure != nullptr) *controller_failure = started;
        return fail("could not create the web view: " + hresult_text(started));
    }
    if (!wait_for(done, webview_timeout_ms)) return fail("the web view was not created within 60 seconds");
    if (w.hwnd == nullptr) return closed();
    if (FAILED(outcome) || !w.controller) {
        if (controller_failure != nullptr) *controller_failure = FAILED(outcome) ? outcome : E_FAIL;
        return fail("could not create the web view: " + hresult_text(FAILED(outcome) ? outcome : E_FAIL));
    }
    if (FAILED(w.controller->get_CoreWebView2(w.webview.put())) || !w.webview) {
        return fail("the web view controller has no web view");
    }

    com_ptr<webview2::ICoreWebView2Settings> settings;
    if (SUCCEEDED(w.webview->get_Settings(settings.put()))) apply_settings(settings.get());
    // Drops from outside are taken by the window shell: the page gets none.
    if (auto c4 = w.controller.query<webview2::ICoreWebView2Controller4>()) {
        c4->put_AllowExternalDrop(FALSE);
    }
    if (!colour_given) {
        // A colour the runtime refuses (transparency on Windows 7) leaves its
        // default; the window shell's own colours are its to choose, so this
        // is not reported.
        (void)apply_webview_background(w);
    }
    layout_webview(w);
    // A new controller counts as visible. Made visible while its window is
    // hidden, the runtime's view stays blank and ignores input once the
    // window is shown, on the stable runtime too (WebView2Feedback #4763):
    // it stays invisible until its window has been shown.
    w.view_visible = true;
    sync_view_visibility(w);
    attach_events(w);

    // Document-created scripts in order; every frame gets them (the runtime
    // has no main-frame-only form). Waiting for each keeps them in force for
    // the first navigation.
    for (const auto& script : spec.init_scripts) {
        bool added = false;
        HRESULT added_result = E_FAIL;
        auto script_handler = make_handler<webview2::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [&added, &added_result](HRESULT hr, LPCWSTR) {
                added_result = hr;
                added = true;
                return S_OK;
            });
        const std::wstring source = widen(script.source);
        const HRESULT hr = w.webview->AddScriptToExecuteOnDocumentCreated(source.c_str(), script_handler.get());
        if (FAILED(hr)) return fail("could not add a document script: " + hresult_text(hr));
        if (!wait_for(added, webview_timeout_ms)) return fail("a document script was not added within 60 seconds");
        if (w.hwnd == nullptr) return closed();
        if (FAILED(added_result)) return fail("could not add a document script: " + hresult_text(added_result));
    }

    const std::wstring address = widen(spec.initial_address);
    w.loading_address = spec.initial_address;
    const HRESULT nav = w.webview->Navigate(address.c_str());
    if (FAILED(nav)) return fail("could not open " + spec.initial_address + ": " + hresult_text(nav));
    return {};
}

void win32_backend::attach_events(native_window& w) {
    const window_id id = w.id;
    auto* events = m_events;
    auto& wv = w.webview;

    native_window* self = &w;
    const std::uint64_t generation = w.environment_generation;
    // The launch event hands a plain navigation's outside address over;
    // only with it taken is such a navigation's end left unreported.
    if (auto wv18 = wv.query<webview2::ICoreWebView2_18>()) {
        auto launching = make_handler<webview2::ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
            [events, id](auto*, auto* args) { return on_launching_external_uri_scheme(*events, id, args); });
        w.launching = event_registration(wv18, &webview2::ICoreWebView2_18::add_LaunchingExternalUriScheme,
                                         &webview2::ICoreWebView2_18::remove_LaunchingExternalUriScheme,
                                         launching.get());
    }

    auto nav = make_handler<webview2::ICoreWebView2NavigationStartingEventHandler>(
        [events, id, self](auto*, auto* args) {
            started_navigation started;
            const HRESULT hr = on_navigation_starting(*events, id, args, &started);
            if (started.answer == navigation_answer::proceed && !started.address.empty()) {
                self->loading_address = std::move(started.address);
                self->under_way = true;
            } else if (started.answer == navigation_answer::hand_over && self->launching && started.id) {
                // Handed over from the launch event; a runtime without it
                // launches the address itself, and its end is reported as
                // any other.
                self->handing_over[*started.id] = false;
                // Ids grow; the oldest left over (a navigation never ended) go.
                while (self->handing_over.size() > 8) self->handing_over.erase(self->handing_over.begin());
            }
            return hr;
        });
    auto& registered = w.registrations;
    registered.emplace_back(wv, &webview2::ICoreWebView2::add_NavigationStarting,
                            &webview2::ICoreWebView2::remove_NavigationStarting, nav.get());

    auto navigation_of = [](auto* args) -> std::optional<std::uint64_t> {
        UINT64 navigation = 0;
        if (args == nullptr || FAILED(args->get_NavigationId(&navigation))) return std::nullopt;
        return navigation;
    };

    auto source_of = [](webview2::ICoreWebView2* sender) {
        LPWSTR raw = nullptr;
        return sender != nullptr && SUCCEEDED(sender->get_Source(&raw)) ? take_co_string(raw) : std::string();
    };
    auto loading = make_handler<webview2::ICoreWebView2ContentLoadingEventHandler>(
        [events, id, self, source_of, navigation_of](auto* sender, auto* args) {
            if (auto navigation = navigation_of(args)) {
                if (auto it = self->handing_over.find(*navigation); it != self->handing_over.end()) it->second = true;
            }
            self->committed = true;  // the new document replaces the old from here on
            self->under_way = false;
            self->committed_address = source_of(sender);
            events->page_load(id, page_load_kind::started, self->committed_address);
            return S_OK;
        });
    registered.emplace_back(wv, &webview2::ICoreWebView2::add_ContentLoading,
                            &webview2::ICoreWebView2::remove_ContentLoading, loading.get());

    // Reported whether the navigation succeeded or not: an error page counts.
    // Not reported: a navigation handed over from the launch event, which
    // the runtime ends as failed with no document (reports_finished_load).
    // Only a load that succeeded counts for ending a run of crashes: the
    // runtime shows an error page after the renderer's exit, and that load
    // must not make the next reload after a crash an immediate one again.
    auto completed = make_handler<webview2::ICoreWebView2NavigationCompletedEventHandler>(
        [events, id, self, source_of, navigation_of](auto* sender, auto* args) {
            BOOL success = TRUE;
            if (args == nullptr || FAILED(args->get_IsSuccess(&success))) success = TRUE;
            if (auto navigation = navigation_of(args)) {
                if (auto it = self->handing_over.find(*navigation); it != self->handing_over.end()) {
                    const ended_navigation ended{navigation_answer::hand_over, it->second, success != FALSE};
                    self->handing_over.erase(it);
                    // It replaced no page: the view's state stays that of
                    // the page, or of the load still under way.
                    if (!reports_finished_load(ended)) return S_OK;
                }
            }
            self->crash = after_load_finished(self->crash, success != FALSE, GetTickCount64());
            if (success != FALSE) self->unresponsive = unresponsive_watch{};
            self->under_way = false;
            events->page_load(id, page_load_kind::finished, source_of(sender));
            return S_OK;
        });
    registered.emplace_back(wv, &webview2::ICoreWebView2::add_NavigationCompleted,
                            &webview2::ICoreWebView2::remove_NavigationCompleted, completed.get());

    auto new_window = make_handler<webview2::ICoreWebView2NewWindowRequestedEventHandler>(
        [events, id](auto*, auto* args) { return on_new_window_requested(*events, id, args); });
    registered.emplace_back(wv, &webview2::ICoreWebView2::add_NewWindowRequested,
                            &webview2::ICoreWebView2::remove_NewWindowRequested, new_window.get());

    auto resource = make_handler<webview2::ICoreWebView2WebResourceRequestedEventHandler>(
        [this, self](auto*, auto* args) {
            answer_local_request(*self, args);
            return S_OK;
        });
    registered.emplace_back(wv, &webview2::ICoreWebView2::add_WebResourceRequested,
                            &webview2::ICoreWebView2::remove_WebResourceRequested, resource.get());
    for (bool https : {false, true}) {
        const std::wstring filter = widen(local_origin(https) + "/*");
        wv->AddWebResourceRequestedFilter(filter.c_str(), webview2::web_resource_context_all);
    }

    auto message = make_handler<webview2::ICoreWebView2WebMessageReceivedEventHandler>([this, self](auto*, auto* args) {
        receive_bridge_message(*self, args);
        return S_OK;
    });
    registered.emplace_back(wv, &webview2::ICoreWebView2::add_WebMessageReceived,
                            &webview2::ICoreWebView2::remove_WebMessageReceived, message.get());

    if (auto wv4 = wv.query<webview2::ICoreWebView2_4>()) {
        // Saved silently under the runtime's proposed path (the default
        // download folder): handled, so the runtime shows no download UI.
        auto download = make_handler<webview2::ICoreWebView2DownloadStartingEventHandler>([](auto*, auto* args) {
            if (args != nullptr) args->put_Handled(TRUE);
            return S_OK;
        });
        registered.emplace_back(wv4, &webview2::ICoreWebView2_4::add_DownloadStarting,
                                &webview2::ICoreWebView2_4::remove_DownloadStarting, download.get());
    }

    // The main frame's renderer died (crash, or killed for its memory use):
    // the page is reloaded after the shared crash back-off. Never from inside
    // the runtime's event: the reload is queued (or timed) and runs from the
    // message loop.
    // A renderer that keeps not answering counts as exited after a bounded
    // wait (win32_process_failure.hpp).
    auto failed = make_handler<webview2::ICoreWebView2ProcessFailedEventHandler>(
        [this, self, generation](auto*, auto* args) {
            int kind = -1;
            if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            if (kind == webview2::process_failed_kind::browser_process_exited) {
                // Known at once: a window being built meanwhile (its build
                // waits for the runtime) then knows why it failed, and does not
                // use the dead environment. Not inside the runtime's event: the
                // views go from the loop.
                if (generation > m_exited_generation) m_exited_generation = generation;
                post([this, generation] { recover_from_browser_exit(generation); });
                return S_OK;
            }
            if (reloads_after_process_failure(kind) ||
                (kind == webview2::process_failed_kind::render_process_unresponsive &&
                 unresponsive_counts_as_exited(self->unresponsive, GetTickCount64()))) {
                plan_crash_reload(*self);
            }
            return S_OK;
        });
    registered.emplace_back(wv, &webview2::ICoreWebView2::add_ProcessFailed,
                            &webview2::ICoreWebView2::remove_ProcessFailed, failed.get());
}

void win32_backend::detach_events(native_window& w) {
    // Each registration removes its own handler.
    w.launching.reset();
    w.registrations.clear();
}

void win32_backend::plan_crash_reload(native_window& w) {
    const std::uint64_t job = ++w.crash_reload_job;  // supersedes one still waiting
    // Decided now, from what the view had when its renderer died: the error
    // page the runtime shows meanwhile is no page of ours to repeat.
    crash_decision decision = after_crash(w.crash,
                                          crash_facts{w.committed, w.under_way, w.loading_address, GetTickCount64()});
    w.crash = decision.next;
    w.planned_recovery = std::move(decision.recovery);
    const std::uint32_t delay_ms = w.planned_recovery.delay_ms;
    KillTimer(w.hwnd, crash_reload_timer);
    if (delay_ms == 0) {
        queue_crash_reload(w.id, job);
    } else {
        // The timer belongs to the window: it goes with it.
        SetTimer(w.hwnd, crash_reload_timer, delay_ms, nullptr);
    }
}

void win32_backend::recover_from_browser_exit(std::uint64_t generation) {
    // Microsoft's reference for BROWSER_PROCESS_EXITED: every web view of the
    // environment moves to the closed state; the host creates a new
    // environment and new controllers. Each view raises the event: the
    // first one seen does the work for all. Views built since in a new
    // environment stay.
    for (auto& [id, w] : m_windows) {
        if (w->hwnd == nullptr || w->view_lost || !w->webview || w->environment_generation != generation) continue;
        let_go_of_view(*w);
        w->view_lost = true;
        plan_crash_reload(*w);
    }
    if (m_environment_generation == generation) m_environment.reset();
}

void win32_backend::let_go_of_view(native_window& w) {
    detach_events(w);
    if (w.controller) w.controller->Close();
    w.controller.reset();
    w.webview.reset();
}

void win32_backend::report_view_build_failure(const native_window& w, const std::string& reason) {
    // One line a try; the tries are spaced by the crash back-off (at most
    // one every 30 s once it has grown), and os::diag drops a line repeated
    // more than 5 times within 10 s.
    const std::uint32_t retry_in_ms = w.planned_recovery.delay_ms;
    os::diag(view_build_failed_line(w.spec.label, reason, retry_in_ms));
}

void win32_backend::queue_crash_reload(window_id id, std::uint64_t job) {
    // Through the task queue, so it waits while a window is being built.
    post([this, id, job] {
        native_window* w = find(id);
        if (w == nullptr || w->crash_reload_job != job) return;
        if (w->view_lost) {
            // A new view, in a new environment, on the address it had: the
            // page that last committed (a reload), else the one under way.
            const crash_recovery& planned = w->planned_recovery;
            native_window_spec spec = w->spec;
            if (planned.what == crash_recovery::step::navigate) {
                spec.initial_address = planned.address;
            } else if (planned.what == crash_recovery::step::reload && !w->committed_address.empty()) {
                spec.initial_address = w->committed_address;
            }
            w->view_visible = true;
            auto built = create_webview(*w, spec);
            if (w->hwnd == nullptr) {
                // Closed while it was being built (another window's page
                // load closed it): it has gone, its record goes now.
                let_go_of_view(*w);
                m_windows.erase(id);
                return;
            }
            if (built) {
                w->view_lost = false;
            } else {
                // Half-built: gone again, and tried again after the back-off
                // from a new environment (Microsoft's reference for
                // CreateCoreWebView2Controller: a retry starts from one).
                let_go_of_view(*w);
                m_environment.reset();
                plan_crash_reload(*w);
                report_view_build_failure(*w, built.error().description);
            }
            return;
        }
        if (!w->webview) return;
        const crash_recovery next = w->planned_recovery;
        if (next.what == crash_recovery::step::reload) {
            w->webview->Reload();
        } else if (next.what == crash_recovery::step::navigate) {
            const std::wstring address = widen(next.address);
            w->webview->Navigate(address.c_str());
        }
    });
}

result<void> win32_backend::apply_webview_background(native_window& w) {
    if (!w.controller || !w.webview_colour) return {};
    auto c2 = w.controller.query<webview2::ICoreWebView2Controller2>();
    if (!c2) return fail("this WebView2 runtime cannot set the default background colour");
    // Documented failures: E_INVALIDARG for a colour the runtime does not
    // take, HRESULT_FROM_WIN32(ERROR_INVALID_STATE) once the view is closed.
    const HRESULT hr = c2->put_DefaultBackgroundColor(runtime_colour(*w.webview_colour));
    if (FAILED(hr)) return fail("could not set the web view's background colour: " + hresult_text(hr));
    return {};
}

void win32_backend::sync_view_visibility(native_window& w) {
    if (!w.controller) return;
    // Microsoft's reference for IsVisible: the web view's own window gets no
    // messages when the top-level window is minimised or restored, so the
    // host hides the view on SIZE_MINIMIZED and shows it on restore (a
    // hidden view's page is throttled and some caches are purged).
    const bool wanted = IsWindowVisible(w.hwnd) != FALSE && !w.minimised;
    if (wanted == w.view_visible) return;
    w.view_visible = wanted;
    w.controller->put_IsVisible(wanted ? TRUE : FALSE);
}

void win32_backend::layout_webview(native_window& w) {
    if (!w.controller) return;
    RECT client{};
    GetClientRect(w.hwnd, &client);
    w.controller->put_Bounds(client);
}

result<void> win32_backend::set_webview_background(window_id id, rgba colour) {
    return with_window(id, [&](native_window& w) -> result<void> {
        w.webview_colour = colour;
        return apply_webview_background(w);
    });
}

}  // namespace mistlane::shell::win32
