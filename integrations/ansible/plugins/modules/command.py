#!/usr/bin/python
# -*- coding: utf-8 -*-
# ostra.network.command: one ostracli command line or a batch of them, run
# first as a dry run, whose change report decides whether anything changes.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: command
short_description: Run an ostracli command line or batch on a host, idempotently
description:
  - Runs one C(ostracli) command line (O(argv)) or a batch of lines (O(batch)) on the
    host named by O(host), always with C(--formatter json).
  - It first runs the same line or batch with C(--dry-run). The task is C(changed)
    exactly when that dry run reports a change (objects added, removed or modified on a
    simulated host; kernel steps on a Linux host). When it reports none, nothing more runs.
  - In check mode it stops after the dry run. In diff mode the dry run's report is
    returned as the task's diff.
  - A line that fails fails the task with ostracli's own message, its exit status and,
    for a batch, the number and text of the line.
  - C(ostracli) must be installed on the managed host (see the role
    C(ostra.network.install)), or named by O(ostracli_path).
version_added: "0.1.0"
author:
  - ostracli developers
options:
  argv:
    description:
      - The words of one command line, without C(ostracli) and its global options,
        for example C([network, nic, down, -n, vmnic1]).
      - Exactly one of O(argv) and O(batch) is given.
    type: list
    elements: str
  batch:
    description:
      - Command lines run in one ostracli process through C(--batch -). Each element is a
        line as written on the command line (ostracli splits it as a shell splits plain
        words) or a list of words, which the module quotes.
      - A line holding a line break is refused.
    type: list
    elements: raw
  host:
    description:
      - The host to work on, C(--host) of ostracli; a host state path, C(linux) or
        C(netns:NAME). Default is ostracli's own default host.
    type: str
  may_exist:
    description: Pass C(--may-exist); adding what is there already is no error and no change.
    type: bool
    default: false
  if_exists:
    description: Pass C(--if-exists); removing what is not there is no error and no change.
    type: bool
    default: false
  atomic:
    description:
      - Pass C(--atomic); a command or batch that ends with an error keeps nothing.
      - Default is true on a simulated host and false on a Linux host (C(linux),
        C(netns:NAME)), which has no transactions and refuses C(--atomic); there a batch
        applies line by line and the lines before a failed one stay.
    type: bool
  ostracli_path:
    description: The ostracli program on the managed host.
    type: str
    default: ostracli
notes:
  - Needs an ostracli with C(--dry-run) (and C(--may-exist), C(--if-exists) when those are
    set).
  - Supports check mode and diff mode.
seealso:
  - module: ostra.network.state
  - module: ostra.network.facts
"""

EXAMPLES = r"""
- name: Take vmnic1 down
  ostra.network.command:
    argv: [network, nic, down, -n, vmnic1]

- name: Add a port group with a VLAN on a simulated host, all or nothing
  ostra.network.command:
    host: /var/lib/ostra/host.db
    may_exist: true
    batch:
      - network vswitch standard portgroup add -p Backup -v coreSwitch
      - [network, vswitch, standard, portgroup, set, -p, Backup, -v, "310"]

- name: A DNS server inside a network namespace
  ostra.network.command:
    host: netns:lab1
    argv: [network, ip, dns, server, add, -s, 192.0.2.53]
    may_exist: true
"""

RETURN = r"""
changed:
  description: Whether the dry run reported a change (and, outside check mode, it was made).
  returned: always
  type: bool
changes:
  description:
    - The objects the command or batch adds, removes or modifies, as the dry run reported
      them (a simulated host).
  returned: always
  type: list
  elements: dict
  contains:
    op:
      description: C(add), C(remove) or C(modify).
      type: str
    kind:
      description: The collection of the host description, such as C(vswitches.portgroups).
      type: str
    key:
      description: The object's name or key fields.
      type: str
    field:
      description: The field a modify changes.
      type: str
    before:
      description: The old value (a removed object as compact JSON).
      type: str
    after:
      description: The new value (an added object as compact JSON).
      type: str
  sample: [{"op": "modify", "kind": "nics", "key": "vmnic1", "field": "adminUp",
            "before": "true", "after": "false"}]
steps:
  description: The kernel changes of a Linux host, one per element.
  returned: always
  type: list
  elements: str
  sample: ["ip link set vmnic1 down"]
output:
  description:
    - The JSON results ostracli printed other than change reports, in order (the
      results of the real run when there was one, else those of the dry run).
  returned: always
  type: list
  elements: raw
ostracli_seconds:
  description: Time spent running ostracli, in seconds.
  returned: always
  type: float
rc:
  description: ostracli's exit status.
  returned: failure
  type: int
stderr:
  description: ostracli's standard error as it was.
  returned: failure
  type: str
failed_line:
  description: The number of the batch line that failed (from 1).
  returned: failure of a batch line
  type: int
failed_command:
  description: The text of that line.
  returned: failure of a batch line
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ostra.network.plugins.module_utils.ostracli import (
    OstracliError, Runner, is_linux_host, is_report, merge_reports, report_changed, report_diff)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            argv=dict(type="list", elements="str"),
            batch=dict(type="list", elements="raw"),
            host=dict(type="str"),
            may_exist=dict(type="bool", default=False),
            if_exists=dict(type="bool", default=False),
            atomic=dict(type="bool"),
            ostracli_path=dict(type="str", default="ostracli"),
        ),
        mutually_exclusive=[("argv", "batch")],
        required_one_of=[("argv", "batch")],
        supports_check_mode=True,
    )
    p = module.params
    runner = Runner(p["ostracli_path"], p["host"])
    what = dict(argv=p["argv"], batch=p["batch"], may_exist=p["may_exist"],
                if_exists=p["if_exists"], atomic=p["atomic"])
    result = dict(changed=False, changes=[], steps=[], output=[])
    applying = False
    try:
        docs = runner.run(dry_run=True, **what)
        report = merge_reports(docs)
        result.update(changed=report_changed(report), changes=report["changes"],
                      steps=report["steps"], output=[d for d in docs if not is_report(d)])
        if module._diff:
            result["diff"] = report_diff(report)
        if result["changed"] and not module.check_mode:
            applying = True
            docs = runner.run(**what)
            result["output"] = [d for d in docs if not is_report(d)]
    except OstracliError as e:
        result.update(e.result())
        # A failed run that is atomic kept nothing; one that is not may have
        # kept what came before the failure.
        atomic = p["atomic"] if p["atomic"] is not None else not is_linux_host(p["host"])
        result["changed"] = applying and not atomic
        result["ostracli_seconds"] = round(runner.seconds, 6)
        module.fail_json(msg=e.msg, **result)
    except ValueError as e:
        module.fail_json(msg=str(e), **result)
    result["ostracli_seconds"] = round(runner.seconds, 6)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
