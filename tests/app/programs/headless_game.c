/* A game that adds a few numbers and returns: the start routine then jumps to address 0, which
   ends the run that the BIOS started. On the way it keeps one setting the way a game keeps an
   option in RAM: an initial store of its default (the instruction at headless_option_store), what
   it found there afterwards, and a change the player makes during play. */
volatile int headless_sum;
volatile unsigned char headless_option;
volatile unsigned char headless_option_at_start;

#define OPTION_DEFAULT 1
#define OPTION_PLAYER_STEP 2

__attribute__((noinline)) static void store_option_default(void)
{
    /* In order as written: the label stays on the store, which no delay slot takes. */
    __asm__ volatile("la $9, headless_option\n\t"
                     "li $8, %0\n\t"
                     ".set push\n\t"
                     ".set noreorder\n"
                     ".globl headless_option_store\n"
                     "headless_option_store:\n\t"
                     "sb $8, 0($9)\n\t"
                     "nop\n\t"
                     ".set pop\n\t"
                     :
                     : "i"(OPTION_DEFAULT)
                     : "$8", "$9", "memory");
}

int main(void)
{
    store_option_default();
    headless_option_at_start = headless_option;
    headless_option = (unsigned char)(headless_option + OPTION_PLAYER_STEP);
    int sum = 0;
    for (int i = 1; i <= 10; ++i)
        sum += i;
    headless_sum = sum;
    return sum;
}
