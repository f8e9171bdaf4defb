#!/usr/bin/python
# -*- coding: utf-8 -*-
# ostra.network.facts: the host's network as facts, read from the JSON of
# ostracli's list commands in one batch.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: facts
short_description: Gather a host's network as facts through ostracli
description:
  - Reads the network of the host named by O(host) with ostracli's list commands, in one
    ostracli process and always with C(--formatter json), and returns it as
    C(ansible_facts.ostra_network).
  - Field names of ostracli's results become fact keys in lower case with underscores
    (C(MAC Address) becomes C(mac_address), C(VLAN ID) becomes C(vlan_id)).
  - A family that the host cannot list fails the task with ostracli's message and the
    family's name; leave it out with O(gather_subset).
version_added: "0.1.0"
author:
  - ostracli developers
options:
  gather_subset:
    description:
      - The families to read. C(all) is every family; C(!NAME) leaves one out.
    type: list
    elements: str
    default: [all]
    choices: [all, nics, interfaces, addresses, routes, dns, hosts, switches, portgroups,
              "!nics", "!interfaces", "!addresses", "!routes", "!dns", "!hosts", "!switches",
              "!portgroups"]
  netstack:
    description: The netstack whose routes and DNS settings are read; default is the default one.
    type: str
  host:
    description:
      - The host to read, C(--host) of ostracli; a host state path, C(linux) or
        C(netns:NAME). Default is ostracli's own default host.
    type: str
  ostracli_path:
    description: The ostracli program on the managed host.
    type: str
    default: ostracli
notes:
  - Supports check mode; it changes nothing.
seealso:
  - module: ostra.network.state
"""

EXAMPLES = r"""
- name: Everything
  ostra.network.facts:

- name: Only port groups and DNS of a simulated host
  ostra.network.facts:
    host: /var/lib/ostra/host.db
    gather_subset: [portgroups, dns]

- name: Print the port groups
  ansible.builtin.debug:
    msg: "{{ ansible_facts.ostra_network.portgroups | map(attribute='name') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: Facts to add to ansible_facts.
  returned: always
  type: complex
  contains:
    ostra_network:
      description: The families gathered, each under its name.
      returned: always
      type: complex
      contains:
        nics:
          description: C(network nic list), one element per physical NIC.
          type: list
          elements: dict
          sample: [{"name": "vmnic0", "admin_status": "Up", "link_status": "Up", "mtu": 1500}]
        interfaces:
          description: C(network ip interface list), the kernel interfaces.
          type: list
          elements: dict
        addresses:
          description: C(ipv4), from C(network ip interface ipv4 get), and C(ipv6), from
            C(network ip interface ipv6 address list).
          type: dict
        routes:
          description: C(ipv4) and C(ipv6) routes of the netstack.
          type: dict
        dns:
          description: C(servers) and C(search_domains) of the netstack, in order of use.
          type: dict
          sample: {"servers": ["10.20.0.53"], "search_domains": ["lab.example"]}
        hosts:
          description: C(network ip hosts list), the hosts entries.
          type: list
          elements: dict
        switches:
          description: C(network vswitch standard list), the standard switches.
          type: list
          elements: dict
        portgroups:
          description: C(network vswitch standard portgroup list).
          type: list
          elements: dict
          sample: [{"name": "VM Traffic", "virtual_switch": "coreSwitch", "active_clients": 0,
                    "vlan_id": 120}]
ostracli_seconds:
  description: Time spent running ostracli, in seconds.
  returned: always
  type: float
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ostra.network.plugins.module_utils.ostracli import (
    FACT_SUBSETS, OstracliError, Runner, gather_facts, select_subsets)


def main():
    choices = ["all"] + FACT_SUBSETS + ["!" + s for s in FACT_SUBSETS]
    module = AnsibleModule(
        argument_spec=dict(
            gather_subset=dict(type="list", elements="str", default=["all"], choices=choices),
            netstack=dict(type="str"),
            host=dict(type="str"),
            ostracli_path=dict(type="str", default="ostracli"),
        ),
        supports_check_mode=True,
    )
    p = module.params
    runner = Runner(p["ostracli_path"], p["host"])
    try:
        facts = gather_facts(runner, select_subsets(p["gather_subset"]), p["netstack"])
    except OstracliError as e:
        module.fail_json(msg=e.msg, ostracli_seconds=round(runner.seconds, 6), **e.result())
    except ValueError as e:
        module.fail_json(msg=str(e))
    module.exit_json(changed=False, ansible_facts=dict(ostra_network=facts),
                     ostracli_seconds=round(runner.seconds, 6))


if __name__ == "__main__":
    main()
