# bash completion for tavrolin
_tavrolin() {
  local cur prev words cword
  _init_completion || return

  local commands="list search batch verify help"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case "${words[i]}" in
      list | search | batch | verify | help)
        command=${words[i]}
        break
        ;;
    esac
  done

  case "$prev" in
    --report)
      _filedir '@(jsonl|csv|html)'
      return
      ;;
    --bad-map)
      _filedir
      return
      ;;
    -o | --output | --root)
      _filedir -d
      return
      ;;
    --drive)
      COMPREPLY=($(compgen -W "Q: D: E: F:" -- "$cur"))
      return
      ;;
    --threads)
      COMPREPLY=($(compgen -W "1 2 4 8" -- "$cur"))
      return
      ;;
  esac

  local options
  case "$command" in
    "") options="--help --version" ;;
    # "-": standard input, which list and search read as a stream.
    list) options="- --json --thorough --threads --skip-unreadable --bad-map --help" ;;
    search) options="- --output --no-clobber --quiet --thorough --report --threads --skip-unreadable --bad-map --help" ;;
    batch) options="--drive --root --output --no-clobber --quiet --thorough --report --threads --skip-unreadable --bad-map --help" ;;
    verify) options="--data --help" ;;
    help)
      COMPREPLY=($(compgen -W "list search batch verify" -- "$cur"))
      return
      ;;
  esac

  if [[ "$cur" == -* || -z "$command" ]]; then
    if [[ -z "$command" && "$cur" != -* ]]; then
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
    return
  fi
  if [[ "$command" == batch ]]; then
    _filedir ini
  elif [[ "$command" == verify ]]; then
    _filedir '@(jsonl|csv)'
  else
    _filedir
  fi
}
complete -F _tavrolin tavrolin
