/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* Input-method servers commit what stock libX11 writes.

   An input-method server converts what it commits (and the preedit it
   sends) into Compound Text in its own locale, and one client reads it,
   in whatever locale, with whatever libX11, inside the session or not (a
   client on another machine, a set-group-ID terminal).  With the module a
   server in zh_TW.BIG5 would commit CNS 11643, which stock Big5 and UTF-8
   clients cannot read at all, where stock's big5-0 segments reached them:
   a client without the registrar would get nothing for the keys it was
   sent.  Stock's form loses nothing any reader had: the module and the
   readers of a whole session read it too.  So in a server, the encoders
   into Compound Text are libX11's own: those of the Big5 locale it runs
   in, on a copy of libX11's own locale data (the rest of that locale
   stays the module's), and a Big5 locale it opens later is libX11's own.

   A server is known by what every XIM server does when it starts: it takes
   the selection "@server=NAME" by which its clients find it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "host.h"
#include "late.h"

/* libX11's public types, as its protocol fixes them. */
typedef struct _XDisplay Display;
typedef unsigned long Atom, Window, Time;
enum { no_window = 0, last_predefined_atom = 68 };

typedef int (*set_selection_owner_proc)(Display *display, Atom selection, Window owner, Time time);
typedef char *(*get_atom_name_proc)(Display *display, Atom atom);
typedef int (*free_proc)(void *data);
typedef XLCd (*current_lc_proc)(void);
typedef Bool (*set_converter_proc)(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type,
                                   XlcOpenConverterProc opener);

static const char server_selection[] = "@server=";
static const char *const encoded_types[] = {"multiByte", "wideChar", "utf8String"};

/* libX11's procedures, looked up once. */
static pthread_once_t procedures_once = PTHREAD_ONCE_INIT;
static set_selection_owner_proc libx11_set_selection_owner;
static get_atom_name_proc libx11_get_atom_name;
static free_proc libx11_free;
static current_lc_proc libx11_current_lc;
static set_converter_proc libx11_set_converter;

static pthread_mutex_t serving_lock = PTHREAD_MUTEX_INITIALIZER;
static int serving;
static XLCd stock;  /* libX11's own data for the server's Big5 locale, kept */

static void find_procedures(void)
{
    void *libx11 = libx11_handle();
    if (libx11 == NULL)
        return;
    libx11_get_atom_name = (get_atom_name_proc)dlsym(libx11, "XGetAtomName");
    libx11_free = (free_proc)dlsym(libx11, "XFree");
    libx11_current_lc = (current_lc_proc)dlsym(libx11, "_XlcCurrentLC");
    libx11_set_converter = (set_converter_proc)dlsym(libx11, "_XlcSetConverter");
    libx11_set_selection_owner = (set_selection_owner_proc)dlsym(libx11, "XSetSelectionOwner");
}

/* libX11 opens a converter with its list of converters locked, so the
   stock encoder is opened on the first conversion, as the readers do. */
struct stock_encoder {
    XlcConvRec conv;  /* first: libX11 sees only this */
    const char *from_type;
    XlcConv libx11;
};

static int open_libx11_encoder(struct stock_encoder *e)
{
    if (e->libx11 == NULL)
        e->libx11 = host.open_converter(stock, e->from_type, stock, "compoundText");
    return e->libx11 != NULL;
}

static int convert_stock(XlcConv conv, XPointer *from, int *from_left, XPointer *to, int *to_left,
                         XPointer *args, int num_args)
{
    struct stock_encoder *e = (struct stock_encoder *)conv;
    return open_libx11_encoder(e) ? host.convert(e->libx11, from, from_left, to, to_left, args, num_args) : -1;
}

static void reset_stock(XlcConv conv)
{
    struct stock_encoder *e = (struct stock_encoder *)conv;
    if (e->libx11 != NULL)
        host.reset(e->libx11);
}

static void close_stock(XlcConv conv)
{
    struct stock_encoder *e = (struct stock_encoder *)conv;
    if (e->libx11 != NULL)
        host.close(e->libx11);
    free(e);
}

static const XlcConvMethodsRec stock_encoder_methods = {close_stock, convert_stock, reset_stock};

static XlcConv open_stock_encoder(XLCd from_lcd, const char *from_type, XLCd to_lcd, const char *to_type)
{
    (void)from_lcd, (void)to_lcd, (void)to_type;
    struct stock_encoder *e = calloc(1, sizeof *e);
    if (e == NULL)
        return NULL;
    for (size_t i = 0; i < sizeof encoded_types / sizeof encoded_types[0]; i++)
        if (strcmp(from_type, encoded_types[i]) == 0)
            e->from_type = encoded_types[i];
    if (e->from_type == NULL) {
        free(e);
        return NULL;
    }
    e->conv.methods = &stock_encoder_methods;
    e->conv.state = (XPointer)e;
    return &e->conv;
}

static int is_server_selection(Display *display, Atom selection)
{
    if (libx11_get_atom_name == NULL || libx11_free == NULL)
        return 0;
    char *name = libx11_get_atom_name(display, selection);
    const int server = name != NULL && strncmp(name, server_selection, sizeof server_selection - 1) == 0;
    if (name != NULL)
        libx11_free(name);
    return server;
}

/* A Big5 locale a server opens once it serves: libX11's own. */
static XLCd load_server_locale(const char *name)
{
    int generic = 0;
    XLCd lcd = host_locale(name, &generic);
    if (lcd != NULL && !is_big5_locale(lcd)) {
        host.destroy_lc(lcd);
        return NULL;  /* the registrar's loader, next, serves it */
    }
    return lcd;
}

/* Under serving_lock, once.  A server may convert in the locale it runs
   in, opened already, or in one it opens for a client (uim-xim switches
   to the client's). */
static void commit_as_stock(void)
{
    if (host.loader_count == 0 || libx11_set_converter == NULL)
        return;
    XLCd lcd = libx11_current_lc != NULL ? libx11_current_lc() : NULL;
    host.add_loader(load_server_locale, xlc_head);
    int generic = 0;
    if (lcd == NULL || !is_big5_locale(lcd) || (stock = host_locale(lcd->core->core.name, &generic)) == NULL)
        return;
    for (size_t i = 0; i < sizeof encoded_types / sizeof encoded_types[0]; i++)
        libx11_set_converter(lcd, encoded_types[i], lcd, "compoundText", open_stock_encoder);
}

__attribute__((visibility("default"))) int XSetSelectionOwner(Display *display, Atom selection, Window owner,
                                                              Time time)
{
    pthread_once(&procedures_once, find_procedures);
    if (libx11_set_selection_owner == NULL)
        return 0;
    const int result = libx11_set_selection_owner(display, selection, owner, time);
    /* PRIMARY and the other predefined selections are never a server's:
       they cost no look-up of the name. */
    if (owner != no_window && selection > last_predefined_atom && host.found && !host.records_differ &&
        !__atomic_load_n(&serving, __ATOMIC_ACQUIRE) && is_server_selection(display, selection)) {
        pthread_mutex_lock(&serving_lock);
        if (!serving) {
            commit_as_stock();
            __atomic_store_n(&serving, 1, __ATOMIC_RELEASE);
        }
        pthread_mutex_unlock(&serving_lock);
    }
    return result;
}
