#!/bin/sh
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# Runs a test program with a registrar preloaded and the build's module:
# the registrar VOZID5_TEST_REGISTRAR names (the scalar build's, say), or
# the build's.  The sanitizers' runtime is then not the first library,
# which they accept; only the program itself gets the registrar.
#   preloaded.sh REGISTRAR MODULE PROGRAM [ARGUMENT...]
registrar=${VOZID5_TEST_REGISTRAR:-$1}
module=$2
shift 2
exec env LD_PRELOAD="$registrar" VOZID5_MODULE="$module" \
  ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:abort_on_error=1 "$@"
