// Program entry: start-up, main loop and shutdown of the game (shell/main_start.h).
#include "shell/main_start.h"

int main(int argc, char **argv)
{
    return main_run(argc, argv);
}
