// Program entry: start-up, main loop and shutdown of the game.
#include <cstdio>

int main(int, char **)
{
    fprintf(stderr,
            "Kestrun cannot start yet: start-up, the main loop and the race are not built.\n");
    return 1;
}
