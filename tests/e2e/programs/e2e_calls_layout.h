/* The slots of fx_results in the BIOS-call fixture program, shared with its test. */
#ifndef CORVANE_E2E_CALLS_LAYOUT_H
#define CORVANE_E2E_CALLS_LAYOUT_H

enum {
    FX_OPEN_1,
    FX_OPEN_2,
    FX_OPEN_3,
    FX_OPEN_FULL,
    FX_CLOSE_2,
    FX_REOPEN,
    FX_CLOSE_PAST_TABLE,
    FX_UNKNOWN_A0,
    FX_UNKNOWN_B0,
    FX_UNKNOWN_C0,
    FX_PUTCHAR,
    FX_B_NEXT_AFTER_ENQ,
    FX_B_NEXT_AFTER_DEQ,
    FX_DONE,
    FX_RESULT_COUNT
};

#define FX_HANDLE_PAST_TABLE 9
#define FX_UNKNOWN_FUNCTION 0x99
#define FX_PUTCHAR_CHAR 'A'
#define FX_B_PUTCHAR_CHAR 'B'
#define FX_A0_PUTS_TEXT "through the A0 table\r\n"
#define FX_B0_PUTS_TEXT "through the B0 table\n"
/* All the program prints, in order: the two characters, a line feed, and the two texts. */
#define FX_TTY_TEXT "AB\n" FX_A0_PUTS_TEXT FX_B0_PUTS_TEXT
#define FX_PRIORITY 1

#endif
