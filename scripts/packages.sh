# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The Debian packages each job needs.
build_packages=(cmake ninja-build g++ gcc binutils libc-bin locales libx11-dev libx11-data gettext)
# The X server and real clients, and Debian's Xsession (x11-common) with
# its session-bus files (dbus-x11) and a session bus, which the
# whole-session file is tested in.
xserver_packages=(xvfb x11-utils x11-common dbus-x11 dbus-daemon dbus-bin)
# The logins' test runs the display managers' own entry scripts, which it
# extracts from their packages (gdm3, sddm, lightdm, xinit,
# gnome-session-bin: downloaded, not installed); startx needs xauth.
login_packages=(xauth)
# The Chinese bitmap font, served under the Chinese charsets; the smallest
# CJK outline font, for window managers that draw through fontconfig
# (openbox); and what the screenshot is taken and written with.
font_packages=(xfonts-wqy fonts-wqy-microhei pcf2bdf xfonts-utils x11-xserver-utils x11-apps netpbm gawk)
# Unmodified clients the Big5 locale serves, for the real-client tests
# (VOZID5_REAL_CLIENT_TESTS): xterm (with luit, from x11-utils), emacs's X
# build, what clicks in their windows, and an EWMH window manager.
real_client_packages=(xterm emacs-lucid xdotool openbox)
# GNOME's compositor with its XWayland, run headless, the native Wayland
# clipboard client, and what gives the compositor's seat a keyboard
# (its remote desktop D-Bus API, called from Python).
compositor_packages=(mutter xwayland wl-clipboard dbus-daemon python3-gi)
# Debian's Taiwanese input-method servers that the typing tests type
# through (fcitx5 under its own D-Bus session; uim-xim draws with
# xfonts-base's fonts), and the toolkits of a whole session's typing:
# Tcl/Tk's wish, Python's GTK 3 and Tk.
input_method_packages=(hime gcin fcitx5 fcitx5-chewing fcitx5-modules dbus-daemon uim-xim uim-chewing xfonts-base
                       tk python3 python3-gi gir1.2-gtk-3.0 python3-tk)
# What the demonstration's picture shows: the window managers twm, which
# reads WM_NAME alone, openbox and GNOME's mutter, which read _NET_WM_NAME
# first (mutter with a D-Bus session of its own), and the Big5 xterm
# (luit is in x11-utils) they draw the title of.
demo_packages=(twm openbox mutter dbus-daemon xterm)
libx11_source_packages=(dpkg-dev make patch pkg-config xtrans-dev x11proto-dev libxcb1-dev)
# The benchmark: the packages whose zh_TW message catalogs and manual pages
# its real texts are made from (bench/CMakeLists.txt names them), callgrind
# (valgrind) for its instruction counts, python3 for timing a client's
# start-up (scripts/startup-cost.sh).
bench_packages=(git coreutils bash dpkg libc-l10n manpages-zh valgrind python3)
# clang and its runtime, for the libFuzzer targets.
fuzz_packages=(clang-14 libclang-rt-14-dev)
# The Debian package's build (its Build-Depends included), its check, and
# the manual pages' check and vozid5-conv's memory measure in the suite.
package_packages=("${build_packages[@]}" debhelper lintian dpkg-dev libgtest-dev groff-base time)
test_packages=("${build_packages[@]}" libgtest-dev "${xserver_packages[@]}" "${login_packages[@]}" "${font_packages[@]}" "${demo_packages[@]}"
               "${real_client_packages[@]}" "${compositor_packages[@]}" "${input_method_packages[@]}" "${libx11_source_packages[@]}" "${bench_packages[@]}" "${fuzz_packages[@]}"
               "${package_packages[@]}")
