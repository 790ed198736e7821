#!/usr/bin/python3
"""A web process that dies under a page: main's page comes back by itself
(the windows have no reload button), and keeps coming back when it dies
again. The page reports each load to the fixture server."""
import os
import signal

import harness

MAIN = (1440, 900)


def web_processes(root_pid):
    """PIDs of WebKit's web processes among the descendants of root_pid."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": comm may hold spaces, so split after ")".
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append((int(entry), comm))
    found, todo = [], [root_pid]
    while todo:
        for pid, comm in children.get(todo.pop(), []):
            todo.append(pid)
            if comm.startswith("WebKitWebProces"):  # the kernel keeps 15 characters
                found.append(pid)
    return found


class CrashRecovery(harness.TestCase):
    def test_main_reloads_its_page_after_its_web_process_dies(self):
        with self.session(start="/index") as s:
            s.server.wait_beacon("index", timeout=30)
            main = s.wait_for(lambda: s.visible_window_of_size(*MAIN), timeout=20, what="main shown")
            s.wait_for(lambda: s.windows() == [main], timeout=10, what="splash closed")
            for loads in (2, 3):
                with self.subTest(crash=loads - 1):
                    victims = web_processes(s.pid)
                    self.assertTrue(victims, "no web process found under the shell")
                    for pid in victims:
                        os.kill(pid, signal.SIGKILL)
                    s.server.wait_beacon("index", timeout=30, count=loads)
                    self.assertIsNone(s.proc.poll(), "the shell ended")
                    self.assertTrue(s.is_viewable(main))
            self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
