"""What the Ansible tests share: the collection in place under a temporary
ansible_collections tree, an environment that keeps Ansible's files in the
test's own directory, and a playbook run whose results come back as JSON."""
import json
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
COLLECTION = os.path.join(ROOT, "integrations", "ansible")
EXAMPLES = os.path.join(COLLECTION, "examples")
SKIP = 77


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


def collections_tree(tmp):
    """A directory to give as ANSIBLE_COLLECTIONS_PATH, holding the
    collection in place."""
    base = os.path.join(tmp, "collections", "ansible_collections", "ostra")
    os.makedirs(base, exist_ok=True)
    link = os.path.join(base, "network")
    if not os.path.islink(link):
        os.symlink(COLLECTION, link)
    return os.path.join(tmp, "collections")


def environment(tmp, **extra):
    env = dict(os.environ)
    env.update({
        "ANSIBLE_COLLECTIONS_PATH": collections_tree(tmp),
        "ANSIBLE_LOCAL_TEMP": os.path.join(tmp, "ansible-local"),
        "ANSIBLE_REMOTE_TEMP": os.path.join(tmp, "ansible-remote"),
        "ANSIBLE_NOCOLOR": "1",
        "ANSIBLE_RETRY_FILES_ENABLED": "0",
        "ANSIBLE_HOST_KEY_CHECKING": "0",
        "ANSIBLE_STDOUT_CALLBACK": "results_json",
        "ANSIBLE_CALLBACK_PLUGINS": os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                 "callback"),
        "ANSIBLE_FORKS": "10",
        # The module goes to its Python through a pipe: no temporary files
        # and fewer processes per task.
        "ANSIBLE_PIPELINING": "1",
        "ANSIBLE_PYTHON_INTERPRETER": sys.executable,
    })
    env.update(extra)
    return env


def playbook(tmp, inventory, book, *options, env=None):
    """Runs ansible-playbook; returns (exit status, results as JSON)."""
    done = subprocess.run(["ansible-playbook", "-i", inventory, book, *options],
                          env=env or environment(tmp), capture_output=True, text=True)
    try:
        out = json.loads(done.stdout)
    except ValueError:
        raise AssertionError("ansible-playbook printed no JSON (status %d):\n%s\n%s"
                             % (done.returncode, done.stdout[-3000:], done.stderr[-3000:]))
    return done.returncode, out


def task_results(out, name):
    """{host: result} of the task NAME."""
    for play in out["plays"]:
        for task in play["tasks"]:
            if task["task"]["name"] == name:
                return task["hosts"]
    raise AssertionError("no task %r in the run" % name)
