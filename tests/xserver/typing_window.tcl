# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# A Tk window with one entry that an input method types into, for wish and
# for Python's Tk alike: prints "ready XID PID" once the entry has the focus,
# then "text TEXT" (UTF-8) whenever the entry's text changes, and ends when
# standard input closes.
tk useinputmethods 1
fconfigure stdout -encoding utf-8
set text ""
entry .e -width 40 -textvariable text
pack .e
trace add variable text write {apply {{args} { puts "text $::text"; flush stdout }}}
update
focus -force .e
update
puts "ready [winfo id .] [pid]"
flush stdout
fileevent stdin readable { if {[gets stdin line] < 0} { exit } }
