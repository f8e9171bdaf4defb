# A stdout callback for the tests: prints the whole run as one JSON document
# at its end, {"plays": [{"tasks": [{"task": {"name"}, "hosts": {HOST: RESULT}}]}],
# "stats": {HOST: {"ok", "changed", "failures", "unreachable", "skipped"}}},
# so that the tests read results rather than screen output.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

from ansible.plugins.callback import CallbackBase

DOCUMENTATION = r"""
name: results_json
type: stdout
short_description: The run as one JSON document (tests only)
description: Prints every task's result per host and the totals as JSON at the end.
"""


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "stdout"
    CALLBACK_NAME = "results_json"

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.plays = []

    def v2_playbook_on_play_start(self, play):
        self.plays.append({"play": {"name": play.get_name()}, "tasks": []})

    def v2_playbook_on_task_start(self, task, is_conditional):
        self.plays[-1]["tasks"].append({"task": {"name": task.get_name()}, "hosts": {}})

    def _record(self, result, **extra):
        data = dict(result._result)
        data.update(extra)
        self.plays[-1]["tasks"][-1]["hosts"][result._host.get_name()] = data

    def v2_runner_on_ok(self, result):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_playbook_on_stats(self, stats):
        totals = {}
        for host in sorted(stats.processed):
            s = stats.summarize(host)
            totals[host] = {k: s[k] for k in ("ok", "changed", "failures", "unreachable",
                                              "skipped")}
        self._display.display(json.dumps({"plays": self.plays, "stats": totals},
                                         default=str))
