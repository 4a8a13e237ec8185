# vozid5_preload_without PRELOAD FILE ENTRY: the entries of PRELOAD (an
# LD_PRELOAD value: entries separated by colons or spaces) other than the
# registrar's, which may be named by its FILE or by its ENTRY (the same
# file through the dynamic loader's $LIB), separated by colons.
vozid5_preload_without() {
  vozid5_rest=
  vozid5_ifs=$IFS
  vozid5_glob=+f
  case $- in *f*) vozid5_glob=-f ;; esac
  IFS=': 	'
  set -f
  for vozid5_entry in $1; do
    case $vozid5_entry in
    "$2" | "$3") ;;
    *) vozid5_rest=${vozid5_rest:+$vozid5_rest:}$vozid5_entry ;;
    esac
  done
  set "$vozid5_glob"
  IFS=$vozid5_ifs
  printf '%s' "$vozid5_rest"
  unset vozid5_rest vozid5_ifs vozid5_entry vozid5_glob
}
