#!/usr/bin/env python3
"""The lab module's clean-up of labs whose maker died (root; skips otherwise).

A process that CTest's timeout kills leaves its lab namespaces behind; the
next lab made deletes them, with their /etc/netns files and ostracli state,
and leaves alone every namespace whose maker lives or that no lab made.
"""
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nslab  # noqa: E402

# A child that makes a lab, gives it a state directory and /etc/netns files
# as a test would, says so, and waits to be killed.
MAKER = r"""
import os, sys, time
sys.path.insert(0, sys.argv[1])
import nslab
lab = nslab.Lab(sys.argv[2], ["link add vmnic0 type veth peer name peer0"],
                files={"hosts": "192.0.2.1 there\n"})
os.makedirs(lab.state_dir())
with open(os.path.join(lab.state_dir(), "namespace"), "w") as f:
    f.write("netns:" + lab.name + "\n")
print(lab.state_dir(), flush=True)
time.sleep(120)
"""


def exists(name):
    return os.path.exists(f"/run/netns/{name}")


class Orphans(unittest.TestCase):
    def setUp(self):
        reason = nslab.skip_reason("ip", "nsenter")
        if reason:
            self.skipTest(reason)
        self.children = []
        self.extra = []

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
            child.wait()
            child.stdout.close()
        # Whatever a failed case left behind.
        nslab.reap_orphans()
        for name in self.extra:
            nslab.run(["ip", "netns", "del", name], check=False)
            nslab._release(name)

    def make(self, name):
        """A child process that made lab \\p name; returns it and the lab's state directory."""
        child = subprocess.Popen([sys.executable, "-c", MAKER, os.path.dirname(nslab.__file__),
                                  name], stdout=subprocess.PIPE, text=True)
        self.children.append(child)
        state = child.stdout.readline().strip()
        self.assertTrue(state and exists(name), f"the child did not make lab {name}")
        return child, state

    def test_a_killed_makers_lab_goes_with_the_next_lab_and_no_other_does(self):
        base = f"lorph{os.getpid()}"
        killed, killed_state = self.make(base + "-k")
        living, living_state = self.make(base + "-l")
        # A namespace no lab made, and a lab whose maker's pid now belongs to
        # another process (the start time differs).
        foreign = base + "-f"
        nslab.run(["ip", "netns", "add", foreign])
        self.extra.append(foreign)
        reused = base + "-r"
        nslab.run(["ip", "netns", "add", reused])
        self.extra.append(reused)
        with open(os.path.join(nslab.OWNERS, reused), "w") as f:
            f.write(f"{os.getpid()} 1\n")

        killed.send_signal(signal.SIGKILL)
        killed.wait()
        self.assertTrue(exists(base + "-k"), "the kill alone deleted the lab")

        with nslab.Lab(base + "-n"):
            pass

        cases = [
            # name, kept, its state directory
            (base + "-k", False, killed_state),
            (base + "-r", False, None),
            (base + "-l", True, living_state),
            (foreign, True, None),
        ]
        for name, kept, state in cases:
            with self.subTest(name=name):
                self.assertEqual(exists(name), kept)
                self.assertEqual(os.path.exists(f"/etc/netns/{name}"), kept and state is not None)
                if state:
                    self.assertEqual(os.path.exists(state), kept)
                owned = os.path.exists(os.path.join(nslab.OWNERS, name))
                self.assertEqual(owned, kept and name != foreign)
        self.assertFalse(exists(base + "-n"))

        living.kill()
        living.wait()
        self.assertIn(base + "-l", nslab.reap_orphans())
        self.assertFalse(exists(base + "-l") or os.path.exists(living_state))


if __name__ == "__main__":
    unittest.main(verbosity=2)
