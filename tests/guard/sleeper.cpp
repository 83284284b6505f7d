// A program that only waits, started under other names by the guard's platform tests. It ends
// by itself after a while so that a crashed test leaves nothing running for long.
#include <unistd.h>

int main() {
    for (int i = 0; i < 300; ++i) sleep(1);
    return 0;
}
