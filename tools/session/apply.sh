# The whole session as a login starts, the same for the X11 session file
# and the login shells' file: with vozid5_switch read (vozid5_read_switch),
# vozid5_registrar (the file) and vozid5_preload (its LD_PRELOAD entry)
# set, vozid5_apply_switch turns the registrar on or off in LD_PRELOAD and
# sets vozid5_on when it is on.
vozid5_apply_switch() {
  if [ "$vozid5_switch" = unknown ]; then
    printf '%s\n' "vozid5: VOZID5_WHOLE_SESSION=$vozid5_switch_value is neither yes nor no: the whole session stays off" >&2
  fi
  # Whatever LD_PRELOAD holds already (~/.xsessionrc may name the
  # registrar, even twice, or other libraries; a login of another kind may
  # have put it there), the registrar is named once, first.
  vozid5_others=$(vozid5_preload_without "${LD_PRELOAD-}" "$vozid5_registrar" "$vozid5_preload")
  # The session's environment is copied into the session bus's activation
  # environment and the systemd user manager's, which outlive the login
  # when the bus does (by Debian's 95dbus_update-activation-env in an X11
  # login, by gnome-session and Plasma's start in a Wayland one); nothing
  # takes it out.  A note in the user's runtime directory says that a login
  # of this user put the registrar there.
  vozid5_note=${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/vozid5-whole-session-bus}
  vozid5_on=
  if [ "$vozid5_switch" = on ] && [ -f "$vozid5_registrar" ]; then
    vozid5_on=yes
    LD_PRELOAD="$vozid5_preload${vozid5_others:+:$vozid5_others}"
    export LD_PRELOAD
    if [ -n "$vozid5_note" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS-}" ]; then
      : > "$vozid5_note" 2> /dev/null || :
    fi
  else
    # Off, or the registrar gone: out of this session's LD_PRELOAD, if
    # something put it there, and out of the session bus's activation
    # environment, if a login put it there (or, without a runtime
    # directory to note it in, whenever there is a session bus).
    if [ "$vozid5_others" != "$(vozid5_preload_without "${LD_PRELOAD-}" '' '')" ]; then
      if [ -n "$vozid5_others" ]; then LD_PRELOAD=$vozid5_others; else unset LD_PRELOAD; fi
    fi
    if [ -n "${DBUS_SESSION_BUS_ADDRESS-}" ] && { [ -z "$vozid5_note" ] || [ -e "$vozid5_note" ]; } &&
      command -v dbus-update-activation-environment > /dev/null 2>&1 &&
      dbus-update-activation-environment --systemd "LD_PRELOAD=$vozid5_others" > /dev/null 2>&1 &&
      [ -n "$vozid5_note" ]; then
      rm -f "$vozid5_note"
    fi
  fi
  unset vozid5_others vozid5_note
}
# Leaves nothing of these files behind in the shell that sourced them.
vozid5_forget_session() {
  unset -f vozid5_preload_without vozid5_read_switch vozid5_switch_line vozid5_apply_switch
  unset vozid5_registrar vozid5_preload vozid5_switch vozid5_switch_value vozid5_value vozid5_on
}
