/* Kernel data of our test BIOS in RAM, the same in every layout of its ROM: the thread control
   blocks, the current-thread word, the interrupt chains and the stack the exception handler runs
   on. */
k_tcb_table = 0x80008000;
k_tcb_table_bytes = 4 * 192;
k_pcb = 0x80008300;
k_irq_chains = 0x80008310;
k_exc_stack_top = 0x80008FF0;
