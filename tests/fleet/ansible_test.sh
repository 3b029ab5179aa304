#!/usr/bin/env bash
# The dravolin.client collection as an administrator uses it: built into its
# tarball, installed with ansible-galaxy, its modules' documentation shown by
# ansible-doc, and ansible-playbook driving the built tool on three hosts at
# once (local connections, each with a store and a keepalive stand-in of its
# own), first with the guides' playbooks, then with cases.yml; the stores
# and stand-ins are read directly afterwards. Last, the nightly drift check
# (drift_case.yml) on five hosts, one per state of the drift report.
#
#   tests/fleet/ansible_test.sh TOOL SOURCE_DIR
#
# Exit 77 (a skip) when ansible-playbook is missing.
set -euo pipefail
tool=$(realpath "$1")
source_dir=$(cd "$2" && pwd)
here=$source_dir/tests/fleet

if ! command -v ansible-playbook >/dev/null; then
  echo "SKIP: ansible-playbook is missing (Debian's ansible-core; ./dev test installs it)"
  exit 77
fi

# Whatever sets keepalive values runs where it cannot reach the machine's
# own: every run of the tool points at a stand-in (VELOCAN_SYSROOT), and as
# root the whole test also runs in a private network namespace, whose kernel
# values are its own, and a private mount namespace with a folder of its own
# over /etc/sysctl.d.
if [ "$(id -u)" -eq 0 ] && [ -z "${DRAVOLIN_FLEET_WORK:-}" ]; then
  work=$(mktemp -d)
  mkdir "$work/sysctl.d"
  status=0
  DRAVOLIN_FLEET_WORK=$work unshare -n -m -- \
    sh -c 'mount --bind "$DRAVOLIN_FLEET_WORK/sysctl.d" /etc/sysctl.d && exec "$0" "$@"' "$0" "$@" \
    || status=$?
  rm -rf "$work"
  exit "$status"
fi
if [ "$(id -u)" -eq 0 ]; then
  work=$DRAVOLIN_FLEET_WORK
  if [ "$(readlink /proc/self/ns/net)" == "$(readlink /proc/1/ns/net)" ]; then
    echo "not in a private network namespace: refusing to run" >&2
    exit 1
  fi
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

failures=0
pass() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }
check() { # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then pass "$1"; else
    fail "$1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' || true
  fi
}

# Ansible's own files stay in the work folder, and no configuration of the
# machine's or the user's plays a part.
export ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCAL_TEMP=$work/ansible-tmp
export ANSIBLE_REMOTE_TMP=$work/ansible-remote-tmp ANSIBLE_CONFIG=$work/ansible.cfg
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_HOST_KEY_CHECKING=0
export ANSIBLE_COLLECTIONS_PATH=$work/collections
: >"$ANSIBLE_CONFIG"

# ---- the tarball, as a new user gets it
ansible-galaxy collection build "$source_dir/ansible" --output-path "$work" >/dev/null
tarball=$(ls "$work"/dravolin-client-*.tar.gz)
ansible-galaxy collection install "$tarball" -p "$work/collections" >/dev/null
check "the tarball installs as dravolin.client" "dravolin.client" \
"$(ansible-galaxy collection list dravolin.client 2>/dev/null | awk '$1 == "dravolin.client" { print $1 }')"

modules=(override keepalive info baseline)
for module in "${modules[@]}"; do
  status=0
  doc=$(ansible-doc "dravolin.client.$module" 2>&1) || status=$?
  check "ansible-doc shows dravolin.client.$module" "0 OPTIONS EXAMPLES RETURN" \
"$status $(grep -o -e '^OPTIONS' -e '^EXAMPLES' -e '^RETURN VALUES' <<<"$doc" | cut -d' ' -f1 | tr '\n' ' ' \
          | sed 's/ $//')"
