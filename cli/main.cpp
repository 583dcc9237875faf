#include <unistd.h>

#include <cstdio>

#include "cli/search_command_line.h"

int main(int argc, char* argv[])
{
    return quendrix::cli::runSearchCommand(argc, argv, stdout, stderr, isatty(fileno(stderr)) != 0);
}
