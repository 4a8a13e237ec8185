# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
"""typing_window.tcl in Python's Tk, which loads libX11 once it runs."""
import sys
import tkinter

root = tkinter.Tk()
root.tk.call("source", sys.argv[1])
root.mainloop()