done
check "ansible-doc lists every option of the modules" \
"copy_from executable services settings state store system
executable frequency start state store
executable store system
content executable src store" \
"$(for module in "${modules[@]}"; do
     ansible-doc --json "dravolin.client.$module" \
       | /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); print(" ".join(sorted(next(iter(d.values()))["doc"]["options"])))'
   done)"
status=0
doc=$(ansible-doc --json -t callback dravolin.client.drift_report 2>&1) || status=$?
check "ansible-doc shows the drift report's callback, its path from the environment or the configuration" \
"0 aggregate DRAVOLIN_DRIFT_REPORT callback_drift_report.path" \
"$status $(/usr/bin/python3 -c 'import json,sys; d=next(iter(json.load(sys.stdin).values()))["doc"]; o=d["options"]["path"]; print(d["type"], o["env"][0]["name"], "%s.%s" % (o["ini"][0]["section"], o["ini"][0]["key"]))' <<<"$doc" 2>&1)"
check "ansible-doc types each of the override settings" \
"keepalive=bool max_send=int nagle=bool receive_buffer=int receive_timeout_ms=int send_buffer=int send_cache=int send_threshold=int send_timeout_ms=int" \
"$(ansible-doc --json dravolin.client.override \
   | /usr/bin/python3 -c 'import json,sys; d=json.load(sys.stdin); o=next(iter(d.values()))["doc"]["options"]["settings"]["suboptions"]; print(" ".join("%s=%s" % (k, o[k]["type"]) for k in sorted(o)))')"

# ---- the linters that the collection's users run on it: Debian's
# ansible-lint with its production profile, and yamllint; on a copy, with a
# home of their own, so that their caches stay in the work folder.
if command -v ansible-lint >/dev/null && command -v yamllint >/dev/null; then
  cp -r "$source_dir/ansible" "$work/lint"
  status=0
  lint=$(cd "$work/lint" && HOME=$work/lint-home XDG_CACHE_HOME=$work/lint-home/.cache \
           ansible-lint --offline --nocolor --profile production 2>&1) || status=$?
  check "ansible-lint passes the collection with the production profile" 0 "$status"
  [ "$status" -eq 0 ] || sed 's/^/    /' <<<"$lint"
  status=0
  lint=$(cd "$work/lint" && yamllint --strict . 2>&1) || status=$?
  check "yamllint passes the collection's YAML files" 0 "$status"
  [ "$status" -eq 0 ] || sed 's/^/    /' <<<"$lint"
else
  fail "ansible-lint or yamllint is missing (Debian's packages; ./dev test installs them)"
fi

# ---- three hosts, each with a store and a keepalive stand-in of its own
make_sysroot() { # a keepalive stand-in at Linux's defaults
  mkdir -p "$1/proc/sys/net/ipv4" "$1/etc/sysctl.d"
  echo 7200 >"$1/proc/sys/net/ipv4/tcp_keepalive_time"
  echo 75 >"$1/proc/sys/net/ipv4/tcp_keepalive_intvl"
}
make_store() { # a store as an administrator provisions one, with an active environment
  sqlite3 "$1" <<'SQL'
CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
                          active INTEGER NOT NULL DEFAULT 0);
CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,
                     PRIMARY KEY(environment, name));
CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT NULL, record BLOB NOT NULL,
                       PRIMARY KEY(system, service));
INSERT INTO environments(position, name, active) VALUES (1, 'Production', 1), (2, 'Test', 0);
INSERT INTO systems(environment, name) VALUES ('Production', 'HOSTA'), ('Production', 'HOSTB'),
                                              ('Test', 'HOSTC');
