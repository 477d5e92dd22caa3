/*
 * Hands the arguments to RunScriptorix and returns its result as exit code.
 */
#include "app/MainUnit.h"

int main(int argc, char **argv)
{
    return RunScriptorix(argc, argv);
}
