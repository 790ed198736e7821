#!/usr/bin/python3
"""The page bridge's transport as pages of the main window use it: every
document (top, about:blank frame, frame of another origin) gets an answer,
and the web application's pages, being remote, are refused every command."""
import harness


class BridgeTransport(harness.TestCase):
    def test_remote_documents_get_the_refusal(self):
        with self.session(start="/bridge") as s:
            for name in ("bridge-top", "bridge-frame-blank", "bridge-frame-cross"):
                with self.subTest(name):
                    facts = s.server.wait_beacon(name, timeout=30)
                    self.assertEqual(facts["has_bridge"], "object", facts)
                    self.assertEqual(facts["has_transport"], "function", facts)
                    # The bridge rejects with the access check's refusal.
                    self.assertNotIn("value", facts, facts)
                    self.assertIn("not allowed by ACL", facts.get("error", ""), facts)
                    # The raw transport always answers with the envelope text.
                    self.assertIn("raw_reply", facts, facts)
                    self.assertRegex(facts["raw_reply"], r'^\{"ok":false,"error":".*not allowed by ACL.*"\}$')
            self.assertEqual(s.stderr(), "")


if __name__ == "__main__":
    harness.main()