SQL
}
# Each host has a store for the guide's playbook (pcN/store.db) and one
# for cases.yml (pcN/cases/store.db), and a keepalive stand-in for cases.yml.
hosts=(pc1 pc2 pc3)
for host in "${hosts[@]}"; do
  mkdir -p "$work/$host/cases"
  make_store "$work/$host/store.db"
  make_store "$work/$host/cases/store.db"
  make_store "$work/$host/cases/baseline.db"
  make_store "$work/$host/cases/copy.db"
  # A store with the record of a system that no environment lists.
  make_store "$work/$host/cases/stray.db"
  sqlite3 "$work/$host/cases/stray.db" "INSERT INTO overrides VALUES ('GONE', '4', zeroblob(60))"
  # A store whose active environment lists a system named in German.
  make_store "$work/$host/cases/umlaut.db"
  sqlite3 "$work/$host/cases/umlaut.db" "INSERT INTO systems(environment, name) VALUES ('Production', 'Äpfel')"
  make_sysroot "$work/$host/sysroot"
  # A stand-in whose interval cannot be written: a folder where the file is.
  make_sysroot "$work/$host/broken-sysroot"
  rm "$work/$host/broken-sysroot/proc/sys/net/ipv4/tcp_keepalive_intvl"
  mkdir "$work/$host/broken-sysroot/proc/sys/net/ipv4/tcp_keepalive_intvl"
done
inventory=$work/inventory
{
  echo "[velocan_pcs]"
  for host in "${hosts[@]}"; do
    echo "$host ansible_connection=local ansible_python_interpreter=/usr/bin/python3" \
         "velocan_store=$work/$host/store.db"
  done
  echo "[pcs]"
  for host in "${hosts[@]}"; do
    echo "$host store=$work/$host/cases/store.db sysroot=$work/$host/sysroot" \
         "broken_sysroot=$work/$host/broken-sysroot"
  done
  # There is no sudo here; root becomes root with su.
  echo "[all:vars]"
  echo "ansible_become_method=su"
} >"$inventory"

