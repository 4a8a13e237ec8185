// SPDX-License-Identifier: MIT
// Copyright (c) 2026 The vozid5 developers
// What the module uses of libX11's locale framework, declared here because
// libX11 installs no header for it.  The records are declared only as far
// as the module reads them, field for field in the host's order; the host
// allocates and owns all of them, so a partial declaration is never used to
// size anything.  The tests create real locale data and check every field
// read here against the values of libX11's own locale description.
#ifndef VOZID5_XLC_HOST_H
#define VOZID5_XLC_HOST_H

#ifdef __cplusplus
extern "C" {
#endif

typedef char *XPointer;
typedef int Bool;
typedef int XrmQuark;

// One character set of the locale, as the locale description names it
// ("ISO8859-1:GL", "BIG5-0:GLGR").  Further host fields follow.
typedef struct XlcCharSetRec {
    const char *name;
    XrmQuark xrm_name;
    const char *encoding_name;
    XrmQuark xrm_encoding_name;
    int side;               // the host's enum of code-table halves
    int char_size;          // bytes per character of this set
    int set_size;
    const char *ct_sequence;
} XlcCharSetRec, *XlcCharSet;

// One code set of the locale: its character sets.  Further host fields follow.
typedef struct CodeSetRec {
    XlcCharSet *charset_list;
    int num_charsets;
} CodeSetRec, *CodeSet;

typedef struct XLCdCorePart {
    char *name;
    char *modifiers;
} XLCdCorePart;

typedef struct XLCdPublicPart {
    char *siname;
    char *language;
    char *territory;
    char *codeset;          // null for the C and POSIX locales
    char *encoding_name;
    int mb_cur_max;
    Bool is_state_depend;
    const char *default_string;
    XPointer xlocale_db;
} XLCdPublicPart;

// Only the leading fields of the generic part; further host fields follow.
typedef struct XLCdGenericPart {
    int codeset_num;
    CodeSet *codeset_list;
} XLCdGenericPart;

typedef struct XLCdGenericCore {
    XLCdCorePart core;
    XLCdPublicPart pub;
    XLCdGenericPart gen;
} XLCdGenericCore;

typedef struct XLCdMethodsRec *XLCdMethods;

// What a loader returns: new locale data for a locale name, or null.
typedef struct XLCdRec *(*XLCdLoadProc)(const char *name);

// Locale data.  The module only ever sees locale data made by the generic
// methods, whose core has the generic layout above.
typedef struct XLCdRec {
    XLCdMethods methods;
    XLCdGenericCore *core;
    XPointer opaque;
} XLCdRec, *XLCd;

typedef struct XlcConvRec *XlcConv;

// The converter contract, kept by every convert procedure of the module.
//
// A convert procedure is called as convert(conv, from, from_left, to,
// to_left, args, num_args):
//   *from, *from_left   the input and the number of input units in it;
//   *to, *to_left       the output area and its room, in output units;
//   args, num_args      extra arguments; only args[0] is ever used, and
//                       only when num_args is above 0.
// The units are bytes for "multiByte", "charSet", "char", "compoundText"
// and "utf8String", and wchar_t elements for "wideChar" (a pointer then
// moves by the size of an element).  All four of from, from_left, to and
// to_left are valid addresses; a count of 0 or less holds nothing.  A
// procedure never reads at or beyond *from + *from_left units and never
// writes at or beyond *to + *to_left units.
//
// Each call ends in one of two ways:
//   a result of 0 or more: the procedure converted as far as its input,
//     its room or its run allowed.  The two pointers stand after what was
//     consumed and written, and the two counts are reduced by the same
//     amounts.  The result is the number of input units skipped as
//     unconvertible (a procedure that stopped for want of room says if it
//     counts the input left as well);
//   -1: the procedure could not go on before converting anything (the
//     first character does not fit, or its character set is missing).
//     Nothing is stored and nothing is written back.
//
// A null *to is a request to count: nothing is stored, *to stays null,
// and *to_left goes down as if the output had been stored, so that the
// caller learns its length.
//
// A converter object may carry what the next call needs to continue the
// same text: which sets Compound Text has designated, or the segment it is
// in.  A call that stops for want of room leaves it so that a call on the
// rest of the input continues the text with nothing lost; the record's
// reset puts it back to the start of a new text, as libX11 does before
// each text it converts.
typedef int (*XlcConvertProc)(XlcConv conv, XPointer *from, int *from_left,
                              XPointer *to, int *to_left, XPointer *args,
                              int num_args);

typedef struct XlcConvMethodsRec {
    void (*close)(XlcConv conv);
    XlcConvertProc convert;
    void (*reset)(XlcConv conv);
} XlcConvMethodsRec;

// A converter object: the host never writes through `methods`, so the
// module's records can live in read-only memory.
typedef struct XlcConvRec {
    const XlcConvMethodsRec *methods;
    XPointer state;
} XlcConvRec;

typedef XlcConv (*XlcOpenConverterProc)(XLCd from_lcd, const char *from_type,
                                        XLCd to_lcd, const char *to_type);

extern XLCdMethods _XlcGenericMethods;

XLCd _XlcCreateLC(const char *name, XLCdMethods methods);
void _XlcDestroyLC(XLCd lcd);
int _XlcNCompareISOLatin1(const char *a, const char *b, int n);
Bool _XlcSetConverter(XLCd from_lcd, const char *from_type, XLCd to_lcd,
                      const char *to_type, XlcOpenConverterProc opener);
// libX11's standard conversions between the locale's sets and UTF-8.
void _XlcAddUtf8Converters(XLCd lcd);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
