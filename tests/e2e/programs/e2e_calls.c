/* The BIOS-call fixture program: calls the kernel's thread, interrupt-chain and character functions
   and unknown function numbers of each vector, keeps every answer in fx_results, and returns. Its
   character output is the text FX_TTY_TEXT of the layout header. */
#include <stdint.h>

#include "bios_abi.h"
#include "e2e_calls_layout.h"

uint32_t bios_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
uint32_t bios_close_thread(uint32_t handle);
uint32_t bios_putchar(uint32_t ch);
uint32_t bios_puts(const char* text);
uint32_t bios_b_putchar(uint32_t ch);
uint32_t bios_b_puts(const char* text);
uint32_t bios_enq_int_rp(uint32_t priority, void* record);
uint32_t bios_deq_int_rp(uint32_t priority, void* record);
uint32_t bios_vector_call(uint32_t vector, uint32_t number);
extern char _gp[];

uint32_t fx_results[FX_RESULT_COUNT];
uint32_t fx_rp_a[4];
uint32_t fx_rp_b[4];
static uint32_t s_thread_stack[64];

/* The entry of the threads opened here; never switched to. */
void fx_thread_entry(void)
{
    for (;;) {
    }
}

int main(void)
{
    uint32_t* r = fx_results;
    const uint32_t pc = (uint32_t)fx_thread_entry;
    const uint32_t sp = (uint32_t)(s_thread_stack + 60);
    const uint32_t gp = (uint32_t)_gp;
    r[FX_OPEN_1] = bios_open_thread(pc, sp, gp);
    r[FX_OPEN_2] = bios_open_thread(pc, sp, gp);
    r[FX_OPEN_3] = bios_open_thread(pc, sp, gp);
    r[FX_OPEN_FULL] = bios_open_thread(pc, sp, gp);
    r[FX_CLOSE_2] = bios_close_thread(BIOS_THREAD_HANDLE_TAG | 2);
    r[FX_REOPEN] = bios_open_thread(pc, sp, gp);
    r[FX_CLOSE_PAST_TABLE] = bios_close_thread(BIOS_THREAD_HANDLE_TAG | FX_HANDLE_PAST_TABLE);
    r[FX_UNKNOWN_A0] = bios_vector_call(BIOS_VECTOR_A0, FX_UNKNOWN_FUNCTION);
    r[FX_UNKNOWN_B0] = bios_vector_call(BIOS_VECTOR_B0, FX_UNKNOWN_FUNCTION);
    r[FX_UNKNOWN_C0] = bios_vector_call(BIOS_VECTOR_C0, FX_UNKNOWN_FUNCTION);
    r[FX_PUTCHAR] = bios_putchar(FX_PUTCHAR_CHAR);
    bios_b_putchar(FX_B_PUTCHAR_CHAR);
    bios_b_putchar('\n');
    bios_puts(FX_A0_PUTS_TEXT);
    bios_b_puts(FX_B0_PUTS_TEXT);
    bios_enq_int_rp(FX_PRIORITY, fx_rp_a);
    bios_enq_int_rp(FX_PRIORITY, fx_rp_b);
    r[FX_B_NEXT_AFTER_ENQ] = fx_rp_b[BIOS_INT_RP_NEXT / 4];
    bios_deq_int_rp(FX_PRIORITY, fx_rp_a);
    r[FX_B_NEXT_AFTER_DEQ] = fx_rp_b[BIOS_INT_RP_NEXT / 4];
    bios_deq_int_rp(FX_PRIORITY, fx_rp_a);
    r[FX_DONE] = 1;
    return 0;
}
