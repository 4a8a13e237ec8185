# The command's messages, in the language of the user's LC_MESSAGES, from
# the catalog of the installation it belongs to (gettext(1), when it is
# installed; else as written).  say MSGID prints the message, without a
# line feed, for printf to use as its format.
if command -v gettext > /dev/null 2>&1; then
  say() { TEXTDOMAINDIR='@VOZID5_MESSAGES_DIR@' gettext -d vozid5 -- "$1"; }
else
  say() { printf '%s' "$1"; }
fi

# --version, as GNU programs write it: print_version PROGRAM.
print_version() {
  printf '%s (vozid5) %s\n' "$1" '@VOZID5_VERSION@' &&
    printf "$(say 'Copyright (C) %s %s')\n" 2026 "$(say 'The vozid5 developers')" &&
    printf '%s\n' "$(say 'License MIT: <https://opensource.org/licenses/MIT>')" \
      "$(say 'This is free software: you are free to change and redistribute it.')" \
      "$(say 'There is NO WARRANTY, to the extent permitted by law.')"
}

# The closing lines of --help.
print_bug_address() {
  printf "\n$(say 'Report bugs to: <%s>')\n" '@VOZID5_BUG_ADDRESS@'
}

# Runs a command that writes to standard output (--help, --version) and
# fails, saying so, when standard output cannot be written: run_to_stdout
# PROGRAM COMMAND...
run_to_stdout() {
  _vozid5_program=$1
  shift
  if ! "$@" 2> /dev/null; then
    printf "%s: $(say 'cannot write to standard output')\n" "$_vozid5_program" >&2
    return 1
  fi
}
