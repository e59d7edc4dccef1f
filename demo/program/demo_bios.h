/* The BIOS functions the demo calls: the interrupt chain and the critical section. */
#ifndef CORVANE_DEMO_BIOS_H
#define CORVANE_DEMO_BIOS_H

#include <stdint.h>

/* An interrupt-chain record: next (the kernel's), handler, verifier, a spare word. At each interrupt
   the kernel calls the verifier and, when it answers non-zero, the handler with that value. */
typedef struct DemoIntRecord {
    struct DemoIntRecord* next;
    void (*handler)(uint32_t pending);
    uint32_t (*verifier)(void);
    uint32_t spare;
} DemoIntRecord;

void bios_enq_int_rp(uint32_t priority, DemoIntRecord* record);
void bios_enter_critical(void);
void bios_exit_critical(void);

#endif
