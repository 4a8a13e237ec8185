#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The module as a C host sees it: exactly the exported symbols it promises,
# nothing that runs when it is mapped or unmapped, and no library besides
# the C library and libX11.
set -u
module=$1
shift
status=0
fail() { echo "FAIL: $*"; status=1; }

exported=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$exported" != "$expected" ]; then
  fail "exported symbols differ from the promised ones:"
  diff <(echo "$expected") <(echo "$exported") | sed 's/^/  /'
fi

needed=$(readelf -d "$module" | awk '/\(NEEDED\)/ {gsub(/[\[\]]/, "", $5); print $5}' | sort)
if [ "$needed" != "$(printf 'libX11.so.6\nlibc.so.6')" ]; then
  fail "needed libraries are not exactly libc and libX11:" $needed
fi

if readelf -d "$module" | grep -E '\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)'; then
  fail "the module has code that runs when it is mapped or unmapped"
fi
if readelf -S -W "$module" | grep -E '\.(init_array|fini_array|ctors|dtors|preinit_array)\b'; then
  fail "the module has constructor or destructor sections"
fi

# Nothing of the C++ runtime or of the unwinder: no exceptions, no RTTI.
runtime=$(nm -D --undefined-only "$module" | awk '{print $2}' |
          grep -E '^(_Z|__cxa_|__gxx_|_Unwind_|__gcc_personality|__dynamic_cast)' || true)
[ -z "$runtime" ] || fail "the module needs the C++ runtime:" $runtime
if readelf -S -W "$module" | grep -E '\.gcc_except_table'; then
  fail "the module carries exception tables"
fi

[ $status -eq 0 ] && echo "ABI as promised: $(echo $exported | wc -w) symbols, needs $(echo $needed)"
exit $status
