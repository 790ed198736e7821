#!/usr/bin/python3
"""The browser keys in main, as a person uses them: F5 and ctrl+R reload,
ctrl+shift+R and shift+F5 reload past the cache, alt+Left and alt+Right and
the mouse's side buttons go back and forward, ctrl+P opens the print dialog,
ctrl+F opens a small find bar that finds in the page (F3 and shift+F3 step
through the matches, Escape closes it). A page that handles a key itself
and calls preventDefault() keeps it. The page (tests/fixtures/pages/keys.html,
served by the fixture server's /keys route) reports each showing with its
document request's cache headers, the keys that reach it and what is
selected."""
import urllib.parse

import harness

MAIN = (1440, 900)


def keys_page(name, **params):
    query = {"name": name}
    query.update(params)
    return "/keys?" + urllib.parse.urlencode(query)


def wait_typed(s, key):
    """Waits until the page has reported a keydown of `key`."""
    s.wait_for(lambda: key in [b["data"]["key"] for b in s.server.beacons("typed")], timeout=20,
               what="the page to see %r" % key)


class BrowserKeys(harness.TestCase):
    def open_main(self, s):
        main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=30, what="main shown")
        s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
        s.wait_for(lambda: s.active_window() == main, timeout=10, what="main focused")
        return main

    def press(self, s, key):
        s.xdotool("key", "--clearmodifiers", key)

    def test_reload_keys_and_the_cache(self):
        with self.session(start=keys_page("r")) as s:
            s.server.wait_beacon("keys-r", timeout=30)
            self.open_main(s)
            # (key, whether the document is fetched past the cache)
            steps = [("F5", False), ("ctrl+r", False), ("ctrl+shift+r", True), ("shift+F5", True)]
            for n, (key, past_cache) in enumerate(steps, start=2):
                with self.subTest(key=key):
                    self.press(s, key)
                    data = s.server.wait_beacon("keys-r", timeout=30, count=n)
                    self.assertEqual(data["visits"], n)
                    if past_cache:
                        self.assertEqual(data["cache_control"], "no-cache")
                        self.assertEqual(data["pragma"], "no-cache")
                    else:
                        self.assertNotEqual(data["cache_control"], "no-cache")
            self.assertEqual(s.stderr(), "")

    def test_a_page_that_prevents_the_default_keeps_the_key(self):
        # The page keeps F5 and alt+Left (it calls preventDefault() on
        # them); it was reached from another page, so there is a way back.
        with self.session(start=None, launch=False) as s:
            s.start = s.url(keys_page("k0", to=s.url(keys_page("k", keep="F5,ArrowLeft"))))
            s.launch()
            s.server.wait_beacon("keys-k", timeout=30)
            self.open_main(s)
            self.press(s, "F5")
            self.assertEqual(s.server.wait_beacon("kept", timeout=20)["key"], "F5")
            self.press(s, "alt+Left")
            self.assertEqual(s.server.wait_beacon("kept", timeout=20, count=2)["key"], "ArrowLeft")
            # Keys the page reports after them, and then a reload it does
            # not keep: the reload is of the same page, shown for the
            # second time (F5 would have shown it twice before, alt+Left
            # would have gone back to the first page).
            self.press(s, "x")
            wait_typed(s, "x")
            self.press(s, "ctrl+r")
            self.assertEqual(s.server.wait_beacon("keys-k", timeout=30, count=2)["visits"], 2)
            self.assertEqual(len(s.server.beacons("keys-k0")), 1, "alt+Left went back from a page that kept it")
            self.assertEqual(len(s.server.beacons("keys-k")), 2, "F5 reloaded a page that kept it")

    def test_a_key_event_a_script_makes_is_no_browser_key(self):
        # The page dispatches alt+ArrowLeft and alt+ArrowRight keydowns of
        # its own: only the user's keys go back and forward.
        with self.session(start=None, launch=False) as s:
            s.start = s.url(keys_page("s0", to=s.url(keys_page("s", synthetic="1"))))
            s.launch()
            s.server.wait_beacon("keys-s", timeout=30)
            self.open_main(s)
            self.press(s, "s")
            s.server.wait_beacon("synthetic", timeout=20)
            # The page saw its own events; then a reload is the sentinel.
            self.press(s, "ctrl+r")
            self.assertEqual(s.server.wait_beacon("keys-s", timeout=30, count=2)["visits"], 2)
            self.assertEqual(len(s.server.beacons("keys-s0")), 1, "a script's alt+ArrowLeft went back")
            self.assertEqual(len(s.server.beacons("keys-s")), 2)

    def test_back_and_forward_by_keys_and_by_the_mouse_side_buttons(self):
        with self.session(start=None, launch=False) as s:
            s.start = s.url(keys_page("one", to=s.url(keys_page("two"))))
            s.launch()
            s.server.wait_beacon("keys-two", timeout=30)
            main = self.open_main(s)
            g = s.geometry(main)
            s.xdotool("mousemove", g.x + g.width // 2, g.y + g.height // 2)
            # (what the person does, the page shown then, how often each
            # page has been shown by then)
            steps = [
                (("key", "--clearmodifiers", "alt+Left"), "one", 2),
                (("key", "--clearmodifiers", "alt+Right"), "two", 2),
                (("click", "8"), "one", 3),
                (("click", "9"), "two", 3),
            ]
            for action, page, shown in steps:
                with self.subTest(action=action):
                    s.xdotool(*action)
                    s.server.wait_beacon("keys-" + page, timeout=30, count=shown)
            self.assertEqual(len(s.server.beacons("keys-one")), 3)
            self.assertEqual(len(s.server.beacons("keys-two")), 3)

    def test_ctrl_p_opens_the_print_dialog(self):
        with self.session(start=keys_page("p")) as s:
            s.server.wait_beacon("keys-p", timeout=30)
            main = self.open_main(s)
            self.press(s, "ctrl+p")
            dialog = s.wait_window(name="Print", visible=True, timeout=30)
            self.assertNotEqual(dialog, main)
            self.assertIn("0x%x" % main, s.xprop(dialog, "WM_TRANSIENT_FOR").lower())
            self.press(s, "Escape")
            s.wait_for(lambda: not s.windows(name="Print", visible=True), timeout=20, what="the dialog closed")
            self.assertTrue(s.is_viewable(main))

    def test_ctrl_f_finds_in_the_page_and_f3_steps_through_the_matches(self):
        with self.session(start=keys_page("f")) as s:
            s.server.wait_beacon("keys-f", timeout=30)
            self.open_main(s)
            self.press(s, "ctrl+f")
            s.xdotool("type", "--delay", "50", "needle")

            def selected_in(where):
                def found():
                    picks = s.server.beacons("selection")
                    return picks and picks[-1]["data"] == {"text": "needle", "where": where}
                return found
            s.wait_for(selected_in("m1"), timeout=20, what="the first match selected")
            self.press(s, "F3")
            s.wait_for(selected_in("m2"), timeout=20, what="the second match")
            self.press(s, "Return")
            s.wait_for(selected_in("m3"), timeout=20, what="the third match")
            self.press(s, "shift+F3")
            s.wait_for(selected_in("m2"), timeout=20, what="back to the second")
            # The typing went to the find bar, not to the page (which saw
            # ctrl+F itself, before the shell opened the bar).
            self.assertEqual([b["data"]["key"] for b in s.server.beacons("typed")], ["Control", "f"])
            # Escape closes the bar; keys go to the page again.
            self.press(s, "Escape")
            self.press(s, "y")
            wait_typed(s, "y")
            self.assertEqual(s.stderr(), "")

    def test_the_browser_keys_work_while_the_find_bar_has_the_focus(self):
        with self.session(start=keys_page("b")) as s:
            s.server.wait_beacon("keys-b", timeout=30)
            self.open_main(s)
            self.press(s, "ctrl+f")
            s.xdotool("type", "--delay", "50", "needle")
            s.wait_for(lambda: [b for b in s.server.beacons("selection") if b["data"]["text"] == "needle"],
                       timeout=20, what="a match selected")
            # The bar has the focus: F5 reloads the page from there.
            self.press(s, "F5")
            self.assertEqual(s.server.wait_beacon("keys-b", timeout=30, count=2)["visits"], 2)
            self.assertEqual([b["data"]["key"] for b in s.server.beacons("typed")], ["Control", "f"])


if __name__ == "__main__":
    harness.main()
