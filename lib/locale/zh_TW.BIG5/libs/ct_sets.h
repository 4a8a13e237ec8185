/* SPDX-License-Identifier: MIT
   Copyright (c) 2026 The vozid5 developers */
/* The character sets of Compound Text that the module knows, one row each.
   Everything that knows a set takes it from here: the tokenizer its
   designations and segment names, the decoders how to read its characters,
   the bridge which of the system's conversions answers for it and how the
   answers are kept, the encoders which designation they write.  Reading a
   new set is one row.  C and C++ read the table alike; each expands the
   columns it needs.

   Columns:
     row       the set's name in the code (ct_set_<row>)
     kind      CT_94, CT_96 or CT_94X94 for a set designated by an escape
               sequence; CT_SEGMENT for an extended segment, named by its
               encoding; CT_UTF8 for the UTF-8 segment
     finals    the final bytes of its designations, one per part of the set
               (the planes of CNS 11643, the halves of Big5 that emacs
               designates), or "" for a segment
     into      where a designation may put it: CT_G0, CT_G1, or both
     written   where the encoders designate it, or 0 where they never do
     name      an extended segment's encoding name, or 0
     code_set  the system's name of the encoding that the set's characters
               are handed to the system's conversion in, or 0 where none is
               needed (ASCII)
     answers   the row whose memos keep the system's answers for the set
               (its own, or one whose characters it shares)
     form      how one character is handed to the system and indexed in the
               memos (see the bridge)
     to_big5   entries of the memo of its answers in Big5 (0: none kept;
               the set is Big5 itself, or its answers are another row's)
     to_utf8   entries of the memo of its answers in UTF-8 (0 likewise)

   The sets other clients write that the module reads as well as its own:
   CNS 11643 (EUC-TW clients; planes 1 to 3), GB 2312, JIS X 0208 and KS C
   5601 (libX11's other locales), emacs's two halves of Big5, the big5-0,
   gbk-0 and big5hkscs-0 extended segments, and UTF-8 segments. */
#ifndef VOZID5_CT_SETS_H
#define VOZID5_CT_SETS_H

enum ct_kind { CT_94, CT_96, CT_94X94, CT_SEGMENT, CT_UTF8 };
enum ct_into { CT_G0 = 1, CT_G1 = 2 };

/*                row            kind        finals  into            written  name            code_set        answers        form            to_big5      to_utf8 */
#define VOZID5_CT_SETS(X)                                                                                                                                      \
    X(ascii,         CT_94,      "B",    CT_G0,          CT_G0,   0,              0,              ascii,         none,           0,           0)               \
    X(latin1,        CT_96,      "A",    CT_G1,          CT_G1,   0,              "ISO-8859-1",   latin1,        gr96_byte,      96,          0)               \
    X(cns,           CT_94X94,   "GHI",  CT_G0 | CT_G1,  CT_G1,   0,              "EUC-TW",       cns,           euc_tw_pair,    3 << 14,     3 << 14)         \
    X(gb2312,        CT_94X94,   "A",    CT_G0 | CT_G1,  0,       0,              "EUC-CN",       gb2312,        gr_pair,        94 * 94,     94 * 94)         \
    X(jisx0208,      CT_94X94,   "B",    CT_G0 | CT_G1,  0,       0,              "EUC-JP",       jisx0208,      gr_pair,        94 * 94,     94 * 94)         \
    X(ksc5601,       CT_94X94,   "C",    CT_G0 | CT_G1,  0,       0,              "EUC-KR",       ksc5601,       gr_pair,        94 * 94,     94 * 94)         \
    X(big5_halves,   CT_94X94,   "01",   CT_G0 | CT_G1,  0,       0,              "BIG5",         big5_segment,  big5_half,      0,           0)               \
    X(big5_segment,  CT_SEGMENT, "",     0,              0,       "big5-0",       "BIG5",         big5_segment,  big5_pair,      0,           1 << 16)         \
    X(gbk_segment,   CT_SEGMENT, "",     0,              0,       "gbk-0",        "GBK",          gbk_segment,   gbk_pair,       gbk_places,  gbk_places)      \
    X(hkscs_segment, CT_SEGMENT, "",     0,              0,       "big5hkscs-0",  "BIG5-HKSCS",   hkscs_segment, hkscs_pair,     hkscs_places, hkscs_places)    \
    X(utf8,          CT_UTF8,    "",     0,              0,       0,              "UTF-8",        utf8,          code_point,     0x10000,     0)

#define VOZID5_CT_SET_ROW(row, ...) ct_set_##row,
/* The rows, and two values a set position can hold besides: a set the
   module does not know (designated, so what was there before no longer
   holds), and no segment. */
enum ct_set { VOZID5_CT_SETS(VOZID5_CT_SET_ROW) ct_set_count, ct_set_unknown = ct_set_count, ct_set_none };
#undef VOZID5_CT_SET_ROW

/* The columns the tokenizer reads, by row. */
struct ct_set_row {
    unsigned char kind;
    unsigned char into;
    const char *finals;
    const char *name;
};

#ifdef __cplusplus
#define VOZID5_CT_CONSTANT constexpr
#else
#define VOZID5_CT_CONSTANT const
#endif
#define VOZID5_CT_SET_TOKENIZER_ROW(row, kind, finals, into, written, name, ...) {kind, into, finals, name},
static VOZID5_CT_CONSTANT struct ct_set_row ct_set_rows[ct_set_count] = {VOZID5_CT_SETS(VOZID5_CT_SET_TOKENIZER_ROW)};
#undef VOZID5_CT_SET_TOKENIZER_ROW

#endif
