# What a switch of the whole session says, read as the README and the
# manual page state it, the same by the session files and vozid5-session.
# vozid5_read_switch VALUE sets vozid5_switch to "on" (yes; also true, on,
# 1), "off" (no; also false, off, 0), "" (empty or blank: no switch, the
# administrator's decides) or "unknown" (anything else, which turns
# nothing on); in any case, with blanks around it ignored.  The value
# itself, without those blanks, goes into vozid5_switch_value.
vozid5_read_switch() {
  vozid5_switch_value=${1#"${1%%[![:space:]]*}"}
  vozid5_switch_value=${vozid5_switch_value%"${vozid5_switch_value##*[![:space:]]}"}
  vozid5_switch=$vozid5_switch_value
  case $vozid5_switch in
  '') ;;
  [Yy][Ee][Ss] | [Tt][Rr][Uu][Ee] | [Oo][Nn] | 1) vozid5_switch=on ;;
  [Nn][Oo] | [Ff][Aa][Ll][Ss][Ee] | [Oo][Ff][Ff] | 0) vozid5_switch=off ;;
  *) vozid5_switch=unknown ;;
  esac
}
# vozid5_switch_line FILE sets vozid5_value to the value that the last line
# of FILE setting VOZID5_WHOLE_SESSION (perhaps exported) gives it, without
# its quotes or a comment after it; empty when no line sets it.  The file
# (~/.xsessionrc, a shell script) is read, never run.
vozid5_switch_line() {
  vozid5_value=
  [ -r "$1" ] || return 0
  while IFS= read -r vozid5_line || [ -n "$vozid5_line" ]; do
    vozid5_line=${vozid5_line#"${vozid5_line%%[![:space:]]*}"}
    case $vozid5_line in
    export[[:space:]]*)
      vozid5_line=${vozid5_line#export}
      vozid5_line=${vozid5_line#"${vozid5_line%%[![:space:]]*}"}
      ;;
    esac
    case $vozid5_line in
    VOZID5_WHOLE_SESSION=*) vozid5_line=${vozid5_line#VOZID5_WHOLE_SESSION=} ;;
    *) continue ;;
    esac
    case $vozid5_line in *[[:space:]]\#*) vozid5_line=${vozid5_line%%[[:space:]]\#*} ;; esac
    vozid5_line=${vozid5_line%"${vozid5_line##*[![:space:]]}"}
    vozid5_line=${vozid5_line#[\"\']}
    vozid5_value=${vozid5_line%[\"\']}
  done < "$1"
  unset vozid5_line
}
