/* A game that adds a few numbers and returns: the start routine then jumps to address 0, which
   ends the run that the BIOS started. */
volatile int headless_sum;

int main(void)
{
    int sum = 0;
    for (int i = 1; i <= 10; ++i)
        sum += i;
    headless_sum = sum;
    return sum;
}
