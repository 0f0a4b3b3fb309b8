# bash completion for fabric-sim: commands, each command's own options, and
# machine descriptions (*.toml) where a file is asked for.
_fabric_sim() {
  local cur prev command i
  COMPREPLY=()
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}
  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      run | check | campaign | merge | cost | example | emit-c | graph | census | import | compare | properties) command=${COMP_WORDS[i]}; break ;;
    esac
  done

  case $prev in
    --json | --dot | --trace | -o | --output | --export | --emit-policy | --lspci)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac

  case $prev in
    --prefix | --nodes | --jobs | -j | --shard | --row | --machines | --seed) return ;;
    --keep)
      compopt -o dirnames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return
      ;;
    --tolerate) COMPREPLY=($(compgen -W "0 1 2" -- "$cur")); return ;;
    --only) COMPREPLY=($(compgen -W "rows c json" -- "$cur")); return ;;
    --family) COMPREPLY=($(compgen -W "10h 0Fh" -- "$cur")); return ;;
    --faults) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --boots) COMPREPLY=($(compgen -W "1 2" -- "$cur")); return ;;
    --fail-on) COMPREPLY=($(compgen -W "unclean" -- "$cur")); return ;;
  esac

  local options
  case $command in
    run) options="--json --dot --trace --lspci -q --quiet --boots --help -h" ;;
    check) options="--strict --help -h" ;;
    campaign) options="--jobs -j --faults --boots --shard --row --export --json -q --quiet --fail-on --help -h" ;;
    merge) options="--json -q --quiet --fail-on --help -h" ;;
    cost) options="--json --help -h" ;;
    example) options="--help -h" ;;
    emit-c) options="-o --output --prefix --graph --tolerate --event-names --help -h" ;;
    graph) options="--tolerate --only --help -h" ;;
    census) options="--nodes --family --tolerate --jobs -j --json --help -h" ;;
    import) options="-o --output --help -h" ;;
    compare) options="--json --emit-policy --lspci --help -h" ;;
    properties) options="--machines --seed --jobs -j --keep -q --quiet --help -h" ;;
    *) options="--json --dot --trace --lspci -q --quiet --version --help -h" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  elif [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "run check campaign merge cost example emit-c graph census import compare properties" -- "$cur"))
  elif [[ $command == compare ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $command == merge ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
  elif [[ $command == import ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
  elif [[ $command != example && $command != census ]]; then
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.toml' -- "$cur") $(compgen -d -- "$cur"))
  fi
}
complete -F _fabric_sim fabric-sim
