# Sourced by bench/matrix.sh and bench/profile.sh: the reduction and the
# purge of each listing shape of bench/gen_listing, and the line ends.

# The reduction of each shape: filters, strip strings, the two spans (first
# and last column), and the purge's pattern.
many_filters=(ABEND ALERT BACKOUT CANCEL DEADLOCK DUMPED EXPIRED FLUSHED HALTED IGNORED LOCKED NOTIFY OVERFLOW
  PURGED RETRY SKIPPED SUSPEND TIMEOUT WAITING)
many_strips=()
for c in A B C D E F G H I J K L M N O P Q R S; do many_strips+=(" ~$c~"); done
setup() {  # setup SHAPE: sets filters, strips, spans, pattern
  case $1 in
    kept | dropped) filters=(DEBUG HEARTBEAT) strips=(" ~~") spans=(1 8 25 100) pattern=Debug ;;
    long) filters=(DEBUG HEARTBEAT) strips=(" ~~") spans=(1 8 25 500) pattern=Debug ;;
    prose) filters=(WARRANTY Software) strips=(" the") spans=(1 40 45 78) pattern=warranty ;;
    many) filters=("${many_filters[@]}") strips=("${many_strips[@]}") spans=(1 8 25 160) pattern=Abend ;;
  esac
}

# Line ends: the printf format of a line, what pareline's environment gets.
eol_setup() {  # eol_setup CRLF|LF: sets nl, eol_env
  case $1 in
    CRLF) nl='\r\n' eol_env=() ;;
    LF) nl='\n' eol_env=(PARELINE_EOL=LF) ;;
    *) echo "bench: line ends are CRLF or LF, not $1" >&2; exit 1 ;;
  esac
}

config() {  # config FILE INPUT OUTPUT, in the line ends of eol_setup
  {
    printf "%s$nl" "; benchmark matrix" "$2" "$3" NONE "${spans[@]}"
    for f in "${filters[@]}"; do printf "#%s$nl" "$f"; done
    for s in "${strips[@]}"; do printf "@%s$nl" "$s"; done
  } > "$1"
}
