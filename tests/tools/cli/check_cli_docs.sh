#!/usr/bin/env bash
# The bash completion offers exactly the options each command's --help lists,
# and the values of the options that take one of a few; the man page names
# every command.
#   check_cli_docs.sh TOOL COMPLETION [MANPAGE]
set -euo pipefail
tool=$1
completion=$2
manpage=${3:-}
# shellcheck source=/dev/null
source "$completion"
compopt() { :; }

# The options a command's help lists ("-q,--quiet" gives both).
help_options() {
  "$tool" "$@" --help | sed -n '/^Options:/,/^$/p' | grep -o -- '-[-a-z]*[a-z]' | sort -u
}
completed_options() {
  COMP_WORDS=(fabric-sim "$@" -)
  COMP_CWORD=$(($# + 1))
  _fabric_sim
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}

status=0
for command in "" $("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
  # shellcheck disable=SC2086
  if ! diff <(help_options $command) <(completed_options $command) >/dev/null; then
    echo "completion of '${command:-fabric-sim}' differs from its --help (< help, > completion):"
    # shellcheck disable=SC2086
    diff <(help_options $command) <(completed_options $command) || true
    status=1
  fi
done
commands=$("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | sort)
COMP_WORDS=(fabric-sim "")
COMP_CWORD=1
_fabric_sim
if [ "$commands" != "$(printf '%s\n' "${COMPREPLY[@]}" | sort)" ]; then
  echo "completion offers commands ${COMPREPLY[*]}; --help lists $commands"
  status=1
fi
# The values an option takes, after it: "command option: values".
while IFS=: read -r words values; do
  # shellcheck disable=SC2206
  COMP_WORDS=(fabric-sim $words "")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _fabric_sim
  if [ "$values" != " ${COMPREPLY[*]}" ]; then
    echo "completion after '$words' offers '${COMPREPLY[*]}', expected '${values# }'"
    status=1
  fi
done <<'VALUES'
campaign --faults: 1 2
campaign board.toml --fail-on: unclean
merge --fail-on: unclean
graph --only: rows c json
census --family: 10h 0Fh
VALUES
if [ -n "$manpage" ]; then
  for command in $commands; do
    grep -q -- "$command" "$manpage" || { echo "$manpage does not name the command $command"; status=1; }
  done
  # The help's TOML example keeps its lines on the page (help2man would fill them as paragraphs).
  if ! diff <("$tool" --help | grep -E '^  +[a-z_]+ = ') <(grep -E '^  +[a-z_]+ = ' "$manpage") >/dev/null; then
    echo "$manpage does not show the help's TOML example line by line"
    status=1
  fi
fi
exit $status
