# paktool.bash - bash completion for paktool: commands, each command's options, package files
# for the first operand, local files for the rest.
_paktool() {
  local cur prev words cword
  _init_completion || return

  local commands="create add rm ls cat extract info check compact hash diff apply"
  local i cmd=""
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -q | -v | --wait=*) ;;
      --wait) ((i++)) ;;
      *) cmd=${words[i]}; break ;;
    esac
  done
  if [[ $prev == --wait ]]; then
    return
  fi
  if [[ -z $cmd ]]; then
    COMPREPLY=($(compgen -W "$commands --help --version -q -v --wait" -- "$cur"))
    return
  fi

  case $prev in
    -o) _filedir -d; return ;;
    --map) _filedir svg; return ;;
    --as | --name | --prefix | --include | --exclude | --wait) return ;;
  esac

  local common="-q -v --wait --help"
  local add="-r --dereference --as --name --include --exclude"
  local opts
  case $cmd in
    create) opts="$add --prefix --force" ;;
    add) opts="$add" ;;
    rm) opts="--include --exclude" ;;
    ls) opts="-r -l --json --include --exclude" ;;
    extract) opts="-o --keep --overwrite --include --exclude" ;;
    info) opts="--json --map" ;;
    check) opts="--json --repair --data --threads" ;;
    diff) opts="-o" ;;
    cat | compact | hash | apply) opts="" ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$opts $common" -- "$cur"))
    return
  fi

  # The first operand after the command is the package.
  local operands=0 j
  for ((j = i + 1; j < cword; j++)); do
    case ${words[j]} in
      -o | --as | --name | --prefix | --include | --exclude | --wait | --map) ((j++)) ;;
      -*) ;;
      *) ((operands++)) ;;
    esac
  done
  if ((operands == 0)) || [[ $cmd == check || $cmd == compact || $cmd == hash || $cmd == apply || $cmd == diff ]]; then
    _filedir pak
  elif [[ $cmd == add || $cmd == create ]]; then
    _filedir
  fi
} && complete -F _paktool paktool
