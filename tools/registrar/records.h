/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Whether the libX11 of this program lays out its locale records as the
   registrar and the module read them (xlc_host.h).  The module reads
   libX11's private records field by field, declared for the libX11 they
   were built against; another libX11, after an upgrade, may lay them out
   otherwise, and reading them then would crash the client or misread its
   locale.  The registrar steps aside for such a libX11. */
#ifndef VOZID5_REGISTRAR_RECORDS_H
#define VOZID5_REGISTRAR_RECORDS_H

/* True when this libX11 is the very file the registrar was built against
   (the same build ID), or when locale data it makes for the C locale reads
   as xlc_host.h declares it.  Otherwise false, after one line on standard
   error, once a login (the first client that finds this libX11 leaves a
   note in $XDG_RUNTIME_DIR); vozid5_registrar_records then says why, for
   vozid5-check.  Called once, after find_host found libX11. */
int host_records_fit(void);

#endif