# The word32 at byte `offset` of a little-endian hex record.
word() { [ -n "$1" ] || { echo none; return; }; local h=${1:$(($2 * 2)):8}; echo $((16#${h:6:2}${h:4:2}${h:2:2}${h:0:2})); }
record() { # record STORE SYSTEM SERVICE: the override's bytes in hex, or nothing
  sqlite3 "$1" "SELECT hex(record) FROM overrides WHERE system = '$2' AND service = '$3'"
}
settings_of() { # cache threshold flags&6 send_buffer receive_buffer send_to receive_to max_send
  local r=$1
  [ -n "$r" ] || { echo "no override"; return; }
  echo "$(word "$r" 4) $(word "$r" 8) $(($(word "$r" 24) & 6)) $(word "$r" 16) $(word "$r" 20)" \
       "$(word "$r" 28) $(word "$r" 32) $(word "$r" 36)"
}
recap() { # the changed= count of each host in a playbook's output
  sed -n 's/^\(pc[0-9]\) *: ok=[0-9]* *changed=\([0-9]*\) .*failed=\([0-9]*\).*/\1 changed=\2 failed=\3/p' <<<"$1"
}
playbook() { # playbook FILE ARGS...: its output in $out, its exit status in $played
  played=0
  ansible-playbook -i "$inventory" --forks 3 "$@" >"$work/playbook.out" 2>&1 || played=$?
  out=$(cat "$work/playbook.out")
}

# ---- the guide's playbook, with the tool on PATH as the .deb puts it
guide_playbook=$work/velocan-pcs.yml
sed -n '/^# velocan-pcs.yml$/,/^```$/p' "$source_dir/doc/admin-guide.md" | sed '$d' >"$guide_playbook"
check "the administrator's guide has the playbook" yes "$(grep -q 'dravolin.client.override' "$guide_playbook" && echo yes)"
mkdir -p "$work/bin"
ln -s "$tool" "$work/bin/dravolin"
export PATH=$work/bin:$PATH
# One stand-in for the three hosts: they share the machine.
shared_sysroot=$work/shared-sysroot
make_sysroot "$shared_sysroot"
export VELOCAN_SYSROOT=$shared_sysroot

playbook "$guide_playbook"
check "the guide's playbook runs on three hosts" 0 "$played"
# The hosts share one keepalive stand-in, so the first to get there changes
# it; every host changes its store.
check "the first run changes every host and fails on none" \
"pc1 failed=0 changed
pc2 failed=0 changed
pc3 failed=0 changed" \
"$(recap "$out" | sort | sed 's/changed=0 //; s/changed=[0-9]* \(.*\)/\1 changed/')"
[ "$played" -eq 0 ] || sed 's/^/    /' <<<"$out"
for host in "${hosts[@]}"; do
  check "$host: sqlhost and dbbridge hold the guide's settings, globally" \
"16384 4096 4 4294967295 4294967295 0 30000 2147483647
16384 4096 4 4294967295 4294967295 0 30000 2147483647" \
"$(settings_of "$(record "$work/$host/store.db" '' 4)")
$(settings_of "$(record "$work/$host/store.db" '' 5)")"
done
check "the keepalive stand-in holds the guide's pair" "5 600" \
"$(cat "$shared_sysroot/proc/sys/net/ipv4/tcp_keepalive_intvl" "$shared_sysroot/proc/sys/net/ipv4/tcp_keepalive_time" \
   | tr '\n' ' ' | sed 's/ $//')"

playbook "$guide_playbook"
check "the second run changes nothing" \
"pc1 changed=0 failed=0
pc2 changed=0 failed=0
pc3 changed=0 failed=0" "$(recap "$out" | sort)"

# pc2's sqlhost drifts; --check --diff shows it and changes nothing.
VELOCAN_STORE=$work/pc2/store.db "$tool" /SVC:sqlhost /NGL:1 >/dev/null || true
cp -a "$work/pc2" "$work/pc2-before"
playbook "$guide_playbook" --check --diff
check "--check --diff finds the drifted host only" \
"pc1 changed=0 failed=0
pc2 changed=1 failed=0
pc3 changed=0 failed=0" "$(recap "$out" | sort)"
check "--check --diff shows nagle going from true to false" \
'-            "nagle": true,
+            "nagle": false,' "$(grep -e '^-  *"nagle"' -e '^+  *"nagle"' <<<"$out")"
same=yes
for file in store.db store.db-wal sysroot/proc/sys/net/ipv4/tcp_keepalive_time; do
  if [ -e "$work/pc2-before/$file" ] || [ -e "$work/pc2/$file" ]; then
    cmp -s "$work/pc2-before/$file" "$work/pc2/$file" || same="$file differs"
  fi
done
check "--check leaves the drifted store byte for byte as it was" yes "$same"
playbook "$guide_playbook"
check "a real run then mends it" \
"pc1 changed=0 failed=0
pc2 changed=1 failed=0
pc3 changed=0 failed=0" "$(recap "$out" | sort)"
check "pc2: sqlhost has nagle off again" 4 "$(settings_of "$(record "$work/pc2/store.db" '' 4)" | cut -d' ' -f3)"

# ---- doc/fleets.md's baseline playbook on the same hosts and stores, with
# its documents beside it, as the controller keeps them.
fleet=$work/fleet-baseline
mkdir -p "$fleet/baselines"
sed -n '/^# fleet-baseline.yml$/,/^```$/p' "$source_dir/doc/fleets.md" | sed '$d' >"$fleet/fleet-baseline.yml"
check "doc/fleets.md has the baseline playbook, reading its documents on the controller" yes \
"$(grep -q 'dravolin.client.baseline' "$fleet/fleet-baseline.yml" \
   && ! grep -q 'ansible.builtin.copy' "$fleet/fleet-baseline.yml" && echo yes)"
cat >"$fleet/baselines/overrides.json" <<'JSON'
{"baseline": 1, "overrides": {"global": {"sqlhost": {"send_cache": 32768, "send_threshold": 8192}}}}
JSON
echo '{"baseline": 1, "keepalive": {"frequency_s": 10, "start_s": 900}}' >"$fleet/baselines/machine.json"
# The first check, before any real run, already finds every host drifting
# from both documents (a check changes nothing, so not even the stand-in
# that the hosts share).
playbook "$fleet/fleet-baseline.yml" -e velocan_user=root --check
check "doc/fleets.md's playbook checks hosts that never ran it" \
"pc1 changed=2 failed=0
pc2 changed=2 failed=0
pc3 changed=2 failed=0" "$(recap "$out" | sort)"
playbook "$fleet/fleet-baseline.yml" -e velocan_user=root
check "doc/fleets.md's playbook runs on three hosts" 0 "$played"
[ "$played" -eq 0 ] || sed 's/^/    /' <<<"$out"
playbook "$fleet/fleet-baseline.yml" -e velocan_user=root
check "doc/fleets.md's playbook again changes nothing" \
"pc1 changed=0 failed=0
pc2 changed=0 failed=0
pc3 changed=0 failed=0" "$(recap "$out" | sort)"
for host in "${hosts[@]}"; do
  check "$host: the fleet's document is the whole truth of the store" \
"4|32768 8192" "$(sqlite3 "$work/$host/store.db" "SELECT system || service FROM overrides")|$(settings_of "$(record "$work/$host/store.db" '' 4)" | cut -d' ' -f1-2)"
done
check "the keepalive stand-in holds the machine's document" "10 900" \
"$(cat "$shared_sysroot/proc/sys/net/ipv4/tcp_keepalive_intvl" "$shared_sysroot/proc/sys/net/ipv4/tcp_keepalive_time" \
   | tr '\n' ' ' | sed 's/ $//')"
# The document changes in version control: the page's nightly check, with
# its ansible.cfg, finds every host drifting from the new one.
sed -n '/^# ansible.cfg$/,/^```$/p' "$source_dir/doc/fleets.md" | sed '$d' \
  | sed "s|^path = .*|path = $fleet/drift.json|" >"$fleet/ansible.cfg"
sed -i 's/32768/65536/' "$fleet/baselines/overrides.json"
ANSIBLE_CONFIG=$fleet/ansible.cfg playbook "$fleet/fleet-baseline.yml" -e velocan_user=root --check
check "after the document changes, the page's nightly check finds every host drifting, in its report" \
"pc1 changed=1 failed=0
pc2 changed=1 failed=0
pc3 changed=1 failed=0
{'drifts': 3, 'failed': 0, 'holds': 0, 'unreachable': 0}" \
"$(recap "$out" | sort)
$(/usr/bin/python3 -c 'import json,sys; print(dict(sorted(json.load(open(sys.argv[1]))["summary"].items())))' "$fleet/drift.json" 2>&1)"
# The page's task for a PC with several users, in a play that points each
# host's stores at the test's own: its report names each change's user.
{
  echo "- hosts: velocan_pcs"
  echo "  gather_facts: false"
  echo "  module_defaults:"
  echo "    group/dravolin.client.all: {store: \"{{ velocan_store }}\"}"
  echo "  tasks:"
  sed -n '/^    - name: The fleet.s overrides, in each user.s store$/,/^```$/p' "$source_dir/doc/fleets.md" | sed '$d'
} >"$fleet/fleet-users.yml"
ANSIBLE_CALLBACKS_ENABLED=dravolin.client.drift_report DRAVOLIN_DRIFT_REPORT=$fleet/users.json \
  playbook "$fleet/fleet-users.yml" --check -e '{"velocan_users": ["root"]}'
check "the page's task per user names the user of each change in the drift report" \
"pc1 drifts root
pc2 drifts root
pc3 drifts root" \
"$(/usr/bin/python3 -c '
import json, sys
for name, host in sorted(json.load(open(sys.argv[1]))["hosts"].items()):
    print(name, host["state"], " ".join(sorted(set(c["item"] for c in host["changes"]))))' "$fleet/users.json" 2>&1)"
unset VELOCAN_SYSROOT

# ---- every module's cases, each host on its own store and stand-in
playbook "$here/cases.yml" -e "dravolin=$tool"
check "cases.yml passes on three hosts at once" 0 "$played"
[ "$played" -eq 0 ] || sed 's/^/    /' <<<"$out"
for host in "${hosts[@]}"; do
  store=$work/$host/cases/store.db
  for id in 1 4; do
    check "$host: service $id has no global override (removed, or never set)" "" "$(record "$store" '' $id)"
  done
  dbbridge=$(record "$store" '' 5)
  check "$host: dbbridge holds every setting asked for" \
"16384 4096 4 32768 4294967295 30000 250 65536" "$(settings_of "$dbbridge")"
  check "$host: the copies are dbbridge's record, byte for byte" \
"$dbbridge
$dbbridge" "$(record "$store" '' 2)
$(record "$store" '' 3)"
  check "$host: HOSTA has docstore's timeouts and sqlhost's cache" \
"500 7000
20000 4096" \
"$(settings_of "$(record "$store" HOSTA 2)" | cut -d' ' -f6-7)
$(settings_of "$(record "$store" HOSTA 4)" | cut -d' ' -f1-2)"
  check "$host: HOSTB's overrides are removed" 0 \
"$(sqlite3 "$store" "SELECT count(*) FROM overrides WHERE system = 'HOSTB'")"
  check "$host: its stand-in is back at Linux's defaults, with no keepalive line kept" \
"7200 75 0" \
"$(cat "$work/$host/sysroot/proc/sys/net/ipv4/tcp_keepalive_time") \
$(cat "$work/$host/sysroot/proc/sys/net/ipv4/tcp_keepalive_intvl") \
$(cat "$work/$host/sysroot/etc/sysctl.d/60-velocan-keepalive.conf" 2>/dev/null | grep -c keepalive || true)"
done

overrides_of() { sqlite3 "$1" "SELECT system, service, hex(record) FROM overrides ORDER BY 1, 2"; }
reference=$(overrides_of "$work/pc1/cases/baseline.db")
check "pc1's baseline store holds the overrides of two levels and two systems" "4 5 HOSTA HOSTC" \
"$(sqlite3 "$work/pc1/cases/baseline.db" "SELECT DISTINCT CASE system WHEN '' THEN service ELSE upper(system) END FROM overrides ORDER BY 1" | tr '\n' ' ' | sed 's/ $//')"
for host in "${hosts[@]}"; do
  check "$host: pc1's captured baseline gives the same records, byte for byte" "$reference" \
        "$(overrides_of "$work/$host/cases/copy.db")"
done

# ---- the nightly drift check, with the drift report: five hosts, a task
# per user; alice's stores already hold the document, bob's are new, one
# host's store lists no HOSTA and one of bob's stores is not a store at all.
drift=$work/drift
mkdir -p "$drift"
cat >"$drift/overrides.json" <<'JSON'
{"baseline": 1, "overrides": {"global": {"sqlhost": {"send_cache": 16384, "send_threshold": 4096}},
                              "systems": {"HOSTA": {"jobexec": {"nagle": false}}}}}
JSON
for store in holds drifts-alice lacks unreadable-alice drifts-bob; do make_store "$drift/$store.db"; done
sqlite3 "$drift/lacks.db" "DELETE FROM systems WHERE name = 'HOSTA'"
for store in holds drifts-alice lacks; do
  VELOCAN_STORE=$drift/$store.db "$tool" /APPLY:"$drift/overrides.json" >/dev/null
done
echo "not a store" >"$drift/unreadable-bob.db"
{
  echo "[drift]"
  echo "holds alice_store=$drift/holds.db"
  echo "drifts alice_store=$drift/drifts-alice.db other_stores='{\"bob\": \"$drift/drifts-bob.db\"}'"
  echo "lacks alice_store=$drift/lacks.db"
  echo "unreadable alice_store=$drift/unreadable-alice.db other_stores='{\"bob\": \"$drift/unreadable-bob.db\"}'"
  # Nothing listens on port 1, and in a private network namespace no
  # address can be reached at all.
  echo "gone alice_store=$drift/gone.db ansible_connection=ssh ansible_host=127.0.0.1 ansible_port=1 ansible_ssh_common_args='-F /dev/null'"
  echo "[drift:vars]"
  echo "ansible_connection=local"
  echo "ansible_python_interpreter=/usr/bin/python3"
} >"$drift/inventory"
# The nightly check's configuration, as doc/fleets.md shows it.
cat >"$drift/ansible.cfg" <<CFG
[defaults]
callbacks_enabled = dravolin.client.drift_report
[callback_drift_report]
path = $drift/report.json
CFG
drift_of() { # the report in short: a line per host, then the summary
  /usr/bin/python3 - "$1" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
for name, host in sorted(report["hosts"].items()):
    def task(t):
        return t["task"] + (" [%s]" % t["item"] if "item" in t else "")
    changes = ["%s: %s %s %s" % (task(c), c["system"] or "global", c["service"]["name"], c["change"])
               for c in host["changes"]]
    warned = [s for s in host["absent_systems"] if any(s in w for w in host["warnings"])]
    print(name, host["state"], changes, "absent:", host["absent_systems"], "warned:", warned,
          "errors:", [task(e) for e in host["errors"]])
print(json.dumps(report["summary"], sort_keys=True))
PY
}
failed_before=$failures
ANSIBLE_CONFIG=$drift/ansible.cfg inventory=$drift/inventory \
  playbook "$here/drift_case.yml" --check -e "dravolin=$tool" -e "document_file=$drift/overrides.json"
check "the drift report of a check: a host per state, worst of a host's tasks, each change naming its task" \
"drifts drifts [\"The fleet's overrides, in each other user's store [bob]: global sqlhost added\", \"The fleet's overrides, in each other user's store [bob]: HOSTA jobexec added\"] absent: [] warned: [] errors: []
gone unreachable [] absent: [] warned: [] errors: [\"The fleet's overrides, in alice's store\"]
holds holds [] absent: [] warned: [] errors: []
lacks holds [] absent: ['HOSTA'] warned: ['HOSTA'] errors: []
unreadable failed [\"The fleet's overrides, in alice's store: global sqlhost added\", \"The fleet's overrides, in alice's store: HOSTA jobexec added\"] absent: [] warned: [] errors: [\"The fleet's overrides, in each other user's store [bob]\"]
{\"drifts\": 1, \"failed\": 1, \"holds\": 2, \"unreachable\": 1}" \
"$(drift_of "$drift/report.json" 2>&1)"
[ "$failures" -eq "$failed_before" ] || sed 's/^/    /' <<<"$out"
check "the check's display ends with the report's summary line" \
"Drift report: 2 holds, 1 drifts, 1 failed, 1 unreachable ($drift/report.json)" \
"$(grep '^Drift report' <<<"$out")"
cp "$drift/report.json" "$drift/check-report.json"
# DRAVOLIN_DRIFT_REPORT wins over the configuration's path.
DRAVOLIN_DRIFT_REPORT=$drift/applied.json ANSIBLE_CONFIG=$drift/ansible.cfg inventory=$drift/inventory \
  playbook "$here/drift_case.yml" --limit drifts -e "dravolin=$tool" -e "document_file=$drift/overrides.json"
check "a real run's report has the host that changed as drifting, in DRAVOLIN_DRIFT_REPORT's file only" \
"drifts drifts [\"The fleet's overrides, in each other user's store [bob]: global sqlhost added\", \"The fleet's overrides, in each other user's store [bob]: HOSTA jobexec added\"] absent: [] warned: [] errors: []
{\"drifts\": 1, \"failed\": 0, \"holds\": 0, \"unreachable\": 0}
same" \
"$(drift_of "$drift/applied.json" 2>&1)
$(cmp -s "$drift/report.json" "$drift/check-report.json" && echo same)"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all passed"
