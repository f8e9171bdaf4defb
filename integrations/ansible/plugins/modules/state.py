#!/usr/bin/python
# -*- coding: utf-8 -*-
# ostra.network.state: a desired state in the host description's form, for
# the kinds it names; the difference from the host, applied by ostracli.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: state
short_description: Bring kinds of a host's network to a desired state through ostracli
description:
  - Takes a desired state in the form of the host description (C(docs/host-state.md) of
    ostracli) and, for the object kinds it manages, reads the host with ostracli's list
    commands, computes the difference and applies only that, through ostracli commands.
  - On a simulated host the commands run in one batch with C(--atomic), so a failure
    keeps nothing. On a Linux host (C(linux), C(netns:NAME)), which has no transactions,
    they run line by line and stop at the first failure; the lines before it stay.
  - The task is C(changed) exactly when there is a difference. In check mode nothing is
    applied; in diff mode the difference is the task's diff.
  - "The kinds: C(vswitches.portgroups) (C(name), C(vlanId); the switch is the entry of
    C(vswitches) that lists it), C(dns.servers) and C(dns.searchDomains) (per entry of
    C(dns), by C(netstack)), C(hostsEntries) (C(address), C(hostname), C(aliases),
    C(comment)). Other fields of these kinds are refused, not ignored."
version_added: "0.1.0"
author:
  - ostracli developers
options:
  config:
    description:
      - The desired state, a host description or part of one.
    type: dict
    required: true
  kinds:
    description:
      - The kinds to manage; other parts of O(config) are not looked at. Also accepted
        are C(portGroups), C(dnsServers) and C(dnsSearchDomains).
      - Default is every kind O(config) holds.
    type: list
    elements: str
  state:
    description:
      - C(present) adds what is missing and changes what differs.
      - C(exact) also removes, for the kinds managed, what O(config) does not list (port
        groups of every switch; DNS servers and search domains of the netstacks listed;
        hosts entries), and puts DNS servers and search domains in the listed order.
        Each kind managed must then be listed in O(config); an empty list removes all.
    type: str
    choices: [present, exact]
    default: present
  atomic:
    description:
      - Apply with C(--atomic). Default is true on a simulated host, false on a Linux host,
        which refuses it.
    type: bool
  host:
    description:
      - The host to work on, C(--host) of ostracli; a host state path, C(linux) or
        C(netns:NAME). Default is ostracli's own default host.
    type: str
  ostracli_path:
    description: The ostracli program on the managed host.
    type: str
    default: ostracli
notes:
  - Supports check mode and diff mode.
  - A port group named on another switch than the one it is on is removed there and
    added again; one that still has clients cannot be removed, and the task fails.
  - A hosts entry whose aliases or comment differ is written again whole.
seealso:
  - module: ostra.network.command
  - module: ostra.network.facts
"""

EXAMPLES = r"""
- name: A port group with a VLAN and a DNS server
  ostra.network.state:
    host: "{{ ostra_host }}"
    config:
      vswitches:
        - name: coreSwitch
          portgroups:
            - {name: Backup, vlanId: 310}
      dns:
        - servers: [192.0.2.53]

- name: Exactly these search domains, in this order
  ostra.network.state:
    state: exact
    kinds: [dns.searchDomains]
    config:
      dns:
        - searchDomains: [lab.example, example]
"""

RETURN = r"""
changed:
  description: Whether the host differed from the desired state (and, outside check mode,
    was changed).
  returned: always
  type: bool
changes:
  description: The difference, in the form of ostracli's change report.
  returned: always
  type: list
  elements: dict
  sample: [{"op": "add", "kind": "vswitches.portgroups", "key": "Backup",
            "after": "{\"name\":\"Backup\",\"vswitch\":\"coreSwitch\",\"vlanId\":310}"}]
commands:
  description: The ostracli command lines that make the difference, in order.
  returned: always
  type: list
  elements: str
  sample: ["network vswitch standard portgroup add --portgroup-name Backup --vswitch-name coreSwitch"]
applied:
  description: The number of those lines that were applied and kept.
  returned: always
  type: int
ostracli_seconds:
  description: Time spent running ostracli, in seconds.
  returned: always
  type: float
rc:
  description: ostracli's exit status.
  returned: failure
  type: int
failed_line:
  description: The number of the command line that failed (from 1).
  returned: failure of a line
  type: int
failed_command:
  description: The text of that line.
  returned: failure of a line
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ostra.network.plugins.module_utils.ostracli import (
    OstracliError, Runner, StateError, canonical_kinds, check_exact, desired_state, is_linux_host, plan,
    quote_line, read_current, report_diff)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            config=dict(type="dict", required=True),
            kinds=dict(type="list", elements="str"),
            state=dict(type="str", choices=["present", "exact"], default="present"),
            atomic=dict(type="bool"),
            host=dict(type="str"),
            ostracli_path=dict(type="str", default="ostracli"),
        ),
        supports_check_mode=True,
    )
    p = module.params
    runner = Runner(p["ostracli_path"], p["host"])
    result = dict(changed=False, changes=[], commands=[], applied=0)
    try:
        kinds = canonical_kinds(p["kinds"], p["config"])
        if p["state"] == "exact":
            check_exact(p["config"], kinds)
        desired = desired_state(p["config"], kinds)
    except StateError as e:
        module.fail_json(msg="config: %s" % e, **result)
    atomic = p["atomic"] if p["atomic"] is not None else not is_linux_host(p["host"])
    applying = False
    try:
        current = read_current(runner, kinds, desired)
        changes, lines = plan(current, desired, kinds, p["state"] == "exact")
        result.update(changed=bool(lines), changes=changes,
                      commands=[quote_line(l) for l in lines])
        if module._diff:
            result["diff"] = report_diff({"changes": changes, "steps": []}, "ostra.network.state")
        if lines and not module.check_mode:
            applying = True
            runner.run(batch=lines, atomic=atomic)
            result["applied"] = len(lines)
    except OstracliError as e:
        result.update(e.result())
        if applying and e.line is not None and not atomic:
            result["applied"] = e.line - 1
        result["changed"] = result["applied"] > 0
        msg = e.msg
        if applying and e.line is not None:
            msg = "line %d (%s) failed: %s" % (e.line, e.line_text, e.msg)
            msg += "; nothing was kept" if atomic else "; the lines before it were kept"
        result["ostracli_seconds"] = round(runner.seconds, 6)
        module.fail_json(msg=msg, **result)
    result["ostracli_seconds"] = round(runner.seconds, 6)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
